// Projections of a point in space by steepest descent: along one patch
// curve in its parameter, and over one patch in (u,v) without crossing its
// boundary curves.

#include <algorithm>
#include <cmath>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/kernel/ondrel_m/ondrel_sizes.h"
#include "plexura/kernel/xoqms_m/xoshare.h"

namespace {

// The squared distance to P of the face point at uv, the point into xyz.
double face_distance2(xow *w, int face, const double P[3], const double uv[2], double xyz[3]) {
  // The point is zeroed first, so without a point evaluator the distance is measured from the
  // origin.
  xyz[0] = xyz[1] = xyz[2] = 0;
  if (w->xos_glo.eval.face_point) w->xos_glo.eval.face_point(w, face, uv, xyz);
  return qv::dist2_3(xyz, P);
}

// Whether two successive squared distances are within the descents' tolerance.
bool settled(double d0, double d1, double eps2) { return d0 + d1 - 2 * std::sqrt(d0 * d1) < eps2; }

}  // namespace

// Minimizes the squared distance over the curve's parameter range, starting from t0, and returns
// it. Trial points go into local q and x, so uv and xyz keep matching the accepted t. An error
// raised by the curve evaluation ends the loop and stays set for the caller.
double steepest_dsc_curve(xow *w, const double P[3], int is, int ic, double *t_out, double uv[2], double t0,
                          double xyz[3]) {
  xos_glo_block &g = w->xos_glo;
  const xos_curve &c = g.TSMO[is].TC[ic];
  // tend may be stored in either order, so the range is sorted before it limits the steps.
  const double tmin = std::min(c.tend[0], c.tend[1]), tmax = std::max(c.tend[0], c.tend[1]);
  const double eps2 = std::pow(1e-6 * g.diagonal, 2), h = 1e-6 * (tmax - tmin), span = tmax - tmin;
  const int face = pxr_face_of_patch(w, is);
  auto at = [&](double t, double q[2], double x[3]) {
    smo_edge_uv(w, is, ic, q, t);
    return face_distance2(w, face, P, q, x);
  };
  double t = t0, d0 = at(t, uv, xyz);
  for (int iter = 1; !w->error.status; ++iter) {
    if (iter > 100) {
      if (w->xo2d.verb >= 100)
        xo_send(w, "steepest_dsc_curve: maximum iterations exceeded: is %d ic %d iter %d t %g uv %g %g xyz %g %g %g\n",
                is, ic, iter, t, uv[0], uv[1], xyz[0], xyz[1], xyz[2]);
      break;
    }
    double q[2], x[3];
    const double dm = at(std::max(tmin, t - h), q, x), dp = at(std::min(tmax, t + h), q, x);
    // Trials are at t - s * L, so s = 1 moves towards tmin and s = -1 towards tmax; the step is
    // cut to end at that bound.
    int s = 0;
    double step = 0.001 * span;
    if (d0 > dm) {
      s = 1;
      if (t - step < tmin) step = t - tmin;
    } else if (d0 > dp) {
      s = -1;
      if (t + step > tmax) step = tmax - t;
    } else {
      break;  // a local minimum at width h
    }
    double L = step, dk = 0, tk = t;
    bool found = false;
    // Halves the step until the distance drops. If L underflows first, the loop ends and t stays
    // as it was.
    while (L / 2 > 0) {
      tk = t - s * L;
      dk = at(tk, q, x);
      if (dk < d0) {
        found = true;
        break;
      }
      L /= 2;
    }
    if (!found) break;
    // The parabola through the distances at 0, L/2 and L.
    double tn = tk;
    const double dm2 = at(t - s * L / 2, q, x);
    // N and M are the first and second divided differences. For distances 9, 1, 1 at 0, 2, 4 they
    // are -4 and 1, and the minimum is at (2 + 4) / 2 = 3. Since dk < d0, M > 0 implies N < 0, so
    // xm is positive.
    const double N = (dm2 - d0) / (L / 2), M = ((dk - dm2) / (L / 2) - N) / L;
    if (M > 0) {
      const double xm = (L / 2 - N / M) / 2;
      if (xm < step) {
        const double dx = at(t - s * xm, q, x);
        if (dx < dk) tn = t - s * xm;
      }
    }
    t = tn;
    const double d1 = at(t, uv, xyz);
    // settled compares (sqrt(d0) - sqrt(d1))^2 with eps2, so the descent ends when the distance
    // changes by less than a millionth of the diagonal.
    const bool done = settled(d0, d1, eps2);
    d0 = d1;
    if (done) break;
  }
  *t_out = t;
  return d0;
}

