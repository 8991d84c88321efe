#include "common/numerics/grid_walks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

TEST(GridWalks, ShrinkCellCountsToTheBudget) {
  struct Case {
    std::vector<double> in;
    double n;
    std::vector<double> out;
  };
  const Case cases[] = {
      {{40, 40}, 100, {9.4921875, 9.4921875}},  // five quarters off each
      {{10, 12}, 100, {10, 12}},                // 120 <= 130: kept
      {{1, 1}, 1, {1, 1}},
      {{1, 300}, 100, {1, 100}},  // held in [1, n] as it shrinks
      {{NAN, 5}, 2, {NAN, 5}},    // no product to compare: kept
  };
  for (const Case &c : cases) {
    std::vector<double> v = c.in;
    qv::shrink_cell_counts<2>(v.data(), c.n);
    for (int i = 0; i < 2; ++i)
      if (std::isnan(c.out[i]))
        EXPECT_TRUE(std::isnan(v[i]));
      else
        EXPECT_EQ(v[i], c.out[i]) << c.in[0] << " " << c.in[1] << " " << c.n;
  }
  double three[3] = {1e6, 1e6, 1};
  qv::shrink_cell_counts<3>(three, 1000);
  EXPECT_LE(three[0] * three[1] * three[2], 1300);
  EXPECT_EQ(three[2], 1);
}

TEST(GridWalks, CellsWithinMarginMeasureFromTheBorders) {
  const double origin[2] = {0, 0}, side[2] = {1, 1};
  const int counts[2] = {10, 10};
  qv::grid_frame<2> f;
  ASSERT_TRUE(f.lay(origin, side, counts));
  struct Case {
    double x, margin;
    int a, b;
  };
  const Case cases[] = {
      {3.5, 0.6, 2, 4},  // both borders nearer than the margin
      {3.5, 0.5, 3, 3},  // at the margin exactly: not within
      {0.2, 5, 0, 5},    // clipped below
      {9.9, 0.5, 9, 9},  // clipped above
      {-3, 1, 0, 0},     // outside: the border cell only
      {42, 100, 0, 9},   // outside, a margin over the grid
      {NAN, 1, 0, 0},
  };
  for (const Case &c : cases) {
    const double p[2] = {c.x, 5.5};
    int a[2], b[2];
    qv::cells_within_margin(f, p, c.margin, a, b);
    EXPECT_EQ(a[0], c.a) << c.x << " " << c.margin;
    EXPECT_EQ(b[0], c.b) << c.x << " " << c.margin;
  }
}

TEST(GridWalks, CellWalkFollowsStorageOrderAndStops) {
  const double origin[3] = {0, 0, 0}, side[3] = {1, 1, 1};
  const int counts[3] = {4, 3, 2};
  for (const qv::grid_order how : {qv::grid_order::first_axis_fastest, qv::grid_order::last_axis_fastest}) {
    qv::grid_frame<3> f;
    ASSERT_TRUE(f.lay(origin, side, counts, how));
    // The whole grid: every index once, increasing.
    const int lo[3] = {0, 0, 0}, hi[3] = {3, 2, 1};
    std::vector<std::size_t> seen;
    EXPECT_TRUE(qv::for_each_frame_cell(f, lo, hi, [&](const int *c, std::size_t k) {
      EXPECT_EQ(f.index(c), k);
      return seen.push_back(k), true;
    }));
    ASSERT_EQ(seen.size(), 24u);
    for (std::size_t k = 0; k < seen.size(); ++k) EXPECT_EQ(seen[k], k);
    // A box inside: still increasing, and a false from f ends the walk.
    const int a[3] = {1, 1, 0}, b[3] = {2, 2, 1};
    seen.clear();
    EXPECT_TRUE(qv::for_each_frame_cell(f, a, b,
                                        [&](const int *, std::size_t k) { return seen.push_back(k), true; }));
    ASSERT_EQ(seen.size(), 8u);
    for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_LT(seen[k - 1], seen[k]);
    int calls = 0;
    EXPECT_FALSE(qv::for_each_frame_cell(f, a, b, [&](const int *, std::size_t) { return ++calls < 3; }));
    EXPECT_EQ(calls, 3);
    const int empty_b[3] = {0, 2, 1};
    EXPECT_TRUE(qv::for_each_frame_cell(f, a, empty_b, [](const int *, std::size_t) {
      ADD_FAILURE();
      return true;
    }));
  }
}

