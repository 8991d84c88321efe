// Metric algebra of the 2D patch mesher: the simultaneous reduction of two
// metrics, their interpolation along a segment (sizes vary linearly, or
// geometrically when allowed and far apart), and small metric kernels.

#include <cmath>

#include "plexura/kernel/xotms_m/xotms.h"

namespace {

// Treats a metric as three numbers (m11, m12, m22) whose quadratic form along a direction is one
// over the squared size there. Two metrics are interpolated by finding a basis that diagonalises
// both, varying the two sizes along it and composing a metric from the result. The public
// interpolation functions differ mainly in where they read the metrics and whether geometric
// variation is allowed. The in-circle tests use the current vertex left in the mesh state, which
// must be set beforehand; without one they answer 0.
double form(const double m[3], const double e[2]) {
  return m[0] * e[0] * e[0] + 2 * m[1] * e[0] * e[1] + m[2] * e[1] * e[1];
}

// Turns a form value into a size: 0.25 gives 2. A value that is zero, negative or NaN gives 0.
double size_of(double q) { return q > 0 ? 1 / std::sqrt(q) : 0; }

// Eigenvector of N for lambda: the longer of (N12, l - N11) and (l - N22, N21).
void eigenvector(double n11, double n12, double n21, double n22, double l, double out[2]) {
  // Each candidate solves one row of (N - l) x = 0 and can vanish by itself. For N = diag(2, 1)
  // and l = 2 the first is (0, 0) and the second (1, 0), so the longer one is normalised.
  const double x1 = n12, y1 = l - n11, x2 = l - n22, y2 = n21;
  const double a = std::hypot(x1, y1), b = std::hypot(x2, y2);
  if (a > b) {
    out[0] = x1 / a, out[1] = y1 / a;
  } else if (b > 0) {
    out[0] = x2 / b, out[1] = y2 / b;
  } else {
    out[0] = 1, out[1] = 0;  // N is a multiple of the identity
  }
}

// Steps 1 to 5 of the reduction: p, q undivided and the four sizes.
void reduce(bool aniso, const double M1[3], const double M2[3], double s1[2], double s2[2], double p[2],
            double q[2]) {
  // Without anisotropy the axes serve as basis and the off-diagonal terms are ignored.
  if (!aniso) {
    p[0] = 1, p[1] = 0, q[0] = 0, q[1] = 1;
    s1[0] = size_of(M1[0]), s1[1] = size_of(M1[2]), s2[0] = size_of(M2[0]), s2[1] = size_of(M2[2]);
    return;
  }
  const double a = M1[0], b = M1[1], c = M1[2], d = M2[0], e = M2[1], f = M2[2];
  const double D1 = a * c - b * b;
  bool equal = true;
  if (D1 != 0) {
    // N is the inverse of M1 times M2; its eigenvectors are orthogonal in both metrics. With M1
    // the identity and M2 = diag(4, 1), the eigenvalues are 1 and 4, p is (0, -1), q is (1, 0),
    // and the sizes are 1, 1 for M1 and 1, 0.5 for M2.
    const double n11 = (c * d - b * e) / D1, n12 = (c * e - b * f) / D1;
    const double n21 = (a * e - b * d) / D1, n22 = (a * f - b * e) / D1;
    const double r = (n11 - n22) * (n11 - n22) + 4 * n12 * n21;
    // Rounding can push the discriminant slightly below zero, which then counts as a double
    // eigenvalue.
    const double wv = r > 0 ? std::sqrt(r) : 0;
    const double l1 = (n11 + n22 + wv) / 2;
    const double ratio = wv / l1;
    if (!(ratio < 1e-10)) {  // NaN too
      const double l2 = (n11 + n22 - wv) / 2;
      eigenvector(n11, n12, n21, n22, l2, p);
      eigenvector(n11, n12, n21, n22, l1, q);
      // An infinite or NaN direction falls back to the pair built below.
      equal = !std::isfinite(p[0] + p[1] + q[0] + q[1]);
    }
  }
  // Equal eigenvalues, or a first metric without inverse: its own orthogonal pair.
  if (equal) {
    // q is perpendicular to (1, 0) in M1, as a * (-b) + b * a = 0; when a and b are both zero it
    // becomes the second axis.
    const double n = std::hypot(a, b);
    p[0] = 1, p[1] = 0;
    q[0] = n > 0 ? -b / n : 0, q[1] = n > 0 ? a / n : 1;
  }
  s1[0] = size_of(form(M1, p)), s1[1] = size_of(form(M1, q));
  s2[0] = size_of(form(M2, p)), s2[1] = size_of(form(M2, q));
}

double vary(const xow *w, double a, double b, double x, bool allow_geometric) {
  if (allow_geometric && w->xo2d.metric_interpol == 1) {
    const double rho = b / a;
    if (!(rho > 0.83 && rho < 1.2)) return a * std::exp(x * std::log(rho));
  }
  return a + x * (b - a);
}

// The metric of sizes hp along p and hq along q.
void compose(const double p[2], const double q[2], double hp, double hq, double out[3]) {
  // Needs no orthogonal basis, since dividing by det inverts the matrix with columns p and q. With
  // the axes as basis, sizes 2 and 1 give (0.25, 0, 1).
  const double det = p[0] * q[1] - p[1] * q[0];
  if (det == 0) return;  // no basis: the output stays
  const double ip = 1 / (hp * hp), iq = 1 / (hq * hq), d2 = det * det;
  out[0] = (q[1] / det) * (q[1] / det) * ip + (p[1] / det) * (p[1] / det) * iq;
  out[1] = -(q[1] * q[0] / d2) * ip - (p[1] * p[0] / d2) * iq;
  out[2] = (q[0] / det) * (q[0] / det) * ip + (p[0] / det) * (p[0] / det) * iq;
}

// `out` may stay untouched in the anisotropic case when p and q are parallel, so a caller that
// needs a value then fills it first.
void interpolate(const xow *w, const double M1[3], const double M2[3], double out[3], double x, bool geometric) {
  double s1[2], s2[2], p[2], q[2];
  const bool aniso = w->msh.aniso == 1;
  reduce(aniso, M1, M2, s1, s2, p, q);
  const double hp = vary(w, s1[0], s2[0], x, geometric), hq = vary(w, s1[1], s2[1], x, geometric);
  if (aniso) {
    compose(p, q, hp, hq, out);
  } else {
    out[0] = 1 / (hp * hp), out[1] = 0, out[2] = 1 / (hq * hq);
  }
}

// Relies on m11, m12 and m22 lying next to each other in this order in xotms_vertex; the in-circle
// tests read u and v as a pair in the same way.
const double *metric_of(const xotms_vertex *v) { return &v->m11; }

// The in-circle term of one metric: d / R - 1 from the metric centre of V0, V1, V2.
double circle_term(const double M[3], const double *V[3], double px, double py) {
  double A[2][2], r[2];
  auto Mdot = [&](const double *a, const double *b) {
    return M[0] * a[0] * b[0] + M[1] * (a[0] * b[1] + a[1] * b[0]) + M[2] * a[1] * b[1];
  };
  // Equal metric distance from C to V0 and Vk is a linear equation in C; the two equations are
  // solved by Cramer's rule.
  for (int k = 1; k <= 2; ++k) {
    const double d[2] = {V[k][0] - V[0][0], V[k][1] - V[0][1]};
    A[k - 1][0] = M[0] * d[0] + M[1] * d[1];
    A[k - 1][1] = M[1] * d[0] + M[2] * d[1];
    r[k - 1] = (Mdot(V[k], V[k]) - Mdot(V[0], V[0])) / 2;
  }
  const double det = A[0][0] * A[1][1] - A[0][1] * A[1][0];
  if (det == 0) return 0;
  const double C[2] = {(r[0] * A[1][1] - r[1] * A[0][1]) / det, (A[0][0] * r[1] - A[1][0] * r[0]) / det};
  const double e0[2] = {C[0] - V[0][0], C[1] - V[0][1]}, ep[2] = {C[0] - px, C[1] - py};
  const double R2 = Mdot(e0, e0), d2 = Mdot(ep, ep);
  if (!(R2 > 0) || !(d2 > 0)) return 0;
  // Negative inside the circle, positive outside. In the identity metric, (0, 0), (2, 0), (0, 2)
  // have centre (1, 1), and the point (1, 0) gives 1 / 1.414 - 1, about -0.29.
  return std::sqrt(d2) / std::sqrt(R2) - 1;
}

}  // namespace

