// Discretisation of edge curves: the midpoint search, the placement of the
// two ends with precision relaxation, the recursive subdivision that merges
// nearly collinear points, and the refinement of a crowded extremity.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Turns an edge's curve on its face into a polyline of points t, u, v, x, y, z.
// drv_edge_discretize_range places both ends, fills a drv_subdivision_context and runs
// drv_edge_subdivide, which splits intervals at points from drv_edge_find_mpoint and hands each
// finished one to store_leaf, from start to end. The far end is added last, and the edge then
// takes the array. drv_edge_refine_extremity reworks one end of an existing polyline, or
// discretizes the range again when the end zone swallows the other points. Distance limits are
// kept as squares throughout.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Cosine of the angle (about 149 degrees) beyond which a bend is flat.
constexpr double kFlatCosine = -0.85717;

double sq(double x) { return x * x; }

// Slots 1 and 2 of a point are uv, 3 to 5 are xyz. The result is squared, so a limit compared with
// it must be squared too.
double uv_dist2(const double *a, const double *b) { return sq(a[1] - b[1]) + sq(a[2] - b[2]); }
double xyz_dist2(const double *a, const double *b) { return sq(a[3] - b[3]) + sq(a[4] - b[4]) + sq(a[5] - b[5]); }

void set_point(double *p, double t, const double *uv, const double *xyz) {
  p[0] = t;
  p[1] = uv[0];
  p[2] = uv[1];
  p[3] = xyz[0];
  p[4] = xyz[1];
  p[5] = xyz[2];
}

void copy_point(double *to, const double *from) { std::memcpy(to, from, 6 * sizeof(double)); }

int trace_level(const drv_edge *edge) { return edge->face->cad->session->tolerances.trace_level; }

// What every evaluation of one edge needs, read once.
struct Curve {
  drv_edge *edge;
  quorvane_cad_face_t *face;
  quorvane_cad_edge_t *cad_edge;
  quorvane_cad_curve3d_fn curve3d;
  void *curve3d_data;

  explicit Curve(drv_edge *e) : edge(e), face(e->face->cad_face), cad_edge(e->cad_edge) {
    curve3d = nullptr;
    curve3d_data = nullptr;
    // A failed query clears the pointer, because the other methods read a null curve3d as an edge
    // without a 3D curve.
    if (quorvane_cad_edge_get_curve3d(cad_edge, &curve3d, &curve3d_data) != 0) curve3d = nullptr;
  }
  // uv from the curve and xyz from the surface at t.
  bool on_surface(double t, double *uv, double *xyz) const {
    // The surface call needs the uv that the curve call writes, and the && keeps it from running
    // on unset values.
    return quorvane_cad_edge_curve(cad_edge, t, uv, nullptr, nullptr) == 0 &&
           quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr) == 0;
  }
  // -1 also stands for an edge without a 3D curve; a caller that must tell this from a failed
  // evaluation has to test curve3d as well.
  int space(double t, double *xyz) const { return curve3d ? curve3d(t, xyz, curve3d_data) : -1; }
  // The curve at t on the surface, agreeing with the 3D curve (if any)
  // within tol; p takes the 3D curve's position.
  bool direct(double t, double tol, double *p) const {
    double uv[2], xyz[3];
    if (!on_surface(t, uv, xyz)) return false;
    if (curve3d) {
      double p3[3];
      if (space(t, p3) != 0) return false;
      const double d2 = sq(p3[0] - xyz[0]) + sq(p3[1] - xyz[1]) + sq(p3[2] - xyz[2]);
      // tol is a squared distance, so no root is taken. On rejection p is left as it was.
      if (d2 > tol) return false;
      set_point(p, t, uv, p3);
    } else {
      set_point(p, t, uv, xyz);
    }
    return true;
  }
  // Projects xyz on the surface from uv: the projection's status; dist2 out.
  int project(const double *xyz, double *uv, double tol, int iterations, double *dist2) const {
    double on[3];
    *dist2 = kInfinity;
    // uv goes in as the starting guess and comes back as the parameters of the projection, so a
    // caller that needs the guess again passes a copy. The infinite dist2 set beforehand makes a
    // distance that was never written fail the tolerance tests.
    return drv_face_project_point(face, xyz, uv, on, nullptr, nullptr, tol, dist2, nullptr, iterations, 0);
  }
};

// NaN fails these comparisons just as infinity does, so neither gets averaged into a starting
// point.
bool uv_finite(double lo, double hi) { return std::fabs(lo) <= 1.7976931348623157e308 && std::fabs(hi) <= 1.7976931348623157e308; }

