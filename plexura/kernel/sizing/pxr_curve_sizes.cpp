// Sizes and metrics wanted along CAD edges (curves on their faces), free
// wires and at CAD points: the face kernels' rules with the curve's own
// approximation angle, the edge size maps and the per-line geometric
// local sizes; and the transfer of a curve parameter between two uses of
// one CAD edge.

#include <algorithm>
#include <cmath>

#include "common/containers/qv_containers.h"
#include "plexura/kernel/sizing/pxr_sizing.h"

namespace {

// Answers how large mesh elements should be along edges and wires and at CAD points, as one size
// or as a metric with directions. Both line types share curve_chord, which turns a curvature
// radius into a chord length; the settings' modes choose between global values, per-line values
// and user callbacks. The geometric and physical answers are then combined, by the smaller size or
// through combine_metrics. The vertex functions go on to intersect the result with metrics handed
// in by the caller, and for edges with those of the faces sharing the curve. A separate routine
// carries a parameter from one use of an edge to another by relative arc length.
const pxr_settings &settings_of(const pxr_face_edge *edge) { return *edge->face->cad_state->process->settings; }
const pxr_settings &settings_of(const pxr_wire *wire) { return *wire->cad_state->process->settings; }

// Null means that the line has no local sizes, either because its curve index is out of range or
// because the curve's entry is null. Callers in local mode then fall back to max_size.
const pxr_local_geometric_size *line_spec(const pxr_process_cad *cs, int curve) {
  if (curve < 0 || curve >= cs->curve_count) return nullptr;
  return cs->curves[curve].local_size;
}
const pxr_local_geometric_size *local_size_of(const pxr_face_edge *e) { return line_spec(e->face->cad_state, e->curve); }
const pxr_local_geometric_size *local_size_of(const pxr_wire *w) { return line_spec(w->cad_state, w->curve); }

using pxr_detail::clamp_size;
using pxr_detail::global_physical_size;

// Edges carrying this property are not sized.
constexpr int kUnsizedProperty = 32;

// A failed query counts as the property being absent, so the edge is sized as usual.
bool unsized(const pxr_face_edge *e) {
  int any = 0;
  return quorvane_cad_edge_query_property(e->cad_edge, kUnsizedProperty, &any) == 0 && any;
}

// A (u,v) given by the caller is taken as it is and spares a curve evaluation; it must belong to
// t, because the curvature code uses both together.
int edge_uv(const pxr_face_edge *e, const double *uv, double t, double out[2]) {
  if (uv) {
    out[0] = uv[0];
    out[1] = uv[1];
    return 0;
  }
  return quorvane_cad_edge_curve(e->cad_edge, t, out, nullptr, nullptr);
}

// This overload and the one for wires give curve_chord a single call for both line types. For an
// edge uv must not be null by now, so callers resolve it with edge_uv first.
int radius_of(pxr_face_edge *e, const double uv[2], double t, double *r) {
  return pxr_face_edge_curvature_radius(e, uv, r, t);
}
int radius_of(pxr_wire *w, const double *, double t, double *r) { return pxr_wire_curvature_radius(w, r, t); }

// The chord of the curve's curvature: global with the curve angle, local
// with the line's local sizes, else max_size; not clamped to the
// settings' bounds.
template <class Line>
int curve_chord(Line *line, const double *uv, double t, float *c) {
  const pxr_settings &s = settings_of(line);
  *c = static_cast<float>(s.max_size);
  double r = 0;
  if (s.geometric_mode == kPxrModeGlobal) {
    // An angle of 0 switches the geometric rule off: *c keeps max_size and no curvature is
    // evaluated.
    if (s.curve_angle == 0) return 0;
    if (int status = radius_of(line, uv, t, &r)) return status;
    *c = static_cast<float>(s.curve_chord_factor * r);
  } else if (s.geometric_mode == kPxrModeLocal) {
    const pxr_local_geometric_size *local_size = local_size_of(line);
    if (!local_size) return 0;
    // The chord is proportional to the radius, then held within the line's own bounds. With
    // two_sin = 0.5 and r = 10 the chord is 5, which a local maximum of 3 cuts to 3.
    if (int status = radius_of(line, uv, t, &r)) return status;
    *c = clamp_size(local_size->two_sin * r, local_size->minimum, local_size->maximum);
  }
  return 0;
}

// The tangential and normal sizes of the edge size map (type 11); max_size
// for a failure or a size of 0 or less.
void aniso_pair(const pxr_settings &s, int id, double *tangential, double *normal) {
  const pxr_size_callback &cb = s.size_callbacks[kPxrCallbackType11];
  // Starting from -1 makes a value that the callback leaves unset read as no answer. The two are
  // judged separately: a = 2 with b = -1 gives 2 along the curve and max_size across it.
  double a = -1, b = -1;
  if (reinterpret_cast<quorvane_plexura_edge_aniso_size_fn>(cb.function)(id, &a, &b, cb.user_data) != 0) {
    a = b = s.max_size;
  }
  *tangential = a > 0 ? a : s.max_size;
  *normal = b > 0 ? b : s.max_size;
}

// The edge size map (type 2) at t: the positive answer of a successful
// call, else `*p` unchanged.
int edge_callback(const pxr_settings &s, int id, double t, double *p) {
  const pxr_size_callback &cb = s.size_callbacks[kPxrCallbackEdge];
  double answer = -1;
  const int status =
      reinterpret_cast<quorvane_plexura_iso_cad_edge_fn>(cb.function)(id, t, &answer, cb.user_data);
  if (status == 0 && answer > 0) *p = answer;
  return status;
}

// h1 takes the size along the curve, and h2 and h3 share the size across it. It is called after
// pxr_curve_metric_directions, so these sizes are the ones that stand.
void set_sizes(pxr_metric *m, double h1, double h23) {
  m->h1 = static_cast<float>(h1);
  m->h2 = m->h3 = static_cast<float>(h23);
}

}  // namespace

