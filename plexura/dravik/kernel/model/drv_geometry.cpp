// Slots, class look-ups, distances, interpolation, the proximity-grid cell
// and the projection of a point on a face's surface.

#include "plexura/dravik/kernel/model/drv_geometry.h"

#include <cmath>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"

namespace {

// Provides the lookups, distance measures, box updates and interpolation used on the CAD's curves
// and faces, plus an iterative projection onto a face's surface. Lookups check the id and the
// table and answer null or 0 when there is no entry, so callers can pass unknown ids. The 2D and
// 3D segment distances share one template, as edge and wire positions share `point_at`.
// `drv_edge_enhance_support_point` builds on the projection: it evaluates the edge's 3D curve,
// projects that point and writes an accepted result back into the edge's point array.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Valid ids run from 1 to `count` - 1, so with a count of 5 they are 1 to 4 and entry 0 is never
// read. An entry may itself be null, which callers must test.
drv_curve_slot *slot_of(const drv_cad *cad, int curve_id) {
  if (!cad || curve_id <= 0 || curve_id >= cad->curve_slots.count || !cad->curve_slots.items) return nullptr;
  return static_cast<drv_curve_slot *>(cad->curve_slots.items[curve_id]);
}

drv_topo_class *class_of(const drv_ptrarray &table, int id) {
  if (id <= 0 || id >= table.count || !table.items) return nullptr;
  return static_cast<drv_topo_class *>(table.items[id]);
}

// `record` loses its type in the slot, so `kind` must match it: `drv_curve_edge` and
// `drv_curve_wire` rely on `kind` alone before casting back. Null when the allocation fails.
drv_curve_slot *new_slot(void *record, int kind) {
  auto *slot = qv::alloc_array<drv_curve_slot>(1);
  if (slot) *slot = {record, kind};
  return slot;
}

template <int N>
double dist2_of(const double *a, const double *b) {
  if constexpr (N == 3) return qv::dist2_3(a, b);
  else return qv::dist2(qv::point2::of(a), qv::point2::of(b));
}

// Projects p on the line through a and b and clamps the parameter to 0..1. For a = (0,0), b =
// (4,0), p = (1,3): `ap` = 4, `l` = 16, s = 0.25, the foot is (1,0) and the result 9. `t` may be
// null.
template <int N>
double segment_dist2(const double *p, const double *a, const double *b, double *t) {
  double ap = 0.0, l = 0.0;
  for (int k = 0; k < N; ++k) {
    ap += (p[k] - a[k]) * (b[k] - a[k]);
    l += (b[k] - a[k]) * (b[k] - a[k]);
  }
  // Also takes a segment whose ends coincide: `ap` is then 0, so the answer is a with parameter 0
  // and no division by `l` takes place.
  if (ap <= 0.0) {
    if (t) *t = 0.0;
    return dist2_of<N>(p, a);
  }
  if (ap >= l || l <= 0.0) {
    if (t) *t = 1.0;
    return dist2_of<N>(p, b);
  }
  const double s = ap / l;
  if (t) *t = s;
  double q[N];
  for (int k = 0; k < N; ++k) q[k] = a[k] + s * (b[k] - a[k]);
  return dist2_of<N>(q, p);
}

}  // namespace

// ---------------------------------------------------------------------------
// Slots and classes

drv_curve_slot *drv_curve_slot_new_edge(drv_edge *edge) { return new_slot(edge, DRV_SLOT_EDGE); }
drv_curve_slot *drv_curve_slot_new_wire(drv_wire *wire) { return new_slot(wire, DRV_SLOT_WIRE); }

// A valid id that names a wire also gives null, so the kind of a curve can be tested by asking for
// it.
drv_edge *drv_curve_edge(const drv_cad *cad, int curve_id) {
  const drv_curve_slot *slot = slot_of(cad, curve_id);
  return slot && slot->kind == DRV_SLOT_EDGE ? static_cast<drv_edge *>(slot->record) : nullptr;
}