// Where to start projections near an end when the curve does not evaluate
// there.
void reference_uv(const Curve &c, int side, double tmin, double tmax, double tol, double *uv) {
  const double range = tmax - tmin;
  const double t0 = side ? tmax : tmin, sign = side ? -1.0 : 1.0;
  // The first pass asks for agreement with the 3D curve within tol. The second takes any point
  // where curve and surface evaluate, which is enough for a starting guess; it is skipped when the
  // range is reversed.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !(tmax >= tmin)) break;
    // Probes move inward from the end in steps of 5 percent of the range: for 0 to 10 on side 1
    // they are 9.5, 9, 8.5 and so on. The cap of 100 ends the loop for an empty range, where t
    // never passes the far end.
    for (int k = 1; k <= 100; ++k) {
      const double t = t0 + sign * k * 0.05 * range;
      double p[6], xyz[3];
      const bool ok = pass == 0 ? c.direct(t, tol, p) : c.on_surface(t, p + 1, xyz);
      if (ok) {
        uv[0] = p[1];
        uv[1] = p[2];
        return;
      }
      if (side ? t < tmin : t > tmax) break;
    }
  }
  // No probe evaluated, so the guess comes from the face alone, for u and v separately: the centre
  // of the uv box, else the centre of the surface range, else half a period, else 0.
  const drv_face *f = c.edge->face;
  double ur[2] = {0, 0}, vr[2] = {0, 0};
  const bool has_range = quorvane_cad_face_get_surface_parametric_range(c.face, ur, vr) == 0;
  int up = 0, vp = 0;
  double upr = 0.0, vpr = 0.0;
  quorvane_cad_face_get_surface_periodicity(c.face, &up, &vp, &upr, &vpr);
  const double box_lo[2] = {f->uv_min[0], f->uv_min[1]}, box_hi[2] = {f->uv_max[0], f->uv_max[1]};
  const double *range_lo[2] = {&ur[0], &vr[0]}, *range_hi[2] = {&ur[1], &vr[1]};
  const int periodic[2] = {up, vp};
  const double period[2] = {upr, vpr};
  for (int k = 0; k < 2; ++k) {
    if (uv_finite(box_lo[k], box_hi[k]))
      uv[k] = 0.5 * (box_lo[k] + box_hi[k]);
    else if (has_range && uv_finite(*range_lo[k], *range_hi[k]))
      uv[k] = 0.5 * (*range_lo[k] + *range_hi[k]);
    else if (periodic[k])
      uv[k] = 0.5 * period[k];
    else
      uv[k] = 0.0;
  }
}

// Places the end of the range on side 0 (tmin) or 1 (tmax) into p, relaxing
// the tolerance in three levels. 0, or the status of the last failing
// evaluation of the stepping search.
int place_end(const Curve &c, int side, double tmin, double tmax, double *p) {
  drv_edge *edge = c.edge;
  const drv_cad *cad = edge->face->cad;
  drv_session *session = cad->session;
  const int level_of_trace = trace_level(edge);
  const double diag = cad->diagonal, fdiag = edge->face->xyz_diagonal;
  // Squares of lengths: with both diagonals at 1000 the lengths are 0.1, 0.1 and 2. A face smaller
  // than the CAD tightens the first level only.
  const double tolerances[3] = {sq(std::fmin(1e-4 * fdiag, 1e-4 * diag)), sq(1e-4 * diag), sq(0.002 * diag)};
  // The share of the range each level may step into. A point found late therefore shortens the
  // edge by up to about that share.
  const double fractions[3] = {0.001, 0.01, 0.25};
  const char *name = side ? "tmax" : "tmin";
  const double range = tmax - tmin;
  const double t0 = side ? tmax : tmin;
  int status = -1;
  for (int level = 0; level < 3; ++level) {
    double tol = tolerances[level];
    if (c.direct(t0, tol, p)) return 0;
    if (level_of_trace > 19)
      drv_send_format(session, 0, "Curve discretization attemp failed at %s extremity : %e \n", name, tol);
    double ref[2];
    // Computed again for each level, because a looser tol can accept a probe that the level before
    // refused.
    reference_uv(c, side, tmin, tmax, tol, ref);
    double p3[3], dist2 = kInfinity;
    if (c.space(t0, p3) == 0) {
      double uv[2] = {ref[0], ref[1]};
      // The exact end gets up to 171 iterations, against 21 for each step of the search below.
      if (c.project(p3, uv, tol, 171, &dist2) == 0 && dist2 <= tol) {
        set_point(p, t0, uv, p3);
        return 0;
      }
    }
    const double bound = side ? tmax - fractions[level] * range : tmin + fractions[level] * range;
    double t = t0;
    for (int i = 1;; ++i) {
      // Each step is longer than the last: after i steps t has moved 1e-4 * i * (i + 1) / 2 of the
      // range, so 0.0001, 0.0003, 0.0006 and on. The second level reaches its 1 percent at step
      // 14, the third its 25 percent at step 71. fmin and fmax hold t inside the range.
      t = side ? std::fmax(tmin, t - i * 1e-4 * range) : std::fmin(tmax, t + i * 1e-4 * range);
      bool found = c.direct(t, tol, p);
      if (!found) {
        status = c.space(t, p3);
        if (status == 0) {
          double uv[2] = {ref[0], ref[1]};
          status = c.project(p3, uv, tol, 21, &dist2);
          if (status == 0) {
            if (dist2 <= tol) {
              set_point(p, t, uv, p3);
              found = true;
            } else {
              // The projection itself succeeded, so its 0 is replaced: a point beyond tol counts
              // as a failure.
              status = -1;
            }
          }
        } else if (!c.curve3d) {
          status = -1;
        }
      }
      // The point keeps the stepped t, so the polyline may start or stop slightly inside tmin to
      // tmax.
      if (found) {
        if (level_of_trace > 19)
          drv_send_format(session, 0, "Curve discretization recoverd at %s extremity @%i (%i : %e %e %e) \n", name,
                          edge->face->id, i, tmin, t, tmax);
        return 0;
      }
      // Tested after the try, so the first point at or past the bound still gets its chance.
      if ((side ? t <= bound : t >= bound) || i == 1000) break;
      if (i + 1 >= 10 && level == 0) {
        const double old = tol;
        tol = tolerances[1];
        drv_send_format(session, 0, "Relaxing precision at %s extremity @%i : %e -> %e\n", name, edge->face->id,
                        old, tol);
      }
    }
    if (level == 0)
      drv_send_format(session, 0, "Retrying with relaxed precision at %s extremity @%i\n", name, edge->face->id);
    else if (level == 1)
      drv_send_format(session, 0, "Retrying with very relaxed precision at %s extremity @%i\n", name,
                      edge->face->id);
    else
      drv_send_format(session, 0, "Curve discretization definitely failed at %s extremity @%i\n", name,
                      edge->face->id);
  }
  return status != 0 ? status : -1;
}

