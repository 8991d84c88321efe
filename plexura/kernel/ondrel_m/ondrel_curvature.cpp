// Curvature from surface derivatives: the singular first fundamental form
// and the principal curvatures and directions of a regular point.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"

// Turns surface derivatives into curvatures, metrics in (u,v) and mesh normals, with care for
// boundary points where the two first derivatives vanish or are parallel. Boundary points go
// through find_regular_surf1, which tests the first form for singularity and, if needed, walks
// along a patch curve to a nearby regular sample; interior points are mostly evaluated directly.
// The curvature and metric routines build on that result, and the normal routines add the patch
// orientation, computed on first need. Evaluators and patches are shared through w->xos_glo.
// Failures travel in w->error.status, which several callers clear after substituting a fallback
// value.
int pxr_first_form_is_singular(double E, double F, double G) {
  // Dividing by the largest entry makes the 1e-20 thresholds relative, so the verdict does not
  // depend on the model's units.
  const double g = std::max({std::fabs(E), std::fabs(F), std::fabs(G)});
  if (g == 0) return 1;
  const double a = E / g, c = G / g;
  if (std::fabs(a) < 1e-20 || std::fabs(c) < 1e-20) return 1;
  const double b = F / g;
  // One elimination step with the larger pivot.
  if (std::fabs(a) > std::fabs(b)) return std::fabs(c - b * b / a) < 1e-20 ? 1 : 0;
  // Here |b| >= |a| >= 1e-20, so the division is defined. Both branches test the pivot left after
  // elimination: E=4, F=2, G=1 scale to a=1, b=0.5, c=0.25, and c - b*b/a = 0 reports a singular
  // form.
  return std::fabs(b - a * c / b) < 1e-20 ? 1 : 0;
}

// The curvatures are the roots of k*k + B*k + K = 0, where -B is the trace and K the determinant
// of the shape operator, so kappa[0] <= kappa[1]. With Su=(1,0,0), Sv=(0,1,0), Suu=(0,0,2), Suv=0
// and Svv=(0,0,4), B is -6, delta is 4 and kappa is {2, 4}. Directions are (u,v) components and
// are not normalized.
void pxr_principal_curvatures(const double Su[3], const double Sv[3], const double Suu[3], const double Suv[3],
                              const double Svv[3], int with_directions, double dir1[2], double dir2[2],
                              double kappa[2]) {
  const qv::vec3 su = qv::vec3::of(Su), sv = qv::vec3::of(Sv);
  const qv::vec3 cross = qv::cross(su, sv);
  const double len = qv::norm(cross);
  // With parallel derivatives the cross product is zero, so n, L, M and N become zero and both
  // curvatures come out as 0 instead of NaN.
  const qv::vec3 n = cross / (len != 0 ? len : 1e-8);
  const double L = qv::dot(n, qv::vec3::of(Suu)), M = qv::dot(n, qv::vec3::of(Suv)), N = qv::dot(n, qv::vec3::of(Svv));
  const double E = qv::dot(su, su), F = qv::dot(su, sv), G = qv::dot(sv, sv);
  double D = E * G - F * F;
  if (D == 0) D = 1e-8;
  const double B = (2 * F * M - E * N - G * L) / D;
  const double delta = B * B - 4 * (L * N - M * M) / D;
  // The discriminant of a real shape operator is not negative in exact arithmetic; rounding can
  // push it below zero where the two curvatures are nearly equal, and the root is then taken as
  // double.
  const double s = delta >= 0 ? std::sqrt(delta) : 0;
  kappa[0] = (-B - s) / 2;
  kappa[1] = (s - B) / 2;
  if (!with_directions) return;
  // A row of (W - kappa0 I) (x, y) = 0 for the shape operator W.
  const double a11 = (G * L - F * M) / D, a12 = (G * M - F * N) / D;
  const double a21 = (E * M - F * L) / D, a22 = (E * N - F * M) / D;
  const double p1 = a11 - kappa[0], q1 = a12, p2 = a21, q2 = a22 - kappa[0];
  // Solves p*x + q*y = 0 by dividing by the larger coefficient, which keeps the components within
  // [-1, 1]. A zero row means that any direction fits, and (1, 0) is chosen.
  auto solve = [](double p, double q, double out[2]) {
    if (p == 0 && q == 0) {
      out[0] = 1, out[1] = 0;
    } else if (std::fabs(q) < std::fabs(p)) {
      out[0] = -q / p, out[1] = 1;
    } else {
      out[0] = 1, out[1] = -p / q;
    }
  };
  // The two rows are proportional up to rounding, so the one with the larger entry gives the more
  // accurate direction. At an umbilic point both rows vanish and solve falls back to (1, 0).
  if (std::max(std::fabs(q1), std::fabs(p1)) > std::max(std::fabs(q2), std::fabs(p2)))
    solve(p1, q1, dir1);
  else
    solve(p2, q2, dir1);
  const double x = dir1[0], y = dir1[1];
  // dir2 is orthogonal to dir1 in the first fundamental form, not in the (u,v) plane: inserting
  // both into E, F, G gives zero. For E=G=1, F=0 and dir1=(1,0) this yields (0,1).
  dir2[0] = -(x * F + y * G);
  dir2[1] = x * E + y * F;
}

