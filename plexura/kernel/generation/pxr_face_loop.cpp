// The per-face loop with the face mesher: every face marked to be meshed
// gathers its boundary from its face edges' lines, is meshed in its (u,v)
// space by a fresh face mesher, and its new interior points join the
// global vertex table. A face that cannot be meshed is reported and
// skipped.

#include <cstdio>
#include <cstring>

#include "common/numerics/number_io.h"
#include "plexura/kernel/generation/pxr_face_boundary.h"
#include "plexura/kernel/generation/pxr_face_mesher.h"
#include "plexura/kernel/generation/pxr_generation.h"
#include "quorvane/mesh_file.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_sizing.h"
#include "quorvane/status.h"

namespace {

// Runs one loop over the faces of a CAD model, with the actual mesher plugged in through a road
// structure, so that a different mesher can share the loop. For a face, the path is: gather
// boundary points into a fresh (u,v) mesh, mesh it or copy it from its periodic master, read the
// result back, then update the global data. The stages share the face's (u,v) mesh, its local map
// to global vertices and its end map, and they rely on one point order: boundary, required,
// interior. A mesher failure marks the face and the loop goes on, while a failure in gathering or
// in the global update ends it.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
constexpr int kFaceNotMeshedCode = 8001;

plexura_process *process_of(const pxr_face *face) { return face->cad_state->process; }

// Formats into the process's shared message buffer, sends it and hands the status straight back,
// so that a caller can report and return in one statement. The format must take exactly one int.
int send(plexura_process *process, int status, const char *format, int number) {
  std::snprintf(process->message, sizeof process->message, format, number);
  pxr_gen_message(process, 0, process->message);
  return status;
}

// Does not grow anything: the caller must have reserved room in both the points and the local map.
// The vertex is a 0-based global index, or -1 for a point that has no global vertex yet. The map's
// used length is kept equal to the point count.
void append_point(pxr_face *face, int vertex, const double uv[2]) {
  pxr_uvmesh &m = *face->uvmesh;
  m.points[2 * m.point_count] = uv[0];
  m.points[2 * m.point_count + 1] = uv[1];
  face->local_map[m.point_count] = vertex;
  ++m.point_count;
  face->local_map_used = m.point_count;
}

// With either gradation on, the stored vertex sizes are the ones to use. Without it,
// pxr_face_mesher_set_boundary asks the face for the size at each point instead.
bool graded(const pxr_settings &s) { return s.gradation != 0 || s.volume_gradation != 0; }

// "<directory>/<name>.<pass>" for the first three passes, "<directory>/<name>"
// later; none when memory runs out.
char *debug_prefix(const plexura_process *process, const char *name) {
  // The 16 spare characters hold the slash, the dot, the one-digit pass and the terminating zero.
  const std::size_t n = std::strlen(process->debug_directory) + std::strlen(name) + 16;
  char *prefix = qv::alloc_array<char>(static_cast<long long>(n));
  if (!prefix) return nullptr;
  if (process->pass >= 1 && process->pass <= 3)
    std::snprintf(prefix, n, "%s/%s.%d", process->debug_directory, name, process->pass);
  else
    std::snprintf(prefix, n, "%s/%s", process->debug_directory, name);
  return prefix;
}

// "<prefix>.<kind>.<face id>.mesh"; none when memory runs out.
char *face_file_name(const char *prefix, const char *kind, int id) {
  const std::size_t n = std::strlen(prefix) + std::strlen(kind) + 32;
  char *name = qv::alloc_array<char>(static_cast<long long>(n));
  if (name) std::snprintf(name, n, "%s.%s.%05i.mesh", prefix, kind, id);
  return name;
}

// The write argument fills an in-memory mesh, which is then written under the built name and
// deleted here. Callers describe only the content and never own the mesh.
template <class Write>
int dump(const char *prefix, const char *kind, int id, quorvane_context_t *context, Write &&write) {
  qv::unique_block<char> name(face_file_name(prefix, kind, id));
  if (!name) return kNoMemory;
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  if (!mesh) return kNoMemory;
  write(mesh);
  quorvane_mesh_write_mesh(mesh, name.get());
  quorvane_mesh_delete(mesh);
  return 0;
}

// One "cannot be meshed" report per original id of the CAD face, the id
// as its data; the format takes the id, then the status.
void report_original_ids(pxr_face *face, const char *format, int status) {
  plexura_process *process = process_of(face);
  int count = 0;
  quorvane_cad_face_get_original_id_count(face->cad_face, &count);
  for (int i = 1; i <= count; ++i) {
    int id = 0;
    // Original ids are numbered from 1; one that cannot be read is skipped, and the others are
    // still reported.
    if (quorvane_cad_face_get_original_id(face->cad_face, i, &id) != 0) continue;
    // Both arguments are passed even when the format uses only the id, as the periodic report
    // does; printf ignores surplus arguments.
    std::snprintf(process->message, sizeof process->message, format, id, status);
    pxr_gen_message_data(process, kFaceNotMeshedCode, &id, 1, nullptr, 0, process->message);
  }
}

// Sends the two reports of a face that could not be meshed.
void report_failed_face(pxr_face *face, int position, int status, const char *format) {
  plexura_process *process = process_of(face);
  report_original_ids(face, format, status);
  std::snprintf(process->message, sizeof process->message, "Cannot generate mesh for patch %d (id : %d | error %d)\n",
                position, face->id, status);
  pxr_gen_message(process, 0, process->message);
}

// Sets what the mesher needs to know of the surface before it gets points: core, callbacks,
// surface, (u,v) box and size source. The face itself is the user data of the size or metric
// callback, so it must stay in place until the run ends.
int configure(pxr_face *face, pxr_face_mesher *fm) {
  plexura_process *process = process_of(face);
  const pxr_settings &s = *process->settings;
  pxr_face_mesher_set_core(fm, process->face_mesher_core);
  const qv::session_base &base = *process->base;
  pxr_face_mesher_set_message_callback(fm, pxr_message_callback(base), base.message_user_data());
  pxr_face_mesher_set_interrupt_callback(fm, pxr_interrupt_callback(base), base.interrupt_user_data());
  quorvane_cad_surf_fn surface = nullptr;
  void *data = nullptr;
  if (int status = quorvane_cad_face_get_surf(face->cad_face, &surface, &data)) return status;
  pxr_face_mesher_set_surface(fm, surface, data);
  if (face->background) {
    // Meshed again: the box of the previous mesh, whose sizes it reads.
    double lo[2], hi[2];
    if (int status = pxr_background_prepare(face->background, lo, hi)) return status;
    pxr_face_mesher_set_uv_box(fm, lo, hi);
    if (int status = pxr_face_mesher_set_param(fm, "discrete", "1")) return status;
  } else {
    double u[2] = {}, v[2] = {};
    // On a first meshing there is no earlier mesh to take a box from, so the surface's parametric
    // range serves. It comes as one range per direction and is regrouped into a low and a high
    // corner.
    if (int status = quorvane_cad_face_get_surface_parametric_range(face->cad_face, u, v)) return status;
    const double lo[2] = {u[0], v[0]}, hi[2] = {u[1], v[1]};
    pxr_face_mesher_set_uv_box(fm, lo, hi);
  }
  // The mesher hands the point back untyped: called through a pointer of
  // another type, the callbacks would be undefined behaviour.
  if (s.anisotropic)
    pxr_face_mesher_set_metric_function(
        fm, [](void *p, double *m, void *f) { return pxr_point_metric_callback(static_cast<pxr_surface_point *>(p), m, f); },
        face);
  else
    pxr_face_mesher_set_size_function(
        fm, [](void *p, double *h, void *f) { return pxr_point_size_callback(static_cast<pxr_surface_point *>(p), h, f); },
        face);
  char text[64];
  std::snprintf(text, sizeof text, "%i", s.chordal_error_forced);
  if (int status = pxr_face_mesher_set_param(fm, "respect_chordal_error", text)) return status;
  qv::format_c(text, sizeof text, "%lf", face->cad_state->forced_max_size);
  return pxr_face_mesher_set_param(fm, "max_size", text);
}

// The optimise, periodicity and tight (u,v) parameters are sent only when they must be forced,
// which leaves the mesher's own value otherwise. The first refusal stops the sequence.
int parameters(pxr_face *face, pxr_face_mesher *fm) {
  plexura_process *process = process_of(face);
  const pxr_settings &s = *process->settings;
  char text[64];
  if (!(process->flags & kPxrProcessOptimisation))
    if (int status = pxr_face_mesher_set_param(fm, "optimise", "0")) return status;
  if (process->flags & kPxrProcessTightUv)
    if (int status = pxr_face_mesher_set_param(fm, "tight_uv_mode", "1")) return status;
  if (face->flags & kPxrFaceSeam)
    if (int status = pxr_face_mesher_set_param(fm, "has_periodicity", "1")) return status;
  qv::format_c(text, sizeof text, "%e", face->du2);
  if (int status = pxr_face_mesher_set_param(fm, "du2", text)) return status;
  qv::format_c(text, sizeof text, "%e", face->dv2);
  if (int status = pxr_face_mesher_set_param(fm, "dv2", text)) return status;
  // The setting is the inverse of what the mesher takes: 0.25 is sent as 4.000000. A ratio of 1
  // asks for nothing special and 0 cannot be inverted, so neither is sent.
  if (s.anisotropic && s.inverse_anisotropic_ratio != 1 && s.inverse_anisotropic_ratio != 0) {
    qv::format_c(text, sizeof text, "%f", 1 / s.inverse_anisotropic_ratio);
    if (int status = pxr_face_mesher_set_param(fm, "anisotropic_ratio", text)) return status;
  }
  return 0;
}

}  // namespace

