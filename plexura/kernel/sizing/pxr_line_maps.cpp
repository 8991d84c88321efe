// Line maps: the sizes of the points of the line meshes (CAD edges and free
// wires), computed afresh from the faces and curves or interpolated in the
// lines' back-maps, the sizes of prescribed lines from their spacing, and
// the sizes of the interior points of a face's (u,v) mesh.

#include <algorithm>

#include "plexura/kernel/sizing/pxr_sizing.h"
#include "quorvane/status.h"

namespace {

// Fills the stored size of mesh vertices, nine floats each, from the line and face data. For a
// line not prescribed, the pass and the state of the face meshes decide whether its sizes are left
// alone, evaluated from the geometry or interpolated in its back-map; for a prescribed one they
// follow from the distances between its points. The results share one array, so where lines have a
// vertex in common the last write stands, and the CAD points of faces are written from their
// records at the end. Interior face points are handled separately, when they are created or when
// their sizes are refreshed.
const pxr_settings &settings_of(const pxr_process_cad *cs) { return *cs->process->settings; }

// The index is widened to 64 bits before the multiplication, so that large vertex numbers do not
// overflow an int.
float *stored(pxr_process_cad *cs, int vertex) { return cs->vertex_metrics + 9LL * vertex; }
const double *coordinates(pxr_process_cad *cs, int vertex) { return cs->vertex_xyz + 3LL * vertex; }

// An isotropic size in isotropic mode is the first float; in anisotropic
// mode it is the isotropic metric of that size.
void store_size(const pxr_settings &s, float *f, float h) {
  if (!s.anisotropic) {
    f[0] = h;
    return;
  }
  pxr_metric m;
  pxr_metric_set_iso(&m, h);
  pxr_metric_store(f, m);
}

bool prescribed(unsigned flags, unsigned dcad, unsigned imposed) { return (flags & (dcad | imposed)) != 0; }

// The choice none leaves the stored sizes as they are, fresh evaluates faces and curves at the
// points, and interpolate reads the curve's back-map.
enum class Method { none, fresh, interpolate };

// Only redone lines are touched. Before the faces are meshed, the first pass evaluates afresh and
// later passes interpolate; once they are meshed, the first pass has nothing to do and later
// passes evaluate afresh.
Method method_of(const pxr_process_cad *cs, bool rediscretised) {
  if (!rediscretised) return Method::none;
  const bool first = cs->process->pass <= 1;
  if (!(cs->flags & kPxrCadFacesMeshed)) return first ? Method::fresh : Method::interpolate;
  return first ? Method::none : Method::fresh;
}

// The ends take the vertex records and are not evaluated, so they carry what all lines and faces
// at that vertex contributed. Needs n of at least 1, which the callers check.
void ends_from_records(pxr_process_cad *cs, const int *ids, int n, const int ends[2]) {
  std::memcpy(stored(cs, ids[0]), cs->vertices[ends[0]].metric, sizeof(float) * 9);
  std::memcpy(stored(cs, ids[n - 1]), cs->vertices[ends[1]].metric, sizeof(float) * 9);
}

// Combines the faces around an edge as edge_backmap_first_pass does, but at the points of the line
// mesh and only between its ends.
int edge_fresh(pxr_process_cad *cs, pxr_face_edge *master) {
  const pxr_settings &s = settings_of(cs);
  const int n = master->line_vertex_count;
  const int *ids = master->vertex_ids;
  ends_from_records(cs, ids, n, master->extremity_vertices);
  if (n <= 2 || !cs->edge_uses.uses) return 0;
  // Past the leading count, each point holds three numbers: the master's parameter t, then u and v
  // on the master's face.
  const double *line = master->line_mesh + 1;
  const bool face_first = s.physical_mode == kPxrModeLocal && s.size_callbacks[kPxrCallbackType9].function;
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, cs->edge_uses.uses);
  cursor.key_slot = master->curve + 1;
  int f = 0;
  while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
    pxr_face_edge *e = &cs->faces[tuple[0]].edges[tuple[1]];
    // The hint starts at 0 for each use and is passed along from point to point by the parameter
    // transfer.
    int hint = 0;
    for (int m = 1; m < n - 1; ++m) {
      const double *x = coordinates(cs, ids[m]);
      const double t = line[3 * m];
      double uv[2] = {line[3 * m + 1], line[3 * m + 2]};
      // The stored (u,v) is valid on the master's face only; for another use it is replaced by the
      // position on that use's own face.
      if (e != master) {
        double te = 0;
        if (int status = pxr_edge_transfer_parameter(master, e, &hint, t, &te)) return status;
        if (int status = quorvane_cad_edge_curve(e->cad_edge, te, uv, nullptr, nullptr)) return status;
      }
      float *out = stored(cs, ids[m]);
      if (!s.anisotropic) {
        float h = 0;
        if (int status = pxr_face_iso_size(e->face, uv, x, &h)) return status;
        if (e == master) {
          float own = 0;
          if (int status = pxr_edge_size(master, uv, &own, t)) return status;
          h = std::min(h, own);
        }
        // The first use overwrites whatever the vertex held, so sizes from an earlier pass do not
        // leak into the minimum.
        out[0] = f == 0 ? h : std::min(out[0], h);
        continue;
      }
      pxr_metric face{};
      if (int status = pxr_face_metric(e->face, uv, x, &face)) return status;
      if (e == master) {
        pxr_metric own{};
        if (int status = pxr_edge_metric(master, uv, &own, t)) return status;
        face_first ? pxr_metric_intersect(s, face, own, &face) : pxr_metric_intersect(s, own, face, &face);
      }
      // As in the back-maps, the master's axes win whether its use comes first or later, and the
      // remaining uses only lower the sizes along them.
      pxr_metric current = pxr_metric_load(out);
      if (f == 0)
        current = face;
      else if (e == master)
        pxr_metric_intersect(s, face, current, &current);
      else
        pxr_metric_intersect(s, current, face, &current);
      pxr_metric_store(out, current);
    }
    ++f;
  }
  return 0;
}

