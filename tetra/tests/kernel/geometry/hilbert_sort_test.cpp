#include "tetra/kernel/geometry/hilbert_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "testing/alloc_hook.h"

namespace {

struct ContextDeleter {
  void operator()(plp_context *c) const { plp_stop(c); }
};
using Context = std::unique_ptr<plp_context, ContextDeleter>;

const double unit_box[6] = {0, 0, 0, 1, 1, 1};

// The curve as literally defined: an orientation table rewritten at every
// level, on the scaled coordinates.
std::uint64_t reference_key(std::uint64_t x, std::uint64_t y, std::uint64_t z) {
  static const int turn[8][8] = {
      {0, 7, 6, 1, 2, 5, 4, 3}, {0, 3, 4, 7, 6, 5, 2, 1}, {0, 3, 4, 7, 6, 5, 2, 1}, {2, 3, 0, 1, 6, 7, 4, 5},
      {2, 3, 0, 1, 6, 7, 4, 5}, {6, 5, 2, 1, 0, 3, 4, 7}, {6, 5, 2, 1, 0, 3, 4, 7}, {4, 3, 2, 5, 6, 1, 0, 7},
  };
  int p[8] = {0, 3, 7, 4, 1, 2, 6, 5};
  std::uint64_t key = 0;
  for (int level = 0; level < 21; ++level) {
    int o = static_cast<int>((x >> 63) + 2 * (y >> 63) + 4 * (z >> 63));
    int c = p[o];
    key = 8 * key + c;
    for (int &e : p) e = turn[c][e];
    x <<= 1;
    y <<= 1;
    z <<= 1;
  }
  return key;
}

std::vector<double> random_points(int n, unsigned seed, double lo = -3.0, double hi = 5.0) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(lo, hi);
  std::vector<double> xyz(3 * static_cast<std::size_t>(n));
  for (double &v : xyz) v = u(rng);
  return xyz;
}

std::vector<double> bounding_box(const std::vector<double> &xyz) {
  std::vector<double> box = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
  for (std::size_t i = 0; i < xyz.size(); ++i) {
    box[i % 3] = std::min(box[i % 3], xyz[i]);
    box[3 + i % 3] = std::max(box[3 + i % 3], xyz[i]);
  }
  return box;
}

// Order of the points (point numbers by rank) from a sort, checked for
// being a permutation with its inverse and following the keys.
std::vector<std::int64_t> sorted_order(plp_context *c, const std::vector<double> &xyz, const double *box) {
  const int n = static_cast<int>(xyz.size() / 3);
  std::vector<plp_key_record> keys(n + 1);
  EXPECT_EQ(plp_hilbert_sort_points(c, n, box, xyz.data(), keys.data()), 1);
  std::vector<std::int64_t> order;
  std::uint64_t previous = 0;
  for (int i = 1; i <= n; ++i) {
    std::int64_t j = keys[i].point;
    EXPECT_TRUE(j >= 1 && j <= n);
    if (j < 1 || j > n) break;
    EXPECT_EQ(keys[j].key, static_cast<std::uint64_t>(i));
    std::uint64_t key = plp_hilbert_key_3d(box, &xyz[3 * (j - 1)]);
    EXPECT_GE(key, previous);
    previous = key;
    order.push_back(j);
  }
  return order;
}

std::vector<std::int64_t> reference_order(const std::vector<double> &xyz, const double *box) {
  std::vector<plp_key_record> r;
  for (std::size_t j = 0; j < xyz.size() / 3; ++j)
    r.push_back({plp_hilbert_key_3d(box, &xyz[3 * j]), static_cast<std::int64_t>(j + 1)});
  std::sort(r.begin(), r.end(), plp_compare_keys);
  std::vector<std::int64_t> order;
  for (auto &k : r) order.push_back(k.point);
  return order;
}