// Appends first end, interior points, last end. pxr_for_each_boundary_segment recomputes the point
// numbers from this very order, so the two must change together. Two edges with 4 and 3 line
// vertices closing a loop give points 1 to 4, then only point 5, since the second edge finds both
// its ends already numbered.
int pxr_face_add_edge_points(pxr_face *face, pxr_face_edge *e) {
  const int n = e->line_vertex_count;
  if (n < 1 || !e->line_mesh || !e->vertex_ids) return 0;
  pxr_uvmesh &m = *face->uvmesh;
  auto end = [&](int k, int uv_end) {
    // An end shared by several face edges is appended once, by the first edge that reaches it;
    // this is what joins the edges into one connected boundary.
    if (qv::int_map_find(face->end_map, uv_end, nullptr)) return true;
    // The number is 1-based and is taken before the append raises the count, so it names the point
    // about to be added.
    if (!qv::int_map_set(face->end_map, uv_end, m.point_count + 1)) return false;
    // Line vertex k has its u and v at positions 2 + 3k and 3 + 3k of the line mesh; for k = 2
    // these are 8 and 9.
    append_point(face, e->vertex_ids[k], e->line_mesh + 2 + 3 * k);
    ++m.boundary_point_count;
    return true;
  };
  if (!end(0, e->uv_extremity_ids[0])) return kNoMemory;
  for (int k = 1; k < n - 1; ++k) {
    append_point(face, e->vertex_ids[k], e->line_mesh + 2 + 3 * k);
    ++m.boundary_point_count;
  }
  // A line with a single vertex has already given its only point as the first end.
  if (n > 1 && !end(n - 1, e->uv_extremity_ids[1])) return kNoMemory;
  return 0;
}

