// Measures in the (u,v) plane under the vertices' metrics, and the max-heap
// of edges that drives the Q1 pairing. Closed-form, no allocation.

#include <algorithm>
#include <cmath>

#include "plexura/kernel/xoqms_m/xoqms.h"
#include "common/numerics/vec.h"

namespace {

// Slightly below the true pi/2, so an exact right angle takes the falling branch of the score and
// gives just under 1.
constexpr double kHalfPi = 1.570796325;  // the score's own value of pi/2
// Scales an equilateral triangle to 1: with side 1 and the identity metric, a2 is 0.866 and the
// squared sides sum to 3, so 0.2887 * 3.4641 = 1.
constexpr double kQualityScale = 3.464102;

// The perpendicular product of (au, av) and (bu, bv).
double perp(double au, double av, double bu, double bv) { return qv::cross(qv::point2{au, av}, qv::point2{bu, bv}); }

// m11 pu qu + m12 (pu qv + pv qu) + m22 pv qv
double metric_product(const double m[3], double pu, double pv, double qu, double qv) {
  // With both vectors equal this is a squared length: m = {4, 0, 1} and (1, 0) give 4, a length of
  // 2.
  return m[0] * pu * qu + m[1] * (pu * qv + pv * qu) + m[2] * pv * qv;
}

void metric_of(const xoqms_vertex &p, double m[3]) { m[0] = p.m11, m[1] = p.m12, m[2] = p.m22; }

// Cosine at o between the sides to p and r. Both sides need a nonzero length under m, since their
// product is the divisor.
double metric_cosine(const double o[2], const double p[2], const double r[2], const double m[3]) {
  const double au = p[0] - o[0], av = p[1] - o[1], bu = r[0] - o[0], bv = r[1] - o[1];
  const double c = metric_product(m, au, av, bu, bv) /
                   std::sqrt(metric_product(m, au, av, au, av) * metric_product(m, bu, bv, bu, bv));
  // Rounding can carry nearly parallel sides just past 1, where acos would return NaN.
  return std::clamp(c, -1.0, 1.0);
}

// Unit eigenvector for eigenvalue lambda of [[l, o], [r, mm]], from the
// larger of its two candidate forms.
void eigenvector(double l, double o, double r, double mm, double lambda, double e[2]) {
  // Each form solves one row of (N - lambda I) e = 0. One of them can vanish: for the diagonal
  // matrix l = 2, mm = 1 and lambda = 2, n1 is 0 and the second form gives (1, 0).
  const double n1 = std::hypot(lambda - l, o), n2 = std::hypot(lambda - mm, r);
  if (n1 > n2) {
    e[0] = o / n1, e[1] = (lambda - l) / n1;
  } else {
    e[0] = (lambda - mm) / n2, e[1] = r / n2;
  }
}

// The step in direction e that measures 1 under m; m11 = 4 along (1, 0) gives 0.5.
double size_along(const double m[3], const double e[2]) {
  return 1 / std::sqrt(metric_product(m, e[0], e[1], e[0], e[1]));
}

// Worst of the three corner metrics. a2 is twice the signed area, so a clockwise triangle scores
// below zero and a flat one scores 0; callers rely on this to test orientation.
double triangle_quality(const double pi[2], const double pj[2], const double pk[2],
                        const double *const metrics[3]) {
  const double a2 = perp(pj[0] - pi[0], pj[1] - pi[1], pk[0] - pi[0], pk[1] - pi[1]);
  const double edges[3][2] = {
      {pj[0] - pi[0], pj[1] - pi[1]}, {pk[0] - pj[0], pk[1] - pj[1]}, {pi[0] - pk[0], pi[1] - pk[1]}};
  double q = 0;
  for (int n = 0; n < 3; ++n) {
    const double *m = metrics[n];
    double sum = 0;
    for (const auto &d : edges) sum += metric_product(m, d[0], d[1], d[0], d[1]);
    // The root of the determinant turns the plane area into area under m. Numerator and sum then
    // grow alike, so scaling m as a whole leaves the quality unchanged.
    const double qn = std::sqrt(m[0] * m[2] - m[1] * m[1]) * a2 / sum;
    q = n == 0 ? qn : std::min(q, qn);
  }
  return kQualityScale * q;
}

std::int32_t &position_of(xow *w, std::int32_t e) { return w->msh.fx[e].heap_position; }
double key_at(xow *w, std::int32_t i) { return w->msh.fx[w->msh.hp[i]].key; }

// Writes the slot and the edge's back pointer together. Heap moves go through here, otherwise
// heap_position would point at the wrong slot for later updates and removals.
void place(xow *w, std::int32_t i, std::int32_t e) {
  w->msh.hp[i] = e;
  position_of(w, e) = i;
}

}  // namespace