std::uint64_t scaled_reference(double x, double lo, double hi) {
  double t = (x - lo) * 0x1p64 / (hi - lo);
  return t >= 0x1p64 ? UINT64_MAX : static_cast<std::uint64_t>(t);
}

TEST(HilbertKey, MatchesTheLiteralCurve) {
  auto xyz = random_points(3000, 7);
  // Corners and faces of the box too.
  const double extra[][3] = {{-3, -3, -3}, {5, 5, 5}, {5, -3, 5}, {1, 5, -3}, {-3, 0.5, 5}};
  for (auto &p : extra) xyz.insert(xyz.end(), p, p + 3);
  const double box[6] = {-3, -3, -3, 5, 5, 5};
  for (std::size_t i = 0; i < xyz.size(); i += 3) {
    std::uint64_t expected = reference_key(scaled_reference(xyz[i], -3, 5), scaled_reference(xyz[i + 1], -3, 5),
                                           scaled_reference(xyz[i + 2], -3, 5));
    ASSERT_EQ(plp_hilbert_key_3d(box, &xyz[i]), expected) << i / 3;
  }
}

TEST(HilbertKey, SmallCases) {
  // First level: the octant's position along the curve in the top 3 bits.
  const int position[8] = {0, 3, 7, 4, 1, 2, 6, 5};
  for (int o = 0; o < 8; ++o) {
    double p[3] = {o & 1 ? 0.75 : 0.25, o & 2 ? 0.75 : 0.25, o & 4 ? 0.75 : 0.25};
    EXPECT_EQ(plp_hilbert_key_3d(unit_box, p) >> 60, static_cast<std::uint64_t>(position[o])) << o;
  }
  const double origin[3] = {0, 0, 0}, far[3] = {1, 1, 1};
  EXPECT_EQ(plp_hilbert_key_3d(unit_box, origin), 0u);
  // The maximum lands in the far corner cell.
  EXPECT_EQ(plp_hilbert_key_3d(unit_box, far), reference_key(UINT64_MAX, UINT64_MAX, UINT64_MAX));
  const double nearly[3] = {1 - 1e-9, 1 - 1e-9, 1 - 1e-9};
  EXPECT_EQ(plp_hilbert_key_3d(unit_box, far), plp_hilbert_key_3d(unit_box, nearly));
  EXPECT_LT(plp_hilbert_key_3d(unit_box, far), std::uint64_t{1} << 63);
}

TEST(HilbertKey, DegenerateAxesAndBadCoordinates) {
  const double flat[6] = {0, 0, 2, 1, 1, 2};  // zero extent in z
  const double a[3] = {0.25, 0.25, 2}, b[3] = {0.25, 0.25, 7};
  EXPECT_EQ(plp_hilbert_key_3d(flat, a), plp_hilbert_key_3d(flat, b));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double bad[3] = {nan, -1e300, 1e300};
  EXPECT_EQ(plp_hilbert_key_3d(unit_box, bad), reference_key(0, 0, UINT64_MAX));
}

TEST(HilbertKey, CurveIsContinuousOnAGrid) {
  std::vector<double> xyz;
  for (int z = 0; z < 8; ++z)
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        for (int v : {x, y, z}) xyz.push_back((v + 0.5) / 8);
  Context c(plp_init(3));
  auto order = sorted_order(c.get(), xyz, unit_box);
  ASSERT_EQ(order.size(), 512u);
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    double step = 0;
    for (int d = 0; d < 3; ++d) step += std::fabs(xyz[3 * (order[i] - 1) + d] - xyz[3 * (order[i + 1] - 1) + d]);
    ASSERT_DOUBLE_EQ(step, 1.0 / 8) << "jump after rank " << i + 1;
  }
}