// Starts the face's (u,v) mesh over, dropping any earlier one, so it can be called again to undo a
// partial result. Anything still wanted from the old mesh must be taken before the call.
int pxr_face_gather_boundary(pxr_face *face) {
  int total = 0;
  // Shared ends are counted once per edge, which makes this an upper bound: the loop of 4 and 3
  // line vertices reserves 7 places for 5 points. The appends that follow therefore need no check
  // of their own.
  for (int p = 0; p < face->edge_count; ++p) total += face->edges[p].line_vertex_count;
  pxr_uvmesh_free(face->uvmesh);
  face->uvmesh = qv::alloc_array<pxr_uvmesh>(1);
  if (!face->uvmesh) return kNoMemory;
  face->local_map_used = 0;
  if (pxr_uvmesh_reserve_ints(face, total + face->point_count) != 0) return kNoMemory;
  if (pxr_uvmesh_reserve(face->uvmesh, total + face->point_count, 0) != 0) return kNoMemory;
  qv::int_map_free(face->end_map);
  // An edge brings at most two distinct ends. A face without edges still gets a map, of size 1.
  const int capacity = 2 * face->edge_count;
  face->end_map = qv::int_map_new(capacity > 0 ? capacity : 1, capacity);
  if (!face->end_map) return kNoMemory;
  for (int p = 0; p < face->edge_count; ++p)
    if (int status = pxr_face_add_edge_points(face, &face->edges[p])) return status;
  // Required points come after the whole boundary. Segment numbering depends on nothing being
  // inserted before it, and the loop's cleanup depends on these points preceding the interior
  // ones.
  for (int j = 0; j < face->point_count; ++j) {
    append_point(face, face->points[j].vertex, face->points[j].uv);
    ++face->uvmesh->required_point_count;
  }
  return 0;
}