drv_wire *drv_curve_wire(const drv_cad *cad, int curve_id) {
  const drv_curve_slot *slot = slot_of(cad, curve_id);
  return slot && slot->kind == DRV_SLOT_WIRE ? static_cast<drv_wire *>(slot->record) : nullptr;
}

// 0 means no class was found; it cannot be mistaken for a usable id, since the lookups accept only
// positive ones.
int drv_point_rep_id(const drv_cad *cad, int point_id) {
  const drv_topo_class *c = cad ? class_of(cad->point_classes, point_id) : nullptr;
  return c ? c->rep_id : 0;
}

int drv_curve_rep_id(const drv_cad *cad, int curve_id) {
  const drv_topo_class *c = cad ? class_of(cad->curve_classes, curve_id) : nullptr;
  return c ? c->rep_id : 0;
}

// Returning the old mark lets a caller test and set in one call. An unknown class also returns 0,
// the same answer as a class whose mark was 0.
int drv_curve_class_swap_mark(drv_cad *cad, int curve_id, int value) {
  drv_topo_class *c = cad ? class_of(cad->curve_classes, curve_id) : nullptr;
  if (!c) return 0;
  const int previous = c->mark;
  c->mark = value;
  return previous;
}

int drv_curve_class_member_count(const drv_cad *cad, int curve_id) {
  const drv_topo_class *c = cad ? class_of(cad->curve_classes, curve_id) : nullptr;
  return c ? c->member_count : 0;
}

// ---------------------------------------------------------------------------
// Geometry

double drv_point_segment_dist2_3d(const double *p, const double *a, const double *b, double *t) {
  return segment_dist2<3>(p, a, b, t);
}

double drv_point_segment_dist2_2d(const double *p, const double *a, const double *b, double *t) {
  return segment_dist2<2>(p, a, b, t);
}