void Q_InterpolateMetric(const xow *w, double t, const double m1[3], const double m2[3], double out[3]) {
  if (w->msh.anisotropic != 1) {
    const double a = 1 / ((1 - t) / std::sqrt(m1[0]) + t / std::sqrt(m2[0]));
    const double b = 1 / ((1 - t) / std::sqrt(m1[2]) + t / std::sqrt(m2[2]));
    out[0] = a * a, out[1] = 0, out[2] = b * b;
    return;
  }
  // Simultaneous reduction: N = M1^-1 M2.
  const double d = m1[0] * m1[2] - m1[1] * m1[1];
  // N is not symmetric in general, so both off-diagonal entries o and r are needed. Its
  // eigenvectors are orthogonal under M1 and M2 at once.
  const double l = (m1[2] * m2[0] - m1[1] * m2[1]) / d;
  const double mm = (m2[2] * m1[0] - m1[1] * m2[1]) / d;
  const double o = (m1[2] * m2[1] - m2[2] * m1[1]) / d;
  const double r = (m1[0] * m2[1] - m1[1] * m2[0]) / d;
  // For positive definite metrics the radicand is not negative in exact arithmetic; fabs covers
  // rounding when the eigenvalues nearly coincide.
  const double wsum = l + mm, s = std::sqrt(std::fabs((l - mm) * (l - mm) + 4 * o * r));
  const double lambda1 = (s + wsum) / 2, lambda2 = (wsum - s) / 2;
  double e1[2], e2[2];
  if (s / lambda1 >= 1e-6) {
    eigenvector(l, o, r, mm, lambda2, e2);
    eigenvector(l, o, r, mm, lambda1, e1);
  } else {
    // M2 is then almost a multiple of M1 and the eigenvectors are ill defined. (1, 0) and (-m12,
    // m11) will do, being orthogonal under M1: -m11 m12 + m12 m11 = 0.
    e2[0] = 1, e2[1] = 0;
    const double n = std::sqrt(m1[0] * m1[0] + m1[1] * m1[1]);
    e1[0] = -m1[1] / n, e1[1] = m1[0] / n;
  }
  // Along each common direction the two sizes are blended linearly, then turned back into a metric
  // eigenvalue.
  auto eigenvalue = [&](const double e[2]) {
    const double h = (1 - t) * size_along(m1, e) + t * size_along(m2, e);
    return 1 / (h * h);
  };
  const double mu2 = eigenvalue(e2), mu1 = eigenvalue(e1);
  // P = [e2 e1]; result P^-T diag(mu2, mu1) P^-1.
  const double det = e2[0] * e1[1] - e1[0] * e2[1];
  const double i11 = e1[1] / det, i12 = -e1[0] / det, i21 = -e2[1] / det, i22 = e2[0] / det;  // P^-1
  out[0] = mu2 * i11 * i11 + mu1 * i21 * i21;
  out[1] = mu2 * i11 * i12 + mu1 * i21 * i22;
  out[2] = mu2 * i12 * i12 + mu1 * i22 * i22;
}

// Simpson's rule on the length of pq under a varying metric: end lengths 1 and 3 with a middle
// length of 1.5 give (1 + 3 + 6) / 6 = 1.67.
double Q_EdgeLength(xow *w, const xoqms_vertex &p, const xoqms_vertex &q) {
  const double du = q.u - p.u, dv = q.v - p.v;
  double mp[3], mq[3], mid[3];
  metric_of(p, mp);
  metric_of(q, mq);
  if (w->xo2d.metric_flag == 1) {
    const double uv[2] = {0.5 * (p.u + q.u), 0.5 * (p.v + q.v)};
    // End sizes 1 and 4 give 2 by the geometric mean and 2.5 by the arithmetic one.
    const double h = w->xo2d.metric_interpol ? std::sqrt(p.h * q.h) : 0.5 * (p.h + q.h);
    w->up.iso_metric_in_uv(w, w->xo2d.is, 0, uv, h, mid);
  } else {
    Q_InterpolateMetric(w, 0.5, mp, mq, mid);
  }
  const double lp = std::sqrt(metric_product(mp, du, dv, du, dv));
  const double lq = std::sqrt(metric_product(mq, du, dv, du, dv));
  const double lm = std::sqrt(metric_product(mid, du, dv, du, dv));
  return (lp + lq + 4 * lm) / 6;
}