// Must follow the gathering and precede any reading back, because it sends every point of the
// (u,v) mesh and looks up a global vertex for each. Interior points, mapped to -1, would index
// before the vertex arrays.
int pxr_face_mesher_set_boundary(pxr_face *face, pxr_face_mesher *fm) {
  if (!face || !face->uvmesh) return -1;
  pxr_process_cad *cs = face->cad_state;
  const pxr_settings &s = *cs->process->settings;
  const pxr_uvmesh &m = *face->uvmesh;
  if (int status = pxr_face_mesher_reserve_vertices(fm, m.point_count)) return status;
  for (int i = 1; i <= m.point_count; ++i) {
    const int v = face->local_map[i - 1];
    const double *uv = m.points + 2LL * (i - 1), *x = cs->vertex_xyz + 3LL * v;
    // The mesher gets the global vertex number as a 1-based reference, while the local map and the
    // coordinate arrays count from 0.
    if (int status = pxr_face_mesher_set_vertex(fm, i, uv, x, v + 1)) return status;
    if (s.anisotropic) {
      pxr_metric metric = pxr_metric_load(cs->vertex_metrics + 9LL * v);
      if (!graded(s))
        if (int status = pxr_face_metric(face, uv, x, &metric)) return status;
      // Reads the metric as nine consecutive floats and widens them to double, so the structure's
      // layout must stay exactly that.
      const float *f = reinterpret_cast<const float *>(&metric);
      double values[9];
      for (int k = 0; k < 9; ++k) values[k] = f[k];
      if (int status = pxr_face_mesher_set_vertex_metric(fm, i, values)) return status;
    } else {
      // In the isotropic case only the first of a vertex's nine metric slots is used, as its size.
      float size = cs->vertex_metrics[9LL * v];
      if (!graded(s))
        if (int status = pxr_face_iso_size(face, uv, x, &size)) return status;
      if (int status = pxr_face_mesher_set_vertex_size(fm, i, size)) return status;
    }
  }
  if (int status = pxr_face_mesher_reserve_edges(fm, pxr_face_segment_count(face))) return status;
  int k = 0;
  return pxr_for_each_boundary_segment(face, [&](int a, int b, const pxr_face_edge &e) {
    // A segment from a point to itself arises, for instance, when a line of two vertices has the
    // same (u,v) end on both sides. The nonzero answer stops the walk and becomes the result of
    // the whole call.
    if (a == b) return send(cs->process, -1, "Wrong CAD specifications for face %d\n", face->id);
    return pxr_face_mesher_set_edge(fm, ++k, a, b, (e.flags & kPxrEdgeProperty1) ? 1 : 0, e.id);
  });
}

