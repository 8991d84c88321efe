// Gradation through the volume and proximity sizes, both computed by the
// tetra library in a private context: a Delaunay mesh of the surface
// vertices relates vertices facing each other across the domain, and the
// proximity session lowers the sizes across narrow gaps.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/pipeline/pxr_process.h"
#include "plexura/kernel/sizing/pxr_gradation.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Copies the model's surface into quorvane meshes, runs them through the session calls of a
// pxr_tetra_entries table and brings back vertex pairs or smaller sizes. pxr_volume_gradation
// sends bare points and lets pxr_volume_gradation_edges pick the pairs out of the tetrahedra.
// pxr_proximity_sizes sends the real triangles and wire edges and lowers model->vertex_metrics in
// place. Vertices count from 0 in the model and from 1 in the meshes and pair sets, so each
// crossing shifts by one.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

quorvane_status_t discard_message(quorvane_message_t *, void *) { return 0; }

// A quiet private context; -5 when it cannot be made, else the status of
// a refused setting.
int private_context(quorvane_context_t **context) {
  *context = quorvane_context_new();
  if (!*context) return kNoMemory;
  // A refused setting leaves *context set, so the caller still has to delete it; the destructors
  // of TetraRun and ProximityRun do that.
  if (int status = quorvane_context_set_banner(*context, 0)) return status;
  return quorvane_context_set_message_callback(*context, discard_message, nullptr);
}

void say(plexura_process *process, const char *text) {
  // Text longer than process->message is cut here, and "%s" keeps percent signs in the text from
  // being read as conversions.
  std::snprintf(process->message, sizeof process->message, "%s", text);
  pxr_gen_message(process, 0, process->message);
}

// "<debug directory>/<stem>", or none when memory runs out.
char *debug_file(const plexura_process *process, const char *stem) {
  // The 2 is for the slash and the terminating zero: "/tmp" with "debug_new.bb" takes 4 + 12 + 2 =
  // 18 bytes. The caller owns the block.
  const std::size_t n = std::strlen(process->debug_directory) + std::strlen(stem) + 2;
  char *name = qv::alloc_array<char>(static_cast<long long>(n));
  if (name) std::snprintf(name, n, "%s/%s", process->debug_directory, stem);
  return name;
}

// Everything a volume gradation creates, released in this order on every
// path: the volume mesh view, the input mesh, the session, the context.
struct TetraRun {
  const pxr_tetra_entries *calls;
  quorvane_context_t *context = nullptr;
  quorvane_tetra_session_t *session = nullptr;
  quorvane_mesh_t *input = nullptr;
  quorvane_mesh_t *volume = nullptr;
  explicit TetraRun(const pxr_tetra_entries *c) : calls(c) {}
  // A copy would make two destructors release the same handles.
  TetraRun(const TetraRun &) = delete;
  TetraRun &operator=(const TetraRun &) = delete;
  ~TetraRun() {
    if (volume) quorvane_mesh_delete(volume);
    if (input) quorvane_mesh_delete(input);
    // The session is deleted through the table that created it, and before the context it was
    // created from.
    if (session) calls->tetra_session_delete(session);
    if (context) quorvane_context_delete(context);
  }
};

// Counterpart of TetraRun for the proximity session. Its mesh is made in the private context, so
// it has to be deleted before that context.
struct ProximityRun {
  const pxr_tetra_entries *calls;
  quorvane_context_t *context = nullptr;
  pxr_proximity_session *session = nullptr;
  quorvane_mesh_t *mesh = nullptr;
  explicit ProximityRun(const pxr_tetra_entries *c) : calls(c) {}
  ProximityRun(const ProximityRun &) = delete;
  ProximityRun &operator=(const ProximityRun &) = delete;
  ~ProximityRun() {
    if (session) calls->proximity_session_delete(session);
    if (mesh) quorvane_mesh_delete(mesh);
    if (context) quorvane_context_delete(context);
  }
};