double drv_dist_2d(const double *a, const double *b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

double drv_dist_3d(const double *a, const double *b) {
  const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
  return std::sqrt(qv::dot3(d, d));
}

// The comparison is exact, with no tolerance: (1,0) and (0,1) give 1, swapped they give -1, and
// parallel vectors whose product is exactly zero give 0.
int drv_cross_sign_2d(const double *a, const double *b) {
  const double c = a[0] * b[1] - a[1] * b[0];
  return c > 0.0 ? 1 : c < 0.0 ? -1 : 0;
}

// Unlike the lookups above, this needs a non-null `cad`.
int drv_grid_cell_of_point(const drv_cad *cad, const double *xyz) {
  return static_cast<int>(cad->grid.cell_of(xyz));
}

// The inverted infinities make the first `drv_box_extend` set both corners to that point, so no
// first-point case is needed.
void drv_box_empty(double *lo, double *hi, int n) {
  for (int k = 0; k < n; ++k) {
    lo[k] = kInfinity;
    hi[k] = -kInfinity;
  }
}

void drv_box_extend(double *lo, double *hi, const double *p, int n) {
  for (int k = 0; k < n; ++k) {
    // `fmin` and `fmax` return the other operand when one is NaN, so a NaN coordinate leaves the
    // box as it was.
    lo[k] = std::fmin(lo[k], p[k]);
    hi[k] = std::fmax(hi[k], p[k]);
  }
}

// Must be called again after the box changes, since extent and diagonal are stored copies. A box
// that is still empty gives extents of -infinity and a diagonal of +infinity.
void drv_face_update_xyz_extent(drv_face *face) {
  for (int k = 0; k < 3; ++k) face->xyz_extent[k] = face->xyz_max[k] - face->xyz_min[k];
  face->xyz_diagonal = std::hypot(face->xyz_extent[0], face->xyz_extent[1], face->xyz_extent[2]);
}

void drv_cad_update_extent(drv_cad *cad) {
  for (int k = 0; k < 3; ++k) cad->extent[k] = cad->box_max[k] - cad->box_min[k];
  cad->diagonal = std::hypot(cad->extent[0], cad->extent[1], cad->extent[2]);
}

void drv_uv_extent_guard(double *du, double *dv) {
  // With extents 0 and 2, `du` becomes 0.02 and the second test leaves `dv` alone. Two zero
  // extents stay zero, because both comparisons are strict.
  if (*du < 1e-5 * *dv) *du = 0.01 * *dv;
  if (*dv < 1e-5 * *du) *dv = 0.01 * *du;
}

int drv_point_lerp(drv_edge *, const double *a, const double *b, double *out, double, double s, double) {
  // Equal curve parameters leave nothing to interpolate; 0 is returned and `out` is not touched.
  if (a[0] == b[0]) return 0;
  for (int k = 0; k < 6; ++k) out[k] = a[k] + s * (b[k] - a[k]);
  return 1;
}

int drv_point_lerp_on_surface(drv_edge *edge, const double *a, const double *b, double *out, double, double s,
                              double) {
  if (a[0] == b[0]) return 0;
  // Only t, u and v are interpolated. The surface evaluated at that uv supplies x, y and z, so the
  // new point lies on the surface rather than on the chord. If the evaluation fails the result is
  // 0, although `out` already holds the new t, u and v.
  for (int k = 0; k < 3; ++k) out[k] = a[k] + s * (b[k] - a[k]);
  if (!edge || !edge->face ||
      quorvane_cad_face_surface(edge->face->cad_face, out + 1, out + 3, nullptr, nullptr, nullptr, nullptr,
                                nullptr) != 0)
    return 0;
  return 2;
}

namespace {

// Linear position at local parameter s of segment `segment` of points of
// `width` doubles whose position starts at `offset`.
void point_at(const double *points, int width, int offset, int last, int segment, double s, double *xyz) {
  // `offset` skips the parameters stored before the position: for an edge (width 6, offset 3)
  // segment 2 starts at index 15. A segment at or past `last` gives the last point and ignores
  // `s`, so nothing beyond the array's end is read. `segment` must not be negative.
  const double *a = points + static_cast<long>(width) * (segment < last ? segment : last) + offset;
  if (segment >= last) {
    for (int k = 0; k < 3; ++k) xyz[k] = a[k];
    return;
  }
  const double *b = a + width;
  for (int k = 0; k < 3; ++k) xyz[k] = a[k] + s * (b[k] - a[k]);
}

}  // namespace

void drv_edge_point_at(const drv_edge *edge, int segment, double s, double *xyz) {
  point_at(edge->points, 6, 3, edge->last, segment, s, xyz);
}

void drv_wire_point_at(const drv_wire *wire, int segment, double s, double *xyz) {
  point_at(wire->points, 4, 1, wire->last, segment, s, xyz);
}

// ---------------------------------------------------------------------------
// Projection on a surface

int drv_face_project_point(quorvane_cad_face_t *face, const double *p, double *uv, double *xyz,
                           const double *uv_min, const double *uv_max, double tol2, double *dist2,
                           double *gain, int max_iterations, int strict) {
  // `uv` is both the starting guess and the result. The derivatives are evaluated only once, at
  // the start; afterwards each iteration evaluates the position alone and corrects the Jacobian
  // from the movement it observes. If this first evaluation fails, no output of the projection has
  // been written by the code here.
  double s[3], su[3], sv[3];
  int status = quorvane_cad_face_surface(face, uv, s, su, sv, nullptr, nullptr, nullptr);
  if (status != 0) return status;

  double range_u[2] = {-kInfinity, kInfinity}, range_v[2] = {-kInfinity, kInfinity};
  // The surface's own range is asked for when either bound is missing, but a bound that was passed
  // in still takes precedence over it.
  if (!uv_min || !uv_max) quorvane_cad_face_get_surface_parametric_range(face, range_u, range_v);
  const double lo[2] = {uv_min ? uv_min[0] : range_u[0], uv_min ? uv_min[1] : range_v[0]};
  const double hi[2] = {uv_max ? uv_max[0] : range_u[1], uv_max ? uv_max[1] : range_v[1]};
  double search_lo[2], search_hi[2];
  for (int k = 0; k < 2; ++k) {
    // Iterates may leave the bounds by 30% of the range: 0..10 is searched as -3..13. The final uv
    // is not clamped back, so it can lie in that margin. An infinite bound makes the margin
    // infinite and leaves that direction unlimited.
    const double margin = 0.3 * (hi[k] - lo[k]);
    search_lo[k] = lo[k] - margin;
    search_hi[k] = hi[k] + margin;
  }

  double j[6];
  const double su2 = qv::dot3(su, su), sv2 = qv::dot3(sv, sv);
  // Written as negated comparisons so that NaN derivatives also take the identity start, as do
  // derivatives 1000 or longer.
  if (!(su2 < 1e6) || !(sv2 < 1e6)) {
    const double identity[6] = {1, 0, 0, 1, 0, 0};
    for (int k = 0; k < 6; ++k) j[k] = identity[k];
  } else {
    for (int k = 0; k < 3; ++k) {
      // `j` holds three rows of two: row k is the change of coordinate k with u and with v.
      j[2 * k] = su[k];
      j[2 * k + 1] = sv[k];
    }
  }

  double r[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
  const double start_d2 = qv::dot3(r, r);
  double d2 = start_d2;
  // The starting point is the first best, so the result is never farther from p than the guess and
  // `gain` is not negative.
  double best_uv[2] = {uv[0], uv[1]}, best_xyz[3] = {s[0], s[1], s[2]}, best_d2 = d2;

  if (max_iterations > 0 && !(d2 <= tol2)) {
    for (int iteration = 0;;) {
      const double minus_r[3] = {-r[0], -r[1], -r[2]};
      double step[2];
      // Solves for the uv step that best cancels the residual in the linear model. When that
      // fails, `uv` and `xyz` hold the current iterate, and `dist2` and `gain` are not written.
      if (!qv::least_squares_3x2(j, step, minus_r)) {
        if (xyz)
          for (int k = 0; k < 3; ++k) xyz[k] = s[k];
        return -1;
      }
      // A step too small to change uv in floating point would evaluate the same point again, so a
      // small fixed nudge replaces it.
      if (uv[0] + step[0] == uv[0] && uv[1] + step[1] == uv[1]) {
        step[0] = 0.001;
        step[1] = -0.001;
      }
      // Damping: the first fraction that stays in the search box, else the
      // clamped full step.
      bool inside = false;
      // With an upper search limit of 13, a coordinate at 10 and a step of 4, the tries are 14,
      // 13.2 and 12.4, so 0.6 is taken. Both coordinates must fit with the same fraction, which
      // keeps the step's direction.
      for (double f : {1.0, 0.8, 0.6, 0.4}) {
        const double c[2] = {uv[0] + f * step[0], uv[1] + f * step[1]};
        if (c[0] >= search_lo[0] && c[0] <= search_hi[0] && c[1] >= search_lo[1] && c[1] <= search_hi[1]) {
          step[0] *= f;
          step[1] *= f;
          inside = true;
          break;
        }
      }
      if (!inside) {
        for (int k = 0; k < 2; ++k) {
          const double c = std::fmin(std::fmax(uv[k] + step[k], search_lo[k]), search_hi[k]);
          // The step is rewritten as the move really made, because the Jacobian update below
          // divides by its length.
          step[k] = c - uv[k];
        }
      }
      uv[0] += step[0];
      uv[1] += step[1];
      status = quorvane_cad_face_surface(face, uv, s, nullptr, nullptr, nullptr, nullptr, nullptr);
      if (status != 0) {
        // The search margin can reach where the surface cannot be evaluated, so one more try is
        // made inside the real bounds before giving up.
        for (int k = 0; k < 2; ++k) uv[k] = std::fmin(std::fmax(uv[k], lo[k]), hi[k]);
        status = quorvane_cad_face_surface(face, uv, s, nullptr, nullptr, nullptr, nullptr, nullptr);
        if (status != 0) {
          if (xyz)
            for (int k = 0; k < 3; ++k) xyz[k] = s[k];
          return status;
        }
      }
      const double r_new[3] = {s[0] - p[0], s[1] - p[1], s[2] - p[2]};
      const double d2_new = qv::dot3(r_new, r_new);
      // In strict mode the first step that does not come closer ends the search. Otherwise the
      // iteration may pass through worse points, which is why the best one is kept separately.
      if (strict && d2_new >= d2) break;
      if (d2_new < best_d2) {
        best_d2 = d2_new;
        best_uv[0] = uv[0];
        best_uv[1] = uv[1];
        for (int k = 0; k < 3; ++k) best_xyz[k] = s[k];
      }
      const double step2 = step[0] * step[0] + step[1] * step[1];
      if (d2_new <= tol2 || step2 == 0.0) break;
      // Broyden's rank-one update of each row.
      const double inverse = step2 > 0.0 ? 1.0 / step2 : 1.0;
      for (int k = 0; k < 3; ++k) {
        // The part of the residual's change that the old row did not predict, spread along the
        // step. For row (1,0), step (2,0) and an observed change of 4, c = (4 - 2) / 4 = 0.5 and
        // the row becomes (2,0), which now predicts 4.
        const double c = ((r_new[k] - r[k]) - (j[2 * k] * step[0] + j[2 * k + 1] * step[1])) * inverse;
        j[2 * k] += c * step[0];
        j[2 * k + 1] += c * step[1];
      }
      if (++iteration >= max_iterations) break;
      for (int k = 0; k < 3; ++k) r[k] = r_new[k];
      d2 = d2_new;
    }
  }
  // Status 0 says only that the search ended normally, perhaps by running out of iterations. A
  // caller that needs the tolerance met must compare `dist2` with it.
  uv[0] = best_uv[0];
  uv[1] = best_uv[1];
  if (xyz)
    for (int k = 0; k < 3; ++k) xyz[k] = best_xyz[k];
  if (dist2) *dist2 = best_d2;
  if (gain) *gain = start_d2 - best_d2;
  return 0;
}

// Fits the stored uv of one discretisation point to the edge's 3D curve at the same parameter. The
// return value is 0 in every case, so `changed` is the only sign that the point was updated.
int drv_edge_enhance_support_point(drv_edge *edge, int index, int *changed, double tol2) {
  if (changed) *changed = 0;
  if (!edge || !edge->cad_edge || !edge->face || index < edge->first || index > edge->last) return 0;
  quorvane_cad_curve3d_fn curve = nullptr;
  void *data = nullptr;
  double *point = drv_edge_point(edge, index);
  double p[3];
  if (quorvane_cad_edge_get_curve3d(edge->cad_edge, &curve, &data) != 0 || !curve ||
      curve(point[0], p, data) != 0)
    return 0;
  double uv[2] = {point[1], point[2]}, xyz[3], gain = 0.0;
  // No uv bounds are passed, so the surface's own range applies. Strict mode stops at the first
  // step without progress, and a projection that gains nothing leaves the point alone.
  if (drv_face_project_point(edge->face->cad_face, p, uv, xyz, nullptr, nullptr, tol2, nullptr, &gain, 111,
                             1) != 0 ||
      !(gain > 0.0))
    return 0;
  const double du = uv[0] - point[1], dv = uv[1] - point[2];
  const double delta2 = du * du + dv * dv;
  const double bound = 0.01 * edge->face->uv_diagonal;
  drv_session *session = edge->face->cad ? edge->face->cad->session : nullptr;
  // Debug mode in the driver sets the trace level to 100, which enables these messages.
  const bool trace = session && session->tolerances.trace_level > 99;
  if (delta2 <= bound) {
    point[1] = uv[0];
    point[2] = uv[1];
    // The position stored is the curve's point, not the projected surface point in `xyz`, so the
    // discretisation stays on the 3D curve while its uv is the projection.
    for (int k = 0; k < 3; ++k) point[3 + k] = p[k];
    if (changed) *changed = 1;
    if (trace) drv_send_format(session, 0, "Local support enhancement : %e : %e / %e\n", gain, delta2, bound);
  } else if (trace) {
    drv_send_format(session, 0, "Rejecting local support enhancement : %e : %e / %e \n", gain, delta2, bound);
  }
  return 0;
}
