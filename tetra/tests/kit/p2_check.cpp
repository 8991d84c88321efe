/*
 * Decides whether the quadratic map of a ten-node tetrahedron keeps a positive Jacobian
 * determinant. That determinant is a cubic polynomial, so its values at 20 lattice points fix its
 * 20 Bernstein coefficients. The Bernstein functions are nonnegative and sum to 1 on the element,
 * so positive coefficients prove a positive determinant; otherwise sampled values decide.
 */
#include "tetra/tests/kit/p2_check.h"

#include <algorithm>
#include <cmath>

namespace tetra_kit {
namespace {

using Vec = std::array<double, 3>;

// Barycentric shape functions of the quadratic tetrahedron, differentiated
// numerically-free: the map's gradient assembled from barycentric weights.
double jacobian(const TenNodes &p, double l1, double l2, double l3, double l4) {
  const double l[4] = {l1, l2, l3, l4};
  // d/dlambda_i of the map, then the reference derivatives d/dx = d/dl2 - d/dl1 etc.
  static constexpr int edges[6][2] = {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {1, 3}, {2, 3}};
  // g[i] is the derivative by l[i]. A vertex function l(2l - 1) contributes 4l - 1, and an edge
  // function 4 la lb contributes 4 lb to a and 4 la to b.
  Vec g[4] = {};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 3; ++c) g[i][c] = (4 * l[i] - 1) * p[i][c];
  for (int e = 0; e < 6; ++e) {
    const int a = edges[e][0], b = edges[e][1];
    for (int c = 0; c < 3; ++c) {
      g[a][c] += 4 * l[b] * p[4 + e][c];
      g[b][c] += 4 * l[a] * p[4 + e][c];
    }
  }
  Vec d[3];
  for (int j = 0; j < 3; ++j)
    for (int c = 0; c < 3; ++c) d[j][c] = g[j + 1][c] - g[0][c];
  return d[0][0] * (d[1][1] * d[2][2] - d[1][2] * d[2][1]) - d[0][1] * (d[1][0] * d[2][2] - d[1][2] * d[2][0]) +
         d[0][2] * (d[1][0] * d[2][1] - d[1][1] * d[2][0]);
}

// The value is 3! / (a1! a2! a3! a4!) times the product of l[i]^a[i]. At a vertex pow(0, 0) = 1
// matters: index (3, 0, 0, 0) at (1, 0, 0, 0) gives 6 / 6 = 1.
double bernstein(const int *a, const double *l) {
  static constexpr double fact[4] = {1, 1, 2, 6};
  double v = 6.0;
  for (int i = 0; i < 4; ++i) v *= std::pow(l[i], a[i]) / fact[a[i]];
  return v;
}

}  // namespace

P2Verdict p2_check_element(const TenNodes &points) {
  // The 20 multi-indices of degree 3 and their domain points.
  int idx[20][4];
  int n = 0;
  for (int i = 0; i <= 3; ++i)
    for (int j = 0; j <= 3 - i; ++j)
      for (int k = 0; k <= 3 - i - j; ++k) {
        idx[n][0] = 3 - i - j - k;
        idx[n][1] = i;
        idx[n][2] = j;
        idx[n][3] = k;
        ++n;
      }
  double m[20][21];
  for (int r = 0; r < 20; ++r) {
    double l[4];
    for (int c = 0; c < 4; ++c) l[c] = idx[r][c] / 3.0;
    for (int c = 0; c < 20; ++c) m[r][c] = bernstein(idx[c], l);
    m[r][20] = jacobian(points, l[0], l[1], l[2], l[3]);
  }
  // Gauss-Jordan elimination with row pivoting: each column is cleared above and below its pivot,
  // so coefficient c is simply m[c][20] / m[c][c] afterwards.
  for (int c = 0; c < 20; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 20; ++r)
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    std::swap(m[c], m[pivot]);
    for (int r = 0; r < 20; ++r) {
      if (r == c) continue;
      const double f = m[r][c] / m[c][c];
      for (int q = c; q <= 20; ++q) m[r][q] -= f * m[c][q];
    }
  }
  P2Verdict v;
  v.smallest_coefficient = 1e300;
  v.largest_coefficient = -1e300;
  for (int c = 0; c < 20; ++c) {
    v.smallest_coefficient = std::min(v.smallest_coefficient, m[c][20] / m[c][c]);
    v.largest_coefficient = std::max(v.largest_coefficient, m[c][20] / m[c][c]);
  }
  if (v.smallest_coefficient > 0) {
    v.valid = true;
    return v;
  }
  // A coefficient that is not positive: the determinant itself on a fine
  // lattice decides.
  constexpr int kFine = 24;
  v.valid = true;
  for (int i = 0; i <= kFine && v.valid; ++i)
    for (int j = 0; j <= kFine - i && v.valid; ++j)
      for (int k = 0; k <= kFine - i - j; ++k) {
        const double a = i / double(kFine), b = j / double(kFine), c = k / double(kFine);
        // The lattice includes the element's boundary, and a determinant of exactly zero counts as
        // invalid.
        if (jacobian(points, 1 - a - b - c, a, b, c) <= 0) {
          v.valid = false;
          break;
        }
      }
  return v;
}

}  // namespace tetra_kit
