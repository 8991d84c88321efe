// Lengths in the size field: the metric length of a straight segment by
// adaptive bisection into a graduation (`tabg`: parameter, cumulative
// length), the cut of an edge into pieces of unit length and the point at a
// given metric distance. Metrics between samples come from the reduction of
// the pair at the ends of an interval: the directions stay, the sizes vary.
//
// The sizes come from the stored metrics (of the vertices and of the `tabm`
// samples); a size operation asked point by point is not wired into this
// unit, so the stored metrics stand in for it.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/xotms_m/xotms_length.h"

namespace {

struct Quadratic {
  double c11, c12, c22;
};

Quadratic quadratic_of(double du, double dv) { return {du * du / 4, du * dv / 2, dv * dv / 4}; }

// Half the metric length of the whole edge vector under a metric.
double half_speed(const Quadratic &c, double m11, double m12, double m22) {
  const double r = c.c11 * m11 + c.c12 * m12 + c.c22 * m22;
  return r > 0 ? std::sqrt(r) : 0;
}

// Size rule of one direction: geometric when allowed and the ends are far
// apart (a quotient that is not a number counts as far), else linear.
void size_rule(const xow *w, double s1, double s2, double t0, double t1, double *slope, double *icpt,
               std::int32_t *geo) {
  const double rho = s2 / s1;
  if (w->xo2d.metric_interpol == 1 && !(rho > 0.83 && rho < 1.2)) {
    *slope = std::log(rho) / (t1 - t0);
    *icpt = std::log(s1) - t0 * *slope;
    *geo = 1;
  } else {
    *slope = (s2 - s1) / (t1 - t0);
    *icpt = s1 - t0 * *slope;
    *geo = 0;
  }
}

double size_at(double slope, double icpt, std::int32_t geo, double t) {
  const double x = slope * t + icpt;
  return geo ? std::exp(x) : x;
}

// Coefficients of the interval from sample P to sample R, stored in R; hA
// and hB the isotropic sizes at its ends.
void interval_coefficients(xow *w, const xotms_metric_sample &P, xotms_metric_sample &R, double hA, double hB) {
  const double m1[3] = {P.m11, P.m12, P.m22}, m2[3] = {R.m11, R.m12, R.m22};
  double s1[2], s2[2], p[2], q[2];
  xotms_reduce_metric_pair(w, m1, m2, s1, s2, p, q);
  size_rule(w, s1[0], s2[0], P.t, R.t, &R.slope_p, &R.icpt_p, &R.geo_p);
  size_rule(w, s1[1], s2[1], P.t, R.t, &R.slope_q, &R.icpt_q, &R.geo_q);
  R.wp11 = q[1] * q[1], R.wq11 = p[1] * p[1];
  R.wp12 = -q[1] * q[0], R.wq12 = -p[1] * p[0];
  R.wp22 = q[0] * q[0], R.wq22 = p[0] * p[0];
  size_rule(w, hA, hB, P.t, R.t, &R.iso_slope, &R.iso_icpt, &R.iso_geo);
  R.coef_ready = 1;
}

void metric_in_interval(const xotms_metric_sample &R, double t, double out[3]) {
  const double hp = size_at(R.slope_p, R.icpt_p, R.geo_p, t), hq = size_at(R.slope_q, R.icpt_q, R.geo_q, t);
  const double ip = 1 / (hp * hp), iq = 1 / (hq * hq);
  out[0] = R.wp11 * ip + R.wq11 * iq;
  out[1] = R.wp12 * ip + R.wq12 * iq;
  out[2] = R.wp22 * ip + R.wq22 * iq;
}

// Parametric tolerance of the adaptive bisection by the estimate's size.
double tolerance_for(const xow *w, double est) {
  const double lss = w->xo2d.LSS;
  if (lss == 0) return 5e-5;
  const double ratio = est / lss;
  return ratio > 10 ? 0.01 : ratio > 5 ? 0.001 : ratio > 2 ? 5e-4 : 5e-5;
}

// A full table merges the piece into its last entry: the total stays right.
void append(xow *w, double t, double s) {
  xoqms_msh &m = w->msh;
  if (m.tabg_count + 1 < m.tabg.capacity) ++m.tabg_count;
  m.tabg[m.tabg_count].values[0] = t;
  m.tabg[m.tabg_count].values[1] = s;
}

double last_length(const xow *w) { return w->msh.tabg[w->msh.tabg_count].values[1]; }

// Bisection of [t0, t1] with half-speeds r0, r1 (Algorithm "graduation"):
// adaptive when tau > 0, else the fixed tolerance 5e-5. Depth-first, left
// half before right, so `tabg` stays ordered; bounded by the table's size
// and by the tolerance (at most 15 halvings of a unit interval).
void graduate(xow *w, const xotms_metric_sample &R, const Quadratic &c, double t0, double t1, double r0, double r1,
              double lambda, double tau) {
  xoqms_msh &m = w->msh;
  const double est = (r0 + r1) * (t1 - t0);
  double tol = 5e-5;
  if (tau > 0) {
    const double s = last_length(w);
    tol = (s > 2 * w->xo2d.LSS || (lambda != 0 && s > 2 * lambda)) ? 0.05 : tau;
  }
  // Room for every entry the remaining refinement could still append.
  const bool room = m.tabg_count + 2 < m.tabg.capacity;
  if (!(est > w->xo2d.LSS && t1 - t0 > tol) || !room) return append(w, t1, last_length(w) + est);
  const double tm = (t0 + t1) / 2;
  double mm[3];
  metric_in_interval(R, tm, mm);
  const double rm = half_speed(c, mm[0], mm[1], mm[2]);
  graduate(w, R, c, t0, tm, r0, rm, lambda, tau);
  graduate(w, R, c, tm, t1, rm, r1, lambda, tau);
}

// Graduation over the samples 0..tabm_last from A by (du, dv); tau_mode
// false: the fixed tolerance (subdivision), true: adaptive with lambda.
void graduate_samples(xow *w, double du, double dv, double hA, double hB, bool adaptive, double lambda) {
  xoqms_msh &m = w->msh;
  m.tabg_count = 0;
  m.tabg[0].values[0] = m.tabg[0].values[1] = 0;
  const Quadratic c = quadratic_of(du, dv);
  double r_prev = half_speed(c, m.tabm[0].m11, m.tabm[0].m12, m.tabm[0].m22);
  for (int i = 1; i <= m.tabm_last; ++i) {
    const xotms_metric_sample &P = m.tabm[i - 1];
    xotms_metric_sample &R = m.tabm[i];
    const double r = half_speed(c, R.m11, R.m12, R.m22);
    const double est = (R.t - P.t) * (r_prev + r);
    if (est > w->xo2d.LSS && m.tabg_count + 2 < m.tabg.capacity) {
      interval_coefficients(w, P, R, hA, hB);
      const double tm = (P.t + R.t) / 2;
      double mm[3];
      metric_in_interval(R, tm, mm);
      const double rm = half_speed(c, mm[0], mm[1], mm[2]);
      const double tau = adaptive ? tolerance_for(w, est) : 0;
      graduate(w, R, c, P.t, tm, r_prev, rm, lambda, tau);
      graduate(w, R, c, tm, R.t, rm, r, lambda, tau);
    } else {
      R.coef_ready = 0;
      append(w, R.t, last_length(w) + est);
    }
    r_prev = r;
  }
}

bool samples_ready(const xow *w) {
  const xoqms_msh &m = w->msh;
  return m.tabm_last >= 1 && m.tabm.holds(m.tabm_last) && m.tabg.capacity >= 3;
}

// The parameter at cumulative length s, from `tabg` entry *k on.
double parameter_at(const xow *w, double s, int *k) {
  const xoqms_msh &m = w->msh;
  while (*k < m.tabg_count && m.tabg[*k].values[1] < s) ++*k;
  if (*k == 0) return 0;
  const double t0 = m.tabg[*k - 1].values[0], t1 = m.tabg[*k].values[0];
  const double s0 = m.tabg[*k - 1].values[1], s1 = m.tabg[*k].values[1];
  return s1 > s0 ? t0 + (t1 - t0) * (s - s0) / (s1 - s0) : t1;
}

double first_size(double h) { return h == 0 ? 1 : h; }

// Length of one edge as a single interval between two stored metrics.
double one_interval_length(xow *w, const double a[2], const double ma[3], double ha, const double b[2],
                           const double mb[3], double hb) {
  xoqms_msh &m = w->msh;
  m.tabg_count = 0;
  m.tabg[0].values[0] = m.tabg[0].values[1] = 0;
  const Quadratic c = quadratic_of(b[0] - a[0], b[1] - a[1]);
  const double rA = half_speed(c, ma[0], ma[1], ma[2]), rB = half_speed(c, mb[0], mb[1], mb[2]);
  const double est = rA + rB;
  if (!(est > w->xo2d.LSS) || m.tabg.capacity < 4) {
    append(w, 1, est);
    return est;
  }
  xotms_metric_sample P{}, R{};
  P.t = 0, P.m11 = ma[0], P.m12 = ma[1], P.m22 = ma[2];
  R.t = 1, R.m11 = mb[0], R.m12 = mb[1], R.m22 = mb[2];
  interval_coefficients(w, P, R, ha, hb);
  double mm[3];
  metric_in_interval(R, 0.5, mm);
  const double rm = half_speed(c, mm[0], mm[1], mm[2]);
  const double tau = tolerance_for(w, est);
  graduate(w, R, c, 0, 0.5, rA, rm, 0, tau);
  graduate(w, R, c, 0.5, 1, rm, rB, 0, tau);
  return last_length(w);
}

}  // namespace