// ---- Derivatives near degenerate boundary points ----

namespace {

int verbosity(const xow *w) { return w->xo2d.verb; }

// Moves uv by the fraction c towards the middle of the patch's parameter box. With c=0.1, umin=0,
// umax=2 and u=0 the result is u=0.1; a zero centering leaves the point where it was.
void pull_to_centre(const xow *w, const xos_patch &p, double uv[2]) {
  const double c = w->xos.centering;
  if (c == 0) return;
  uv[0] += c * ((p.umin + p.umax) / 2 - uv[0]);
  uv[1] += c * ((p.vmin + p.vmax) / 2 - uv[1]);
}

// True means that Su and Sv are usable: an evaluator exists, the first form is not singular and
// the cross product is nonzero. Without an evaluator Su and Sv are left unwritten, so callers that
// read them after a failure must have initialized them.
bool first_derivatives(xow *w, int face, const double uv[2], double Su[3], double Sv[3]) {
  const auto &ev = w->xos_glo.eval;
  if (!ev.face_first_derivatives) return false;
  ev.face_first_derivatives(w, face, uv, Su, Sv);
  const double E = qv::dot3(Su, Su), F = qv::dot3(Su, Sv), G = qv::dot3(Sv, Sv);
  double n[3];
  qv::cross3(Su, Sv, n);
  return !pxr_first_form_is_singular(E, F, G) && qv::norm3(n) > 0;
}

void second_derivatives(xow *w, int face, const double uv[2], double *Suu, double *Suv, double *Svv) {
  const auto &ev = w->xos_glo.eval;
  // The three outputs are requested together; passing null pointers is how callers that need just
  // the tangents skip this evaluation.
  if (Suu && Suv && Svv && ev.face_second_derivatives) ev.face_second_derivatives(w, face, uv, Suu, Suv, Svv);
}

// Arc lengths are indexed from 1, so s3d[n] is the length at the last point. Curves without points
// or without s3d count as length 0, which keeps them out of the walk below.
double total_length(const xos_curve &c) { return c.n >= 1 && c.s3d ? c.s3d[c.n] : 0; }

// The patch curve that holds a curve's 3D points: its first occurrence, else itself.
const xos_curve &holder(const xos_glo_block &g, const xos_curve &c) {
  // Each index read from the tables is range checked before it is used, and a failed check ends in
  // returning c itself.
  if (g.curv_head && c.refc >= 1 && c.refc <= g.ncurv_head) {
    const int k = g.curv_head[c.refc];
    if (k >= 1 && k <= g.ncurv_list) {
      const int is = g.curv_list[3 * k - 2], ic = g.curv_list[3 * k - 1];
      if (is >= 1 && is <= g.ns && ic >= 1 && ic <= g.TSMO[is].nc) return g.TSMO[is].TC[ic];
    }
  }
  return c;
}

}  // namespace