int wire_fresh(pxr_process_cad *cs, pxr_wire *w) {
  const pxr_settings &s = settings_of(cs);
  const int n = w->line_vertex_count;
  const int *ids = w->vertex_ids;
  ends_from_records(cs, ids, n, w->extremity_vertices);
  for (int m = 1; m < n - 1; ++m) {
    // A wire's line mesh stores one parameter per point after the count, so point m is at index 1
    // + m.
    const double t = w->line_mesh[1 + m];
    float *out = stored(cs, ids[m]);
    if (!s.anisotropic) {
      if (int status = pxr_wire_size(w, coordinates(cs, ids[m]), out, t)) return status;
    } else {
      pxr_metric m2{};
      if (int status = pxr_wire_metric(w, coordinates(cs, ids[m]), &m2, t)) return status;
      pxr_metric_store(out, m2);
    }
  }
  return 0;
}

// The back-map's sizes at the line's points; the sample search resumes one
// segment back from the previous point.
template <class Rebuild>
void interpolate(pxr_process_cad *cs, const pxr_curve &b, const double *abscissae, const int *ids, int n,
                 Rebuild &&rebuild) {
  const int count = b.sample_count;
  if (count < 1 || n < 1) return;
  const float *samples = b.sample_metrics;
  const double *a = b.sample_abscissae;
  // The end points take the first and last samples whole, so they match the back-map exactly
  // without any interpolation.
  std::memcpy(stored(cs, ids[0]), samples, sizeof(float) * 9);
  std::memcpy(stored(cs, ids[n - 1]), samples + 9LL * (count - 1), sizeof(float) * 9);
  // A single sample forms no segment, so interior points keep their stored sizes.
  if (count < 2) return;
  // The upper sample of the current segment. It stays between 1 and count - 1, so that both k - 1
  // and k are valid samples.
  int k = 1;
  for (int m = 1; m < n - 1; ++m) {
    const double at = abscissae[m];
    while (a[k] < at && k != count - 1) ++k;
    float *out = stored(cs, ids[m]);
    if (!settings_of(cs).anisotropic) {
      const double span = a[k] - a[k - 1];
      // With samples at 0, 2 and 6, a point at 3 falls in the second segment and gets r = (3 - 2)
      // / 4 = 0.25. Two samples at the same abscissa would divide by zero, so the lower one is
      // taken.
      const float r = span != 0 ? static_cast<float>((at - a[k - 1]) / span) : 0.0f;
      out[0] = pxr_lerp(samples[9 * (k - 1)], samples[9 * k], r);
    } else {
      pxr_metric result{};
      // The caller supplies how two neighbouring metrics become one at point m, since that step
      // differs between edges and wires.
      rebuild(m, pxr_metric_load(samples + 9 * (k - 1)), pxr_metric_load(samples + 9 * k), &result);
      pxr_metric_store(out, result);
    }
    k = std::max(1, k - 1);
  }
}