TEST(HilbertSort, TwoPointsRanksAndInverse) {
  Context c(plp_init(2));
  // Point 2 sits in the first octant of the curve, point 1 in the last.
  std::vector<double> xyz = {0.75, 0.25, 0.25, 0.1, 0.1, 0.1};
  std::vector<plp_key_record> keys(3);
  ASSERT_EQ(plp_hilbert_sort_points(c.get(), 2, unit_box, xyz.data(), keys.data()), 1);
  EXPECT_EQ(keys[1].point, 2);
  EXPECT_EQ(keys[2].point, 1);
  EXPECT_EQ(keys[1].key, 2u);  // rank of point 1
  EXPECT_EQ(keys[2].key, 1u);  // rank of point 2
  std::int64_t ranks[2];
  ASSERT_EQ(plp_hilbert_renumber(c.get(), 2, unit_box, xyz.data(), ranks), 1);
  EXPECT_EQ(ranks[0], 2);
  EXPECT_EQ(ranks[1], 1);
}

TEST(HilbertSort, RefusalsAndEmptySet) {
  Context c(plp_init(2));
  std::vector<plp_key_record> keys(1);
  double p[3] = {0, 0, 0};
  std::int64_t rank = 0;
  EXPECT_EQ(plp_hilbert_sort_points(nullptr, 1, unit_box, p, keys.data()), 0);
  EXPECT_EQ(plp_hilbert_sort_points(c.get(), -1, unit_box, p, keys.data()), 0);
  EXPECT_EQ(plp_hilbert_sort_points(c.get(), 0, unit_box, nullptr, keys.data()), 1);
  EXPECT_EQ(plp_hilbert_renumber(c.get(), 0, unit_box, nullptr, nullptr), 1);
  EXPECT_EQ(plp_hilbert_renumber(c.get(), 1, unit_box, p, nullptr), 0);
  EXPECT_EQ(plp_hilbert_renumber(c.get(), 1, unit_box, p, &rank), 1);
  EXPECT_EQ(rank, 1);
}

TEST(HilbertSort, DegenerateBoxesGiveAPermutation) {
  Context c(plp_init(4));
  // All points equal (zero extent on every axis), then all in a plane, both
  // across the bucket threshold.
  for (int n : {50, 12000}) {
    std::vector<double> same(3 * n, 2.5);
    auto order = sorted_order(c.get(), same, bounding_box(same).data());
    ASSERT_EQ(order.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) ASSERT_EQ(order[i], i + 1);  // equal keys keep point order
    auto plane = random_points(n, 3);
    for (int i = 0; i < n; ++i) plane[3 * i + 2] = 1.0;
    EXPECT_EQ(sorted_order(c.get(), plane, bounding_box(plane).data()), reference_order(plane, bounding_box(plane).data()));
  }
}

TEST(HilbertSort, SameOrderOnBothSidesOfTheBucketThreshold) {
  auto xyz = random_points(plp_hilbert_bucket_threshold, 11);
  auto box = bounding_box(xyz);
  Context c(plp_init(4));
  auto large = sorted_order(c.get(), xyz, box.data());
  std::vector<double> fewer(xyz.begin(), xyz.end() - 3);
  auto small = sorted_order(c.get(), fewer, box.data());
  large.erase(std::find(large.begin(), large.end(), plp_hilbert_bucket_threshold));
  EXPECT_EQ(small, large);
}

TEST(HilbertSort, BucketPathMatchesOneSortForAnyThreadCount) {
  auto xyz = random_points(40000, 5);
  auto box = bounding_box(xyz);
  auto expected = reference_order(xyz, box.data());
  // Coordinates repeated so that equal keys meet across buckets.
  std::vector<double> twice(xyz.begin(), xyz.begin() + 3 * 15000);
  twice.insert(twice.end(), xyz.begin(), xyz.begin() + 3 * 15000);
  for (int threads : {1, 3, 8}) {
    Context c(plp_init(threads));
    EXPECT_EQ(sorted_order(c.get(), xyz, box.data()), expected) << threads;
    EXPECT_EQ(sorted_order(c.get(), twice, box.data()), reference_order(twice, box.data())) << threads;
  }
}