// ---- Edges ----

int pxr_edge_geometric_size(pxr_face_edge *edge, const double *uv, float *size, double t) {
  const pxr_settings &s = settings_of(edge);
  double p[2];
  if (int status = edge_uv(edge, uv, t, p)) return status;
  float c = 0;
  // curve_chord leaves out the settings' bounds, so they are applied here, after any local ones;
  // where the two conflict, the settings decide.
  if (int status = curve_chord(edge, p, t, &c)) return status;
  *size = clamp_size(c, s.min_size, s.max_size);
  return 0;
}

int pxr_edge_physical_size(pxr_face_edge *edge, float *size, double t) {
  const pxr_settings &s = settings_of(edge);
  if (s.physical_mode == kPxrModeGlobal) {
    *size = global_physical_size(s);
  } else if (s.physical_mode == kPxrModeLocal) {
    // Starting from max_size means that an edge without a callback, or with an answer of 0 or
    // less, asks for no refinement. A callback failure returns before *size is written.
    double p = s.max_size;
    if (s.size_callbacks[kPxrCallbackEdge].function)
      if (int status = edge_callback(s, edge->id, t, &p)) return status;
    *size = clamp_size(p, s.min_size, s.max_size);
  } else {
    *size = static_cast<float>(s.max_size);
  }
  return 0;
}

// The smaller of the geometric and physical sizes. *size is updated as the parts become known, so
// a failure in a later part leaves the last value reached. With max_size = 10, a geometric size of
// 3 and a physical size of 5, it goes from 10 to 3 and stays there.
int pxr_edge_size(pxr_face_edge *edge, const double *uv, float *size, double t) {
  const pxr_settings &s = settings_of(edge);
  double p[2];
  if (int status = edge_uv(edge, uv, t, p)) return status;
  float h = static_cast<float>(s.max_size);
  *size = h;
  // An unsized edge keeps max_size and consults neither curvature nor callbacks.
  if (unsized(edge)) return 0;
  if (s.geometric_mode != kPxrModeNone) {
    if (int status = pxr_edge_geometric_size(edge, p, &h, t)) return status;
    *size = h;
  }
  if (s.physical_mode == kPxrModeNone) return 0;
  float physical = h;
  if (int status = pxr_edge_physical_size(edge, &physical, t)) return status;
  *size = std::min(h, physical);
  return 0;
}