// Tries the given point first, then samples outward from it along one patch curve until the
// derivatives are regular. uv receives the place actually evaluated, which may differ from uvinit.
// ic and t are written just when the walk succeeds, and t needs the curve to have parameters, so
// callers preset both. The second derivative pointers may be null.
void find_regular_surf1(xow *w, int is, int ip, const double uvinit[2], int *ic, double *t, double uv[2], double Su[3],
                        double Sv[3], double *Suu, double *Suv, double *Svv) {
  const xos_glo_block &g = w->xos_glo;
  const xos_patch &p = g.TSMO[is];
  const int face = pxr_face_of_patch(w, is);
  uv[0] = uvinit[0];
  uv[1] = uvinit[1];
  pull_to_centre(w, p, uv);
  if (first_derivatives(w, face, uv, Su, Sv)) {
    second_derivatives(w, face, uv, Suu, Suv, Svv);
    return;
  }
  if (verbosity(w) > 99)
    xo_send(w,
            "find_regular_surf1: at point is %d ip %d uvinit %g %g derivatives are degenerate => looking in the "
            "neighborhood\n",
            is, ip, uvinit[0], uvinit[1]);

  int c = 0;
  double start = 0;
  // A boundary point that is not a vertex carries no curve number here, so its curve is found in
  // space: the closest 3D segment over the patch's curves gives both the curve and the starting
  // arc length.
  if (ip > p.nvertices && g.eval.face_point) {
    double P[3];
    g.eval.face_point(w, face, uv, P);
    double best = 1e38;
    for (int k = 1; k <= p.nc; ++k) {
      const xos_curve &h = holder(g, p.TC[k]);
      if (h.n < 2 || !h.xyz || !h.s3d) continue;
      for (int s = 1; s < h.n; ++s) {
        double lambda = 0, d2 = 0;
        pxr_project_point_segment_3d(P, h.xyz + 3 * (s - 1), h.xyz + 3 * s, &lambda, &d2);
        if (d2 < best) {
          best = d2;
          c = k;
          const double e = h.s3d[s] + lambda * (h.s3d[s + 1] - h.s3d[s]);
          // The holder may run the other way. With sens -1 an arc length of 3 on a curve of length
          // 10 becomes 7 on this patch's curve.
          start = p.TC[k].sens == -1 ? total_length(h) - e : e;
        }
      }
    }
    // A curve with sens 0 is not used for the walk. Its iglope[0] names a global point, and the
    // search moves to another curve having that point at one end, starting from that end.
    if (c && p.TC[c].sens == 0) {
      const int point = p.TC[c].iglope[0];
      c = 0;
      for (int k = 1; k <= p.nc && !c; ++k) {
        const xos_curve &o = p.TC[k];
        if (o.sens == 0) continue;
        if (o.iglope[0] == point) c = k, start = 0;
        else if (o.iglope[1] == point) c = k, start = total_length(o);
      }
    }
  } else if (ip >= 1 && ip <= p.nvertices) {
    // The vertex number is local to the patch; the curve ends translate it to a global point,
    // because several curves can meet there.
    int corner = 0;
    for (int k = 1; k <= p.nc && !corner; ++k) {
      if (p.TC[k].ref2d[0] == ip) corner = p.TC[k].iglope[0];
      else if (p.TC[k].ref2d[1] == ip) corner = p.TC[k].iglope[1];
    }
    // Among the curves ending at the corner the longest is taken, which gives the walk its largest
    // steps away from the degenerate point. The start is the end that touches the corner.
    double longest = 0;
    for (int k = 1; k <= p.nc && corner; ++k) {
      const xos_curve &o = p.TC[k];
      if (o.sens == 0 || (o.iglope[0] != corner && o.iglope[1] != corner)) continue;
      if (total_length(o) > longest) {
        longest = total_length(o);
        c = k;
        start = o.iglope[0] == corner ? 0 : longest;
      }
    }
  }

  const xos_curve *curve = c ? &p.TC[c] : nullptr;
  const double H = curve ? total_length(*curve) : 0;
  if (curve && H > 0 && curve->uv && curve->n >= 2) {
    // Samples lie 1% of the curve length apart, alternating below and above the start, so the
    // nearest regular one wins. For H=10 and start=5 the walk tries 4.9, 5.1, 4.8, 5.2 and so on,
    // and stops once both sides have left [0, H].
    const double step = 0.01 * H;
    for (int k = 1;; ++k) {
      const double below = start - k * step, above = start + k * step;
      if (below < 0 && above > H) break;
      for (double s : {below, above}) {
        if (s < 0 || s > H) continue;
        // j counts from 1, so the interval runs from point j to j+1, and point j has its
        // parameters at uv[2*(j-1)]. A zero-length interval takes its first point, avoiding a
        // division by zero.
        const int j = pxr_find_interval(curve->s3d, curve->n, s);
        const double span = curve->s3d[j + 1] - curve->s3d[j];
        const double f = span != 0 ? (s - curve->s3d[j]) / span : 0;
        double at[2];
        for (int d = 0; d < 2; ++d) at[d] = curve->uv[2 * (j - 1) + d] + f * (curve->uv[2 * j + d] - curve->uv[2 * (j - 1) + d]);
        // The sample lies on the boundary again, so it gets the same pull towards the centre as
        // the original point.
        pull_to_centre(w, p, at);
        uv[0] = at[0];
        uv[1] = at[1];
        if (!first_derivatives(w, face, uv, Su, Sv)) continue;
        *ic = c;
        if (curve->t) *t = curve->t[j] + f * (curve->t[j + 1] - curve->t[j]);
        second_derivatives(w, face, uv, Suu, Suv, Svv);
        return;
      }
    }
  }
  if (verbosity(w) > 19)
    xo_send(w, "find_regular_surf1: error for point is %d ip %d uvinit %g %g\n", is, ip, uvinit[0], uvinit[1]);
  // No regular place was found. The derivatives are evaluated at the last uv tried, without a
  // regularity test, so Su and Sv may still be degenerate on return.
  if (g.eval.face_first_derivatives) g.eval.face_first_derivatives(w, face, uv, Su, Sv);
  second_derivatives(w, face, uv, Suu, Suv, Svv);
}