// The shell's cells, face by face, written out for three axes.
std::vector<std::size_t> shell_by_faces(const qv::grid_frame<3> &f, const int *c, int s) {
  std::vector<std::size_t> out;
  const auto lo = [&](int i, int inner) { return std::max(c[i] - s + inner, 0); };
  const auto hi = [&](int i, int inner) { return std::min(c[i] + s - inner, f.n[i] - 1); };
  const auto add = [&](int i, int j, int k) {
    const int x[3] = {i, j, k};
    out.push_back(f.index(x));
  };
  for (const int i : {c[0] - s, c[0] + s})
    if (i >= 0 && i < f.n[0])
      for (int j = lo(1, 0); j <= hi(1, 0); ++j)
        for (int k = lo(2, 0); k <= hi(2, 0); ++k) add(i, j, k);
  for (const int j : {c[1] - s, c[1] + s})
    if (j >= 0 && j < f.n[1])
      for (int i = lo(0, 1); i <= hi(0, 1); ++i)
        for (int k = lo(2, 0); k <= hi(2, 0); ++k) add(i, j, k);
  for (const int k : {c[2] - s, c[2] + s})
    if (k >= 0 && k < f.n[2])
      for (int i = lo(0, 1); i <= hi(0, 1); ++i)
        for (int j = lo(1, 1); j <= hi(1, 1); ++j) add(i, j, k);
  return out;
}

TEST(GridWalks, ShellsVisitEachCellAtTheirDistanceOnceFaceByFace) {
  const double origin[3] = {0, 0, 0}, side[3] = {1, 1, 1};
  const int counts[3] = {5, 4, 3};
  qv::grid_frame<3> f;
  ASSERT_TRUE(f.lay(origin, side, counts, qv::grid_order::last_axis_fastest));
  const int centres[][3] = {{0, 0, 0}, {2, 1, 1}, {4, 3, 2}, {1, 3, 0}};
  for (const auto &c : centres)
    for (int s = 1; s <= 6; ++s) {
      std::vector<std::size_t> walked;
      std::vector<int> hits(f.cell_count(), 0);
      EXPECT_TRUE(qv::for_each_shell_cell(f, c, s, [&](const int *x, std::size_t k) {
        EXPECT_EQ(f.index(x), k);
        ++hits[k];
        return walked.push_back(k), true;
      }));
      EXPECT_EQ(walked, shell_by_faces(f, c, s)) << c[0] << c[1] << c[2] << " shell " << s;
      for (int i = 0; i < f.n[0]; ++i)
        for (int j = 0; j < f.n[1]; ++j)
          for (int k = 0; k < f.n[2]; ++k) {
            const int x[3] = {i, j, k};
            const int d = std::max({std::abs(i - c[0]), std::abs(j - c[1]), std::abs(k - c[2])});
            EXPECT_EQ(hits[f.index(x)], d == s ? 1 : 0);
          }
    }
  // Stopping inside a face ends the whole shell.
  const int c[3] = {2, 1, 1};
  int calls = 0;
  EXPECT_FALSE(qv::for_each_shell_cell(f, c, 1, [&](const int *, std::size_t) { return ++calls < 4; }));
  EXPECT_EQ(calls, 4);
}

// The cells at distance s in storage order, from a scan of the whole grid.
template <int D>
std::vector<std::size_t> ring_by_scan(const qv::grid_frame<D> &f, const int *c0, int s) {
  std::vector<std::size_t> out;
  int c[D] = {};
  for (std::size_t k = 0; k < f.cell_count(); ++k) {
    int d = 0;
    for (int i = 0; i < D; ++i) d = std::max(d, std::abs(c[i] - c0[i]));
    if (d == s) out.push_back(f.index(c));
    for (int m = 0; m < D; ++m) {
      const int i = f.axis_by_speed(m);
      if (++c[i] < f.n[i]) break;
      c[i] = 0;
    }
  }
  return out;
}