// Whether two points lie far enough apart (the two scales of distinctness).
int points_distinct(const double *a, const double *b, const drv_edge *edge, double uv_tol2, double range,
                    bool range_available, double face_factor, double cad_factor) {
  // Points closer than a millionth of the range never count as distinct, which stops subdivision
  // from halving a parameter interval without end. An edge whose range cannot be read gives 0 for
  // any pair.
  if (!range_available || std::fabs(a[0] - b[0]) < 1e-6 * range) return 0;
  // Dividing a square by 64 makes the limit one eighth of the length: with uv_tol2 = 4 the points
  // must be more than 0.25 apart.
  if (uv_dist2(a, b) > uv_tol2 / 64.0) return 1;
  const drv_face *f = edge->face;
  if (std::fabs(a[1] - b[1]) > face_factor * f->uv_extent[0] || std::fabs(a[2] - b[2]) > face_factor * f->uv_extent[1])
    return 1;
  const double d2 = xyz_dist2(a, b);
  // Either space limit is enough, so the smaller of the face and CAD limits decides.
  if (d2 > sq(face_factor * f->xyz_diagonal)) return 1;
  return d2 > sq(cad_factor * f->cad->diagonal) ? 1 : 0;
}

bool edge_range(const drv_edge *edge, double *range) {
  double tmin = 0.0, tmax = 0.0;
  if (!edge->cad_edge || quorvane_cad_edge_get_range(edge->cad_edge, &tmin, &tmax) != 0) return false;
  *range = tmax - tmin;
  return true;
}

// A space (or uv) bend at m flat enough to call the halves a continuation.
bool flat_at(const double *a, const double *m, const double *b, int from, int dims) {
  double aa = 0.0, bb = 0.0, ab = 0.0;
  for (int k = from; k < from + dims; ++k) {
    const double x = a[k] - m[k], y = b[k] - m[k];
    aa += x * x;
    bb += y * y;
    ab += x * y;
  }
  const double n2 = aa * bb;
  // A straight line gives a cosine of -1 at m. With m at the origin, a = (-1, 0) and b = (1, 0.5)
  // give -0.89 and count as flat, while b = (1, 1) gives -0.71 and does not. A half of zero length
  // has no angle and is never flat.
  return n2 > 0.0 && !(ab / std::sqrt(n2) > kFlatCosine);
}

// Stores a at the end of a leaf, merging it over the last stored point when
// that one lies on the way.
int store_leaf(drv_subdivision_context *c, const double *a) {
  // One slot stays free for the end point that drv_edge_discretize_range adds after the last leaf.
  // Twelve doubles per old slot are six per slot of the doubled capacity: room for 35 points
  // becomes 70 once 34 are stored.
  if (c->point_count >= c->capacity - 1) {
    double *grown = qv::realloc_array(c->points, 12LL * c->capacity);
    // On failure c->points still holds the old block, which drv_edge_discretize_range then frees.
    if (!grown) return QUORVANE_STATUS_NOMEM;
    c->points = grown;
    c->capacity *= 2;
  }
  double *last = c->point_count > 0 ? c->points + 6 * (c->point_count - 1) : nullptr;
  // A repeated uv adds no point but must still count as a leaf, because the test for the last leaf
  // below compares leaves with splits.
  if (last && last[1] == a[1] && last[2] == a[2]) {
    ++c->leaf_count;
    return 0;
  }
  // last is the point up for removal, judged against the segment from q to a, so two stored points
  // are needed. A merge_run of 0 to 6 allows at most seven merges in a row.
  if (c->merge_run <= 6 && c->point_count >= 2) {
    const double *q = last - 6;
    double s = 0.0;
    // The squared deviations add up over a run, so many small ones cannot drift past the limit
    // unnoticed. With a limit of 1, deviations of 0.4 and 0.4 are merged, and a third brings 1.2
    // and keeps the point.
    c->uv_deviation_sum += drv_point_segment_dist2_2d(last + 1, q + 1, a + 1, &s);
    c->xyz_deviation_sum += drv_point_segment_dist2_3d(last + 3, q + 3, a + 3, &s);
    // Points near the ends stay even on a straight line: among the first three inside the start
    // zone, and at the last leaf inside the end zone. split_count starts at 2, so split_count - 2
    // is the number of splits; n splits make n + 1 leaves, and leaf_count reaches n only when the
    // last one arrives.
    const bool keep = c->uv_deviation_sum >= c->uv_tolerance2 || c->xyz_deviation_sum >= c->xyz_tolerance2 ||
                      (c->point_count <= 3 && xyz_dist2(last, c->first_point) <= c->end_zone2) ||
                      (c->leaf_count >= c->split_count - 2 && xyz_dist2(last, c->last_point) <= c->end_zone2);
    if (!keep) {
      // a takes the slot of last, so q remains the anchor for the next leaf.
      copy_point(last, a);
      ++c->merge_run;
      c->edge->merge_deviation = std::fmax(c->edge->merge_deviation, c->xyz_deviation_sum);
      ++c->leaf_count;
      return 0;
    }
  }
  c->uv_deviation_sum = c->xyz_deviation_sum = 0.0;
  c->merge_run = 0;
  copy_point(c->points + 6 * c->point_count, a);
  ++c->point_count;
  ++c->leaf_count;
  return 0;
}

}  // namespace