// Adds curvatures to find_regular_surf1. An evaluation error is absorbed here: status is cleared
// and the surface is treated as nearly flat, with both curvatures at kappamin. dir1 and dir2 are
// written just when hgeo_flag is at least 10.
void find_regular_kappa(xow *w, int is, int ip, const double uvinit[2], int *ic, double *t, double uv[2],
                        double Su[3], double Sv[3], double Suu[3], double Suv[3], double Svv[3], double dir1[2],
                        double dir2[2], double kappa[2]) {
  const bool directions = w->xos.hgeo_flag >= 10;
  find_regular_surf1(w, is, ip, uvinit, ic, t, uv, Su, Sv, Suu, Suv, Svv);
  if (w->error.status) {
    w->error.status = 0;
    if (verbosity(w) > 99)
      xo_send(w,
              "find_regular_kappa: at point is %d ip %d uvinit %g %g derivatives cannot be evaluated => kappa = "
              "kappamin\n",
              is, ip, uvinit[0], uvinit[1]);
    kappa[0] = kappa[1] = w->xos_glo.kappamin;
    if (directions) dir1[0] = 1, dir1[1] = 0, dir2[0] = 0, dir2[1] = 1;
    return;
  }
  pxr_principal_curvatures(Su, Sv, Suu, Suv, Svv, directions, dir1, dir2, kappa);
}

// The radius comes from the curvature of larger magnitude, and kappamin caps it at 1/kappamin. For
// kappa = {-4, 2} and kappamin = 0.01 the result is 0.25.
void pxr_curvature_radius(xow *w, int is, int ip, const double uv[2], double *r) {
  int ic = 0;
  double t = 0, at[2], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], d1[2], d2[2], kappa[2];
  find_regular_kappa(w, is, ip, uv, &ic, &t, at, Su, Sv, Suu, Suv, Svv, d1, d2, kappa);
  *r = 1 / std::max({w->xos_glo.kappamin, std::fabs(kappa[0]), std::fabs(kappa[1])});
}

