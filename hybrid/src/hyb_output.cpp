// The output mesh (a view of the working mesh) and the exported run entries.

#include <new>

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_driver.h"
#include "hybrid/src/hyb_messages.h"
#include "quorvane/hybrid.h"

namespace {

// Presents the session's working mesh as an output mesh without copying any elements: callbacks
// are registered on a mesh object with the session as their user pointer, and they look up the
// working mesh anew on each call. Callers number entities from 1 and the records from 0, so
// indices are shifted on the way in and vertex numbers on the way out. The exported entries below
// drive the run, hand out the view and smooth through it. A view has to be deleted before the
// working mesh it reads is replaced or freed, and a new one is built on demand.
kmesh *mesh_of(void *user) { return static_cast<quorvane_hybrid_session_t *>(user)->working_mesh; }

// 1-based entity i of a kind with `count` items: its 0-based index, or -1.
int index_of(int i, int count) { return i >= 1 && i <= count ? i - 1 : -1; }

quorvane_status_t vertex_count(int *n, void *user) {
  *n = mesh_of(user)->vertex_count;
  return 0;
}
quorvane_status_t vertex_coordinates(int i, double xyz[3], void *user) {
  kmesh *k = mesh_of(user);
  const int v = index_of(i, k->vertex_count);
  // An index of 0, a negative one or one past the count returns -1 and leaves xyz untouched.
  if (v < 0) return -1;
  xyz[0] = k->vertices[v].x, xyz[1] = k->vertices[v].y, xyz[2] = k->vertices[v].z;
  return 0;
}
// Writes go straight into the working mesh, so a vertex moved through the view is moved for later
// readers of either one.
quorvane_status_t set_vertex_coordinates(int i, const double xyz[3], void *user) {
  kmesh *k = mesh_of(user);
  const int v = index_of(i, k->vertex_count);
  if (v < 0) return -1;
  k->vertices[v].x = xyz[0], k->vertices[v].y = xyz[1], k->vertices[v].z = xyz[2];
  return 0;
}
quorvane_status_t vertex_tag(int i, int *tag, void *user) {
  kmesh *k = mesh_of(user);
  const int v = index_of(i, k->vertex_count);
  if (v < 0) return -1;
  *tag = k->vertices[v].ref;
  return 0;
}

// Layer and core vertices are required, and the input's required ones
// (which keep their numbers): the final smoothing leaves them.
quorvane_status_t vertex_required(int i, int *required, void *user) {
  const auto *s = static_cast<quorvane_hybrid_session_t *>(user);
  kmesh *k = s->working_mesh;
  const int v = index_of(i, k->vertex_count);
  if (v < 0) return -1;
  *required = k->vertices[v].kind == 1 || k->vertices[v].kind == 2 ? 1 : 0;
  // Both counts start at 0, so a failed query leaves the vertex not required. The input is asked
  // only when the kind did not already decide, and only for numbers it has: with 100 input
  // vertices, vertex 101 is never looked up there.
  int input_count = 0, input_required = 0;
  if (!*required && s->input_mesh && quorvane_mesh_get_vertex_count(s->input_mesh, &input_count) == 0 &&
      i <= input_count && quorvane_mesh_get_vertex_required_status(s->input_mesh, i, &input_required) == 0)
    *required = input_required != 0;
  return 0;
}

// Counts, vertices and tags of one record list.
template <int Slots, class Records, class Count>
struct list_view {
  static quorvane_status_t count(int *n, void *user) {
    *n = Count{}(mesh_of(user));
    return 0;
  }
  static quorvane_status_t vertices(int i, int *out, void *user) {
    kmesh *k = mesh_of(user);
    const int e = index_of(i, Count{}(k));
    if (e < 0) return -1;
    const auto &r = Records{}(k)[e];
    // Records keep 0-based vertex indices after an offset that depends on the record kind; stored
    // indices 0, 4, 7 leave here as 1, 5, 8.
    for (int s = 0; s < Slots; ++s) out[s] = r.v[Records::kFirst + s] + 1;
    return 0;
  }
  static quorvane_status_t tag(int i, int *out, void *user) {
    kmesh *k = mesh_of(user);
    const int e = index_of(i, Count{}(k));
    if (e < 0) return -1;
    *out = Records{}(k)[e].v[Records::kRef];
    return 0;
  }
};

// Makes two stateless types for each element kind, one returning the record array and one its
// count, which list_view creates on the spot. A new kind needs a line here and an alias with its
// number of vertices.
#define QV_HYB_LIST(name, field, count_field, first, ref)                    \
  struct name##_records {                                                    \
    static constexpr int kFirst = first, kRef = ref;                         \
    auto *operator()(kmesh *k) const { return k->field; }                    \
  };                                                                         \
  struct name##_count {                                                      \
    int operator()(const kmesh *k) const { return k->count_field; }          \
  };