template <int D>
void check_rings(const int *counts, qv::grid_order order, const std::vector<std::vector<int>> &centres) {
  const double origin[3] = {0, 0, 0}, side[3] = {1, 1, 1};
  qv::grid_frame<D> f;
  ASSERT_TRUE(f.lay(origin, side, counts, order));
  for (const std::vector<int> &c : centres)
    for (int s = 0; s <= 7; ++s) {
      std::vector<std::size_t> walked;
      EXPECT_TRUE(qv::for_each_ring_cell_in_storage_order(f, c.data(), s, [&](const int *x, std::size_t k) {
        EXPECT_EQ(f.index(x), k);
        return walked.push_back(k), true;
      }));
      EXPECT_EQ(walked, ring_by_scan(f, c.data(), s)) << D << "-D centre " << c[0] << " " << c[1] << " ring " << s;
    }
}

TEST(GridWalks, RingsVisitTheirCellsInStorageOrder) {
  const int flat[2] = {6, 4}, box[3] = {5, 4, 3};
  for (const qv::grid_order order : {qv::grid_order::first_axis_fastest, qv::grid_order::last_axis_fastest}) {
    check_rings<2>(flat, order, {{0, 0}, {2, 1}, {5, 3}, {3, 0}});
    check_rings<3>(box, order, {{0, 0, 0}, {2, 1, 1}, {4, 3, 2}, {1, 3, 0}});
  }
  // A stop inside a row ends the ring.
  qv::grid_frame<2> f;
  const double origin[2] = {0, 0}, side[2] = {1, 1};
  ASSERT_TRUE(f.lay(origin, side, flat, qv::grid_order::last_axis_fastest));
  const int c[2] = {2, 2};
  int calls = 0;
  EXPECT_FALSE(qv::for_each_ring_cell_in_storage_order(f, c, 1, [&](const int *, std::size_t) { return ++calls < 5; }));
  EXPECT_EQ(calls, 5);
}

}  // namespace