namespace {
// Mesh points are numbered with the boundary first, so 1..nbpoints are the points that may need
// the regular neighbour search. The bounds on is and ip also let callers pass 0 for a point
// without a number.
bool on_boundary(const xow *w, int is, int ip) {
  const xos_glo_block &g = w->xos_glo;
  return g.TC2D && g.TSMO && is >= 1 && is <= g.ns && ip >= 1 && ip <= g.TC2D[is].nbpoints;
}

// Without a surface evaluator the parameters are taken as lengths.
void plain_derivatives(double Su[3], double Sv[3]) {
  Su[0] = 1, Su[1] = Su[2] = 0;
  Sv[1] = 1, Sv[0] = Sv[2] = 0;
}
}  // namespace

// Pulls the size h back to the parameter plane as the first form divided by h squared, stored as
// m11, m12, m22. With Su=(2,0,0) and h=0.5, m[0] is 16: a step of 0.25 in u has metric length 1
// and covers 0.5 in space.
void pxr_iso_metric_in_uv(xow *w, int is, int ip, const double uv[2], double h, double m[3]) {
  const double h2 = h * h;
  if (h2 == 0) {
    m[0] = 1e38, m[1] = 0, m[2] = 1e38;
    return;
  }
  double Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
  if (on_boundary(w, is, ip)) {
    int ic = 0;
    double t = 0, at[2];
    find_regular_surf1(w, is, ip, uv, &ic, &t, at, Su, Sv, nullptr, nullptr, nullptr);
    if (w->error.status) {
      w->error.status = 0;
      // After an evaluation error the parameters are treated as lengths, and the cleared status
      // lets meshing go on.
      m[0] = 1 / h2, m[1] = 0, m[2] = 1 / h2;
      return;
    }
  } else if (w->xos_glo.eval.face_first_derivatives) {
    w->xos_glo.eval.face_first_derivatives(w, pxr_face_of_patch(w, is), uv, Su, Sv);
  } else {
    plain_derivatives(Su, Sv);
  }
  m[0] = qv::dot3(Su, Su) / h2;
  m[1] = qv::dot3(Su, Sv) / h2;
  m[2] = qv::dot3(Sv, Sv) / h2;
}

// Computes J^T M J, with Su and Sv as the columns of J. M is packed as xx, xy, xz, yy, yz, zz; M =
// {1,0,0,1,0,1} gives back the plain first form.
void pxr_aniso_metric_in_uv(xow *w, int is, int ip, const double uv[2], const double M[6], double m[3]) {
  double Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
  if (on_boundary(w, is, ip)) {
    int ic = 0;
    double t = 0, at[2], Suu[3], Suv[3], Svv[3], d1[2], d2[2], kappa[2];
    find_regular_kappa(w, is, ip, uv, &ic, &t, at, Su, Sv, Suu, Suv, Svv, d1, d2, kappa);
  } else if (w->xos_glo.eval.face_first_derivatives) {
    w->xos_glo.eval.face_first_derivatives(w, pxr_face_of_patch(w, is), uv, Su, Sv);
  } else {
    plain_derivatives(Su, Sv);
  }
  // x^T M y for the packed symmetric tensor.
  auto form = [&](const double *x, const double *y) {
    return M[0] * x[0] * y[0] + M[3] * x[1] * y[1] + M[5] * x[2] * y[2] + M[1] * (x[0] * y[1] + x[1] * y[0]) +
           M[2] * (x[0] * y[2] + x[2] * y[0]) + M[4] * (x[1] * y[2] + x[2] * y[1]);
  };
  m[0] = form(Su, Su);
  m[1] = form(Su, Sv);
  m[2] = form(Sv, Sv);
}