// Goes the fraction 1 / (l x) from p towards q: l = 4 and x = 1 stop a quarter of the way along.
// The product must not be zero, and below 1 the point lies beyond q.
void Q_EdgePoint(xow *w, const xoqms_vertex &p, const xoqms_vertex &q, double x, double out[2]) {
  const double l = Q_EdgeLength(w, p, q);
  out[0] = p.u + (q.u - p.u) / (l * x);
  out[1] = p.v + (q.v - p.v) / (l * x);
}

double Q_TriangleQualityMetric(const xow *w, std::int32_t i, std::int32_t j, std::int32_t k) {
  const xoqms_vertex &a = w->msh.qvx[i], &b = w->msh.qvx[j], &c = w->msh.qvx[k];
  const double pa[2] = {a.u, a.v}, pb[2] = {b.u, b.v}, pc[2] = {c.u, c.v};
  const double ma[3] = {a.m11, a.m12, a.m22}, mb[3] = {b.m11, b.m12, b.m22}, mc[3] = {c.m11, c.m12, c.m22};
  const double *const metrics[3] = {ma, mb, mc};
  return triangle_quality(pa, pb, pc, metrics);
}

// The triangle is point, s, t. Vertex r lends its metric to the first corner, and its own position
// is not used.
double Q_TriangleQualityPoint(const xow *, const double point[2], const xoqms_vertex &r,
                              const xoqms_vertex &s, const xoqms_vertex &t) {
  const double ps[2] = {s.u, s.v}, pt[2] = {t.u, t.v};
  const double mr[3] = {r.m11, r.m12, r.m22}, ms[3] = {s.m11, s.m12, s.m22}, mt[3] = {t.m11, t.m12, t.m22};
  const double *const metrics[3] = {mr, ms, mt};
  return triangle_quality(point, ps, pt, metrics);
}

// Angle from r counterclockwise to p. The flag is written on both outcomes, so the caller need not
// clear it first.
double xoqms_angle_flagged(const double o[2], const double p[2], const double r[2], const double m[3],
                           int &flag) {
  flag = perp(r[0] - o[0], r[1] - o[1], p[0] - o[0], p[1] - o[1]) <= 0 ? 1 : 0;
  return flag ? 0 : std::acos(metric_cosine(o, p, r, m));
}

// A flat or reversed corner returns before the cosine, so a zero-length side yields 0 and no
// division by zero.
double xoqms_angle_tested(const double o[2], const double p[2], const double r[2], const double m[3]) {
  if (perp(r[0] - o[0], r[1] - o[1], p[0] - o[0], p[1] - o[1]) <= 0) return 0;
  return std::acos(metric_cosine(o, p, r, m));
}

double xoqms_angle(const double o[2], const double p[2], const double r[2], const double m[3]) {
  return std::acos(metric_cosine(o, p, r, m));
}

// Counts corners that do not turn strictly left: 0 for a convex counterclockwise quadrilateral, 4
// for the same one listed backwards.
int xoqms_quadrilateral_orientation(const double x[2], const xoqms_vertex &r, const xoqms_vertex &s,
                                    const xoqms_vertex &t) {
  const double corner[4][2] = {{x[0], x[1]}, {r.u, r.v}, {s.u, s.v}, {t.u, t.v}};
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    const double *K = corner[k], *N = corner[(k + 1) % 4], *V = corner[(k + 3) % 4];
    if (perp(N[0] - K[0], N[1] - K[1], V[0] - K[0], V[1] - K[1]) <= 0) ++count;
  }
  return count;
}

// The flag is raised but not cleared here, so one flag can gather several calls and the caller
// must reset it beforehand. Returns twice the signed area of o, r, p.
double xoqms_triangle_orientation(const double o[2], const double p[2], const double r[2], int &flag) {
  const double c = perp(r[0] - o[0], r[1] - o[1], p[0] - o[0], p[1] - o[1]);
  if (c <= 0) flag = 1;
  return c;
}

// A tent over the angle: 45 and 135 degrees both score about 0.5, a right angle about 1.
double xoqms_right_angle_score(double x) {
  if (x <= kHalfPi) return x / kHalfPi;
  if (x <= M_PI) return std::max(0.0, 2 - x / kHalfPi);  // no rounding below 0 at a flat corner
  return 0;
}

double xoqms_edge_key(xow *w, std::int32_t e) {
  xoqms_msh &m = w->msh;
  xoqms_edge &edge = m.fx[e];
  double key = edge.quality;
  const xoqms_simplex &s = m.qsx[edge.simplex];
  for (int k = 0; k < 3; ++k)
    if (k != edge.local) key -= m.fx[s.edge[k]].quality;
  if (edge.neighbour) {
    const xoqms_simplex &n = m.qsx[edge.neighbour];
    for (int k = 0; k < 3; ++k)
      if (k != edge.neighbour_local) key -= m.fx[n.edge[k]].quality;
  }
  edge.key = key;
  return key;
}