// The parameter test uses the full range of the CAD edge, however little of it the points cover.
int drv_curve_points_distinct(const double *a, const double *b, const drv_edge *edge, double uv_tol2) {
  double range = 0.0;
  const bool ok = edge_range(edge, &range);
  return points_distinct(a, b, edge, uv_tol2, range, ok, 0.04, 4e-4);
}

// The face and CAD factors are twice those of drv_curve_points_distinct and the other tests are
// the same, so a pair distinct here is distinct there too.
int drv_curve_points_distinct_coarse(const double *a, const double *b, const drv_edge *edge, double uv_tol2) {
  double range = 0.0;
  const bool ok = edge_range(edge, &range);
  return points_distinct(a, b, edge, uv_tol2, range, ok, 0.08, 8e-4);
}

// ---------------------------------------------------------------------------
// Midpoint search

int drv_edge_find_mpoint(drv_edge *edge, const double *a, const double *b, double *m, double low, double mid,
                         double high) {
  // The result is 0 for no point, 1 for a point outside the wanted balance and 2 for a balanced
  // one. Equal parameters give 0 although m receives a, so callers must test the result, not m.
  if (a[0] == b[0]) {
    copy_point(m, a);
    return 0;
  }
  if (!edge || !edge->cad_edge || !edge->face) return 0;
  const Curve c(edge);
  const drv_face *face = edge->face;
  const drv_cad *cad = face->cad;
  drv_session *session = cad->session;
  const int trace = trace_level(edge);
  const double agreement = sq(std::fmin(1e-5 * face->xyz_diagonal, 1e-5 * cad->diagonal));
  // 0.09 is 0.3 squared: on a very short interval the projection may miss by no more than 0.3 of
  // the chord.
  const double projection_tol = std::fmin(agreement, 0.09 * xyz_dist2(a, b));
  // relaxed is the widest gap accepted anywhere in this search; printed appears in the trace texts
  // alone.
  const double relaxed = sq(1e-3 * cad->diagonal), printed = sq(1e-4 * cad->diagonal);
  int wdef = 0;
  if (quorvane_cad_edge_get_wdef(edge->cad_edge, &wdef) != 0) wdef = 0;

  // ta and tb close in on the balance point in at most eleven tries, while a and b stay fixed as
  // the ends to measure from.
  double ta = a[0], tb = b[0];
  int found = 0;
  double previous_uv = kInfinity, previous_xyz = kInfinity;
  for (int i = 0; i <= 10; ++i) {
    const double t = 0.5 * (ta + tb);
    double point[6];
    // With wdef set, curve and surface are evaluated first; otherwise the search begins by
    // projecting the 3D point.
    bool got = wdef && c.direct(t, agreement, point);
    if (!got) {
      double start[2] = {a[1], a[2]};
      if (b[0] > a[0]) {
        // Interpolating uv by parameter starts the projection near the curve: halfway between u =
        // 2 and u = 6 it starts at 4. When b does not come after a, the uv of a serves.
        const double f = (t - a[0]) / (b[0] - a[0]);
        start[0] = a[1] + f * (b[1] - a[1]);
        start[1] = a[2] + f * (b[2] - a[2]);
      }
      double p3[3];
      const bool has_p3 = c.space(t, p3) == 0;
      double uv[2], p = kInfinity;
      if (has_p3) {
        uv[0] = start[0];
        uv[1] = start[1];
        if (c.project(p3, uv, projection_tol, 1, &p) == 0 && p <= projection_tol) {
          set_point(point, t, uv, p3);
          got = true;
        }
      }
      if (!got) {
        double q[6], xyz[3];
        const bool good = c.on_surface(t, q + 1, xyz);
        // q + 1 is both source and target, so the uv values are written onto themselves and only t
        // and xyz are new.
        if (good) set_point(q, t, q + 1, xyz);
        // 3D check of the candidate.
        double d = 0.0;
        // Separates a 3D curve that fails at t from an edge without one, where d stays 0 and the
        // candidate passes unchecked.
        bool check_failed = false;
        if (c.curve3d) {
          if (has_p3) {
            d = sq(p3[0] - q[3]) + sq(p3[1] - q[4]) + sq(p3[2] - q[5]);
            // The candidate takes over the 3D curve's position, as in direct, but only after d has
            // measured the gap to the surface.
            q[3] = p3[0];
            q[4] = p3[1];
            q[5] = p3[2];
          } else {
            d = kInfinity;
            check_failed = true;
          }
        }
        if (good && !check_failed && d <= agreement) {
          copy_point(point, q);
          got = true;
        } else {
          int projected = -1;
          const char *relaxation = nullptr;  // the prefix of the relaxation used
          if (has_p3) {
            uv[0] = start[0];
            uv[1] = start[1];
            // From the eighth try on (i above 6) the projection may use 71 iterations instead of
            // 21.
            projected = c.project(p3, uv, projection_tol, i <= 6 ? 21 : 71, &p);
          }
          if (projected == 0 && p <= projection_tol) {
            set_point(point, t, uv, p3);
            got = true;
            if (trace > 19) drv_send_format(session, 0, " lcrp @%i \n", face->id);
          } else if (projected == 0 && !good) {
            // With no candidate from curve and surface, the projection is the one choice left,
            // held to the relaxed limit.
            if (p <= relaxed) {
              set_point(point, t, uv, p3);
              got = true;
              if (trace > 19)
                drv_send_format(session, 0,
                                " locally relaxing rprecision @%i to work around discretization failure : %e : %e "
                                "-> %e %e\n",
                                face->id, p, agreement, printed, relaxed);
            }
          } else if (projected == 0 && p <= d) {
            // The closer of projection (p) and candidate (d) is chosen. The text also steers the
            // choice below: a leading r takes the projection, while kr or an empty text takes the
            // candidate.
            if (p < relaxed) relaxation = "rk";
          } else if (projected == 0) {
            if (d < relaxed) relaxation = "kr";
          } else if (good && d < relaxed) {
            relaxation = "";
          }
          if (relaxation) {
            // The projection when it came closer than the candidate.
            if (relaxation[0] == 'r')
              set_point(point, t, uv, p3);
            else
              copy_point(point, q);
            got = true;
            if (trace > 19)
              drv_send_format(session, 0,
                              " locally relaxing %sprecision @%i to work around discretization failure : %e %e : %e "
                              "-> %e %e\n",
                              relaxation, face->id, d, p, agreement, printed, relaxed);
          }
        }
      }
    }
    if (!got) {
      if (trace > 19) drv_send_format(session, 0, "Curve discretization failure (%i %i)\n", i, 0);
      // m still holds the point of an earlier try, so it is returned as unbalanced.
      if (found) return 1;
      // With nothing found yet, the lower bound moves up by a tenth and shifts the next try: for 0
      // to 1 the tries are 0.5, 0.55, 0.595.
      ta += 0.1 * (tb - ta);
      continue;
    }
    copy_point(m, point);
    found = 1;
    const double uv_a = uv_dist2(m, a), uv_b = uv_dist2(b, m);
    const double sa = xyz_dist2(m, a), sb = xyz_dist2(b, m), s = sa + sb;
    const double uv_imbalance = std::fabs(uv_a - mid * (uv_a + uv_b));
    const double xyz_imbalance = std::fabs(sa - mid * s);
    // Both measures must grow by more than 1.71 times before the search stops, so one may jump
    // alone. The infinite start values keep the first point from ending it here.
    if (uv_imbalance > 1.71 * previous_uv && xyz_imbalance > 1.71 * previous_xyz) {
      if (trace > 99)
        drv_send_format(session, 0, "ada %d :  %e %e | %e %e | %e\n", i, uv_imbalance, previous_uv, xyz_imbalance,
                        previous_xyz, mid);
      ++edge->refine_count;
      return 1;
    }
    // sa and sb are squares. With low 0.3 and high 0.7, distances of 3 and 7 give 9 of 58, below
    // 17.4, so the search moves right; 4 and 6 give 16 of 52, between 15.6 and 36.4, and pass. If
    // m meets both ends in space, s is 0 and the point counts as balanced.
    if (sa < low * s) {
      ta = m[0];
    } else if (sa <= high * s) {
      return 2;
    } else {
      tb = m[0];
    }
    previous_uv = uv_imbalance;
    previous_xyz = xyz_imbalance;
    if (trace > 99)
      drv_send_format(session, 0,
                      " mpoint it %i : (%e | %e, %e | %e, %e, %e) -> (%e | %e, %e | %e, %e, %e) : (%e | %e, %e | %e, "
                      "%e, %e) |  %e %e - %e %e \n",
                      i, a[0], a[1], a[2], a[3], a[4], a[5], b[0], b[1], b[2], b[3], b[4], b[5], m[0], m[1], m[2],
                      m[3], m[4], m[5], sa, sb, low * s, high * s);
  }
  // The tries are used up: m holds the last point found, or was never written when found is 0.
  ++edge->refine_count;
  if (trace > 99) {
    const double sa = found ? xyz_dist2(m, a) : 0.0, sb = found ? xyz_dist2(b, m) : 0.0;
    const double *q = found ? m : a;
    drv_send_format(session, 0,
                    " no mpoint found : (%e, %e, %e, %e, %e) -> (%e, %e, %e, %e, %e) : (%e, %e, %e, %e, %e) |  %e %e "
                    "- %e %e \n",
                    a[1], a[2], a[3], a[4], a[5], b[1], b[2], b[3], b[4], b[5], q[1], q[2], q[3], q[4], q[5], sa, sb,
                    low * (sa + sb), high * (sa + sb));
  }
  return found;
}