// The radius is |d1|^3 / |d1 x d2|, capped at 1/kappamin. The cap is stored first, so early
// returns leave a valid value; errors from the curve evaluations stay set for the caller.
void pxr_curve_curvature_radius(xow *w, int is, int ic, double *r, int ip, double t) {
  const xos_glo_block &g = w->xos_glo;
  *r = 1 / g.kappamin;
  double d1[3], d2[3];
  if (w->xos.direct_curve) {
    // The patch's surface itself along its first parameter.
    const double uv[2] = {t, static_cast<double>(ic)};
    double Sv[3], Suv[3], Svv[3];
    if (!g.eval.face_first_derivatives || !g.eval.face_second_derivatives) return;
    g.eval.face_first_derivatives(w, pxr_face_of_patch(w, is), uv, d1, Sv);
    g.eval.face_second_derivatives(w, pxr_face_of_patch(w, is), uv, d2, Suv, Svv);
  } else {
    const xos_curve &c = g.TSMO[is].TC[ic];
    if (c.sens == 0) return;
    double uv[2], at[2], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], dir1[2], dir2[2], kappa[2], c1[2], c2[2];
    smo_edge_uv(w, is, ic, uv, t);
    if (w->error.status) return;
    int jc = 0;
    double tt = 0;
    find_regular_kappa(w, is, ip, uv, &jc, &tt, at, Su, Sv, Suu, Suv, Svv, dir1, dir2, kappa);
    smo_edge_uv_d1(w, is, ic, c1, t);
    if (w->error.status) return;
    smo_edge_uv_d2(w, is, ic, c2, t);
    if (w->error.status) return;
    // Chain rule for S(u(t), v(t)): the second derivative combines the surface's second
    // derivatives along the curve's tangent with Su and Sv weighted by the curve's own second
    // derivative.
    for (int k = 0; k < 3; ++k) {
      d1[k] = Su[k] * c1[0] + Sv[k] * c1[1];
      d2[k] = Suu[k] * c1[0] * c1[0] + 2 * Suv[k] * c1[0] * c1[1] + Svv[k] * c1[1] * c1[1] + Su[k] * c2[0] +
              Sv[k] * c2[1];
    }
  }
  // A circle of radius 2 with d1=(0,2,0) and d2=(-2,0,0) has |d1 x d2| = 4 and cube = 8, hence
  // curvature 0.5 and radius 2.
  const double speed = std::sqrt(qv::dot3(d1, d1)), cube = speed * speed * speed;
  if (cube == 0) return;
  double c[3];
  qv::cross3(d1, d2, c);
  *r = 1 / std::max(g.kappamin, std::sqrt(qv::dot3(c, c)) / cube);
}

// The derivatives are scaled to unit length before the product, so n has the sine of their angle
// as its length, whatever the parametrization speed. null reports a zero derivative; parallel ones
// give n = 0 with null still 0, so callers must handle that length too.
void crosspro_deriv(xow *w, int is, const double su[3], const double sv[3], double n[3], int *null) {
  const double a = std::sqrt(qv::dot3(su, su)), b = std::sqrt(qv::dot3(sv, sv));
  *null = 0;
  if (!(a > 0) || !(b > 0)) {
    // Sent at any verbosity: a null derivative at a vertex.
    if (!(a > 0)) xo_send(w, "crosspro_deriv: Su is null %d\n", is);
    if (a > 0 && !(b > 0)) xo_send(w, "crosspro_deriv: Sv is null %d\n", is);
    n[0] = n[1] = n[2] = 0;
    *null = 1;
    return;
  }
  const double u[3] = {su[0] / a, su[1] / a, su[2] / a}, v[3] = {sv[0] / b, sv[1] / b, sv[2] / b};
  qv::cross3(u, v, n);
}

void pxr_patch_mesh_normals(xow *w, int is, double *normals) {
  xos_glo_block &g = w->xos_glo;
  if (g.ns < 1 || !g.TSMO || !g.TC2D) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  // The orientation of patch 1 serves as the flag for the whole set: 0 means that xos_surforient
  // has yet to run.
  if (g.TSMO[1].surforient == 0) {
    xos_surforient(w);
    if (w->error.status) return;
  }
  const xo_ms &ms = g.TC2D[is].ms2d;
  // Points 1..jmax_P - 4 get a normal, so normals needs room for three doubles per such point.
  const int n = ms.jmax_P - 4;
  const int face = pxr_face_of_patch(w, is);
  for (int k = 1; k <= n; ++k) {
    const double *uv = ms.P + ms.dimension * (k - 1);
    double Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, *out = normals + 3 * (k - 1);
    if (on_boundary(w, is, k)) {
      int ic = 0;
      double t = 0, at[2];
      find_regular_surf1(w, is, k, uv, &ic, &t, at, Su, Sv, nullptr, nullptr, nullptr);
      if (w->error.status) {
        w->error.status = 0;
        // Zero derivatives make crosspro_deriv report null, so this point ends with a zero normal.
        Su[0] = Su[1] = Su[2] = Sv[0] = Sv[1] = Sv[2] = 0;
      }
    } else if (g.eval.face_first_derivatives) {
      g.eval.face_first_derivatives(w, face, uv, Su, Sv);
    }
    int null = 0;
    crosspro_deriv(w, is, Su, Sv, out, &null);
    if (null) continue;
    const double sign = g.TSMO[is].surforient < 0 ? -1 : 1;
    const double len = std::sqrt(qv::dot3(out, out));
    for (int c = 0; c < 3; ++c) out[c] = len > 0 ? sign * out[c] / len : 0;
  }
}