// Triangles and quadrangles use the face layout of a record, the four volume kinds the volume
// layout; mixing them up would read vertices and tags from the wrong slots.
QV_HYB_LIST(triangle, triangles, triangle_count, kHybFaceVertex, kHybFaceRef)
QV_HYB_LIST(quadrangle, quadrangles, quadrangle_count, kHybFaceVertex, kHybFaceRef)
QV_HYB_LIST(tetrahedron, tetrahedra, tetrahedron_count, kHybVolumeVertex, kHybVolumeRef)
QV_HYB_LIST(pyramid, pyramids, pyramid_count, kHybVolumeVertex, kHybVolumeRef)
QV_HYB_LIST(prism, prisms, prism_count, kHybVolumeVertex, kHybVolumeRef)
QV_HYB_LIST(hexahedron, hexahedra, hexahedron_count, kHybVolumeVertex, kHybVolumeRef)
#undef QV_HYB_LIST

using triangles = list_view<3, triangle_records, triangle_count>;
using quadrangles = list_view<4, quadrangle_records, quadrangle_count>;
using tetrahedra = list_view<4, tetrahedron_records, tetrahedron_count>;
using pyramids = list_view<5, pyramid_records, pyramid_count>;
using prisms = list_view<6, prism_records, prism_count>;
using hexahedra = list_view<8, hexahedron_records, hexahedron_count>;

}  // namespace

int hyb_build_output_mesh(quorvane_hybrid_session_t *s) {
  // Repeated calls share one view, so settings read while building it, such as
  // output_pyramids_prisms, have no effect on a view that already exists.
  if (s->output_mesh) return 0;
  if (!s->working_mesh) return -1;
  quorvane_mesh_t *m = quorvane_mesh_new(s->context);
  if (!m) return -5;
  // The session owns the view: it reads the working mesh, which goes with
  // the session, so the context must not keep it past the session.
  quorvane_context_detach_object(s->context, m);
  quorvane_tag_system_t *tags = nullptr;
  // The view gets its own clone of the input's tag system. An input without one is no error: the
  // view is then built without it.
  if (s->input_mesh && quorvane_mesh_get_tag_system(s->input_mesh, &tags) == 0 && tags) {
    quorvane_tag_system_t *copy = quorvane_tag_system_clone(tags);
    if (!copy) {
      // s->output_mesh is not set yet, so a failed clone leaves no half-built view behind and a
      // later call can try again.
      quorvane_mesh_delete(m);
      return -5;
    }
    quorvane_mesh_set_tag_system(m, copy);
  }
  quorvane_mesh_set_get_vertex_count(m, vertex_count, s);
  quorvane_mesh_set_get_vertex_coordinates(m, vertex_coordinates, s);
  quorvane_mesh_set_set_vertex_coordinates(m, set_vertex_coordinates, s);
  quorvane_mesh_set_get_vertex_tag(m, vertex_tag, s);
  quorvane_mesh_set_get_vertex_required_property(m, vertex_required, s);
  quorvane_mesh_set_get_triangle_count(m, triangles::count, s);
  quorvane_mesh_set_get_triangle_vertices(m, triangles::vertices, s);
  quorvane_mesh_set_get_triangle_tag(m, triangles::tag, s);
  quorvane_mesh_set_get_quadrangle_count(m, quadrangles::count, s);
  quorvane_mesh_set_get_quadrangle_vertices(m, quadrangles::vertices, s);
  quorvane_mesh_set_get_quadrangle_tag(m, quadrangles::tag, s);
  quorvane_mesh_set_get_tetrahedron_count(m, tetrahedra::count, s);
  quorvane_mesh_set_get_tetrahedron_vertices(m, tetrahedra::vertices, s);
  quorvane_mesh_set_get_tetrahedron_tag(m, tetrahedra::tag, s);
  quorvane_mesh_set_get_hexahedron_count(m, hexahedra::count, s);
  quorvane_mesh_set_get_hexahedron_vertices(m, hexahedra::vertices, s);
  quorvane_mesh_set_get_hexahedron_tag(m, hexahedra::tag, s);
  // Without the flag these two kinds get no callbacks here, although the working mesh may still
  // hold such elements.
  if (s->output_pyramids_prisms) {
    quorvane_mesh_set_get_pyramid_count(m, pyramids::count, s);
    quorvane_mesh_set_get_pyramid_vertices(m, pyramids::vertices, s);
    quorvane_mesh_set_get_pyramid_tag(m, pyramids::tag, s);
    quorvane_mesh_set_get_prism_count(m, prisms::count, s);
    quorvane_mesh_set_get_prism_vertices(m, prisms::vertices, s);
    quorvane_mesh_set_get_prism_tag(m, prisms::tag, s);
  }
  s->output_mesh = m;
  return 0;
}