// Calls fn(a, b) on consecutive vertices of every own element of every
// face (closing on the first), every polygonal face and every wire's line,
// with global vertex numbers from 1.
template <class Fn>
bool for_each_surface_edge(const pxr_process_cad *model, Fn &&fn) {
  for (int i = 0; i < model->face_count; ++i) {
    const pxr_face &f = model->faces[i];
    // The lambda has no way to stop the walk, so going remembers the first refusal: the remaining
    // sides of this face skip fn, and the test after the walk ends the whole traversal.
    bool going = true;
    pxr_for_each_element_side(f, [&](int p, int q) {
      // Element corners are local numbers from 1, while local_map holds global numbers from 0:
      // corner 3 with local_map[2] = 7 becomes vertex 8.
      going = going && fn(f.local_map[p - 1] + 1, f.local_map[q - 1] + 1);
    });
    if (!going) return false;
  }
  for (int i = 0; i < model->polygonal_face_count; ++i) {
    const pxr_polygonal_face &pf = model->polygonal_faces[i];
    // At most four sides are walked, and the modulo closes the loop: three sides give (0,1),
    // (1,2), (2,0).
    const int n = std::min(pf.side_count, 4);
    for (int c = 0; c < n; ++c)
      if (!fn(pf.vertices[c] + 1, pf.vertices[(c + 1) % n] + 1)) return false;
  }
  for (int w = 0; w < model->wire_count; ++w) {
    const pxr_wire &wire = model->wires[w];
    // A wire is left open: four line vertices give three edges. A null vertex_ids skips the wire.
    for (int k = 0; wire.vertex_ids && k + 1 < wire.line_vertex_count; ++k)
      if (!fn(wire.vertex_ids[k] + 1, wire.vertex_ids[k + 1] + 1)) return false;
  }
  return true;
}

// The triangles of the faces' own elements: (c1, c2, c3) and, for a
// quadrangle, (c1, c3, c4), each when its three vertices are distinct and
// reversed on a face of negative orientation; then the polygonal faces.
template <class Fn>
void for_each_surface_triangle(const pxr_process_cad *model, Fn &&fn) {
  auto distinct = [](int a, int b, int c) { return a != b && b != c && a != c; };
  for (int i = 0; i < model->face_count; ++i) {
    const pxr_face &f = model->faces[i];
    auto emit = [&](int a, int b, int c) {
      if (!distinct(a, b, c)) return;
      // Reversing the corners flips the triangle's normal; an orientation of 0 counts as positive.
      if (f.orientation >= 0)
        fn(a, b, c);
      else
        fn(c, b, a);
    };
    pxr_for_each_own_element(f, [&](const int *p, int corners) {
      int v[4];
      for (int c = 0; c < corners; ++c) v[c] = f.local_map[p[c] - 1] + 1;
      emit(v[0], v[1], v[2]);
      // A quadrangle with a repeated corner, such as (5, 6, 7, 7), yields (5, 6, 7) here, and emit
      // drops (5, 7, 7).
      if (corners == 4) emit(v[0], v[2], v[3]);
    });
  }
  for (int i = 0; i < model->polygonal_face_count; ++i) {
    const pxr_polygonal_face &pf = model->polygonal_faces[i];
    const int *q = pf.vertices;
    // These triangles go out as stored, with no test for distinct corners and no reversal; other
    // side counts yield nothing.
    if (pf.side_count == 3 || pf.side_count == 4) fn(q[0] + 1, q[1] + 1, q[2] + 1);
    if (pf.side_count == 4) fn(q[0] + 1, q[2] + 1, q[3] + 1);
  }
}

}  // namespace

