// The nearest-point tree against a brute-force scan.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "hybrid/kernel/tree/hyb_point_tree.h"
#include "testing/alloc_hook.h"

namespace {

using Points = std::vector<double>;  // three doubles a point

hyb_point_tree *tree_over(const Points &p) {
  const int n = static_cast<int>(p.size() / 3);
  return hyb_point_tree_new(n, p.data(), n > 1 ? p.data() + 3 : nullptr);
}

// The first of the nearest points and its distance.
int brute_nearest(const Points &p, const double *q, double *distance) {
  double best = DBL_MAX;
  int found = 0;
  for (std::size_t i = 0; i < p.size() / 3; ++i) {
    const double dx = p[3 * i] - q[0], dy = p[3 * i + 1] - q[1], dz = p[3 * i + 2] - q[2];
    const double d = dx * dx + dy * dy + dz * dz;
    if (d < best) {
      best = d;
      found = static_cast<int>(i) + 1;
    }
  }
  *distance = std::sqrt(best);
  return found;
}

Points random_points(int n, unsigned seed, double scale = 1.0) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-scale, scale);
  Points p(3 * static_cast<std::size_t>(n));
  for (double &x : p) x = u(rng);
  return p;
}

void expect_matches_brute_force(const Points &p, int queries, unsigned seed, double spread) {
  hyb_point_tree *tree = tree_over(p);
  ASSERT_NE(tree, nullptr);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-spread, spread);
  for (int i = 0; i < queries; ++i) {
    const double q[3] = {u(rng), u(rng), u(rng)};
    double d_tree = -1, d_brute = -1;
    const int got = hyb_point_tree_nearest(tree, q, 0, &d_tree);
    const int want = brute_nearest(p, q, &d_brute);
    ASSERT_EQ(d_tree, d_brute) << i;
    ASSERT_EQ(got, want) << i;  // random doubles: no ties
  }
  hyb_point_tree_free(tree);
}

TEST(HybridPointTree, RandomQueriesEqualBruteForce) {
  expect_matches_brute_force(random_points(5000, 1), 10000, 2, 1.0);
  // Queries far outside the cube start at a boundary cell.
  expect_matches_brute_force(random_points(300, 4), 500, 5, 20.0);
  // A flat set (one axis a billionth of the others) keeps that axis in one
  // cell: its spread must not hide a nearer point.
  Points flat = random_points(2000, 10);
  for (std::size_t i = 2; i < flat.size(); i += 3) flat[i] *= 1e-9;
  expect_matches_brute_force(flat, 2000, 11, 1.0);
}

TEST(HybridPointTree, CrowdedSpeck) {
  // 300 points in a speck beside two far corners: one crowded cell, every
  // point still found.
  Points p = {0, 0, 0, 1, 1, 1};
  const Points speck = random_points(300, 7, 1e-6);
  for (std::size_t i = 0; i < speck.size(); ++i) p.push_back(0.3 + speck[i]);
  expect_matches_brute_force(p, 2000, 8, 1.0);
  hyb_point_tree *tree = tree_over(p);
  for (std::size_t i = 0; i < 300; ++i) {
    double d = -1;
    const double q[3] = {p[6 + 3 * i], p[7 + 3 * i], p[8 + 3 * i]};
    EXPECT_EQ(hyb_point_tree_nearest(tree, q, 0, &d), static_cast<int>(i) + 3);
    EXPECT_EQ(d, 0.0);
  }
  hyb_point_tree_free(tree);
}

TEST(HybridPointTree, BoundsMidPlanesTiesAndDegenerateSets) {
  // Points 2 and 4 coincide just off the cube's centre, by a cell border.
  const double m = std::ldexp(1.0, -22);
  const Points p = {-1, -1, -1, m, m, m, 1, 1, 1, m, m, m};
  hyb_point_tree *tree = tree_over(p);
  ASSERT_NE(tree, nullptr);
  double d = -1;
  const double q[3] = {m + 0.1, m, m};
  const int first = hyb_point_tree_nearest(tree, q, 0, &d);
  EXPECT_EQ(first, 2);  // one cell: the lower number
  EXPECT_DOUBLE_EQ(d, 0.1);
  EXPECT_EQ(hyb_point_tree_nearest(tree, q, d, &d), 0);  // not strictly closer
  EXPECT_DOUBLE_EQ(d, 0.1);
  EXPECT_EQ(hyb_point_tree_nearest(tree, q, 0.2, &d), first);
  const double outside[3] = {5, 5, 4};
  EXPECT_EQ(hyb_point_tree_nearest(tree, outside, 0, &d), 3);
  EXPECT_NEAR(d, std::sqrt(16.0 + 16.0 + 9.0), 1e-12);
  hyb_point_tree_free(tree);

  const Points same(3 * 1000, 2.5);
  tree = tree_over(same);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(hyb_point_tree_nearest(tree, q, 0, &d), 1);
  EXPECT_NEAR(d, std::sqrt((2.5 - q[0]) * (2.5 - q[0]) + 2 * (2.5 - m) * (2.5 - m)), 1e-12);
  hyb_point_tree_free(tree);

  tree = hyb_point_tree_new(0, nullptr, nullptr);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(hyb_point_tree_nearest(tree, q, 0, &d), 0);
  EXPECT_EQ(d, std::sqrt(DBL_MAX));
  EXPECT_EQ(hyb_point_tree_nearest(tree, q, 3.0, &d), 0);
  EXPECT_EQ(d, 3.0);
  hyb_point_tree_free(tree);
}

TEST(HybridPointTree, StrideLimitsAndAllocationFailures) {
  const Points p = random_points(50, 9);
  EXPECT_EQ(hyb_point_tree_new(50, p.data(), p.data()), nullptr);
  EXPECT_EQ(hyb_point_tree_new(3, p.data(), p.data() + 30), nullptr);  // 240 bytes apart
  EXPECT_EQ(hyb_point_tree_new(-1, p.data(), p.data() + 3), nullptr);
  hyb_point_tree *tree = nullptr;
  qv_test::for_each_allocation_failure([&] { tree = tree_over(p); },
                                       [&] {
                                         hyb_point_tree_free(tree);
                                         tree = nullptr;
                                       });
}

}  // namespace