// Each point gets the larger of the two gaps beside it, after clamping, and an end point gets its
// only gap. Abscissae 0, 1, 3, 4 have gaps 1, 2, 1 and give sizes 1, 2, 2, 1 if the limits do not
// intervene.
void spacing_sizes(pxr_process_cad *cs, const double *abscissae, const int *ids, int n) {
  const pxr_settings &s = settings_of(cs);
  if (n < 1) return;
  auto clamp = [&](double d) { return pxr_detail::clamp_size(d, s.min_size, s.max_size); };
  auto set = [&](int i, float h) {
    store_size(s, stored(cs, ids[i]), h);
    // Marks the vertex as prescribed along with its size.
    pxr_vertex_prescribed(cs, ids[i]) = 1;
  };
  // Must come before the first gap is formed, as abscissae[1] does not exist for a single point.
  if (n == 1) {
    set(0, clamp(0));
    return;
  }
  float previous = clamp(abscissae[1] - abscissae[0]);
  set(0, previous);
  for (int i = 1; i < n - 1; ++i) {
    const float g = clamp(abscissae[i + 1] - abscissae[i]);
    set(i, std::max(previous, g));
    // Keeps the gap itself and not the maximum just stored; otherwise one wide gap would spread
    // along the rest of the line.
    previous = g;
  }
  set(n - 1, previous);
}

}  // namespace

// Sizes one edge's line by the method its state calls for. An edge without a line mesh or vertex
// numbers is no error and returns 0, while a failing evaluation passes its status on.
int pxr_edge_line_sizes(pxr_face_edge *master) {
  pxr_process_cad *cs = master->face->cad_state;
  if (!master->line_mesh || !master->vertex_ids || master->line_vertex_count < 1) return 0;
  switch (method_of(cs, master->flags & kPxrEdgeRediscretised)) {
    case Method::none:
      return 0;
    case Method::fresh:
      return edge_fresh(cs, master);
    case Method::interpolate:
      break;
  }
  // The back-map is found through the curve index, so an edge without a valid one keeps its stored
  // sizes.
  if (master->curve < 0 || master->curve >= cs->curve_count) return 0;
  const int n = master->line_vertex_count;
  // The abscissae lie behind the count and three numbers per point: for 5 points, at index 16.
  interpolate(cs, cs->curves[master->curve], master->line_mesh + 1 + 3 * n, master->vertex_ids, n,
              [&](int m, const pxr_metric &a, const pxr_metric &b, pxr_metric *out) {
                pxr_edge_vertex_metric(master, m, a, b, out);
              });
  return 0;
}

// The wire counterpart of pxr_edge_line_sizes. With one parameter per point, the abscissae of a
// 5-point wire start at index 6.
int pxr_wire_line_sizes(pxr_wire *w) {
  pxr_process_cad *cs = w->cad_state;
  if (!w->line_mesh || !w->vertex_ids || w->line_vertex_count < 1) return 0;
  switch (method_of(cs, w->flags & kPxrWireRediscretised)) {
    case Method::none:
      return 0;
    case Method::fresh:
      return wire_fresh(cs, w);
    case Method::interpolate:
      break;
  }
  if (w->curve < 0 || w->curve >= cs->curve_count) return 0;
  const int n = w->line_vertex_count;
  interpolate(cs, cs->curves[w->curve], w->line_mesh + 1 + n, w->vertex_ids, n,
              [&](int m, const pxr_metric &a, const pxr_metric &b, pxr_metric *out) {
                pxr_wire_vertex_metric(w, m, a, b, out);
              });
  return 0;
}

// Applies whatever the pass and the redone flag, as the spacing alone determines the sizes.
int pxr_edge_sizes_from_spacing(pxr_face_edge *master) {
  if (!master->line_mesh || !master->vertex_ids) return 0;
  const int n = master->line_vertex_count;
  spacing_sizes(master->face->cad_state, master->line_mesh + 1 + 3 * n, master->vertex_ids, n);
  return 0;
}

int pxr_wire_sizes_from_spacing(pxr_wire *w) {
  if (!w->line_mesh || !w->vertex_ids) return 0;
  const int n = w->line_vertex_count;
  spacing_sizes(w->cad_state, w->line_mesh + 1 + n, w->vertex_ids, n);
  return 0;
}