// Returns the angle at q, in radians, and 0 for missing coordinates, invalid indices or coinciding
// points. The clamp matters for nearly collinear points, where rounding may give a cosine just
// above 1 and acos would return NaN.
double pxr_vertex_angle(xow *w, int p, int q, int r) {
  const double *X = w->xos_glo.vertices_xyz;
  if (!X || p < 1 || q < 1 || r < 1) return 0;
  double u[3], v[3];
  qv::sub3(X + 3 * (p - 1), X + 3 * (q - 1), u);
  qv::sub3(X + 3 * (r - 1), X + 3 * (q - 1), v);
  const double lu = qv::norm3(u), lv = qv::norm3(v);
  if (!(lu > 0) || !(lv > 0)) return 0;
  return std::acos(std::clamp(qv::dot3(u, v) / (lu * lv), -1.0, 1.0));
}

namespace {

// The patches oriented when they are not yet; false on its failure or
// without patches (status 4).
bool oriented(xow *w) {
  xos_glo_block &g = w->xos_glo;
  if (g.ns < 1 || !g.TSMO || !g.TC2D) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return false;
  }
  if (g.TSMO[1].surforient == 0) xos_surforient(w);
  return w->error.status == 0;
}

}  // namespace

// Builds normals from the mesh alone: every accepted element corner adds its cross product,
// weighted by the corner angle, to its point, and the sums are normalized afterwards.
void set_normals_disc(xow *w, int is, double *normals) {
  xos_glo_block &g = w->xos_glo;
  if (!g.TC2D || is < 1 || is > g.ns) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "number of patches <= 0\n");
    return;
  }
  const xo_ms &ms = g.TC2D[is].ms2d;
  const int e = std::strcmp(ms.element, "p1") == 0                                             ? 3
                : std::strcmp(ms.element, "q1.0") == 0 || std::strcmp(ms.element, "q1.1") == 0 ? 4
                                                                                               : 0;
  if (e == 0) {
    xo_raise_error(w, kOndrelUnit, __LINE__, 4, "set_normals_disc: element %s\n", ms.element);
    return;
  }
  if (!oriented(w)) return;
  const xos_patch &r = g.TC2D[is];
  const int n = ms.jmax_P - 4;
  const double *X = g.vertices_xyz;
  for (int k = 0; k < 3 * std::max(n, 0); ++k) normals[k] = 0;
  const double sign = g.TSMO[is].surforient < 0 ? -1 : 1;
  for (int t = 1; t <= ms.jmax_F && X && r.iglops; ++t) {
    // Elements whose reference lies outside 1..nsubdomains do not contribute.
    if (ms.FRef[t] < 1 || ms.FRef[t] > ms.nsubdomains) continue;
    const std::int32_t *f = ms.F + e * (t - 1);
    for (int c = 0; c < e; ++c) {
      const int j = f[c];
      if (j < 1 || j > n) continue;
      // a and b are the next and previous corners, wrapping around; in a triangle with c=0 they
      // are f[1] and f[2]. iglops maps these local numbers to the global vertices.
      const int p = r.iglops[j], a = r.iglops[f[(c + 1) % e]], b = r.iglops[f[(c + e - 1) % e]];
      double u[3], v[3], x[3];
      qv::sub3(X + 3 * (a - 1), X + 3 * (p - 1), u);
      qv::sub3(X + 3 * (b - 1), X + 3 * (p - 1), v);
      const double lu = qv::norm3(u), lv = qv::norm3(v);
      if (!(lu > 0) || !(lv > 0)) continue;  // a collapsed corner adds nothing
      for (int k = 0; k < 3; ++k) u[k] /= lu, v[k] /= lv;
      const double angle = std::acos(std::clamp(qv::dot3(u, v), -1.0, 1.0));
      qv::cross3(u, v, x);
      // x has length sin(angle), so the weight is angle * sin(angle): about 1.57 for a right angle
      // and 0.26 for 30 degrees.
      for (int k = 0; k < 3; ++k) normals[3 * (j - 1) + k] += sign * angle * x[k];
    }
  }
  int nulls = 0;
  for (int j = 1; j <= n; ++j) {
    double *out = normals + 3 * (j - 1);
    qv::normalize3(out);
    if (out[0] != 0 || out[1] != 0 || out[2] != 0) continue;
    // nulls is incremented just at this verbosity, so the closing dots appear only after ten
    // reported points.
    if (w->xo2d.verb > 89 && ++nulls <= 10)
      xo_send(w, "set_normals_disc: null normal at point: is %d j %d iglop %d\n", is, j,
              r.iglops ? r.iglops[j] : 0);
  }
  if (nulls > 10) xo_send(w, "...\n");
}