// ---- Nearest search by shells ----
namespace {

TEST(GridWalksNearest, ShellsStopAfterOneWithNothingToReadAndOnFailure) {
  qv::grid_frame<3> f;
  const double origin[3] = {0, 0, 0}, side[3] = {1, 1, 1};
  const int counts[3] = {9, 9, 9};
  f.lay(origin, side, counts);
  const int c0[3] = {4, 4, 4};
  const auto ring = [&](const int *c) {
    int r = 0;
    for (int i = 0; i < 3; ++i) r = std::max(r, std::abs(c[i] - c0[i]));
    return r;
  };
  // Only cells of shells 0 and 2 may hold anything: shell 1 reads none, so
  // the walk stops there and never reaches shell 2.
  std::vector<int> read;
  EXPECT_TRUE(qv::for_each_cell_by_shells(
      f, c0, [&](const int *c, std::size_t) { return ring(c) != 1; },
      [&](const int *c, std::size_t) { return read.push_back(ring(c)), true; }));
  EXPECT_EQ(read, std::vector<int>{0});
  // Reads within Chebyshev 2: shells 0..2 whole (1 + 26 + 98), shell 3 asked
  // and refused, then the stop.
  read.clear();
  EXPECT_TRUE(qv::for_each_cell_by_shells(
      f, c0, [&](const int *c, std::size_t) { return ring(c) <= 2; },
      [&](const int *c, std::size_t) { return read.push_back(ring(c)), true; }));
  EXPECT_EQ(read.size(), 125u);
  EXPECT_TRUE(std::is_sorted(read.begin(), read.end()));
  // A shell refused as a whole ends the walk before it.
  read.clear();
  EXPECT_TRUE(qv::for_each_cell_by_shells(
      f, c0, [](int s) { return s < 2; }, [](const int *, std::size_t) { return true; },
      [&](const int *c, std::size_t) { return read.push_back(ring(c)), true; }));
  EXPECT_EQ(read.size(), 27u);
  // A failing read stops the walk at once.
  int reads = 0;
  EXPECT_FALSE(qv::for_each_cell_by_shells(
      f, c0, [](const int *, std::size_t) { return true; }, [&](const int *, std::size_t) { return ++reads < 5; }));
  EXPECT_EQ(reads, 5);
}

TEST(GridWalksNearest, NearestEqualsBruteForceWithClampedItemsAndFlatAxes) {
  struct Case {
    double z_scale;  // 1e-9: a flat axis, kept in one cell
    double spread;   // queries' cube; items beyond the grid's box are clamped in
  };
  for (const Case k : {Case{1, 1}, Case{1, 30}, Case{1e-9, 1}}) {
    std::srand(7);
    const auto u = [](double s) { return s * (2.0 * std::rand() / RAND_MAX - 1); };
    std::vector<double> p(3 * 3000);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = u(i % 3 == 2 ? k.z_scale : 1.0);
    // The grid laid over a box smaller than the items': the outer ones land
    // in border cells they lie beyond.
    const double lo[3] = {-0.6, -0.6, -0.6 * k.z_scale}, hi[3] = {0.6, 0.6, 0.6 * k.z_scale};
    qv::bucket_grid<3, int> grid;
    ASSERT_TRUE(grid.reset(lo, hi, 3000));
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(grid.insert(i, &p[3 * i]));
    for (int t = 0; t < 3000; ++t) {
      const double q[3] = {u(k.spread), u(k.spread), u(k.spread * k.z_scale)};
      const auto dist2 = [&](int i) {
        const double dx = p[3 * i] - q[0], dy = p[3 * i + 1] - q[1], dz = p[3 * i + 2] - q[2];
        return dx * dx + dy * dy + dz * dz;
      };
      double want = HUGE_VAL;
      int brute = -1;
      for (int i = 0; i < 3000; ++i)
        if (dist2(i) < want) want = dist2(i), brute = i;
      double best = HUGE_VAL;
      ASSERT_EQ(qv::nearest_in_grid(grid, q, dist2, best, -1), brute) << t;
      ASSERT_EQ(best, want);
      // A bound at the nearest distance admits nothing: strictly closer only.
      ASSERT_EQ(qv::nearest_in_grid(grid, q, dist2, best, -1), -1);
    }
  }
}

TEST(GridWalksNearest, TiesFallToTheItemMetFirst) {
  qv::bucket_grid<3, int> grid;
  const double lo[3] = {0, 0, 0}, hi[3] = {4, 4, 4};
  ASSERT_TRUE(grid.reset(lo, hi, 64, 1));  // unit cells
  // Items 1 and 2 at one point (a chain reads 2 first), item 3 as near in
  // the next cell along x.
  const double a[3] = {1.5, 1.5, 1.5}, b[3] = {2.5, 1.5, 1.5};
  ASSERT_TRUE(grid.insert(1, a) && grid.insert(2, a) && grid.insert(3, b));
  const double pts[4][3] = {{}, {1.5, 1.5, 1.5}, {1.5, 1.5, 1.5}, {2.5, 1.5, 1.5}};
  for (const double x : {1.9, 2.1}) {
    const double q[3] = {x, 1.5, 1.5};
    const auto dist2 = [&](int i) { return (pts[i][0] - q[0]) * (pts[i][0] - q[0]); };
    double best = HUGE_VAL;
    EXPECT_EQ(qv::nearest_in_grid(grid, q, dist2, best, 0), x < 2 ? 2 : 3);
  }
  // At the cell border itself all are 0.5 away: the query's own cell wins.
  const double mid[3] = {2.0, 1.5, 1.5};
  const auto mid2 = [&](int i) { return (pts[i][0] - mid[0]) * (pts[i][0] - mid[0]); };
  double best = HUGE_VAL;
  EXPECT_EQ(qv::nearest_in_grid(grid, mid, mid2, best, 0), 3);
}

}  // namespace