// With geometric sizing off, *m is left untouched and 0 is returned, so the caller must not read
// it as an answer.
int pxr_edge_geometric_metric(pxr_face_edge *edge, const double *uv, pxr_metric *m, double t) {
  const pxr_settings &s = settings_of(edge);
  if (s.geometric_mode != kPxrModeGlobal && s.geometric_mode != kPxrModeLocal) return 0;
  const pxr_local_geometric_size *local_size = local_size_of(edge);
  if (s.geometric_mode == kPxrModeLocal && !local_size) {
    pxr_metric_set_iso(m, static_cast<float>(s.max_size));
    return 0;
  }
  double p[2];
  if (int status = edge_uv(edge, uv, t, p)) return status;
  float c = 0;
  if (int status = curve_chord(edge, p, t, &c)) return status;
  if (int status = pxr_curve_metric_directions(edge, nullptr, m, t)) return status;
  // The mode is tested as well as the pointer because a line may carry local sizes while the
  // global mode is active; they must not limit the size across the curve then.
  const double across = local_size && s.geometric_mode == kPxrModeLocal ? std::min(s.max_size, local_size->maximum) : s.max_size;
  // Curvature limits the size along the curve alone: c = 2 and across = 10 give (2, 10, 10). A
  // degenerate edge uses c in all three places.
  set_sizes(m, c, edge->flags & kPxrEdgeDegenerate ? c : across);
  pxr_metric_bound(s, m);
  return 0;
}

int pxr_edge_physical_metric(pxr_face_edge *edge, const double *, pxr_metric *m, double t) {
  const pxr_settings &s = settings_of(edge);
  if (s.physical_mode == kPxrModeGlobal) {
    pxr_metric_set_iso(m, global_physical_size(s));
  } else if (s.physical_mode == kPxrModeLocal) {
    // Without the anisotropic edge map the answer is an isotropic max_size, and the curve
    // directions are not evaluated.
    if (!s.size_callbacks[kPxrCallbackType11].function) {
      pxr_metric_set_iso(m, static_cast<float>(s.max_size));
      return 0;
    }
    double tangential = 0, normal = 0;
    aniso_pair(s, edge->id, &tangential, &normal);
    if (int status = pxr_curve_metric_directions(edge, nullptr, m, t)) return status;
    set_sizes(m, tangential, normal);
    pxr_metric_bound(s, m);
  }
  return 0;
}

// Resolves (u,v) once for both parts, so that neither evaluates the curve again for it. An unsized
// edge gets an isotropic max_size before any callback is asked.
int pxr_edge_metric(pxr_face_edge *edge, const double *uv, pxr_metric *m, double t) {
  const pxr_settings &s = settings_of(edge);
  double p[2];
  if (int status = edge_uv(edge, uv, t, p)) return status;
  if (unsized(edge)) {
    pxr_metric_set_iso(m, static_cast<float>(s.max_size));
    return 0;
  }
  // The edge's own anisotropic sizes keep the geometric directions.
  const bool physical_first =
      !(s.physical_mode == kPxrModeLocal && s.size_callbacks[kPxrCallbackType11].function);
  return pxr_detail::combine_metrics(
      s, [&](pxr_metric *g) { return pxr_edge_geometric_metric(edge, p, g, t); },
      [&](pxr_metric *ph) { return pxr_edge_physical_metric(edge, p, ph, t); }, physical_first, m);
}

namespace {

// A line mesh holds its point count, (t, u, v) per point (t for a wire),
// then the arc length per point.
const double *line_point(const double *line_mesh, int stride, int i) { return line_mesh + 1 + stride * i; }

// Coordinates are packed three per vertex from index 0, so vertex 2 starts at offset 6.
const double *vertex_xyz(const pxr_process_cad *cs, int vertex) { return cs->vertex_xyz + 3 * vertex; }

}  // namespace

