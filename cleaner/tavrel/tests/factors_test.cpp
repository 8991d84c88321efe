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

// The optimiser's layout of a dense matrix B whose variable v sits at
// position order[v - 1], nr of them free: the factors of the free block,
// the coupling rows, the trailing rows.
std::vector<double> optimiser_matrix(const dense &B, const std::vector<word> &order, word nr) {
  word n = static_cast<word>(B.size());
  std::vector<word> at(n);  // variable at each position
  for (word v = 0; v < n; ++v) at[order[v] - 1] = v;
  auto entry = [&](word i, word j) { return B[at[i - 1]][at[j - 1]]; };
  dense free_block(nr, std::vector<double>(nr));
  for (word i = 1; i <= nr; ++i)
    for (word j = 1; j <= nr; ++j) free_block[i - 1][j - 1] = entry(i, j);
  std::vector<double> a = factor(free_block);
  for (word k = 1; k <= nr; ++k)
    for (word j = nr + 1; j <= n; ++j) a.push_back(entry(k, j));
  for (word i = nr + 1; i <= n; ++i)
    for (word j = i; j <= n; ++j) a.push_back(entry(i, j));
  return a;
}

void expect_near(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-9) << what << " entry " << i;
}

TEST_F(Factors, FactorUpdateAddsAndRemovesVariables) {
  std::mt19937 rng(5);
  const word n = 6;
  dense B = random_spd(n, rng);
  std::vector<word> order = {1, 2, 3, 4, 5, 6};
  word nr = 0;
  std::vector<double> a = optimiser_matrix(B, order, nr), work(n);
  // Variables freed one by one from anywhere in the fixed part.
  for (word v : {4, 6, 1, 5}) {
    word mode = 1;
    pm_factor_update(mode, n, v, nr, a.data(), work.data(), order.data());
    ASSERT_EQ(mode, 0);
    EXPECT_EQ(order[v - 1], nr);
    expect_near(a, optimiser_matrix(B, order, nr), "after adding");
  }
  // The second free variable fixed again, then freed: nr and the order as
  // they were after the additions.
  std::vector<word> kept = order;
  word mode = -1;
  pm_factor_update(mode, n, 6, nr, a.data(), work.data(), order.data());
  ASSERT_EQ(mode, 0);
  EXPECT_EQ(nr, 3);
  EXPECT_EQ(order[5], 4);
  expect_near(a, optimiser_matrix(B, order, nr), "after removing");
  mode = 1;
  pm_factor_update(mode, n, 6, nr, a.data(), work.data(), order.data());
  ASSERT_EQ(mode, 0);
  EXPECT_EQ(nr, 4);
  // The re-added variable comes last among the free ones.
  expect_near(a, optimiser_matrix(B, order, nr), "after adding back");
  // Adding the first fixed variable, then removing it: nr, the order and
  // the matrix come back.
  std::vector<word> before_order = order;
  std::vector<double> before = a;
  word first_fixed = 0;
  for (word v = 1; v <= n; ++v)
    if (order[v - 1] == nr + 1) first_fixed = v;
  mode = 1;
  pm_factor_update(mode, n, first_fixed, nr, a.data(), work.data(), order.data());
  ASSERT_EQ(mode, 0);
  mode = -1;
  pm_factor_update(mode, n, first_fixed, nr, a.data(), work.data(), order.data());
  EXPECT_EQ(nr, 4);
  EXPECT_EQ(order, before_order);
  expect_near(a, before, "after adding and removing");
  std::vector<word> expected_order = kept;
  for (word &p : expected_order)
    if (p > 2 && p <= 4) --p;
  expected_order[5] = 4;
  EXPECT_EQ(order, expected_order);
  // Removing the first free variable and the last.
  for (word v : {4, 1}) {
    mode = -1;
    pm_factor_update(mode, n, v, nr, a.data(), work.data(), order.data());
    ASSERT_EQ(mode, 0);
    expect_near(a, optimiser_matrix(B, order, nr), "after removing an end");
  }
  EXPECT_EQ(nr, 2);
}

TEST_F(Factors, FactorUpdateRefusesANonPositivePivot) {
  // An empty free block and a negative diagonal entry.
  dense B = {{-1.0, 0.5}, {0.5, 2.0}};
  std::vector<word> order = {1, 2};
  word nr = 0, mode = 1;
  std::vector<double> a = optimiser_matrix(B, order, 0), before = a, work(2);
  pm_factor_update(mode, 2, 1, nr, a.data(), work.data(), order.data());
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(nr, 0);
  EXPECT_EQ(a, before);
  // A singular completion of a free block: refused, nothing moved.
  dense C = {{1.0, 2.0, 0.0}, {2.0, 4.0, 1.0}, {0.0, 1.0, 3.0}};
  std::vector<word> o3 = {1, 3, 2};
  nr = 1;
  a = optimiser_matrix(C, o3, nr);
  before = a;
  std::vector<double> w3(3);
  mode = 0;
  pm_factor_update(mode, 3, 2, nr, a.data(), w3.data(), o3.data());
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(nr, 1);
  EXPECT_EQ(a, before);
  EXPECT_EQ(o3, (std::vector<word>{1, 3, 2}));
  // Freeing a free variable or fixing a fixed one: refused.
  mode = 1;
  pm_factor_update(mode, 3, 1, nr, a.data(), w3.data(), o3.data());
  EXPECT_EQ(mode, -1);
  mode = -1;
  pm_factor_update(mode, 3, 3, nr, a.data(), w3.data(), o3.data());
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(a, before);
}

}  // namespace
}  // namespace tavrel_test