int pxr_compute_line_maps(pxr_process_cad *cs) {
  if (!cs || !cs->process) return -1;
  const int rows = cs->edge_uses.uses ? cs->edge_uses.uses->key_set->count : 0;
  const bool any_prescribed = cs->flags & kPxrCadPrescribed;
  auto edge_prescribed = [](const pxr_face_edge *e) { return prescribed(e->flags, kPxrEdgeDcad, kPxrEdgeImposed); };
  auto wire_prescribed = [](const pxr_wire &w) { return prescribed(w.flags, kPxrWireDcad, kPxrWireImposed); };
  if (cs->face_count > 0)
    for (int r = 0; r < rows && r < cs->curve_count; ++r) {
      pxr_face_edge *master = cs->curves[r].reference;
      if (master && !edge_prescribed(master))
        if (int status = pxr_edge_line_sizes(master)) return status;
    }
  // Prescribed edges come after the others, so at a vertex shared with an ordinary edge the size
  // from the spacing replaces the one just written.
  if (any_prescribed)
    for (int r = 0; r < rows && r < cs->curve_count; ++r) {
      pxr_face_edge *master = cs->curves[r].reference;
      if (master && edge_prescribed(master)) pxr_edge_sizes_from_spacing(master);
    }
  for (int w = 0; w < cs->wire_count; ++w)
    if (!wire_prescribed(cs->wires[w]))
      if (int status = pxr_wire_line_sizes(&cs->wires[w])) return status;
  if (any_prescribed)
    for (int w = 0; w < cs->wire_count; ++w)
      if (wire_prescribed(cs->wires[w])) pxr_wire_sizes_from_spacing(&cs->wires[w]);
  // Last of all, so that the records have the final word at the faces' CAD points.
  for (int i = 0; i < cs->face_count; ++i) {
    const pxr_face &f = cs->faces[i];
    for (int j = 0; j < f.point_count; ++j) {
      const int v = f.points[j].vertex;
      std::memcpy(stored(cs, v), cs->vertices[v].metric, sizeof(float) * 9);
    }
  }
  return 0;
}

// ---- Interior points of a face ----

namespace {

// Evaluates the face's size at mesh point i and stores it at vertex v. In isotropic mode the face
// size is written straight into the first float of v; the other eight are left alone.
int size_interior_point(pxr_face *face, int i, int v, const double *x) {
  pxr_process_cad *cs = face->cad_state;
  const double *uv = face->uvmesh->points + 2LL * i;
  if (!settings_of(cs).anisotropic) return pxr_face_iso_size(face, uv, x, stored(cs, v));
  pxr_metric m{};
  if (int status = pxr_face_metric(face, uv, x, &m)) return status;
  pxr_metric_store(stored(cs, v), m);
  return 0;
}

// The points of a (u,v) mesh are ordered boundary, required, interior: with 40 boundary and 3
// required points the interior begins at index 43.
int first_interior(const pxr_uvmesh &m) { return m.boundary_point_count + m.required_point_count; }

}  // namespace

// Refreshes sizes only: the points keep their coordinates, and local_map must already give the
// vertex number of each interior point.
int pxr_face_update_vertex_sizes(pxr_face *face) {
  if (!face || !face->uvmesh) return -1;
  const pxr_uvmesh &m = *face->uvmesh;
  for (int i = first_interior(m); i < m.point_count; ++i) {
    const int v = face->local_map[i];
    if (int status = size_interior_point(face, i, v, coordinates(face->cad_state, v))) return status;
  }
  return 0;
}

int pxr_face_add_interior_vertices(pxr_face *face) {
  if (!face || !face->uvmesh) return -1;
  pxr_process_cad *cs = face->cad_state;
  const pxr_uvmesh &m = *face->uvmesh;
  const int first = first_interior(m);
  // Checked before anything is written, since local_map receives an entry for each interior point.
  if (m.point_count > face->local_map_capacity) return -1;
  // Room for all new vertices is reserved once, before the loop takes pointers into the coordinate
  // array.
  if (m.point_count > first)
    if (pxr_vertices_reserve(cs, m.point_count - first) != 0) return QUORVANE_STATUS_NOMEM;
  for (int i = first; i < m.point_count; ++i) {
    const int v = cs->vertex_used;
    double *x = cs->vertex_xyz + 3LL * v;
    if (int status = pxr_cad_face_point(face->cad_face, m.points + 2LL * i, x)) return status;
    face->local_map[i] = v;
    if (int status = size_interior_point(face, i, v, x)) return status;
    // The vertex is counted only after both its position and its size succeeded, so an error does
    // not leave a half-filled vertex in the count.
    cs->vertex_used = v + 1;
  }
  // The face's CAD points also get their coordinates from this face, evaluated at their (u,v)
  // there.
  for (int j = 0; j < face->point_count; ++j) {
    const pxr_face_point &p = face->points[j];
    if (int status = pxr_cad_face_point(face->cad_face, p.uv, cs->vertex_xyz + 3LL * p.vertex)) return status;
  }
  return 0;
}