// The mesher numbers its four box corners 1 to 4, the given points next and its new points last,
// whereas the face's mesh puts the corners at the end. With 5 given points and 12 mesher vertices,
// 3 are new: 10 to 12 become local 6 to 8, and the corners take slots 9 to 12.
int pxr_face_mesher_read_result(pxr_face *face, pxr_face_mesher *fm) {
  if (!face || !face->uvmesh) return -1;
  int nv = 0, ne = 0;
  if (int status = pxr_face_mesher_get_vertex_count(fm, &nv)) return status;
  if (int status = pxr_face_mesher_get_element_count(fm, &ne)) return status;
  pxr_uvmesh &m = *face->uvmesh;
  const int fresh = nv - 4 - m.point_count;
  if (fresh < 0) return -1;
  if (pxr_uvmesh_reserve_ints(face, fresh) != 0) return kNoMemory;
  if (pxr_uvmesh_reserve(face->uvmesh, fresh + 4, ne) != 0) return kNoMemory;
  const int given = m.point_count;
  for (int g = given + 5; g <= nv; ++g) {
    double uv[2];
    pxr_face_mesher_get_vertex_uv(fm, g, uv);
    // The -1 marks a point without a global vertex; pxr_mesh_faces_on has interior points added to
    // the global table after a successful run.
    append_point(face, -1, uv);
  }
  // The corners are stored past the counted points, since outside elements refer to them, but they
  // are left out of the point count.
  for (int g = 1; g <= 4; ++g) pxr_face_mesher_get_vertex_uv(fm, g, m.points + 2LL * (m.point_count + g - 1));
  m.element_count = m.inside_count = 0;
  // Two passes over the elements put the inside ones first, so that the first inside_count entries
  // are exactly the face's triangles; pxr_dump_face_mesh relies on this.
  for (int outside_pass = 0; outside_pass < 2; ++outside_pass)
    for (int k = 1; k <= ne; ++k) {
      int kind = 0, v[4] = {}, outside = 0;
      if (pxr_face_mesher_get_element(fm, k, &kind, v, &outside) != 0) continue;
      if (outside != outside_pass) continue;
      int p[3];
      // With 8 local points, mesher vertex 10 becomes 6 and corner 2 becomes 10.
      for (int j = 0; j < 3; ++j) p[j] = v[j] <= 4 ? m.point_count + v[j] : v[j] - 4;
      if (p[0] == p[1] || p[1] == p[2] || p[0] == p[2]) continue;
      int *e = m.elements + 6LL * m.element_count++;
      // An element takes six ints: corner count, four corner places with the last at 0 for a
      // triangle, and a mark of 1 inside or 0 outside.
      e[0] = 3, e[1] = p[0], e[2] = p[1], e[3] = p[2], e[4] = 0, e[5] = outside ? 0 : 1;
      if (!outside) ++m.inside_count;
    }
  return 0;
}

// The first nonzero status skips the remaining steps and is returned. The mesher and the
// background are released on every path, the background only after the run, because the mesher
// reads its sizes from it.
int pxr_mesh_face(pxr_face *face) {
  plexura_process *process = process_of(face);
  pxr_face_mesher *fm = pxr_face_mesher_new(process->context);
  if (!fm) {
    pxr_background_free(face->background);
    face->background = nullptr;
    return kNoMemory;
  }
  int status = configure(face, fm);
  if (status == 0) {
    status = pxr_face_mesher_set_boundary(face, fm);
    if (status != 0) send(process, status, "Problem while exporting the boundary mesh of face with id %d\n", face->id);
  }
  if (status == 0) status = parameters(face, fm);
  if (status == 0) status = pxr_face_mesher_compute(fm);
  if (status == 0) status = pxr_face_mesher_read_result(face, fm);
  pxr_background_free(face->background);
  face->background = nullptr;
  pxr_face_mesher_delete(fm);
  return status;
}

