// The adaptation run: the surface step through the surface optimiser (under
// the process-wide mutex), the volume step through the vortel mesher, or
// both, and the result dump.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "adapt/src/adp_session.h"
#include "common/numerics/packed_grid.h"
#include "common/numerics/vec.h"
#include "common/session/debug_file.h"
#include "quorvane/lissora.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/mesh_file.h"
#include "quorvane/statistics.h"

namespace {

constexpr char kLibrary[] = "QV-Vozir";

bool is_function_map(int type) { return type == 7 || type == 9; }


bool is_steps(const adp_session *s, const char *steps) {
  return s->data.params.adaptation && std::strcmp(s->data.params.adaptation, steps) == 0;
}

// A dump file in the current directory is made first without following a
// link (a link planted under its name is refused), then written by the
// core's writer.
bool claim_dump_file(const char *name) {
  std::FILE *file = qv::open_debug_file(name, "w");
  if (!file) return false;
  std::fclose(file);
  return true;
}

int write_dump_mesh(quorvane_mesh_t *mesh, const char *name) {
  return claim_dump_file(name) ? quorvane_mesh_write_mesh(mesh, name) : -1;
}

int write_dump_sol(quorvane_sizemap_t *map, const char *name) {
  return claim_dump_file(name) ? quorvane_sizemap_write_sol(map, name) : -1;
}

// Holds the process-wide mutex and the optimiser session for the surface
// step; every exit releases both.
struct surface_step_guard {
  adp_session *s;
  explicit surface_step_guard(adp_session *session) : s(session) { plp_mutex_lock(s->surface_lock); }
  ~surface_step_guard() {
    if (s->lissora) quorvane_lissora_session_delete(s->lissora);
    s->lissora = nullptr;
    plp_mutex_unlock(s->surface_lock);
  }
};

// 0 when done, 1 when the map type is unusable (the run ends with 0), else
// the failing status.
int surface_step(adp_session *s, int type) {
  if (!s->gdata) {
    s->gdata = adp_gdata_new();
    if (!s->gdata) {
      adp_fail(s, 3000, 30, "unable to allocate internal structure\n");
      return QUORVANE_STATUS_NOMEM;
    }
    if (adp_gdata_init(s->gdata, s->data.input_mesh) != 0)
      return adp_fail(s, 7000, 70, "internal error (cannot initialize gdata)");
  }
  adp_gdata *g = s->gdata;
  const adp_params &p = s->data.params;
  surface_step_guard hold(s);
  s->lissora = quorvane_lissora_session_new(s->private_context);
  if (!s->lissora) {
    adp_fail(s, 3000, 30, "unable to allocate lissora session\n");
    return QUORVANE_STATUS_NOMEM;
  }
  quorvane_lissora_session_t *l = s->lissora;
  if (quorvane_lissora_set_message_callback(l, adp_message_relay, s) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to set mcb)");
  if (quorvane_lissora_set_interrupt_callback(l, adp_interrupt_trampoline, s) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to set icb)");
  if (quorvane_lissora_set_param(l, "size_wo_geom", "yes") != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to set size_wo_geom)");
  char number[32];
  std::snprintf(number, sizeof number, "%ld", p.debug ? -p.verbose : p.verbose);
  quorvane_lissora_set_param(l, "verbose", number);  // its result does not matter
  if (quorvane_lissora_set_surface_mesh(l, g->input_copy) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to set surface mesh)");

  quorvane_sizemap_t *map = nullptr;
  if (type == 4 || type == 8) {
    map = s->data.input_map;
  } else if (is_function_map(type)) {
    map = quorvane_sizemap_new_mesh_vertex_from_sizemap_and_mesh(s->data.input_map, g->input_copy);
    if (!map) {
      adp_fail(s, 3000, 30, "unable to build internal sizemap\n");
      return QUORVANE_STATUS_NOMEM;
    }
  } else {
    adp_fail(s, 4300, 43, "incompatible sizemap type with VOZIR\n");
    return 1;
  }
  const int map_status = quorvane_lissora_set_sizemap(l, map);
  int status = 0;
  if (map_status != 0) {
    status = adp_fail(s, 4300, 43, "incompatible sizemap type with LISSORA\n");
  } else if (p.set[ADP_MAX_MEMORY] &&
             (std::snprintf(number, sizeof number, "%ld", adp_memory_share(p.max_memory, kOptimiserMemoryShare)),
              quorvane_lissora_set_param(l, "max_memory", number) != 0)) {
    status = adp_fail(s, 4200, 42, "parameter 'max_memory': bad value\n");
  } else if (p.dump && quorvane_lissora_set_param(l, "dump", "yes") != 0) {
    status = adp_fail(s, 7000, 70, "internal error (unable to set dump)");
  } else if (quorvane_lissora_compute(l) != 0) {
    status = adp_fail(s, 7000, 70, "internal error (unable to compute surface)");
  }
  // The evaluated map was only the optimiser's input.
  if (map != s->data.input_map) quorvane_sizemap_delete(map);
  if (status != 0) return status;

  quorvane_mesh_t *surface = nullptr;
  if (quorvane_lissora_get_mesh(l, &surface) != 0 || !surface)
    return adp_fail(s, 7000, 70, "internal error (unable to get adapted surface)");
  if (p.dump && write_dump_mesh(surface, "optimized_surface.mesh") != 0) {
    s->exe_code = 7000;
    s->exe_class = 70;
    adp_log(s, 7007000, "internal error (unable to save adapted surface)");
  }
  quorvane_mesh_delete(g->working);
  g->working = nullptr;
  quorvane_mesh_delete(g->adapted_copy);
  g->adapted_copy = nullptr;
  if (adp_gdata_import_surface(g, surface) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to import adapted surface)");
  if (adp_gdata_collect_isolated_required(g) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to compute gdata)");
  if (!adp_gdata_working_surface(g)) {
    adp_fail(s, 3000, 30, "unable to allocate internal mesh\n");
    return QUORVANE_STATUS_NOMEM;
  }
  // The optimiser's surface outlives its session (it is an object of the
  // private context): the working surface reads it.
  return 0;
}

// A copy of the vortel result the session owns outright, so that a regain
// can delete it whatever the tetra session keeps.
bool take_volume_results(adp_session *s, quorvane_mesh_t *mesh, quorvane_sizemap_t *map) {
  quorvane_mesh_t *copy = quorvane_mesh_new_in_memory_copy(mesh);
  if (!copy) return false;
  quorvane_sizemap_t *map_copy = nullptr;
  if (map) {
    int type = 0, nv = 0;
    bool ok = quorvane_sizemap_get_type(map, &type) == 0 && (type == 4 || type == 8) &&
              quorvane_mesh_get_vertex_count(copy, &nv) == 0;
    map_copy = ok ? quorvane_sizemap_new_in_memory(copy, type) : nullptr;
    ok = map_copy != nullptr;
    for (int i = 1; ok && i <= nv; ++i) {
      double value[6] = {};
      ok = type == 4 ? quorvane_sizemap_iso_mesh_vertex_get_size(map, i, value) == 0 &&
                           quorvane_sizemap_iso_mesh_vertex_set_size(map_copy, i, value) == 0
                     : quorvane_sizemap_aniso_mesh_vertex_get_metric(map, i, value) == 0 &&
                           quorvane_sizemap_aniso_mesh_vertex_set_metric(map_copy, i, value) == 0;
    }
    if (!ok) {
      if (map_copy) quorvane_sizemap_delete(map_copy);
      quorvane_mesh_delete(copy);
      return false;
    }
  }
  s->data.adapted_mesh = copy;
  s->data.adapted_map = map_copy;
  return true;
}

// A boundary triangle by the coordinates of its corners, corners in
// lexicographic order, so that meshes numbered differently compare.
using Face = std::array<double, 9>;

Face face_of(const double (&p)[3][3]) {
  std::array<std::array<double, 3>, 3> c = {{{p[0][0], p[0][1], p[0][2]}, {p[1][0], p[1][1], p[1][2]},
                                              {p[2][0], p[2][1], p[2][2]}}};
  std::sort(c.begin(), c.end());
  return {c[0][0], c[0][1], c[0][2], c[1][0], c[1][1], c[1][2], c[2][0], c[2][1], c[2][2]};
}

// The faces of the tetrahedra that belong to one of them only, sorted; with
// no tetrahedra, the triangles. False when the mesh cannot be read.
bool boundary_faces(quorvane_mesh_t *mesh, std::vector<Face> *faces) {
  int tets = 0, triangles = 0;
  if (quorvane_mesh_get_tetrahedron_count(mesh, &tets) != 0 || quorvane_mesh_get_triangle_count(mesh, &triangles) != 0)
    return false;
  faces->clear();
  double p[4][3], q[3][3];
  int v[4];
  if (tets == 0) {
    for (int t = 1; t <= triangles; ++t) {
      if (quorvane_mesh_get_triangle_vertices(mesh, t, v) != 0) return false;
      for (int j = 0; j < 3; ++j)
        if (quorvane_mesh_get_vertex_coordinates(mesh, v[j], q[j]) != 0) return false;
      faces->push_back(face_of(q));
    }
    std::sort(faces->begin(), faces->end());
    return true;
  }
  static constexpr int kFaces[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
  std::vector<Face> all;
  all.reserve(4 * static_cast<size_t>(tets));
  for (int k = 1; k <= tets; ++k) {
    if (quorvane_mesh_get_tetrahedron_vertices(mesh, k, v) != 0) return false;
    for (int j = 0; j < 4; ++j)
      if (quorvane_mesh_get_vertex_coordinates(mesh, v[j], p[j]) != 0) return false;
    for (const auto &f : kFaces) {
      for (int j = 0; j < 3; ++j) std::copy(p[f[j]], p[f[j]] + 3, q[j]);
      all.push_back(face_of(q));
    }
  }
  std::sort(all.begin(), all.end());
  for (size_t i = 0; i < all.size();) {
    size_t j = i + 1;
    while (j < all.size() && all[j] == all[i]) ++j;
    if (j - i == 1) faces->push_back(all[i]);
    i = j;
  }
  return true;
}

// The volume step keeps the boundary it is given, vertex for vertex: a
// result whose boundary differs (a boundary vertex moved, a face lost) is
// refused rather than handed out.
bool keeps_boundary(quorvane_mesh_t *given, quorvane_mesh_t *result, int *differing) {
  std::vector<Face> before, after;
  if (!boundary_faces(given, &before) || !boundary_faces(result, &after)) return false;
  std::vector<Face> lost;
  std::set_symmetric_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(lost));
  *differing = static_cast<int>(std::min<size_t>(lost.size(), 2147483647));
  return lost.empty();
}

// The boundary of a volume input as a surface of its own, in `context`: the
// vertices its triangles and edges use and its required vertices (renumbered
// in their order), the triangles and edges with their tags and properties.
// The metric road builds its volume from a surface: given a volume it took
// the inner vertices for boundary ones and moved the boundary.
quorvane_mesh_t *boundary_surface(quorvane_context_t *context, quorvane_mesh_t *volume) {
  int nv = 0, nt = 0, ne = 0;
  if (quorvane_mesh_get_vertex_count(volume, &nv) != 0 || quorvane_mesh_get_triangle_count(volume, &nt) != 0 ||
      quorvane_mesh_get_edge_count(volume, &ne) != 0)
    return nullptr;
  std::vector<int> number(static_cast<size_t>(nv) + 1, 0);
  std::vector<std::array<int, 3>> triangles(static_cast<size_t>(nt));
  std::vector<std::array<int, 2>> edges(static_cast<size_t>(ne));
  for (int t = 1; t <= nt; ++t) {
    if (quorvane_mesh_get_triangle_vertices(volume, t, triangles[t - 1].data()) != 0) return nullptr;
    for (int v : triangles[t - 1])
      if (v < 1 || v > nv) return nullptr;
      else number[v] = 1;
  }
  for (int e = 1; e <= ne; ++e) {
    if (quorvane_mesh_get_edge_vertices(volume, e, edges[e - 1].data()) != 0) return nullptr;
    for (int v : edges[e - 1])
      if (v < 1 || v > nv) return nullptr;
      else number[v] = 1;
  }
  for (int v = 1; v <= nv; ++v) {
    int required = 0;
    if (!number[v] && quorvane_mesh_get_vertex_required_property(volume, v, &required) == 0 && required) number[v] = 1;
  }
  int kept = 0;
  for (int v = 1; v <= nv; ++v)
    if (number[v]) number[v] = ++kept;
  quorvane_mesh_t *surface = quorvane_mesh_new_in_memory(context);
  if (!surface) return nullptr;
  bool ok = quorvane_mesh_set_vertex_count(surface, kept) == 0 && quorvane_mesh_set_triangle_count(surface, nt) == 0 &&
            quorvane_mesh_set_edge_count(surface, ne) == 0;
  for (int v = 1; ok && v <= nv; ++v) {
    if (!number[v]) continue;
    double xyz[3];
    int tag = 0, required = 0, corner = 0;
    ok = quorvane_mesh_get_vertex_coordinates(volume, v, xyz) == 0 &&
         quorvane_mesh_set_vertex_coordinates(surface, number[v], xyz) == 0;
    if (ok && quorvane_mesh_get_vertex_tag(volume, v, &tag) == 0 && tag) ok = quorvane_mesh_set_vertex_tag(surface, number[v], &tag) == 0;
    if (ok && quorvane_mesh_get_vertex_required_property(volume, v, &required) == 0 && required)
      ok = quorvane_mesh_set_vertex_required_property(surface, number[v], &required) == 0;
    if (ok && quorvane_mesh_get_vertex_corner_property(volume, v, &corner) == 0 && corner)
      ok = quorvane_mesh_set_vertex_corner_property(surface, number[v], &corner) == 0;
  }
  for (int t = 1; ok && t <= nt; ++t) {
    int c[3], tag = 0, required = 0;
    for (int j = 0; j < 3; ++j) c[j] = number[triangles[t - 1][j]];
    ok = quorvane_mesh_set_triangle_vertices(surface, t, c) == 0;
    if (ok && quorvane_mesh_get_triangle_tag(volume, t, &tag) == 0 && tag) ok = quorvane_mesh_set_triangle_tag(surface, t, &tag) == 0;
    if (ok && quorvane_mesh_get_triangle_required_property(volume, t, &required) == 0 && required)
      ok = quorvane_mesh_set_triangle_required_property(surface, t, &required) == 0;
  }
  for (int e = 1; ok && e <= ne; ++e) {
    int c[2] = {number[edges[e - 1][0]], number[edges[e - 1][1]]}, tag = 0, required = 0, ridge = 0;
    ok = quorvane_mesh_set_edge_vertices(surface, e, c) == 0;
    if (ok && quorvane_mesh_get_edge_tag(volume, e, &tag) == 0 && tag) ok = quorvane_mesh_set_edge_tag(surface, e, &tag) == 0;
    if (ok && quorvane_mesh_get_edge_required_property(volume, e, &required) == 0 && required)
      ok = quorvane_mesh_set_edge_required_property(surface, e, &required) == 0;
    if (ok && quorvane_mesh_get_edge_ridge_property(volume, e, &ridge) == 0 && ridge)
      ok = quorvane_mesh_set_edge_ridge_property(surface, e, &ridge) == 0;
  }
  if (!ok) {
    quorvane_mesh_delete(surface);
    return nullptr;
  }
  return surface;
}

// Below this worst dihedral angle (degrees) the volume is handed out with
// a warning: the tetra mesher's own roads stay above it.
constexpr double kDihedralFloor = 10.0;
constexpr int kLowDihedralWarning = 7008001;

// The size-map mesher's passes judge a change by the map and keep what
// the boundary forces: against faces wider than the map's size the
// elements on them come out as slivers (their fourth vertex near the
// face). The tetra mesher's optimisation of a volume mesh, the pass of its
// default road, under the same sizes, takes them out. Isotropic maps only:
// it would lose a metric's directions. Null when it cannot be run (the
// size-map mesh then stands); the session is the caller's to delete.
quorvane_mesh_t *optimised_volume(adp_session *s, quorvane_mesh_t *volume, quorvane_sizemap_t *map,
                                  quorvane_tetra_session_t **session, quorvane_sizemap_t **sizes, int *run) {
  *sizes = nullptr;
  *run = 0;
  quorvane_tetra_session_t *t = *session = quorvane_tetra_session_new(s->private_context);
  if (!t) return nullptr;
  quorvane_tetra_set_message_callback(t, adp_message_relay, s);
  quorvane_tetra_set_interrupt_callback(t, adp_interrupt_trampoline, s);
  // Silent: its progress would run the run's scale back.
  quorvane_tetra_set_param(t, "verbose", "0");
  const adp_params &p = s->data.params;
  if (p.set[ADP_MAX_MEMORY]) {
    char number[32];
    std::snprintf(number, sizeof number, "%ld", adp_memory_share(p.max_memory, kTetraMemoryShare));
    quorvane_tetra_set_param(t, "max_memory", number);
  }
  if (quorvane_tetra_set_volume_mesh(t, volume) != 0 || (map && quorvane_tetra_set_sizemap(t, map) != 0))
    return nullptr;
  constexpr int kStandard = 3;  // the default road's level
  const int g = *run = quorvane_tetra_optimise_volume(t, kStandard);
  quorvane_mesh_t *result = nullptr;
  if ((g != 0 && g != 1) || quorvane_tetra_get_mesh(t, &result) != 0 || !result) return nullptr;
  if (map && (quorvane_tetra_get_sizemap(t, sizes) != 0 || !*sizes)) return nullptr;
  return result;
}

// The background tetrahedron holding each vertex of `mesh` (the one it is
// deepest in), 0 where none is near: the seeds of vertices the
// optimisation moved or added.
bool locate_vertices_in(quorvane_mesh_t *background, quorvane_mesh_t *mesh, std::vector<int> *seeds) {
  int nv_b = 0, nt_b = 0, nv = 0;
  if (quorvane_mesh_get_vertex_count(background, &nv_b) != 0 || quorvane_mesh_get_tetrahedron_count(background, &nt_b) != 0 ||
      quorvane_mesh_get_vertex_count(mesh, &nv) != 0 || nt_b <= 0)
    return false;
  std::vector<double> xyz(3 * static_cast<size_t>(nv_b));
  std::vector<int> corners(4 * static_cast<size_t>(nt_b));
  for (int i = 0; i < nv_b; ++i)
    if (quorvane_mesh_get_vertex_coordinates(background, i + 1, &xyz[3 * static_cast<size_t>(i)]) != 0) return false;
  double lo[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, hi[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
  for (int e = 0; e < nt_b; ++e) {
    int *c = &corners[4 * static_cast<size_t>(e)];
    if (quorvane_mesh_get_tetrahedron_vertices(background, e + 1, c) != 0) return false;
    for (int j = 0; j < 4; ++j) {
      if (c[j] < 1 || c[j] > nv_b) return false;
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], xyz[3 * (c[j] - 1) + k]), hi[k] = std::max(hi[k], xyz[3 * (c[j] - 1) + k]);
    }
  }
  const auto at = [&](int v) { return &xyz[3 * static_cast<size_t>(v - 1)]; };
  qv::grid_frame<3> frame;
  frame.build(lo, hi, static_cast<double>(nt_b));
  std::vector<long long> first(frame.cell_count() + 1, 0);
  std::vector<int> items;
  const auto each = [&](auto &&enter) {
    for (int e = 0; e < nt_b; ++e) {
      int a[3], b[3];
      for (int k = 0; k < 3; ++k) {
        double l = HUGE_VAL, h = -HUGE_VAL;
        for (int j = 0; j < 4; ++j) l = std::min(l, at(corners[4 * e + j])[k]), h = std::max(h, at(corners[4 * e + j])[k]);
        a[k] = frame.coordinate(k, l), b[k] = frame.coordinate(k, h);
      }
      enter(a, b, e);
    }
  };
  if (!qv::pack_boxes(frame, first.data(), each, [&](long long n) { return items.resize(static_cast<size_t>(n)), true; },
                      [&](long long slot, int e) { items[static_cast<size_t>(slot)] = e; }))
    return false;
  const auto volume6 = [](const double *a, const double *b, const double *c, const double *d) {
    double u[3], v[3], w[3], vw[3];
    qv::sub3(b, a, u), qv::sub3(c, a, v), qv::sub3(d, a, w);
    qv::cross3(v, w, vw);
    return qv::dot3(u, vw);
  };
  seeds->assign(static_cast<size_t>(nv), 0);
  for (int i = 1; i <= nv; ++i) {
    double p[3];
    if (quorvane_mesh_get_vertex_coordinates(mesh, i, p) != 0) return false;
    const size_t cell = frame.cell_of(p);
    double best = -HUGE_VAL;
    for (long long k = first[cell]; k < first[cell + 1]; ++k) {
      const int e = items[static_cast<size_t>(k)];
      const int *c = &corners[4 * static_cast<size_t>(e)];
      const double *x[4] = {at(c[0]), at(c[1]), at(c[2]), at(c[3])};
      const double whole = volume6(x[0], x[1], x[2], x[3]);
      if (whole == 0) continue;
      // The smallest barycentric coordinate: at least 0 inside.
      double deepest = HUGE_VAL;
      for (int j = 0; j < 4; ++j) {
        const double *y[4] = {x[0], x[1], x[2], x[3]};
        y[j] = p;
        deepest = std::min(deepest, volume6(y[0], y[1], y[2], y[3]) / whole);
      }
      if (deepest > best) best = deepest, (*seeds)[static_cast<size_t>(i - 1)] = e + 1;
    }
  }
  return true;
}

bool locate_vertices(quorvane_mesh_t *background, quorvane_mesh_t *mesh, std::vector<int> *seeds) {
  try {
    return locate_vertices_in(background, mesh, seeds);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

// The worst dihedral angle of the tetrahedra, in degrees (180 without any).
double worst_dihedral(quorvane_mesh_t *mesh) {
  double worst = 180, angles[6];
  int count = 0;
  if (quorvane_mesh_get_tetrahedron_count(mesh, &count) != 0) return worst;
  for (int e = count; e >= 1; --e)
    if (quorvane_mesh_get_tetrahedron_angles(mesh, e, angles) == 0)
      worst = std::min(worst, *std::min_element(angles, angles + 6));
  return worst;
}

int volume_step(adp_session *s, quorvane_mesh_t *mesh, int type) {
  const adp_params &p = s->data.params;
  int tetrahedra = 0;
  if (quorvane_mesh_get_tetrahedron_count(mesh, &tetrahedra) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to get tet count)");
  if (tetrahedra > 0 && (type == 8 || type == 9)) {
    // Lives in the private context, with the tetra session that reads it.
    quorvane_mesh_t *surface = boundary_surface(s->private_context, mesh);
    if (!surface) {
      adp_fail(s, 3000, 30, "unable to allocate internal mesh\n");
      return QUORVANE_STATUS_NOMEM;
    }
    if (quorvane_tetra_set_surface_mesh(s->tetra, surface) != 0)
      return adp_fail(s, 7000, 70, "internal error (unable to set tetra surface)");
  } else if (tetrahedra == 0) {
    if (quorvane_tetra_set_surface_mesh(s->tetra, mesh) != 0)
      return adp_fail(s, 7000, 70, "internal error (unable to set tetra surface)");
  } else if (quorvane_tetra_set_volume_mesh(s->tetra, mesh) != 0) {
    return adp_fail(s, 7000, 70, "internal error (unable to set tetra vol)");
  }
  char number[32];
  if (p.set[ADP_MAX_MEMORY]) {
    std::snprintf(number, sizeof number, "%ld", adp_memory_share(p.max_memory, kTetraMemoryShare));
    if (quorvane_tetra_set_param(s->tetra, "max_memory", number) != 0)
      return adp_fail(s, 4200, 42, "parameter 'max_memory': bad value\n");
  }
  if (s->vortel) quorvane_vortel_session_delete(s->vortel);
  s->vortel = quorvane_vortel_session_new(s->private_context);
  if (!s->vortel) {
    adp_fail(s, 3000, 30, "unable to build vortel session\n");
    return QUORVANE_STATUS_NOMEM;
  }
  const char *npback = p.set[ADP_ALLOW_BACKGROUND] ? (p.allow_background ? "yes" : "no")
                       : is_function_map(type)     ? "no"
                                                   : nullptr;
  if (npback && quorvane_vortel_set_param(s->vortel, "use_npback", npback) != 0)
    return adp_fail(s, 7000, 70, "internal error (unable to set background vertex use)");

  quorvane_sizemap_t *background = nullptr;
  if (type == 4 || type == 8) {
    background = s->data.input_map;
  } else if (is_function_map(type)) {
    double lo[3], hi[3];
    int count = 0;
    if (adp_bounding_box(mesh, lo, hi, &count) != 0)
      return adp_fail(s, 7000, 70, "internal error (unable to compute bb)");
    if (p.set[ADP_MAX_POINTS] && p.max_points > 7) count = static_cast<int>(p.max_points > 2147483647 ? 2147483647 : p.max_points);
    background = quorvane_sizemap_new_mesh_vertex_from_sizemap(s->data.input_map, lo, hi, count);
    if (!background) {
      adp_fail(s, 3000, 30, "unable to build new sizemap");
      return QUORVANE_STATUS_NOMEM;
    }
    if (p.dump) {
      quorvane_mesh_t *grid = nullptr;
      if (quorvane_sizemap_get_parent_mesh(background, &grid) == 0 && grid) write_dump_mesh(grid, "xyz-dump.mesh");
      write_dump_sol(background, "xyz-dump.sol");
    }
  } else {
    adp_fail(s, 4300, 43, "incompatible sizemap type with VORTEL\n");
    return 1;
  }
  int status = 0;
  if (quorvane_vortel_set_backgrd_sizemap(s->vortel, background) != 0) {
    status = adp_fail(s, 7000, 70, "internal error (unable to set bgrd sizemap)");
  } else if (quorvane_vortel_set_surface_mesh(s->vortel, s->tetra) != 0) {
    status = adp_fail(s, 7000, 70, "internal error (unable to set tetra session)");
  } else if ((status = quorvane_tetra_mesh_vortel3d(s->vortel)) == 0) {
    quorvane_mesh_t *volume = nullptr;
    quorvane_sizemap_t *map = nullptr;
    quorvane_tetra_session_t *optimiser = nullptr;
    quorvane_mesh_t *optimised = nullptr;
    quorvane_sizemap_t *optimised_sizes = nullptr;
    if (quorvane_vortel_get_mesh(s->vortel, &volume) != 0 || !volume) {
      status = adp_fail(s, 7000, 70, "internal error (unable to get adapted volume)");
    } else if (quorvane_vortel_get_sizemap(s->vortel, &map) != 0) {
      status = adp_fail(s, 7000, 70, "internal error (unable to get adapted sizemap)");
    } else {
      quorvane_mesh_t *result = volume;
      quorvane_sizemap_t *sizes = map;
      bool boundary_kept = false;  // checked already
      // A mesh above the floor keeps the size-map mesher's sizes as they are.
      if ((type == 4 || type == 7) && worst_dihedral(volume) < kDihedralFloor) {
        int run = 0;
        optimised = optimised_volume(s, volume, map, &optimiser, &optimised_sizes, &run);
        // Asked to stop: the run stops, as in the size-map mesher.
        if (run == -200) status = run;
        int differing = 0;
        // A volume the optimisation could not make, or made with another
        // boundary, leaves the size-map mesh standing.
        if (optimised && keeps_boundary(mesh, optimised, &differing))
          result = optimised, sizes = optimised_sizes, boundary_kept = true;
      }
      std::vector<int> seeds;
      quorvane_mesh_t *located_in = nullptr;
      if (status != 0) {
        s->exe_code = 7000;
        s->exe_class = 70;
      } else if (int differing = 0; !boundary_kept && !keeps_boundary(mesh, result, &differing)) {
        status = adp_fail(s, 7000, 70,
                          "the adapted volume does not keep the input's boundary (%d boundary faces differ)\n",
                          differing);
      } else if (result != volume && type == 4 &&
                 (quorvane_sizemap_get_parent_mesh(s->data.input_map, &located_in) != 0 || !located_in ||
                  !locate_vertices(located_in, result, &seeds))) {
        status = adp_fail(s, 7000, 70, "internal error (unable to locate the adapted vertices)");
      } else if (!take_volume_results(s, result, sizes)) {
        adp_fail(s, 3000, 30, "unable to allocate internal mesh\n");
        status = QUORVANE_STATUS_NOMEM;
      } else {
        s->data.relocated_seeds = result != volume;
        s->data.seeds = std::move(seeds);
        if (const double worst = worst_dihedral(s->data.adapted_mesh); worst < kDihedralFloor)
          adp_logf(s, kLowDihedralWarning, "the adapted volume's worst dihedral angle is %.2f degrees (below %g)\n", worst,
                   kDihedralFloor);
      }
    }
    // The optimiser's views were copied: they go before their session.
    if (optimised_sizes) quorvane_sizemap_delete(optimised_sizes);
    if (optimised) quorvane_mesh_delete(optimised);
    if (optimiser) quorvane_tetra_session_delete(optimiser);
    if (map) quorvane_vortel_regain_sizemap(s->vortel, map);
    if (volume) quorvane_vortel_regain_mesh(s->vortel, volume);
  } else {
    // The mesher has said why; the class still tells the caller the run
    // failed (it was left as it stood, 0 after a success).
    s->exe_code = status == QUORVANE_STATUS_NOMEM ? 3000 : 7000;
    s->exe_class = status == QUORVANE_STATUS_NOMEM ? 30 : 70;
  }
  // The sampled map lives in the private context until the session goes;
  // the vortel session may still read it for vertex seeds.
  return status;
}

int dump_results(adp_session *s) {
  if (!s->data.params.dump) return 0;
  const bool debug = s->data.params.debug;
  if (s->data.adapted_mesh) {
    if (debug) adp_logf(s, 0, "%s: [dump] dumping resulting mesh\n", kLibrary);
    if (write_dump_mesh(s->data.adapted_mesh, "QV-Vozir-debug-result.mesh") == -1)
      return adp_fail(s, 863, 8, "%s: unable to write result mesh [debug5]\n", kLibrary);
  }
  if (s->data.adapted_map) {
    if (debug) adp_logf(s, 0, "%s: [dump] dumping resulting sizemap\n", kLibrary);
    if (write_dump_sol(s->data.adapted_map, "QV-Vozir-debug-result.sol") == -1)
      return adp_fail(s, 871, 8, "%s: unable to write result sizemap [debug5]\n", kLibrary);
  }
  return 0;
}

}  // namespace

extern "C" quorvane_status_t quorvane_adapt_compute(quorvane_adapt_session_t *s) {
  if (!s || s->data.mesh_handouts > 0 || s->data.map_handouts > 0 || !s->data.input_mesh || !s->data.input_map)
    return -1;
  const adp_params &p = s->data.params;
  if (p.dump) {
    if (p.debug) adp_logf(s, 0, "%s: [dump] dumping skin mesh\n", kLibrary);
    if (write_dump_mesh(s->data.input_mesh, "QV-Vozir-debug-skin.mesh") == -1)
      return adp_fail(s, 410, 4, "%s: unable to write surf mesh [dump]\n", kLibrary);
  }
  if (!s->data.checked && adp_check_parameters(s) != 0) return -1;
  adp_echo_parameters(s);

  // A new run replaces the results of the last one (all given back).
  if (s->data.adapted_mesh) quorvane_mesh_delete(s->data.adapted_mesh);
  if (s->data.adapted_map) quorvane_sizemap_delete(s->data.adapted_map);
  s->data.adapted_mesh = nullptr;
  s->data.adapted_map = nullptr;
  s->data.relocated_seeds = false;
  s->data.seeds.clear();

  int type = 0;
  if (quorvane_sizemap_get_type(s->data.input_map, &type) != 0)
    return adp_fail(s, 7000, 70, "internal error (cannot get sizemap type)");
  if (!is_steps(s, "surface") && !is_function_map(type)) {
    quorvane_mesh_t *parent = nullptr;
    int tetrahedra = 0;
    if (quorvane_sizemap_get_parent_mesh(s->data.input_map, &parent) != 0 || !parent ||
        quorvane_mesh_get_tetrahedron_count(parent, &tetrahedra) != 0 || tetrahedra <= 0)
      return adp_fail(s, 4300, 43, "incompatible sizemap  : no volume in the background mesh\n");
  }
  // An unusable map type ends the run with its status recorded (class 43)
  // and no adapted mesh: that is a failure, so the caller gets -1.
  int status;
  if (is_steps(s, "volume")) {
    status = volume_step(s, s->data.input_mesh, type);
  } else {
    status = surface_step(s, type);
    if (status == 0) {
      if (is_steps(s, "surface")) {
        s->data.adapted_mesh = quorvane_mesh_new_in_memory_copy(s->gdata->working);
        if (!s->data.adapted_mesh) {
          adp_fail(s, 3000, 30, "unable to allocate internal mesh\n");
          status = QUORVANE_STATUS_NOMEM;
        }
      } else {
        status = volume_step(s, s->gdata->working, type);
      }
    }
  }
  if (status == 1) return -1;
  if (status != 0) return status;
  return dump_results(s);
}

extern "C" quorvane_status_t quorvane_adapt_get_vertex_seed(quorvane_adapt_session_t *s, int i, int *seed) {
  if (!s || !seed || !s->vortel || !s->data.input_map) return -1;
  int type = 0;
  // Sampled maps have a background of their own: its seeds mean nothing to
  // the caller.
  if (quorvane_sizemap_get_type(s->data.input_map, &type) != 0 || is_function_map(type)) return -1;
  if (s->data.relocated_seeds) {
    // The optimisation moved the vertices: their seeds were found again.
    if (i < 1 || static_cast<size_t>(i) > s->data.seeds.size()) return -1;
    *seed = s->data.seeds[static_cast<size_t>(i - 1)];
    return 0;
  }
  return quorvane_vortel_get_vertex_seed(s->vortel, i, seed);
}