// Starts from the discrete normals and replaces one by the surface normal where the two agree in
// side. The mesh thus decides the direction and the surface the precise value; points without a
// usable surface normal keep the discrete one.
void set_normals_comb(xow *w, int is, double *normals) {
  if (!oriented(w)) return;
  set_normals_disc(w, is, normals);
  if (w->error.status) return;
  xos_glo_block &g = w->xos_glo;
  const xo_ms &ms = g.TC2D[is].ms2d;
  const int n = ms.jmax_P - 4;
  const int face = pxr_face_of_patch(w, is);
  const double sign = g.TSMO[is].surforient < 0 ? -1 : 1;
  for (int j = 1; j <= n; ++j) {
    const double *uv = ms.P + ms.dimension * (j - 1);
    double Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, c[3];
    if (j > g.TC2D[is].nbpoints) {
      if (g.eval.face_first_derivatives) g.eval.face_first_derivatives(w, face, uv, Su, Sv);
    } else {
      int ic = 0;
      double t = 0, at[2];
      find_regular_surf1(w, is, j, uv, &ic, &t, at, Su, Sv, nullptr, nullptr, nullptr);
      if (w->error.status) {
        w->error.status = 0;  // the vertex keeps its discrete normal
        continue;
      }
    }
    int null = 0;
    crosspro_deriv(w, is, Su, Sv, c, &null);
    if (null) continue;
    for (double &x : c) x *= sign;
    qv::normalize3(c);
    double *d = normals + 3 * (j - 1);
    const double dot = qv::dot3(c, d);
    // A zero discrete normal gives dot = 0, so it stays zero and is not reported as a discrepancy.
    if (dot > 0) {
      d[0] = c[0], d[1] = c[1], d[2] = c[2];
    } else if ((d[0] != 0 || d[1] != 0 || d[2] != 0) && w->xo2d.verb > 89) {
      const int p = g.TC2D[is].iglops ? g.TC2D[is].iglops[j] : 0;
      xo_send(w, "set_normals_comb: normal discrepancy at point: is %d ip %d iglop %d dotpro %g\n", is, j, p,
              dot);
      xo_send(w, "  discrete   normal %g %g %g\n", d[0], d[1], d[2]);
      xo_send(w, "  continuous normal %g %g %g\n", c[0], c[1], c[2]);
    }
  }
}

void pxr_set_normals(xow *w, int is, double *normals) {
  // Other values of the option leave normals untouched.
  switch (w->xos.normals) {
    case 1:
      return pxr_patch_mesh_normals(w, is, normals);
    case 2:
      return set_normals_disc(w, is, normals);
    case 3:
      return set_normals_comb(w, is, normals);
    default:
      return;
  }
}