int pxr_dump_face_boundary(pxr_face *face, const char *prefix) {
  pxr_process_cad *cs = face->cad_state;
  return dump(prefix, "uv", face->id, cs->process->context, [&](quorvane_mesh_t *mesh) {
    const pxr_uvmesh &m = *face->uvmesh;
    quorvane_mesh_set_vertex_count(mesh, face->local_map_used);
    quorvane_mesh_set_edge_count(mesh, pxr_face_segment_count(face));
    for (int i = 0; i < face->local_map_used; ++i) {
      const double p[3] = {m.points[2 * i], m.points[2 * i + 1], 0};
      quorvane_mesh_set_vertex_coordinates(mesh, i + 1, p);
    }
    int k = 0;
    pxr_for_each_boundary_segment(face, [&](int a, int b, const pxr_face_edge &e) {
      const std::int32_t w[2] = {a, b}, tag = e.id;
      quorvane_mesh_set_edge_vertices(mesh, ++k, w);
      quorvane_mesh_set_edge_tag(mesh, k, &tag);
      return 0;
    });
  });
}

int pxr_dump_face_mesh(pxr_face *face, const char *prefix) {
  pxr_process_cad *cs = face->cad_state;
  const pxr_uvmesh &m = *face->uvmesh;
  auto write = [&](bool space) {
    // The flag is captured by copy because it is a parameter of the outer lambda and would be gone
    // by the time the returned writer runs.
    return [&, space](quorvane_mesh_t *mesh) {
      quorvane_mesh_set_vertex_count(mesh, m.point_count);
      quorvane_mesh_set_triangle_count(mesh, m.inside_count);
      for (int i = 0; i < m.point_count; ++i) {
        const int v = face->local_map[i];
        const double uv[3] = {m.points[2 * i], m.points[2 * i + 1], 0};
        // In the xyz file, a point without a global vertex falls back to its (u,v) position at
        // height 0.
        quorvane_mesh_set_vertex_coordinates(mesh, i + 1, space && v >= 0 ? cs->vertex_xyz + 3LL * v : uv);
      }
      for (int k = 0; k < m.inside_count; ++k) {
        const std::int32_t w[3] = {m.elements[6 * k + 1], m.elements[6 * k + 2], m.elements[6 * k + 3]};
        quorvane_mesh_set_triangle_vertices(mesh, k + 1, w);
      }
    };
  };
  if (int status = dump(prefix, "uv", face->id, cs->process->context, write(false))) return status;
  return dump(prefix, "xyz", face->id, cs->process->context, write(true));
}

namespace {

constexpr int kClassMasterCapacity = 11;

// The class of a periodic face, 0 for none.
int periodic_class(const pxr_process_cad *cs, const pxr_face *face) {
  // Since 0 stands for no class, a face whose stored class is 0 is treated as not periodic.
  if (!cs->periodic || !cs->periodicity || !cs->periodicity->face_class) return 0;
  int klass = 0;
  return qv::int_map_find(cs->periodicity->face_class, face->id, &klass) ? klass : 0;
}


int debug_dump(pxr_face *face, const char *name, int (*write)(pxr_face *, const char *)) {
  plexura_process *process = process_of(face);
  if (!process->debug) return 0;
  qv::unique_block<char> prefix(debug_prefix(process, name));
  if (!prefix) return kNoMemory;
  return write(face, prefix.get());
}

}  // namespace