void xotms_reduce_metric_pair(xow *w, const double first[3], const double second[3], double s1[2], double s2[2],
                              double p[2], double q[2]) {
  const bool aniso = w->msh.aniso == 1;
  reduce(aniso, first, second, s1, s2, p, q);
  if (!aniso) return;
  const double det = p[0] * q[1] - p[1] * q[0];
  if (det == 0) return;
  // The sizes were measured along the undivided vectors. After the division, metric entries can be
  // formed from p and q without the determinant; a zero determinant leaves them undivided.
  p[0] /= det, p[1] /= det, q[0] /= det, q[1] /= det;
}

void xotms_interpolate_metric(xow *w, const xotms_vertex *a, const xotms_vertex *b, double out[3], double x) {
  interpolate(w, metric_of(a), metric_of(b), out, x, true);
}

void xotms_interpolate_metric_copy(xow *w, const xotms_vertex *a, const xotms_vertex *b, double out[3], double x) {
  xotms_interpolate_metric(w, a, b, out, x);
}

void xotms_midpoint_metric(xow *w, const xotms_vertex *a, const xotms_vertex *b, double out[3]) {
  xotms_interpolate_metric(w, a, b, out, 0.5);
}

void xotms_interpolate_metric_values(xow *w, double out[3], double x, const xotms_edge_point first,
                                     const xotms_edge_point second) {
  const double m1[3] = {first.m11, first.m12, first.m22}, m2[3] = {second.m11, second.m12, second.m22};
  interpolate(w, m1, m2, out, x, true);
}