extern "C" {

quorvane_status_t quorvane_hybrid_compute_mesh(quorvane_hybrid_session_t *s) {
  // A successful run sets input_is_volume, so a second compute on the same session ends here with
  // -1.
  if (!s || !s->input_mesh || s->input_is_volume) return -1;
  try {
    {
      // An answer of an earlier run does not stop this one.
      std::lock_guard<std::mutex> hold(s->interrupt_lock);
      // The inner braces release the lock before the long run starts, so it is held just for the
      // clearing.
      s->base.clear_interrupt();
    }
    // No layer and no filling: nothing would be meshed.
    if (s->number_of_layers == 0 && !s->fill_inner_volume && !s->hexa_core) {
      hyb_send_message(s, kHybParameterError,
                       "Invalid parameters: number_of_boundary_layers 0 and no filling (fill_inner_volume no, as "
                       "filling=none and element_generation=extrusion_only set it) leave nothing to mesh \n");
      return -1;
    }
    int status = hyb_check_input_counts(s);
    if (status != 0) return status;
    // A run after a failed one builds a new working mesh: the view of the
    // old one goes first.
    if (s->output_mesh) {
      quorvane_mesh_delete(s->output_mesh);
      s->output_mesh = nullptr;
    }
    status = hyb_prepare_compute(s);
    if (status != 0) return status;
    kmesh *k = s->working_mesh;
    hyb_session_debug_to_kmesh(s, k);
    k->max_element_angle = s->max_element_angle;
    k->min_planarity = s->min_planarity;
    status = hybrid_internal_run(s);
    // Tested before the status, so an interrupted run answers -1 with its own message whatever
    // status the stages returned.
    if (hyb_interrupt_seen(s)) {
      // No output: the working mesh goes, so get_mesh has nothing to give.
      quorvane_mesh_delete(s->output_mesh);
      s->output_mesh = nullptr;
      // The view was deleted first because its callbacks read this mesh; the null pointer then
      // makes quorvane_hybrid_get_mesh return -1.
      kmesh_free(s->working_mesh);
      s->working_mesh = nullptr;
      hyb_send_message(s, kHybInterrupted, "The run was interrupted: no mesh is produced.\n");
      return -1;
    }
    if (status != 0) return status;
    hyb_send_progress(s, 100);
    // Set only after full success: from here on quorvane_hybrid_optimise_volume accepts the
    // session.
    s->input_is_volume = 1;
    return 0;
  } catch (...) {
    // No exception may cross the C interface, so whatever was thrown becomes -5.
    return -5;
  }
}

// The result is cleared before the other checks, so it is null on each failure once mesh itself is
// given. The session keeps the view, and repeated calls return the same pointer while it exists.
quorvane_status_t quorvane_hybrid_get_mesh(quorvane_hybrid_session_t *s, quorvane_mesh_t **mesh) {
  if (!mesh) return -1;
  *mesh = nullptr;
  if (!s || !s->working_mesh) return -1;
  const int status = hyb_build_output_mesh(s);
  if (status != 0) return status;
  *mesh = s->output_mesh;
  return 0;
}

quorvane_status_t quorvane_hybrid_optimise_volume(quorvane_hybrid_session_t *s) {
  if (!s || !s->input_is_volume || !s->input_mesh) return -1;
  // After a run the existing view or working mesh is smoothed. With neither, the input itself is
  // the volume mesh and is first converted into a working mesh.
  if (!s->output_mesh) {
    if (!s->working_mesh) {
      s->working_mesh = kmesh_new_from_mesh(s->context, s->input_mesh, s->number_of_layers, 1);
      if (!s->working_mesh) return -5;
    }
    const int status = hyb_build_output_mesh(s);
    if (status != 0) return status;
  }
  // Smoothing is all this call does: a smoother that could not run (memory
  // or worker threads short; the mesh is then untouched) is a failure.
  if (hyb_smooth_run(s->output_mesh, s->max_number_of_threads, s->verbose) != 0) {
    hyb_send_message(s, -8003010, "memory issue in smoothing: the volume mesh is left as it was\n");
    return -5;
  }
  return 0;
}

}  // extern "C"