// Builds the metric at line vertex a from the edge, from the faces that use the same curve, and
// from m1 and m2. The return value is 0 on all paths; an early exit leaves m1 and m2 out of *out.
int pxr_edge_vertex_metric(pxr_face_edge *edge, int a, const pxr_metric &m1, const pxr_metric &m2,
                           pxr_metric *out) {
  pxr_process_cad *cs = edge->face->cad_state;
  const pxr_settings &s = *cs->process->settings;
  if (!edge->line_mesh || !edge->vertex_ids || a < 0 || a >= edge->line_vertex_count) return 0;
  const double *xyz = vertex_xyz(cs, edge->vertex_ids[a]);
  // The stride is 3 behind the leading count: for a = 2, t is at offset 7 and (u,v) at 8 and 9.
  const double *tuv = line_point(edge->line_mesh, 3, a);
  if (pxr_edge_metric(edge, tuv + 1, out, tuv[0]) != 0) return 0;
  if (cs->edge_uses.uses && edge->curve >= 0) {
    qv::key_multimap_cursor cursor;
    qv::key_multimap_cursor_start(&cursor, cs->edge_uses.uses);
    // Slots are numbered from 1, so curve 0 is looked up in slot 1; the cursor must be placed
    // before the first tuple is read.
    cursor.key_slot = edge->curve + 1;
    // A tuple is a face index and an edge index within that face. `edge` itself is not filtered
    // out, which costs at most another intersection with its own face's metric.
    while (const int *tuple = qv::key_multimap_next_tuple(&cursor)) {
      pxr_face_edge &other = cs->faces[tuple[0]].edges[tuple[1]];
      if (!other.line_mesh) return 0;
      // Uses with the same dcm_link number their points alike, others run backwards: with 5
      // points, a = 1 becomes 5 - 1 - 1 = 3. The check below covers uses with a different number
      // of points.
      const int index = other.dcm_link == edge->dcm_link ? a : other.line_vertex_count - 1 - a;
      if (index < 0 || index >= other.line_vertex_count) return 0;
      pxr_metric f{};
      // The vertex has its own (u,v) on each face, so the parameters come from the other use's
      // line mesh, while xyz is common to all.
      if (pxr_face_metric(other.face, line_point(other.line_mesh, 3, index) + 1, xyz, &f) != 0) return 0;
      pxr_metric_intersect(s, *out, f, out);
    }
  }
  pxr_metric_intersect(s, *out, m1, out);
  pxr_metric_intersect(s, *out, m2, out);
  return 0;
}

// ---- Wires ----

int pxr_wire_geometric_size(pxr_wire *wire, const double *, float *size, double t) {
  const pxr_settings &s = settings_of(wire);
  float c = 0;
  if (int status = curve_chord(wire, nullptr, t, &c)) return status;
  *size = clamp_size(c, s.min_size, s.max_size);
  return 0;
}

int pxr_wire_physical_size(pxr_wire *wire, const double xyz[3], float *size, double t) {
  const pxr_settings &s = settings_of(wire);
  if (s.physical_mode == kPxrModeGlobal) {
    *size = global_physical_size(s);
    return 0;
  }
  if (s.physical_mode != kPxrModeLocal) {
    *size = static_cast<float>(s.max_size);
    return 0;
  }
  double p = s.max_size;
  int status = 0;
  // The edge map's status is held back: if there is also a space map, that map's status replaces
  // it, and an edge map that failed has left p at max_size.
  if (s.size_callbacks[kPxrCallbackEdge].function) status = edge_callback(s, wire->id, t, &p);
  const pxr_size_callback &space = s.size_callbacks[kPxrCallbackType7];
  if (space.function) {
    double answer = -1;
    status = reinterpret_cast<quorvane_sizemap_3d_fn>(space.function)(xyz, &answer, space.user_data);
    if (status != 0) return status;
    // A space size of 0 or less is no answer.
    if (answer > 0) p = std::min(p, answer);
  }
  if (status != 0) return status;
  *size = clamp_size(p, s.min_size, s.max_size);
  return 0;
}

int pxr_wire_size(pxr_wire *wire, const double xyz[3], float *size, double t) {
  const pxr_settings &s = settings_of(wire);
  float h = static_cast<float>(s.max_size);
  *size = h;
  if (s.geometric_mode != kPxrModeNone) {
    if (int status = pxr_wire_geometric_size(wire, xyz, &h, t)) return status;
    *size = h;
  }
  if (s.physical_mode == kPxrModeNone) return 0;
  float p = h;
  if (int status = pxr_wire_physical_size(wire, xyz, &p, t)) return status;
  *size = std::min(h, p);
  return 0;
}