TEST(HilbertSort, OneBucketWhenAllKeysShareTheirTopBits) {
  // Every point in one cell of side 1/128: the top 21 key bits agree.
  auto xyz = random_points(10000, 9, 0.0, 1.0 / 128);
  Context c(plp_init(4));
  EXPECT_EQ(sorted_order(c.get(), xyz, unit_box), reference_order(xyz, unit_box));
}

TEST(HilbertSort, OneContextServesManySorts) {
  auto xyz = random_points(64, 2);
  auto box = bounding_box(xyz);
  auto expected = reference_order(xyz, box.data());
  Context c(plp_init(2));
  for (int round = 0; round < 150; ++round) ASSERT_EQ(sorted_order(c.get(), xyz, box.data()), expected) << round;
}

TEST(HilbertSort, LackOfMemoryFailsCleanly) {
  auto xyz = random_points(20000, 4);
  auto box = bounding_box(xyz);
  auto expected = reference_order(xyz, box.data());
  std::vector<std::int64_t> want(xyz.size() / 3);
  for (std::size_t i = 0; i < expected.size(); ++i) want[expected[i] - 1] = static_cast<std::int64_t>(i + 1);
  Context c(plp_init(3));
  std::vector<std::int64_t> ranks(xyz.size() / 3);
  int status = 0;
  int failures = qv_test::for_each_allocation_failure(
      [&] {
        std::fill(ranks.begin(), ranks.end(), 0);
        status = plp_hilbert_renumber(c.get(), 20000, box.data(), xyz.data(), ranks.data());
        // A task that cannot start leaves no bucket unsorted.
        if (status == 1) {
          EXPECT_EQ(ranks, want);
        }
      },
      [] {});
  EXPECT_GT(failures, 2);
  EXPECT_EQ(status, 1);
}

// The plane sort: corners in curve order, a grid walked cell by cell, ranks
// with their inverse, and the by-reference form.
// A list of point numbers, in any order and covering part of the points,
// comes back along the curve over the box of the listed points alone, equal
// keys (repeated coordinates) in number order; lists of one or none stay.
TEST(HilbertOrder, ListFollowsTheCurveOverItsOwnBox) {
  auto xyz = random_points(3000, 11);
  for (int j = 2000; j < 2100; ++j) std::copy_n(&xyz[3 * (j - 1000)], 3, &xyz[3 * j]);
  std::vector<std::int64_t> list(2500);
  std::iota(list.begin(), list.end(), 301);
  std::shuffle(list.begin(), list.end(), std::mt19937_64(5));
  std::vector<double> listed;
  for (std::int64_t p = 301; p <= 2800; ++p) listed.insert(listed.end(), &xyz[3 * (p - 1)], &xyz[3 * p]);
  const auto box = bounding_box(listed);
  std::vector<std::int64_t> expected = reference_order(listed, box.data());
  for (auto &p : expected) p += 300;
  std::vector<plp_key_record> scratch(list.size());
  plp_hilbert_order_points(xyz.data(), list.data(), static_cast<std::int64_t>(list.size()), scratch.data());
  EXPECT_EQ(list, expected);

  std::int64_t one = 7;
  plp_hilbert_order_points(xyz.data(), &one, 1, scratch.data());
  EXPECT_EQ(one, 7);
  plp_hilbert_order_points(xyz.data(), nullptr, 0, nullptr);
}