int pxr_volume_gradation_point_mesh(pxr_process_cad *model, quorvane_mesh_t *mesh) {
  const int n = model->vertex_used;
  // Model vertices take numbers 1 to n and the auxiliary ones n + 1 to n + 3, so with n = 10 they
  // are 11, 12 and 13. pxr_volume_gradation_edges relies on this to tell them apart.
  if (int status = quorvane_mesh_set_vertex_count(mesh, n + 3)) return status;
  if (int status = quorvane_mesh_set_triangle_count(mesh, 1)) return status;
  for (int v = 0; v < n; ++v)
    if (int status = quorvane_mesh_set_vertex_coordinates(mesh, v + 1, model->vertex_xyz + 3LL * v)) return status;
  // Three auxiliary vertices carry the one triangle the session needs.
  static constexpr double kAuxiliary[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (int k = 0; k < 3; ++k)
    if (int status = quorvane_mesh_set_vertex_coordinates(mesh, n + 1 + k, kAuxiliary[k])) return status;
  const int triangle[3] = {n + 1, n + 2, n + 3};
  return quorvane_mesh_set_triangle_vertices(mesh, 1, triangle);
}

int pxr_volume_gradation_edges(pxr_process_cad *model, quorvane_mesh_t *volume_mesh, pxr_pair_set **volume_edges) {
  *volume_edges = nullptr;
  const int n = model->vertex_used;
  // A key table of at least one chain, even without vertices.
  struct Surface {
    // Owned locally so that every return below frees the set of surface edges.
    pxr_pair_set *set;
    explicit Surface(pxr_pair_set *s) : set(s) {}
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;
    ~Surface() { pxr_pair_set_free(set); }
  } surface{pxr_pair_set_new(3 * n, 3 * n)};
  if (!surface.set) return kNoMemory;
  // Neighbouring faces can report the same edge again, so the insert has to return nonzero for a
  // key already present; a zero ends the walk and is reported as lack of memory.
  if (!for_each_surface_edge(model, [&](int a, int b) { return qv::key_set_insert(surface.set, {a, b}) != 0; }))
    return kNoMemory;
  int count = 0;
  if (int status = quorvane_mesh_get_tetrahedron_count(volume_mesh, &count)) return status;
  // A mesh without tetrahedra is reported with the same status as lack of memory, and
  // *volume_edges stays null.
  if (count <= 0) return kNoMemory;
  pxr_pair_set *result = pxr_pair_set_new(count, count);
  if (!result) return kNoMemory;
  *volume_edges = result;
  // The caller already owns the result here, so it must free the set even when a status returned
  // from this loop is nonzero.
  for (int j = 1; j <= count; ++j) {
    int p[4] = {};
    if (int status = quorvane_mesh_get_tetrahedron_vertices(volume_mesh, j, p)) return status;
    // Four of the six edges: (p1,p2), (p2,p3), (p3,p4), (p4,p1).
    for (int k = 0; k < 4; ++k) {
      // At k = 3 the modulo pairs p[3] with p[0]. The diagonals (p1,p3) and (p2,p4) enter only if
      // another tetrahedron lists them among its four.
      const int a = p[k], b = p[(k + 1) % 4];
      // Numbers above n are the auxiliary vertices, which have no counterpart in the model.
      if (a < 1 || a > n || b < 1 || b > n) continue;
      if (qv::key_set_find(surface.set, {a, b})) continue;
      if (!qv::key_set_insert(result, {a, b})) return kNoMemory;
    }
  }
  return 0;
}

int pxr_volume_gradation(pxr_process_cad *model, pxr_pair_set **volume_edges) {
  *volume_edges = nullptr;
  plexura_process *process = model->process;
  TetraRun run{pxr_tetra_entries_of(process)};
  const pxr_tetra_entries &calls = *run.calls;
  if (int status = private_context(&run.context)) return status;
  run.session = calls.tetra_session_new(run.context);
  if (!run.session) return kNoMemory;
  if (int status = calls.tetra_set_param(run.session, "verbose", "0")) return status;
  if (process->debug)
    if (int status = calls.tetra_set_param(run.session, "debug", "1")) return status;
  if (int status = calls.tetra_set_param(run.session, "force_output_mesh", "yes")) return status;
  // The input mesh is made in the process's context, not in the private one that holds the
  // session.
  run.input = quorvane_mesh_new_in_memory(process->context);
  if (!run.input) return kNoMemory;
  if (int status = pxr_volume_gradation_point_mesh(model, run.input)) return status;
  if (int status = calls.tetra_set_surface_mesh(run.session, run.input)) return status;
  // Unlike a failed proximity computation, a failure here is passed on to the caller.
  if (int status = calls.tetra_mesh_before_boundary_integrity(run.session)) {
    say(process, "UNABLE TO PROCESS VOLUMIC GRADATION\n");
    return status;
  }
  if (int status = calls.tetra_get_mesh(run.session, &run.volume)) return status;
  if (!run.volume) return kNoMemory;
  return pxr_volume_gradation_edges(model, run.volume, volume_edges);
}

int pxr_proximity_surface_mesh(pxr_process_cad *model, quorvane_mesh_t *mesh) {
  int edges = 0, triangles = 0;
  // The counts must match what the filling passes below produce, so this test accepts the same
  // wires as the edge loop: wires of 5 and 2 line vertices give 4 + 1 = 5 edges.
  for (int w = 0; w < model->wire_count; ++w)
    if (model->wires[w].vertex_ids && model->wires[w].line_vertex_count > 1)
      edges += model->wires[w].line_vertex_count - 1;
  for_each_surface_triangle(model, [&](int, int, int) { ++triangles; });
  if (int status = quorvane_mesh_set_vertex_count(mesh, model->vertex_used)) return status;
  if (int status = quorvane_mesh_set_triangle_count(mesh, triangles)) return status;
  if (int status = quorvane_mesh_set_edge_count(mesh, edges)) return status;
  for (int v = 0; v < model->vertex_used; ++v)
    if (int status = quorvane_mesh_set_vertex_coordinates(mesh, v + 1, model->vertex_xyz + 3LL * v)) return status;
  int t = 0, status = 0;
  for_each_surface_triangle(model, [&](int a, int b, int c) {
    const int v[3] = {a, b, c};
    // The triangle walk cannot be broken off, so the first failing status is kept and the later
    // triangles are skipped.
    if (status == 0) status = quorvane_mesh_set_triangle_vertices(mesh, ++t, v);
  });
  if (status) return status;
  int e = 0;
  for (int w = 0; w < model->wire_count; ++w) {
    const pxr_wire &wire = model->wires[w];
    for (int k = 0; wire.vertex_ids && k + 1 < wire.line_vertex_count; ++k) {
      const int v[2] = {wire.vertex_ids[k] + 1, wire.vertex_ids[k + 1] + 1};
      if (int s = quorvane_mesh_set_edge_vertices(mesh, ++e, v)) return s;
    }
  }
  return 0;
}

int pxr_proximity_sizes(pxr_process_cad *model) {
  plexura_process *process = model->process;
  const pxr_settings &s = *process->settings;
  ProximityRun run{pxr_tetra_entries_of(process)};
  const pxr_tetra_entries &calls = *run.calls;
  if (int status = private_context(&run.context)) return status;
  run.session = calls.proximity_session_new(run.context);
  if (!run.session) return kNoMemory;
  // The statuses of these settings are not checked.
  if (process->debug)
    calls.proximity_set_param(run.session, "debug", "5");
  else
    calls.proximity_set_param(run.session, "verbose", "0");
  calls.proximity_set_param(run.session, "holes", "0");
  run.mesh = quorvane_mesh_new_in_memory(run.context);
  if (!run.mesh) return kNoMemory;
  if (int status = pxr_proximity_surface_mesh(model, run.mesh)) return status;
  if (int status = calls.proximity_set_surface_mesh(run.session, run.mesh)) return status;
  if (process->debug) {
    qv::unique_block<char> name(debug_file(process, "debug_new.mesh"));
    if (!name) return kNoMemory;
    quorvane_mesh_write_mesh(run.mesh, name.get());
  }
  char text[64];
  // Without a positive gradation the parameter is not sent.
  if (s.gradation > 0) {
    qv::format_c(text, sizeof text, "%f", s.gradation);
    calls.proximity_set_param(run.session, "gradation", text);
  }
  if (s.volume_proximity_layers != 0) {
    // The session reads its parameters by their first letter: nb_layers.
    std::snprintf(text, sizeof text, "%d", s.volume_proximity_layers);
    calls.proximity_set_param(run.session, "nb_layer", text);
  }
  calls.proximity_set_param(run.session, "mark_intersections", "1");
  if (calls.proximity_compute(run.session) != 0) {
    say(process, "Warning : failure in proximity processing : keep meshing\n");
    // Returning 0 lets meshing go on; no vertex metric has been touched yet.
    return 0;
  }
  if (process->debug) {
    qv::unique_block<char> name(debug_file(process, "debug_new.bb"));
    if (!name) return kNoMemory;
    calls.proximity_write_vertex_sizes(run.session, name.get());
  }
  const float ratio = static_cast<float>(s.volume_proximity_ratio), floor = static_cast<float>(s.min_size);
  for (int v = 0; v < model->vertex_used; ++v) {
    double p = 0;
    // A vertex whose size cannot be read keeps its size.
    if (calls.proximity_get_vertex_size(run.session, v + 1, &p) != 0 || std::isnan(p)) continue;
    // Each vertex owns nine floats, so vertex 2 starts at 18; the isotropic branch uses only the
    // first as its size.
    float *slot = model->vertex_metrics + 9LL * v;
    if (!s.anisotropic) {
      if (p <= 0) {
        // A size of zero or less carries no usable distance, so the current size is halved down to
        // the floor: with a floor of 2, 5 becomes 2.5 and 3 becomes 2.
        const float half = slot[0] / 2;
        slot[0] = half >= floor ? half : floor;
      } else if (const float h = static_cast<float>(p) * ratio; h < slot[0]) {
        // Only a smaller target is taken: with p = 4 and ratio 0.5, h = 2 replaces a size of 3, or
        // 2.5 does if that is the floor.
        slot[0] = std::max(h, floor);
      }
      continue;
    }
    pxr_metric m = pxr_metric_load(slot);
    if (p <= 0) {
      // The same halving, applied to the three sizes separately so that each stops at the floor by
      // itself.
      for (float *h : {&m.h1, &m.h2, &m.h3}) *h = *h / 2 >= floor ? *h / 2 : floor;
    } else {
      pxr_metric iso{};
      pxr_metric_set_iso(&iso, std::max(floor, static_cast<float>(p) * ratio));
      // The intersection honours both metrics, so directions already finer than the proximity size
      // stay fine. m is input and output at once. On failure, the vertices before v keep their new
      // metrics.
      if (int status = pxr_metric_intersect(s, m, iso, &m)) return status;
    }
    pxr_metric_store(slot, m);
  }
  return 0;
}