// Same rule as for edges, but with no degenerate case, and no (u,v) because the curve lives in
// space.
int pxr_wire_geometric_metric(pxr_wire *wire, const double *, pxr_metric *m, double t) {
  const pxr_settings &s = settings_of(wire);
  if (s.geometric_mode != kPxrModeGlobal && s.geometric_mode != kPxrModeLocal) return 0;
  const pxr_local_geometric_size *local_size = local_size_of(wire);
  if (s.geometric_mode == kPxrModeLocal && !local_size) {
    pxr_metric_set_iso(m, static_cast<float>(s.max_size));
    return 0;
  }
  float c = 0;
  if (int status = curve_chord(wire, nullptr, t, &c)) return status;
  if (int status = pxr_curve_metric_directions(nullptr, wire, m, t)) return status;
  // local_size cannot be null in the local branch, since the local mode without one has already
  // returned.
  set_sizes(m, c, s.geometric_mode == kPxrModeLocal ? std::min(s.max_size, local_size->maximum) : s.max_size);
  return 0;
}

int pxr_wire_physical_metric(pxr_wire *wire, const double xyz[3], pxr_metric *m, double t) {
  const pxr_settings &s = settings_of(wire);
  if (s.physical_mode == kPxrModeGlobal) {
    pxr_metric_set_iso(m, global_physical_size(s));
    return 0;
  }
  if (s.physical_mode != kPxrModeLocal) return 0;
  // Sets a complete metric first, as both callbacks below are optional; the second of them
  // intersects with what is in *m.
  pxr_metric_set_iso(m, static_cast<float>(s.max_size));
  if (s.size_callbacks[kPxrCallbackType11].function) {
    double tangential = 0, normal = 0;
    aniso_pair(s, wire->id, &tangential, &normal);
    if (int status = pxr_curve_metric_directions(nullptr, wire, m, t)) return status;
    set_sizes(m, tangential, normal);
    pxr_metric_bound(s, m);
  }
  // The space map narrows the result of the edge map rather than replacing it, so the stricter
  // demand in each direction counts.
  if (s.size_callbacks[kPxrCallbackType9].function) {
    pxr_metric space{};
    if (int status = pxr_space_metric(s, xyz, &space)) return status;
    pxr_metric_intersect(s, space, *m, m);
  }
  return 0;
}

int pxr_wire_metric(pxr_wire *wire, const double xyz[3], pxr_metric *m, double t) {
  return pxr_detail::combine_metrics(
      settings_of(wire), [&](pxr_metric *g) { return pxr_wire_geometric_metric(wire, xyz, g, t); },
      [&](pxr_metric *p) { return pxr_wire_physical_metric(wire, xyz, p, t); }, false, m);
}

// Vertex i's parameter comes from the line mesh, with a stride of 1, and its position from the
// shared vertex table. As for edges, 0 is returned even if the metric could not be computed, and
// then m1 and m2 are not applied.
int pxr_wire_vertex_metric(pxr_wire *wire, int i, const pxr_metric &m1, const pxr_metric &m2, pxr_metric *out) {
  const pxr_process_cad *cs = wire->cad_state;
  const pxr_settings &s = settings_of(wire);
  if (!wire->line_mesh || !wire->vertex_ids || i < 0 || i >= wire->line_vertex_count) return 0;
  if (pxr_wire_metric(wire, vertex_xyz(cs, wire->vertex_ids[i]), out, *line_point(wire->line_mesh, 1, i)) != 0)
    return 0;
  pxr_metric_intersect(s, *out, m1, out);
  pxr_metric_intersect(s, *out, m2, out);
  return 0;
}

// ---- CAD points ----

