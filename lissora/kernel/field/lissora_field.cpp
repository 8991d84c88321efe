// The field read inside triangles and the metric operations.

#include "lissora/kernel/field/lissora_field.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/jacobi.h"
#include "common/support/qv_metric.h"

namespace lsr {

namespace {

// Symmetric 3x3 eigen decomposition: values in l, vectors in the columns of
// q.
void eigen(const double m6[6], double l[3], double (&q)[3][3]) {
  // The six values are the lower triangle row by row: xx, xy, yy, xz, yz, zz.
  double a[3][3] = {{m6[0], m6[1], m6[3]}, {m6[1], m6[2], m6[4]}, {m6[3], m6[4], m6[5]}};
  // Works in place and leaves the eigenvalues on a's diagonal, in no order that callers may rely
  // on.
  qv::symmetric_jacobi(a, q);
  for (int i = 0; i < 3; ++i) l[i] = a[i][i];
}

// The metric q diag(l) q^T.
void from_eigen(const double l[3], const double (&q)[3][3], double m6[6]) {
  double m[3][3] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i][j] += q[i][k] * l[k] * q[j][k];
  m6[0] = m[0][0], m6[1] = m[1][0], m6[2] = m[1][1], m6[3] = m[2][0], m6[4] = m[2][1], m6[5] = m[2][2];
}

}  // namespace

// Writes one value for an isotropic field and six for an anisotropic one, so out needs room to
// match. The weights are used as given and should sum to 1.
void interpolate(const surface &s, const size_field &f, int triangle, const double bary[3], double *out) {
  const auto &t = s.triangles[static_cast<std::size_t>(triangle)];
  if (!f.anisotropic) {
    out[0] = 0;
    for (int k = 0; k < 3; ++k) out[0] += bary[k] * f.values[static_cast<std::size_t>(t[k])];
    return;
  }
  for (int i = 0; i < 6; ++i) {
    out[i] = 0;
    for (int k = 0; k < 3; ++k) out[i] += bary[k] * f.values[6 * static_cast<std::size_t>(t[k]) + i];
  }
}

// An eigenvalue is 1 / h^2, so the largest one belongs to the smallest size: 4 means 0.5.
double largest_eigenvalue(const double m[6]) {
  double l[3], q[3][3];
  eigen(m, l, q);
  return std::max({l[0], l[1], l[2]});
}

double metric_length(const double m[6], const double *a, const double *b) {
  const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  // Rounding can push the square just below zero, which would make the root NaN.
  return std::sqrt(std::max(qv::metric::square_length(m, e), 0.0));
}

double metric_area(const double m[6], const double *a, const double *b, const double *c) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double uu = qv::metric::bilinear(m, u, u), ww = qv::metric::bilinear(m, w, w),
               uw = qv::metric::bilinear(m, u, w);
  // Half the root of the Gram determinant, which is zero for collinear points and may round below
  // it.
  return 0.5 * std::sqrt(std::max(uu * ww - uw * uw, 0.0));
}

// Clamps the size along each eigenvector, and needs 0 < lo <= hi. With lo 0.1, an eigenvalue of
// 400 is size 0.05, becomes 0.1, is stored as 100, and the result is true. An eigenvalue that is
// not positive takes size hi and does not by itself count as outside.
bool clamp_metric(double m6[6], double lo, double hi) {
  double l[3], q[3][3];
  eigen(m6, l, q);
  bool outside = false;
  for (double &x : l) {
    const double given = x > 0 ? 1 / std::sqrt(x) : hi;
    const double h = std::clamp(given, lo, hi);
    outside = outside || h != given;
    x = 1 / (h * h);
  }
  from_eigen(l, q, m6);
  return outside;
}

void separate_eigenvalues(double m6[6]) {
  double l[3], q[3][3];
  eigen(m6, l, q);
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return l[a] < l[b]; });
  // Goes upwards, so each value is compared with its already raised neighbour: 1, 1, 1 becomes 1,
  // 1.02, 1.0404. Values are only raised, so sizes only shrink.
  for (int i = 1; i < 3; ++i) l[order[i]] = std::max(l[order[i]], l[order[i - 1]] * 1.02);
  from_eigen(l, q, m6);
}

double expected_vertices(const surface &s, const size_field &f) {
  double area = 0;
  for (const auto &t : s.triangles) {
    double m[6] = {}, third[3] = {1.0 / 3, 1.0 / 3, 1.0 / 3};
    // The index comes from the element's address, so t must stay a reference into s.triangles.
    interpolate(s, f, static_cast<int>(&t - s.triangles.data()), third, m);
    if (!f.anisotropic) {
      // An isotropic field fills only m[0], a size h; it becomes the metric with 1 / h^2 on the
      // diagonal.
      const double d = 1 / (m[0] * m[0]);
      m[0] = d, m[1] = 0, m[2] = d, m[3] = 0, m[4] = 0, m[5] = d;
    }
    area += metric_area(m, s.point(t[0]), s.point(t[1]), s.point(t[2]));
  }
  // Dividing by the area of a unit equilateral triangle counts triangles, and a closed surface has
  // about two per vertex. Area 1 at size 0.1 gives 100 / 0.433 / 2, about 115.
  return area / (std::sqrt(3.0) / 4) / 2;
}

}  // namespace lsr