// ---------------------------------------------------------------------------
// Subdivision

int drv_edge_subdivide(drv_subdivision_context *c, const double *a, const double *b, std::uint16_t depth,
                       std::uint16_t kind) {
  drv_edge *edge = c->edge;
  const drv_face *face = edge->face;
  const double diag = face->cad->diagonal, fdiag = face->xyz_diagonal;
  const double du = face->uv_extent[0], dv = face->uv_extent[1];
  const double dt = std::fabs(a[0] - b[0]);
  const double duv2 = uv_dist2(a, b), dxyz2 = xyz_dist2(a, b);
  const double delta_u = std::fabs(a[1] - b[1]), delta_v = std::fabs(a[2] - b[2]);

  // The first four levels always split, giving 16 intervals when no midpoint fails. After that
  // size decides: in strict mode kind 2, a bend in the parent, has finer limits and may reach
  // level 22, against 15 for kinds 0 and 1. Without strict the kind is ignored and level 12 is the
  // end.
  bool split = depth <= 3;
  if (!split) {
    if (!c->strict) {
      split = depth < 12 && c->range_available && !(dt < 1e-4 * c->range) &&
              (duv2 > c->uv_square_sum / 16.0 || delta_u > 0.04 * du || delta_v > 0.04 * dv ||
               dxyz2 > sq(0.04 * fdiag) || dxyz2 > sq(0.001 * diag));
    } else if (kind <= 1) {
      split = depth < 15 &&
              points_distinct(a, b, edge, c->uv_square_sum, c->range, c->range_available != 0, 0.04, 4e-4) != 0;
    } else {
      split = depth < 22 && c->range_available && !(dt < 1e-6 * c->range) &&
              (duv2 > c->uv_square_sum / 64.0 || delta_u > 0.01 * du || delta_v > 0.01 * dv ||
               dxyz2 > sq(0.01 * fdiag) || dxyz2 > sq(1e-5 * diag));
    }
  }
  if (!split) {
    // A leaf stores only its start; its end is the start of the next leaf, and
    // drv_edge_discretize_range adds the final one. size_limited records that size or depth, not a
    // straight chord, ended an interval.
    edge->size_limited = 1;
    return store_leaf(c, a);
  }

  const int trace = trace_level(edge);
  drv_session *session = face->cad->session;
  // m lives in this frame, and a and b point to such frames or to the ends in the context. None of
  // them may point into c->points, which store_leaf can move when it grows.
  double m[6];
  bool on_chord = false, failed = false;
  // A zero means no period in that direction, and the face's own extent sets the bound instead.
  const double u_bound = c->u_period_tenth != 0.0 ? c->u_period_tenth : c->u_extent_tenth;
  const double v_bound = c->v_period_tenth != 0.0 ? c->v_period_tenth : c->v_extent_tenth;
  // Small straight pieces on a periodic surface try interpolation first. A nonzero result there
  // counts as a point for the chord test; on 0 the midpoint search takes over.
  if (kind == 0 && depth >= 5 && c->uv_square_sum != 0.0 && c->surface_periodic && delta_u < u_bound &&
      delta_v < v_bound) {
    if (drv_point_lerp_on_surface(edge, a, b, m, 0.3, 0.5, 0.7) != 0) {
      on_chord = true;
    } else {
      const int r = drv_edge_find_mpoint(edge, a, b, m, 0.3, 0.5, 0.7);
      if (r == 0) {
        if (trace > 99) drv_send_format(session, 0, "  unable to recover from lfnp failure (%i) !\n", depth);
        failed = true;
      } else {
        if (trace > 99) drv_send_format(session, 0, "  recovering from lfnp failure (%i) !\n", depth);
        on_chord = r == 2;
      }
    }
  } else {
    const int r = drv_edge_find_mpoint(edge, a, b, m, 0.3, 0.5, 0.7);
    if (r == 2 || depth >= 7) {
      // From level 7 on an unbalanced midpoint is used without a trace. In this branch only a
      // balanced one, from level 4, may go on to the chord test.
      failed = r == 0;
      on_chord = r == 2 && depth >= 4;
    } else if (r == 1) {
      if (trace > 99) drv_send_format(session, 0, "  recovering from fnp failure (%i) !\n", depth);
    } else {
      if (trace > 99) drv_send_format(session, 0, "  unable to recover from fnp failure (%i) !\n", depth);
      failed = true;
    }
  }
  if (failed) {
    // A search that ran out of tries has already counted itself, so such an interval adds two to
    // the count tested in drv_edge_discretize_range. It stays whole, as one leaf.
    ++edge->refine_count;
    return store_leaf(c, a);
  }
  // Keeps the sum of squared uv lengths over the current intervals: two halves replace their
  // parent. Halving a straight length of 2 turns its share from 4 into 1 + 1 = 2, so the size
  // limits shrink along with the pieces.
  c->uv_square_sum += uv_dist2(a, m) + uv_dist2(m, b) - duv2;

  std::uint16_t child = 0;
  bool decided = false;
  if (on_chord) {
    double s = 0.0;
    const double d2 = drv_point_segment_dist2_2d(m + 1, a + 1, b + 1, &s);
    if (d2 < c->uv_tolerance2 && d2 < 1e-4 * c->uv_square_sum) {
      decided = true;
      // Level 4 always goes one level deeper, so a curve that merely crosses its chord at the
      // midpoint is looked at again. Intervals that start or end inside an end zone also go on
      // splitting.
      if (depth != 4) {
        const double d3 = drv_point_segment_dist2_3d(m + 3, a + 3, b + 3, &s);
        if (d3 < c->xyz_tolerance2 && xyz_dist2(c->first_point, a) > c->end_zone2 &&
            xyz_dist2(c->last_point, b) > c->end_zone2)
          return store_leaf(c, a);
      }
    }
  }
  // Kind 1 needs a flat bend in both uv and space; a sharper one in either gives 2.
  if (!decided) child = flat_at(a, m, b, 1, 2) && flat_at(a, m, b, 3, 3) ? 1 : 2;

  // Counted before the halves run, because store_leaf compares it with leaf_count to recognise the
  // last leaf.
  ++c->split_count;
  const std::uint16_t next = static_cast<std::uint16_t>(depth + 1);
  // The half from a goes first, which puts the stored points in curve order.
  const int status = drv_edge_subdivide(c, a, m, next, child);
  if (status != 0) return status;
  return drv_edge_subdivide(c, m, b, next, child);
}