int pxr_cad_point_size(const pxr_settings &s, const pxr_cad_vertex &vertex, float *size) {
  double h = s.max_size;
  int status = 0;
  const pxr_size_callback &geometric = s.size_callbacks[kPxrCallbackType12];
  if (s.geometric_mode == kPxrModeLocal && geometric.function) {
    // The callback has two outputs, and the sizing uses the second one.
    double first = -1, answer = -1;
    status = reinterpret_cast<quorvane_plexura_point_geometric_size_fn>(geometric.function)(
        vertex.id, &first, &answer, geometric.user_data);
    if (status == 0 && answer > 0) h = answer;
  }
  const pxr_size_callback &physical = s.size_callbacks[kPxrCallbackPoint];
  if (s.physical_mode == kPxrModeLocal && physical.function) {
    double answer = -1;
    status = reinterpret_cast<quorvane_plexura_iso_cad_point_fn>(physical.function)(vertex.id, &answer,
                                                                                    physical.user_data);
    // The physical answer can only lower h: a geometric 4 and a physical 6 leave 4. *size is
    // written even when a callback fails, so callers should look at the status as well.
    if (status == 0 && answer > 0) h = std::min(h, answer);
  }
  *size = clamp_size(h, s.min_size, s.max_size);
  return status;
}

int pxr_cad_point_metric(const pxr_settings &s, const pxr_cad_vertex &vertex, pxr_metric *m) {
  double h = s.max_size;
  const pxr_size_callback &geometric = s.size_callbacks[kPxrCallbackType12];
  if (s.geometric_mode == kPxrModeLocal && geometric.function) {
    double first = -1, answer = -1;
    if (int status = reinterpret_cast<quorvane_plexura_point_geometric_size_fn>(geometric.function)(
            vertex.id, &first, &answer, geometric.user_data))
      return status;
    // Capped at max_size, with no lower bound applied here. A callback failure has returned
    // already, leaving *m untouched.
    if (answer > 0) h = std::min(s.max_size, answer);
  }
  pxr_metric_set_iso(m, static_cast<float>(h));
  return 0;
}

// ---- Parameter transfer ----

int pxr_edge_transfer_parameter(const pxr_face_edge *a, const pxr_face_edge *b, int *hint, double t, double *tb) {
  const int na = a->support_count, nb = b->support_count;
  if (na < 1 || nb < 1) return -1;
  const double *ta = a->t, *sa = a->lengths, *tbs = b->t, *sb = b->lengths;
  const bool same = a->coorientation * b->coorientation == 1;
  // Ends, and values beyond them, map straight to the end parameters of b, so end points match
  // exactly without interpolation.
  if (t <= ta[0]) {
    *tb = same ? tbs[0] : tbs[nb - 1];
    return 0;
  }
  if (t >= ta[na - 1]) {
    *tb = same ? tbs[nb - 1] : tbs[0];
    return 0;
  }
  // The hint is the lower index of the interval found last time; clamping it lets any integer
  // serve as a start, and neighbouring queries then need few steps.
  int i = std::clamp(*hint, 0, na - 1);
  // A hint past the point would give a later interval: step back first.
  while (i > 1 && t <= ta[i - 1]) --i;
  while (i < na && t > ta[i]) ++i;
  if (i >= na) i = na - 1;
  *hint = i - 1;
  if (i == 0) return -1;
  const double span = ta[i] - ta[i - 1];
  // A zero span comes from repeated parameters; the interval's lower end is used instead of
  // dividing by 0.
  const double lambda = span != 0 ? (t - ta[i - 1]) / span : 0;
  double sigma = sa[i - 1] + lambda * (sa[i] - sa[i - 1]);
  const double la = sa[na - 1], lb = sb[nb - 1];
  if (la == 0) return -1;
  if (!same) sigma = la - sigma;
  // The two uses may have slightly different total lengths, so the length is rescaled and not
  // copied.
  const double target = sigma * lb / la;
  if (target <= sb[0]) return -1;
  // The search stops at the last interval, so a target just past the end through rounding still
  // gets an answer from that interval.
  int k = 1;
  while (k < nb - 1 && target > sb[k]) ++k;
  if (k > nb - 1) return -1;
  const double width = sb[k] - sb[k - 1];
  const double mu = width != 0 ? (target - sb[k - 1]) / width : 0;
  *tb = tbs[k - 1] + mu * (tbs[k] - tbs[k - 1]);
  return 0;
}