void xotms_graduate(xow *w, const xotms_metric_sample &R, double t0, double t1, double r0, double r1, double du,
                    double dv) {
  graduate(w, R, quadratic_of(du, dv), t0, t1, r0, r1, 0, 0);
}

void xotms_graduate_adaptive(xow *w, const xotms_metric_sample &R, double t0, double t1, double r0, double r1,
                             double du, double dv, double lambda, double tau) {
  graduate(w, R, quadratic_of(du, dv), t0, t1, r0, r1, lambda, tau > 0 ? tau : 5e-5);
}

void xotms_subdivide_edge(xow *w, const double A[2], const double B[2], double hA, double hB) {
  xoqms_msh &m = w->msh;
  m.edge_segments = 1;
  if (!samples_ready(w)) return;
  graduate_samples(w, B[0] - A[0], B[1] - A[1], hA, hB, false, 0);
  m.subdiv_edges += 1;
  m.subdiv_sum += m.tabg_count;
  m.subdiv_max = std::max(m.subdiv_max, m.tabg_count);
  const double S = last_length(w);
  // The piece length nearest to 1 in ratio wins; a tie goes to K + 1.
  const double K = std::isfinite(S) && S < 1e9 ? std::trunc(S) : 1e9;
  double pieces = K + 1;
  if (K > 0 && K / S > S / (K + 1)) pieces = K;
  // A piece count the point table cannot hold is cut to its size.
  const long long room = m.tabm1.capacity - 1LL;
  if (pieces > room) pieces = static_cast<double>(room);
  m.edge_segments = static_cast<std::int32_t>(pieces);
  const double step = S / pieces;
  m.points_edges += 1;
  m.points_sum += m.edge_segments;
  m.points_max = std::max(m.points_max, m.edge_segments);
  if (m.edge_segments <= 1) return;
  const xotms_metric_sample &first = m.tabm[0], &last = m.tabm[m.tabm_last];
  m.tabm1[0] = {0, first.m11, first.m12, first.m22, first.h};
  double s = 0;
  int k = 0, i = 1;
  for (int j = 1; j < m.edge_segments; ++j) {
    s += step;
    const double t = parameter_at(w, s, &k);
    while (i < m.tabm_last && m.tabm[i].t < t) ++i;
    xotms_metric_sample &R = m.tabm[i];
    if (!R.coef_ready) interval_coefficients(w, m.tabm[i - 1], R, hA, hB);
    double mt[3];
    metric_in_interval(R, t, mt);
    m.tabm1[j] = {t, mt[0], mt[1], mt[2], 1};
  }
  m.tabm1[m.edge_segments] = {1, last.m11, last.m12, last.m22, last.h};
}