// ---------------------------------------------------------------------------
// Discretisation of a range

int drv_edge_discretize_range(drv_edge *edge, double tmin, double tmax) {
  if (!edge || !edge->cad_edge || !edge->face || !edge->face->cad || !edge->face->cad->session) return -1;
  drv_face *face = edge->face;
  const drv_cad *cad = face->cad;
  const bool relax = (cad->session->tolerances.tag_flags & DRV_RELAX_PRECISION) != 0;
  edge->refine_count = 0;

  drv_subdivision_context c{};
  int up = 0, vp = 0, periodic = 0;
  double upr = 0.0, vpr = 0.0;
  if (quorvane_cad_face_get_surface_periodicity(face->cad_face, &up, &vp, &upr, &vpr) == 0) {
    c.u_period_tenth = up ? 0.1 * upr : 0.0;
    c.v_period_tenth = vp ? 0.1 * vpr : 0.0;
  }
  if (quorvane_cad_face_has_surface_periodicity(face->cad_face, &periodic) != 0) periodic = 0;
  c.surface_periodic = periodic;
  c.u_extent_tenth = 0.1 * face->uv_extent[0];
  c.v_extent_tenth = 0.1 * face->uv_extent[1];
  c.edge = edge;
  c.split_count = 2;
  c.capacity = 35;
  c.uv_tolerance2 = sq(1e-5 * face->uv_diagonal);
  // With both diagonals at 1000 the length limit is 0.001; relaxed it is 0.005, because the face
  // term is then the smaller one. Relaxing also halves the end zones and turns strict off.
  c.xyz_tolerance2 = sq(std::fmin(5e-6 * face->xyz_diagonal, (relax ? 1e-4 : 1e-6) * cad->diagonal));
  const double zone = relax ? 5e-4 : 1e-3;
  c.end_zone2 = sq(std::fmax(zone * cad->diagonal, zone * face->xyz_diagonal));
  c.strict = relax ? 0 : 1;
  // This is the whole range of the CAD edge, not tmin to tmax, so the steps of a partial range are
  // measured against the full edge.
  c.range_available = edge_range(edge, &c.range) ? 1 : 0;
  c.points = qv::alloc_array<double>(6LL * c.capacity);
  if (!c.points) return QUORVANE_STATUS_NOMEM;
  // c is captured by reference, so the block freed is the current one even after store_leaf has
  // moved it.
  const auto fail = [&](int status) {
    quorvane_free(c.points);
    return status;
  };

  const Curve curve(edge);
  // The edge keeps its previous points until drv_edge_take_points, so a failure up to there leaves
  // them in place.
  int status = place_end(curve, 0, tmin, tmax, c.first_point);
  if (status != 0) return fail(status);
  status = place_end(curve, 1, tmin, tmax, c.last_point);
  if (status != 0) return fail(status);

  edge->size_limited = 0;
  edge->merge_deviation = 0.0;
  // The starting interval is the whole edge. For an edge closed in uv the sum begins at 0 and
  // grows with the first midpoint away from the ends.
  c.uv_square_sum = uv_dist2(c.first_point, c.last_point);
  status = drv_edge_subdivide(&c, c.first_point, c.last_point, 0, 0);
  if (status != 0) return fail(status);

  if (c.point_count >= c.capacity) {
    double *grown = qv::realloc_array(c.points, 6LL * (c.capacity + 1));
    if (!grown) return fail(QUORVANE_STATUS_NOMEM);
    c.points = grown;
    ++c.capacity;
  }
  // Leaves store their starts, so the end is normally appended. A last point with the same
  // parameter is overwritten, which avoids two points at one t.
  if (c.point_count > 2 && c.points[6 * (c.point_count - 1)] == c.last_point[0])
    copy_point(c.points + 6 * (c.point_count - 1), c.last_point);
  else
    copy_point(c.points + 6 * c.point_count++, c.last_point);
  const int n = c.point_count;
  // A refused shrink leaves the larger block valid, and it is used as it is.
  if (double *shrunk = qv::realloc_array(c.points, 6LL * n)) c.points = shrunk;

  // The array belongs to the edge from here on, so this path frees nothing. The chord deviation is
  // computed from the edge and has to come after.
  drv_edge_take_points(edge, c.points, n, n);
  edge->chord_deviation = drv_edge_chord_deviation(edge);
  // The flag is only set here; a later run with a lower count leaves it on.
  if (!(edge->flags1 & DRV_EDGE_MANY_MIDPOINT_FAILURES) && edge->refine_count > 2)
    edge->flags1 |= DRV_EDGE_MANY_MIDPOINT_FAILURES;
  return 0;
}