// Stores in quality the worst deviation, in degrees, from a right angle between a side and the
// line joining the two centroids across it. This is measured in the plain plane, without metrics;
// a cosine of 0.5 gives 90 - 60 = 30, and 0 is best.
void Q_ComplixOrthogonality(xow *w) {
  xoqms_msh &m = w->msh;
  auto centroid = [&](const xoqms_complix &c, double g[2]) {
    g[0] = g[1] = 0;
    for (int k = 0; k < 4; ++k) g[0] += m.qvx[c.vertex[k]].u / 4, g[1] += m.qvx[c.vertex[k]].v / 4;
  };
  for (std::int32_t i = 1; i <= m.ncbx; ++i) {
    xoqms_complix &c = m.cbx[i];
    double g[2], x = 0;
    centroid(c, g);
    for (int k = 0; k < 4; ++k) {
      const std::int32_t n = c.neighbour[k];
      if (n <= 0 || n > m.ncbx) continue;
      double h[2];
      centroid(m.cbx[n], h);
      const xoqms_vertex &a = m.qvx[c.vertex[k]], &b = m.qvx[c.vertex[(k + 1) % 4]];
      const double du = h[0] - g[0], dv = h[1] - g[1], eu = b.u - a.u, ev = b.v - a.v;
      const double dot = (du * eu + dv * ev) / (std::hypot(du, dv) * std::hypot(eu, ev));
      // Coinciding centroids or a side of no length give a value that is not finite, and that side
      // is left out.
      if (std::isfinite(dot)) x = std::max(x, std::fabs(dot));
    }
    c.quality = 90 - std::acos(std::min(x, 1.0)) * 180 / M_PI;
  }
}

// The edge's key must be set beforehand. Slots start at 1 so that the parent of i is i / 2; on
// failure the heap is unchanged.
bool Q_HeapInsert(xow *w, std::int32_t e) {
  xoqms_msh &m = w->msh;
  if (!m.hp.holds(m.nhp + 1LL)) return false;
  place(w, ++m.nhp, e);
  Q_HeapUp(w, m.nhp);
  return true;
}

// Smaller parents slide down and e is written once at the end. The strict comparison leaves equal
// keys where they are.
void Q_HeapUp(xow *w, std::int32_t i) {
  const std::int32_t e = w->msh.hp[i];
  const double key = w->msh.fx[e].key;
  while (i > 1 && key > key_at(w, i / 2)) {
    place(w, i, w->msh.hp[i / 2]);
    i /= 2;
  }
  place(w, i, e);
}

void Q_HeapDown(xow *w, std::int32_t i) {
  const std::int32_t n = w->msh.nhp;
  const std::int32_t e = w->msh.hp[i];
  const double key = w->msh.fx[e].key;
  for (;;) {
    std::int32_t child = 2 * i;
    if (child > n) break;
    if (child + 1 <= n && key_at(w, child + 1) > key_at(w, child)) ++child;
    // A child with an equal key still moves up, so this test influences the order in which ties
    // are popped.
    if (key_at(w, child) < key) break;
    place(w, i, w->msh.hp[child]);
    i = child;
  }
  place(w, i, e);
}

// Restores order after the key in slot i changed either way. The sift down may move e, so its
// position is read again before the sift up.
void Q_HeapUpdate(xow *w, std::int32_t i) {
  const std::int32_t e = w->msh.hp[i];
  Q_HeapDown(w, i);
  Q_HeapUp(w, position_of(w, e));
}

// Returns 0 when empty. The popped edge keeps its old heap_position, which therefore does not tell
// whether an edge is queued.
std::int32_t Q_HeapPop(xow *w) {
  xoqms_msh &m = w->msh;
  if (m.nhp < 1) return 0;
  const std::int32_t top = m.hp[1];
  if (m.nhp > 1) {
    place(w, 1, m.hp[m.nhp]);
    --m.nhp;
    Q_HeapDown(w, 1);
  } else {
    m.nhp = 0;
  }
  return top;
}

void Q_HeapRemove(xow *w, std::int32_t i) {
  xoqms_msh &m = w->msh;
  if (i < m.nhp) {
    const std::int32_t e = m.hp[m.nhp];
    place(w, i, e);
    --m.nhp;
    Q_HeapDown(w, i);
    // The last entry may come from another branch and exceed its new parent. With keys 100, 10,
    // 90, 5, 4, 80, 70, removing slot 4 puts 70 under 10, so it must rise.
    Q_HeapUp(w, position_of(w, e));
  } else {
    --m.nhp;
  }
}
