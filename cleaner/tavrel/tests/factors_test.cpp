// Packed L·D·Lᵀ factors checked against dense arithmetic of the test's own.

#include <cmath>
#include <random>
#include <vector>

#include "cleaner/tavrel/srcMesh/factors.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;
using dense = std::vector<std::vector<double>>;

// Packed factors from a dense symmetric positive definite matrix.
std::vector<double> factor(const dense &A) {
  word n = static_cast<word>(A.size());
  dense L(A.size(), std::vector<double>(A.size(), 0.0));
  std::vector<double> D(A.size());
  for (word j = 0; j < n; ++j) {
    double d = A[j][j];
    for (word k = 0; k < j; ++k) d -= L[j][k] * L[j][k] * D[k];
    D[j] = d;
    for (word i = j + 1; i < n; ++i) {
      double s = A[i][j];
      for (word k = 0; k < j; ++k) s -= L[i][k] * L[j][k] * D[k];
      L[i][j] = s / d;
    }
  }
  std::vector<double> a;
  for (word j = 0; j < n; ++j) {
    a.push_back(D[j]);
    for (word i = j + 1; i < n; ++i) a.push_back(L[i][j]);
  }
  return a;
}

dense random_spd(word n, std::mt19937 &rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  dense B(n, std::vector<double>(n)), A(n, std::vector<double>(n, 0.0));
  for (auto &row : B)
    for (double &x : row) x = u(rng);
  for (word i = 0; i < n; ++i)
    for (word j = 0; j < n; ++j) {
      for (word k = 0; k < n; ++k) A[i][j] += B[i][k] * B[j][k];
      if (i == j) A[i][j] += n;
    }
  return A;
}

class Factors : public Tavrel {};

TEST_F(Factors, MultiplyThenSolveGivesTheVectorBack) {
  std::mt19937 rng(7);
  for (word n : {1, 2, 5, 9}) {
    dense A = random_spd(n, rng);
    std::vector<double> a = factor(A), z(n), y(n), z0(n);
    for (word i = 0; i < n; ++i) z0[i] = z[i] = 0.3 * i - 1.0;
    pm_ldl_multiply(a.data(), n, z.data(), y.data());
    for (word i = 0; i < n; ++i) {
      double s = 0;
      for (word j = 0; j < n; ++j) s += A[i][j] * z0[j];
      EXPECT_NEAR(z[i], s, 1e-10);
    }
    pm_ldl_solve(a.data(), n, z.data(), y.data(), n);
    for (word i = 0; i < n; ++i) EXPECT_NEAR(z[i], z0[i], 1e-10);
    // Beyond the rank limit nothing moves.
    std::vector<double> before = z;
    pm_ldl_solve(a.data(), n, z.data(), y.data(), n - 1);
    EXPECT_EQ(z, before);
  }
}

TEST_F(Factors, RankOneUpdatesMatchTheUpdatedMatrix) {
  std::mt19937 rng(11);
  word n = 6;
  // Small and large updates (ratios above 4 take the second form), and a
  // downdate that keeps the matrix positive definite.
  for (double sigma : {0.5, 400.0, -0.05}) {
    dense A = random_spd(n, rng);
    std::vector<double> z(n), w(n);
    for (word i = 0; i < n; ++i) z[i] = std::sin(1.0 + i);
    dense B = A;
    for (word i = 0; i < n; ++i)
      for (word j = 0; j < n; ++j) B[i][j] += sigma * z[i] * z[j];
    std::vector<double> a = factor(A), expected = factor(B);
    word ir = n;
    pm_ldl_update(a.data(), n, z.data(), sigma, w.data(), ir, 0, 0.0);
    EXPECT_EQ(ir, n);
    for (std::size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], expected[k], 1e-9) << sigma << " " << k;
  }
  // One variable pushed non-positive: D(1) = 0 and ir = 0.
  double d = 2.0, one = 1.0, work = 0.0;
  word ir = 1;
  pm_ldl_update(&d, 1, &one, -3.0, &work, ir, 0, 0.0);
  EXPECT_EQ(d, 0.0);
  EXPECT_EQ(ir, 0);
}

TEST_F(Factors, PackedRankOneUpdateOfTheOptimiserMatrix) {
  // Three variables, two free: factors of the free block (3 reals), the
  // coupling entries (1,3), (2,3), then (3,3).
  // The matrix {{4, 1, 0.5}, {1, 3, 0.25}, {0.5, 0.25, 2}}.
  std::vector<double> free_block = factor({{4, 1}, {1, 3}});
  std::vector<double> a = free_block;
  a.insert(a.end(), {0.5, 0.25, 2.0});
  std::vector<double> g = {1.0, -2.0, 0.5}, w(3);
  word ir = -5;
  pm_packed_rank_one_update(a.data(), 3, g.data(), 0.5, w.data(), ir, 0, 0.0, 2);
  EXPECT_EQ(ir, 2);
  std::vector<double> expected = factor({{4 + 0.5, 1 - 1.0}, {1 - 1.0, 3 + 2.0}});
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], expected[k], 1e-12);
  EXPECT_NEAR(a[3], 0.5 + 0.5 * 1.0 * 0.5, 1e-12);
  EXPECT_NEAR(a[4], 0.25 + 0.5 * -2.0 * 0.5, 1e-12);
  EXPECT_NEAR(a[5], 2.0 + 0.5 * 0.25, 1e-12);
  // No free variable: nothing changes.
  std::vector<double> before = a;
  std::vector<double> g2 = {1.0, 1.0, 1.0};
  pm_packed_rank_one_update(a.data(), 3, g2.data(), 0.5, w.data(), ir, 0, 0.0, 0);
  EXPECT_EQ(a, before);
  EXPECT_EQ(ir, 0);
}

}  // namespace
}  // namespace tavrel_test