// ---------------------------------------------------------------------------
// Refinement of an extremity

namespace {

// Points of six doubles; a stack entry carries a seventh, its refusal mark.
struct PointBuffer {
  double *data = nullptr;
  int count = 0;
  int capacity = 0;
  // To be set before the first reserve, since both the allocation and at multiply by it.
  int width = 6;
  PointBuffer() = default;
  PointBuffer(const PointBuffer &) = delete;
  PointBuffer &operator=(const PointBuffer &) = delete;
  ~PointBuffer() { quorvane_free(data); }
  bool reserve(int n) {
    if (n <= capacity) return true;
    // On failure data and capacity keep their old values, and the destructor still frees the
    // block.
    double *grown = qv::realloc_array(data, static_cast<long long>(width) * n);
    if (!grown) return false;
    data = grown;
    capacity = n;
    return true;
  }
  double *at(int k) { return data + static_cast<long>(width) * k; }
  double *release() {
    // Clearing data passes ownership on: the destructor no longer frees the block.
    double *d = data;
    data = nullptr;
    return d;
  }
};

}  // namespace

int drv_edge_refine_extremity(drv_edge *edge, int which) {
  if (!edge || !edge->face || !edge->face->cad || !edge->points || edge->last <= edge->first) return 0;
  const drv_face *face = edge->face;
  const double diag = face->cad->diagonal;
  const int first = edge->first, last = edge->last;
  const auto point = [&](int k) { return drv_edge_point(edge, k); };
  const double zone2 = sq(std::fmax(1e-3 * diag, 1e-3 * face->xyz_diagonal));
  const bool merged = (edge->flags1 & DRV_EDGE_JOINED) != 0;
  int b = 0;
  if (which == 0) {
    b = first + 1;
    while (b < last && xyz_dist2(point(b), point(first)) < zone2) ++b;
    // b is the first point outside the end zone. More than three steps means at least three points
    // already lie inside it, and the end is left alone.
    if (b - first > 3) return 0;
    // The zone swallowed every point before the other end, so the whole range is discretized
    // again. A joined edge goes on to the averaging below instead.
    if (b == last && !merged) {
      drv_edge_discretize_range(edge, point(first)[0], point(last)[0]);
      return 0;
    }
  } else {
    b = last - 1;
    while (b > first && xyz_dist2(point(b), point(last)) < zone2) --b;
    if (last - b > 3) return 0;
    if (b == first && !merged) {
      drv_edge_discretize_range(edge, point(first)[0], point(last)[0]);
      return 0;
    }
  }

  double uv_length = 0.0;
  for (int k = first + 1; k <= last; ++k) uv_length += std::sqrt(uv_dist2(point(k - 1), point(k)));
  // Half the uv length of the polyline, squared. With the division by 64 below, the limit is a
  // sixteenth of the length: a length of 16 allows uv steps up to 1.
  const double uv_ref2 = sq(0.5 * uv_length);
  const double uv_tol2 = sq(1e-5 * face->uv_diagonal);
  const double xyz_tol2 = sq(std::fmin(1e-5 * face->xyz_diagonal, 1e-5 * diag));
  double range = 0.0;
  // Without a readable range no gap is split, and the points pass through unchanged.
  const bool range_ok = edge_range(edge, &range);

  PointBuffer out, stack;
  stack.width = 7;
  const int count = last - first + 1;
  if (!out.reserve(count + 10) || !stack.reserve(20)) return QUORVANE_STATUS_NOMEM;
  // For the first end, out holds just that point and the gap up to b is refined; for the other,
  // out already holds first to b and the gap up to last is refined. The stack keeps the far ends
  // of the open gaps, nearest on top.
  if (which == 0) {
    copy_point(out.at(0), point(first));
    out.count = 1;
    copy_point(stack.at(0), point(b));
  } else {
    for (int k = first; k <= b; ++k) copy_point(out.at(out.count++), point(k));
    copy_point(stack.at(0), point(last));
  }
  // copy_point moves six doubles, so the mark in the seventh must be set by hand, here and for
  // each midpoint.
  stack.at(0)[6] = 0.0;
  stack.count = 1;

  int appended = 0;
  double dev_xyz = 0.0, dev_uv = 0.0;
  while (stack.count > 0) {
    // The gap examined runs from the last point in out to the top of the stack.
    double *o = out.at(out.count - 1);
    double *s = stack.at(stack.count - 1);
    const double duv2 = uv_dist2(o, s), dxyz2 = xyz_dist2(o, s);
    const bool wanted = s[6] == 0.0 && range_ok && std::fabs(s[0] - o[0]) >= 1e-6 * range &&
                        (duv2 > uv_ref2 / 64.0 || std::fabs(s[1] - o[1]) > 0.04 * face->uv_extent[0] ||
                         std::fabs(s[2] - o[2]) > 0.04 * face->uv_extent[1] || dxyz2 > sq(0.04 * face->xyz_diagonal) ||
                         dxyz2 > sq(4e-4 * diag));
    if (wanted) {
      double m[6];
      bool refused = false;
      if (merged) {
        refused = o[0] == s[0];
        // The mean of all six values needs no curve evaluation and lies on the existing segment.
        for (int k = 0; k < 6 && !refused; ++k) m[k] = 0.5 * (o[k] + s[k]);
      } else {
        refused = drv_edge_find_mpoint(edge, o, s, m, 0.3, 0.5, 0.7) == 0;
      }
      if (refused) {
        // The mark makes wanted false on the next pass, so the entry is popped; without it the
        // same gap would be tried forever.
        s[6] = 1.0;
        continue;
      }
      // Growing may move the stack, so s must not be used after this; m is a local copy.
      if (stack.count == stack.capacity && !stack.reserve(stack.capacity + stack.capacity / 2)) return QUORVANE_STATUS_NOMEM;
      double *top = stack.at(stack.count++);
      copy_point(top, m);
      top[6] = 0.0;
      continue;
    }
    double popped[6];
    copy_point(popped, s);
    --stack.count;
    // Two appended points ensure that out has a point before o and that the first new one is never
    // replaced. Inside the end zones nothing is merged either.
    bool replace = appended >= 2 && xyz_dist2(popped, point(first)) >= zone2 && xyz_dist2(o, point(last)) >= zone2;
    double e3 = 0.0, e2 = 0.0;
    if (replace) {
      const double *before = out.at(out.count - 2);
      double t = 0.0;
      // Deviations add up over a run of replacements, as in store_leaf, and the new sums are
      // adopted only if this one goes through.
      e3 = dev_xyz + drv_point_segment_dist2_3d(o + 3, before + 3, popped + 3, &t);
      e2 = dev_uv + drv_point_segment_dist2_2d(o + 1, before + 1, popped + 1, &t);
      replace = e3 <= xyz_tol2 && e2 <= uv_tol2;
    }
    if (replace) {
      dev_xyz = e3;
      dev_uv = e2;
      copy_point(o, popped);
    } else {
      if (out.count == out.capacity && !out.reserve(2 * out.capacity)) return QUORVANE_STATUS_NOMEM;
      copy_point(out.at(out.count++), popped);
      ++appended;
      dev_xyz = dev_uv = 0.0;
    }
  }

  if (which == 0) {
    const int tail = last - b;
    // The points after b are still read from the edge, so they must be copied before
    // drv_edge_take_points replaces its array.
    if (!out.reserve(out.count + tail)) return QUORVANE_STATUS_NOMEM;
    for (int k = b + 1; k <= last; ++k) copy_point(out.at(out.count++), point(k));
  }
  const int n = out.count, capacity = out.capacity;
  drv_edge_take_points(edge, out.release(), n, capacity);
  return 0;
}