// The first face reached in a periodic class is meshed and becomes its master; later ones are
// copied from it. The map holds the master's face index, or -1 once the master has failed. Because
// that index is used directly in the face array, a face's index must be its position there.
int pxr_mesh_faces_on(pxr_process_cad *cs, const pxr_face_loop_road &road) {
  if (!cs || !cs->process) return -1;
  plexura_process *process = cs->process;
  qv::int_map *masters = nullptr;
  if (cs->periodic && cs->periodicity) {
    // Every class starts the pass without a master.
    if (!cs->periodicity->face_master)
      cs->periodicity->face_master = qv::int_map_new(kClassMasterCapacity, kClassMasterCapacity);
    if (!cs->periodicity->face_master) return kNoMemory;
    masters = cs->periodicity->face_master;
    // A master from an earlier pass must not serve again: its class would be copied before the
    // master itself was meshed for this pass.
    qv::int_map_clear(masters);
  }
  for (int i = 0; i < cs->face_count; ++i) {
    pxr_face *face = &cs->faces[i];
    if (!(face->flags & kPxrFaceToMesh)) continue;
    pxr_gen_progress_step(process);
    if (pxr_gen_interrupted(process)) return -1;
    // This has to come before the gathering, which frees the previous (u,v) mesh. A road that has
    // already taken all the backgrounds says so and skips it.
    if (process->pass > 1 && !road.backgrounds_taken)
      if (int status = pxr_face_keep_background(face)) return status;
    if (int status = pxr_face_gather_boundary(face)) return status;
    if (int status = debug_dump(face, "bdr", pxr_dump_face_boundary)) return status;
    const int klass = masters ? periodic_class(cs, face) : 0;
    int master = 0;
    if (klass != 0 && qv::int_map_find(masters, klass, &master)) {
      // The class's master failed, so there is nothing to copy; the face is marked failed without
      // trying to mesh it on its own.
      if (master < 0 || master >= cs->face_count) {
        send(process, 0, "Periodic patch %d not meshed\n", face->id);
        face->flags |= kPxrFaceFailed;
        continue;
      }
      if (pxr_periodic_face_mesh(face, &cs->faces[master]) != 0) {
        report_original_ids(face, " The CAD face with id %d cannot be meshed (periodic)\n", 0);
        face->flags |= kPxrFaceFailed;
        // What the copy built goes: the face keeps its own boundary.
        if (int status = pxr_face_gather_boundary(face)) return status;
      }
      // A copied face goes through the size update, a meshed one through the adding of interior
      // vertices. An error in either ends the loop, unlike a mesher failure.
      if (int status = pxr_face_update_vertex_sizes(face))
        return send(process, status, "Failure in computing face maps (%d)\n", process->pass);
    } else if (int status = road.mesh(face)) {
      // Whatever a failed run read back goes: the face keeps its boundary.
      pxr_uvmesh &m = *face->uvmesh;
      // Cutting the count is enough because interior points come last: 5 boundary, 2 required and
      // 3 interior points go from 10 back to 7.
      m.point_count = face->local_map_used = m.boundary_point_count + m.required_point_count;
      m.element_count = m.inside_count = 0;
      // The road may replace the status by a code of its own for the report; the position shown
      // counts faces from 1.
      report_failed_face(face, i + 1, road.reported ? road.reported(face, status) : status, road.failure_format);
      face->flags |= kPxrFaceFailed;
      cs->flags |= kPxrCadFaceFailed;
      // Records the failure for the class, so that its later faces are skipped instead of one of
      // them becoming a new master.
      if (klass != 0 && !qv::int_map_set(masters, klass, -1)) return kNoMemory;
      continue;
    } else {
      if (klass != 0 && !qv::int_map_set(masters, klass, face->index)) return kNoMemory;
      if (int status2 = pxr_face_add_interior_vertices(face))
        return send(process, status2, "Failure in computing face maps (%d)\n", process->pass);
    }
    if (int status = debug_dump(face, "fmsh", pxr_dump_face_mesh)) return status;
  }
  // Zero means the loop reached its end, not that every face has a mesh: failed faces are known by
  // their flag.
  return 0;
}

int pxr_mesh_faces(pxr_process_cad *cs) {
  // This road has no hook to translate the status, so the mesher's own is reported, and it leaves
  // the keeping of backgrounds to the loop.
  static constexpr pxr_face_loop_road kFaceMesher = {pxr_mesh_face, nullptr,
                                                     " The CAD face with id %d cannot be meshed (error %d)\n", false};
  return pxr_mesh_faces_on(cs, kFaceMesher);
}