// Descends by conjugate gradients in (u,v), accepting just steps that reduce the distance, and
// leaves uv and xyz at the last accepted point.
void steepest_dsc_surface(xow *w, const double P[3], int is, const double uv0[2], double uv[2], double xyz[3]) {
  xos_glo_block &g = w->xos_glo;
  const xos_patch &p = g.TSMO[is];
  const int face = pxr_face_of_patch(w, is);
  const double eps2 = std::pow(1e-6 * g.diagonal, 2);
  uv[0] = uv0[0], uv[1] = uv0[1];
  double d0 = face_distance2(w, face, P, uv, xyz);
  if (d0 == 0) return;
  double D[2] = {}, gp[2] = {};
  for (int iter = 1;; ++iter) {
    if (iter > 500) {
      if (w->xo2d.verb >= 100)
        xo_send(w, "steepest_dsc_surface: maximum iterations exceeded: is %d iter %d uv %g %g xyz %g %g %g\n", is, iter,
                uv[0], uv[1], xyz[0], xyz[1], xyz[2]);
      return;
    }
    double Su[3] = {}, Sv[3] = {};
    if (g.eval.face_first_derivatives) g.eval.face_first_derivatives(w, face, uv, Su, Sv);
    const double r[3] = {xyz[0] - P[0], xyz[1] - P[1], xyz[2] - P[2]};
    // This is half the gradient of the squared distance; the factor does not affect the normalized
    // direction.
    const double gr[2] = {qv::dot3(Su, r), qv::dot3(Sv, r)};
    if (iter == 1) {
      D[0] = -gr[0], D[1] = -gr[1];
    } else {
      const double n2 = gp[0] * gp[0] + gp[1] * gp[1];
      // The Polak-Ribiere factor mixes in the previous direction; a zero previous gradient falls
      // back to plain steepest descent.
      const double beta = n2 > 0 ? ((gr[0] - gp[0]) * gr[0] + (gr[1] - gp[1]) * gr[1]) / n2 : 0;
      D[0] = beta * D[0] - gr[0], D[1] = beta * D[1] - gr[1];
    }
    const double nD = std::hypot(D[0], D[1]);
    if (nD == 0) return;
    const double e[2] = {D[0] / nD, D[1] / nD};
    const double scale = std::hypot(e[0] * p.du, e[1] * p.dv);
    if (scale == 0) return;
    // Sets the trial step so that its length, weighted by du and dv, is 0.001.
    const double trial = 0.001 / scale;
    double lam = trial;
    // The step stops at the boundary curves it would cross: clipped along
    // its own direction, where the crossing lies on it.
    if (p.grid_head && p.grid_list && p.grid_nu > 0 && p.grid_nv > 0) {
      const double A[2] = {uv[0], uv[1]}, B[2] = {uv[0] + lam * e[0], uv[1] + lam * e[1]};
      qv::grid_frame<2> f;
      const int cells[2] = {p.grid_nu, p.grid_nv};
      qv::lay_uniform(f, p.grid_min, 1 / p.grid_inverse_cell[0], cells);
      const double a[2] = {std::min(A[0], B[0]), std::min(A[1], B[1])},
                   b[2] = {std::max(A[0], B[0]), std::max(A[1], B[1])};
      int lo[2], hi[2];
      qv::grid_cell_scaled_by_axis(f, p.grid_inverse_cell, a, lo);
      qv::grid_cell_scaled_by_axis(f, p.grid_inverse_cell, b, hi);
      // Visits the grid cells under the step's bounding box. Cell k owns entries grid_head[k-1] up
      // to grid_head[k], each a pair of curve and segment number; with 10 cells per row, i=2 and
      // j=1 give k=13.
      for (int j = lo[1]; j <= hi[1]; ++j)
        for (int i = lo[0]; i <= hi[0]; ++i) {
          const int k = 1 + i + cells[0] * j;
          for (int s = p.grid_head[k - 1]; s < p.grid_head[k]; ++s) {
            const std::int32_t *en = p.grid_list + 2 * s;
            const xos_curve &c = p.TC[en[0]];
            const double *R = c.uv + 2 * (en[1] - 1), *S = R + 2;
            if (!AreteCoupe(w, A, B, R, S)) continue;
            const double det = e[0] * (S[1] - R[1]) - e[1] * (S[0] - R[0]);
            if (det == 0) continue;
            // uv + mu e = R + nu (S - R): mu is the distance to the crossing along e.
            const double mu = ((R[0] - A[0]) * (S[1] - R[1]) - (R[1] - A[1]) * (S[0] - R[0])) / det;
            if (mu >= 0) lam = std::min(lam, mu);
          }
        }
    }
    // A step clipped to under a millionth of its trial length means that the point is practically
    // on the boundary in this direction, so the descent stops.
    if (1e-6 * trial > lam) return;
    const double eps = 1e-9 * lam;
    double q[2] = {uv[0] + eps * e[0], uv[1] + eps * e[1]}, x[3];
    // Probes a tiny step first: if even that does not bring the point closer, halving the full
    // step is pointless.
    if (!(face_distance2(w, face, P, q, x) < d0)) return;
    double h = lam, d1 = 0;
    for (;;) {
      if (eps >= h / 2) return;
      q[0] = uv[0] + h * e[0], q[1] = uv[1] + h * e[1];
      d1 = face_distance2(w, face, P, q, x);
      if (d1 < d0) break;
      h /= 2;
    }
    uv[0] = q[0], uv[1] = q[1];
    std::copy(x, x + 3, xyz);
    if (settled(d0, d1, eps2)) return;
    d0 = d1;
    gp[0] = gr[0], gp[1] = gr[1];
  }
}