double xotms_sampled_length(xow *w, const xotms_vertex *A, const double B[2]) {
  if (!samples_ready(w)) return 0;
  const xoqms_msh &m = w->msh;
  graduate_samples(w, B[0] - A->u, B[1] - A->v, first_size(A->h), m.tabm[m.tabm_last].h, true, 0);
  return last_length(w);
}

void xotms_point_at_length(xow *w, const xotms_vertex *A, const double B[2], double out[2], double lambda) {
  const double du = B[0] - A->u, dv = B[1] - A->v;
  double t = 0;
  if (samples_ready(w)) {
    const xoqms_msh &m = w->msh;
    graduate_samples(w, du, dv, first_size(A->h), m.tabm[m.tabm_last].h, true, lambda);
    const double S = last_length(w);
    int k = 0;
    t = lambda >= S ? (S > 0 ? lambda / S : 0) : parameter_at(w, lambda, &k);
  }
  out[0] = A->u + t * du;
  out[1] = A->v + t * dv;
}

double xotms_edge_length(xow *w, int a, int b) {
  const xoqms_msh &m = w->msh;
  if (!m.vx.holds(a) || !m.vx.holds(b)) return 0;
  const xotms_vertex &A = m.vx[a], &B = m.vx[b];
  const double pa[2] = {A.u, A.v}, pb[2] = {B.u, B.v};
  return one_interval_length(w, pa, &A.m11, first_size(A.h), pb, &B.m11, B.h);
}

double xotms_background_edge_length(xow *w, int a, int b) {
  const xoqms_msh &m = w->msh;
  if (!m.bvx.holds(a) || !m.bvx.holds(b)) return 0;
  const xotms_bg_vertex &A = m.bvx[a], &B = m.bvx[b];
  const double pa[2] = {A.u, A.v}, pb[2] = {B.u, B.v};
  return one_interval_length(w, pa, &A.m11, 1, pb, &B.m11, 1);
}