// Rounds: 5,000 points with a first round of 1,000 are the halves from the
// end (2,500 and 1,250 points) and 625 more, each along the curve over its
// own box; the first 625 stay in the order given, as does a list no longer
// than the first round.
TEST(HilbertOrder, RoundsFromTheEndLeaveTheFirstRound) {
  const auto xyz = random_points(5000, 13);
  std::vector<std::int64_t> given(5000);
  std::iota(given.begin(), given.end(), 1);
  std::shuffle(given.begin(), given.end(), std::mt19937_64(3));
  std::vector<std::int64_t> list = given;
  std::vector<plp_key_record> scratch(list.size());
  plp_hilbert_order_rounds(xyz.data(), list.data(), 5000, 1000, scratch.data());
  EXPECT_TRUE(std::equal(list.begin(), list.begin() + 625, given.begin()));
  const std::int64_t cuts[] = {625, 1250, 2500, 5000};
  for (int r = 0; r < 3; ++r) {
    std::vector<std::int64_t> round(given.begin() + cuts[r], given.begin() + cuts[r + 1]);
    plp_hilbert_order_points(xyz.data(), round.data(), static_cast<std::int64_t>(round.size()), scratch.data());
    EXPECT_TRUE(std::equal(round.begin(), round.end(), list.begin() + cuts[r])) << "round from " << cuts[r];
  }
  list = given;
  plp_hilbert_order_rounds(xyz.data(), list.data(), 1000, 1000, scratch.data());
  EXPECT_EQ(list, given);
}

TEST(HilbertSort2d, CornersGridAndRanks) {
  Context c(plp_init(3));
  const double box[4] = {0, 0, 1, 1};
  // The first level only separates the maximum edges: (0,1), (0,0), (1,0), (1,1).
  const double corners[8] = {1, 1, 0, 0, 1, 0, 0, 1};
  std::vector<plp_key_record> keys(5);
  ASSERT_EQ(plp_hilbert_sort_points_2d(c.get(), 4, box, corners, keys.data()), 1);
  const std::int64_t by_rank[4] = {4, 2, 3, 1};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(keys[i].point, by_rank[i - 1]) << i;
    EXPECT_EQ(keys[by_rank[i - 1]].key, static_cast<std::uint64_t>(i));
  }

  // Cell centres of a 16 x 16 grid, shuffled: consecutive ranks are
  // neighbouring cells.
  std::vector<double> grid;
  std::mt19937 rng(3);
  std::vector<int> cells(256);
  std::iota(cells.begin(), cells.end(), 0);
  std::shuffle(cells.begin(), cells.end(), rng);
  for (int cell : cells) {
    grid.push_back((cell % 16 + 0.5) / 16);
    grid.push_back((cell / 16 + 0.5) / 16);
  }
  keys.assign(257, {});
  const plp_handle h = reinterpret_cast<plp_handle>(c.get());
  const int n = 256;
  ASSERT_EQ(plp_hilbert_sort_points_2d_from_core(h, n, box, grid.data(), keys.data()), 1);
  std::vector<bool> seen(257);
  for (int i = 1; i <= 256; ++i) {
    const std::int64_t j = keys[i].point;
    ASSERT_TRUE(j >= 1 && j <= 256 && !seen[j]);
    seen[j] = true;
    EXPECT_EQ(keys[j].key, static_cast<std::uint64_t>(i));
    if (i > 1) {
      const std::int64_t p = keys[i - 1].point;
      const double step =
          std::abs(grid[2 * (j - 1)] - grid[2 * (p - 1)]) + std::abs(grid[2 * j - 1] - grid[2 * p - 1]);
      EXPECT_NEAR(step, 1.0 / 16, 1e-12) << "ranks " << i - 1 << " and " << i;
    }
  }

  EXPECT_EQ(plp_hilbert_sort_points_2d(nullptr, 4, box, corners, keys.data()), 0);
  EXPECT_EQ(plp_hilbert_sort_points_2d(c.get(), -1, box, corners, keys.data()), 0);
  EXPECT_EQ(plp_hilbert_sort_points_2d(c.get(), 0, box, corners, keys.data()), 1);
  // No extent in x and a NaN coordinate both count as the minimum.
  const double flat[4] = {0, 0, 0, 1};
  const double odd[2] = {5, std::nan("")}, origin[2] = {0, 0};
  EXPECT_EQ(plp_hilbert_key_2d(flat, odd), plp_hilbert_key_2d(flat, origin));
}

}  // namespace
