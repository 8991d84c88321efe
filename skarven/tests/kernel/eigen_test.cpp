// Eigenvalues of symmetric 3x3 metrics against hand values and a cyclic
// Jacobi solve written here.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "skarven/kernel/skv_eigen.h"

namespace {

// Cyclic Jacobi rotations on a full symmetric matrix; decreasing order.
void jacobi(const float packed[6], double out[3]) {
  // The six values are the lower triangle row by row, so index 3 is m31 and not m22.
  double a[3][3] = {{packed[0], packed[1], packed[3]}, {packed[1], packed[2], packed[4]}, {packed[3], packed[4], packed[5]}};
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 3; ++q) off += a[p][q] * a[p][q];
    // Stops once the squares of the off-diagonal values are negligible; the bound of 100 sweeps
    // guarantees an end in any case.
    if (off < 1e-300) break;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 3; ++q) {
        // A zero entry needs no rotation and would divide by zero in the next line.
        if (a[p][q] == 0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        // The smaller of the two tangents that clear a[p][q]. For the block 2, 1, 1, 2 theta is 0
        // and t is 1, a turn of 45 degrees, which leaves 1 and 3 on the diagonal.
        const double t = (theta >= 0 ? 1 : -1) / (std::abs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        // Columns first, then rows. Both old values are saved before either is overwritten.
        for (int k = 0; k < 3; ++k) {
          const double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq;
          a[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < 3; ++k) {
          const double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk;
          a[q][k] = s * pk + c * qk;
        }
      }
  }
  out[0] = a[0][0];
  out[1] = a[1][1];
  out[2] = a[2][2];
  std::sort(out, out + 3, std::greater<double>());
}

TEST(Eigenvalues, HandCases) {
  struct Case {
    float m[6];  // m11, m21, m22, m31, m32, m33
    double want[3];
  };
  // The block 4, 1, 1, 3 has trace 7 and determinant 11, so its roots are (7 ± sqrt(49 - 44)) / 2.
  const double r5 = std::sqrt(5.0);
  const Case cases[] = {
      {{2, 1, 2, 1, 1, 2}, {4, 1, 1}},                         // double root
      {{4, 1, 3, 0, 0, 1}, {(7 + r5) / 2, (7 - r5) / 2, 1}},   // Newton and deflation
      {{1, 0, 3, 0, 0, 2}, {3, 2, 1}},                         // diagonal
      {{0, 0, 0, 0, 0, 0}, {0, 0, 0}},                         // zero
      {{1e-6f, 0, 3e-6f, 0, 0, 2e-6f}, {3e-6f, 2e-6f, 1e-6f}},  // below the scale: the diagonal
      {{1, 0, 1, 0, 0, 1}, {1, 1, 1}},                         // identity
      {{-4, -1, -3, 0, 0, -1}, {-1, (-7 + r5) / 2, (-7 - r5) / 2}},  // negative definite
  };
  for (const Case &c : cases) {
    double got[3];
    skv_sym3_eigenvalues(c.m, got);
    // The tolerance is relative for large values and absolute below 1, so an expected 0 does not
    // ask for an exact match.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.want[k], 1e-9 * std::max(1.0, std::abs(c.want[k]))) << k;
  }
}

TEST(Eigenvalues, RandomMatricesMatchJacobi) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> entry(-10, 10);
  int failed = 0;
  for (int i = 0; i < 10000; ++i) {
    float m[6];
    for (float &x : m) x = entry(random);
    double got[3], want[3];
    skv_sym3_eigenvalues(m, got);
    jacobi(m, want);
    // Three exact ones are taken as a refused solve, since a random matrix will hardly have them
    // as its eigenvalues. They are counted, and the count must end at zero.
    if (got[0] == 1 && got[1] == 1 && got[2] == 1) {
      ++failed;  // a refused solve gives the unit metric
      continue;
    }
    // Errors are measured against the largest eigenvalue, because a small one beside it cannot be
    // expected to keep the same relative accuracy.
    const double scale = std::max({std::abs(want[0]), std::abs(want[1]), std::abs(want[2])});
    for (int k = 0; k < 3; ++k) ASSERT_NEAR(got[k], want[k], 1e-10 * scale) << i << " " << k;
  }
  EXPECT_EQ(failed, 0);
}

}  // namespace