void xotms_interpolate_edge_metric(xow *w, const xotms_vertex *a, const xotms_vertex *b, xotms_edge_point *entry,
                                   double t) {
  // Starts from the entry's own metric, which therefore survives when no basis is found.
  double out[3] = {entry->m11, entry->m12, entry->m22};
  if (w->msh.aniso == 1) {
    interpolate(w, metric_of(a), metric_of(b), out, t, false);
  } else {
    // Sizes vary linearly here whatever `metric_interpol` says: 1 and 3 at t = 0.5 give 2, so the
    // entry becomes 0.25.
    const double ha1 = size_of(a->m11), ha2 = size_of(a->m22), hb1 = size_of(b->m11), hb2 = size_of(b->m22);
    const double h1 = ha1 + t * (hb1 - ha1), h2 = ha2 + t * (hb2 - ha2);
    out[0] = 1 / (h1 * h1), out[1] = 0, out[2] = 1 / (h2 * h2);
  }
  entry->m11 = out[0], entry->m12 = out[1], entry->m22 = out[2];
}

int xotms_in_circle_four_metrics(xow *w, const xotms_simplex *s) {
  const xoqms_msh &m = w->msh;
  if (!m.cur_vertex) return 0;
  const double *V[3];
  for (int k = 0; k < 3; ++k) {
    if (!m.vx.holds(s->vertices[k])) return 0;
    V[k] = &m.vx[s->vertices[k]].u;
  }
  // Adds the terms measured in the metrics of the current vertex and of the three corners; only a
  // strictly negative sum answers 1, so degenerate triangles give 0.
  double sum = circle_term(metric_of(m.cur_vertex), V, m.cur_u, m.cur_v);
  for (int k = 0; k < 3; ++k) sum += circle_term(metric_of(&m.vx[s->vertices[k]]), V, m.cur_u, m.cur_v);
  return sum < 0 ? 1 : 0;
}

int xotms_in_circle_two_metrics(xow *w, const std::int32_t vertices[3], int i) {
  const xoqms_msh &m = w->msh;
  if (!m.cur_vertex || i < 0 || i > 2) return 0;
  const double *V[3];
  for (int k = 0; k < 3; ++k) {
    // Rotates the corners so that vertex i comes first; only its metric and the current vertex's
    // are used.
    const int v = vertices[(i + k) % 3];
    if (!m.vx.holds(v)) return 0;
    V[k] = &m.vx[v].u;
  }
  const double sum = circle_term(metric_of(m.cur_vertex), V, m.cur_u, m.cur_v) +
                     circle_term(metric_of(&m.vx[vertices[i]]), V, m.cur_u, m.cur_v);
  return sum < 0 ? 1 : 0;
}

void xotms_metric_sizes(const xotms_vertex *v, double *smallest, double *largest) {
  // The eigenvalues are (m11 + m22 ± s) / 2, and a size is one over the root of its eigenvalue.
  // For diag(4, 1), s is 3 and the sizes are 0.5 and 1; a non-positive eigenvalue gives 1e38.
  const double s = std::sqrt((v->m11 - v->m22) * (v->m11 - v->m22) + 4 * v->m12 * v->m12);
  const double big = v->m11 + v->m22 + s, small = v->m11 + v->m22 - s;
  *smallest = big > 0 ? std::sqrt(2 / big) : 1e38;
  *largest = small > 0 ? std::sqrt(2 / small) : 1e38;
}

// Expects a positive definite metric, as the roots are taken untested: (1, 1, 1) has a zero
// eigenvalue and its largest size becomes infinite.
void xotms_metric_sizes_unguarded(const double metric[3], double *smallest, double *largest) {
  const double s = std::sqrt((metric[0] - metric[2]) * (metric[0] - metric[2]) + 4 * metric[1] * metric[1]);
  *smallest = std::sqrt(2 / (metric[0] + metric[2] + s));
  *largest = std::sqrt(2 / (metric[0] + metric[2] - s));
}
