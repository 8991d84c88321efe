/*
 * Tests how grids get their cell counts, sides and entry room. One test compares real-valued
 * counts exactly with a table, another checks bounds over several targets, and the last two cover
 * truncation to whole cells and a bucket grid that grows as items arrive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/numerics/bucket_grid.h"

namespace {

// One call and its result. Entries beyond dims are fillers that are not compared, and what labels
// a failure.
struct CountCase {
  const char *what;
  int dims;
  double extent[3];
  double target, flat_side;
  double expected[3];
};

// Exact values: the meshes of the grids' users depend on every bit.
TEST(ShrunkCellCounts, FollowTheSideThenShrinkByQuarters) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The flat 3-D case by hand: 10 x 10 x 1 cells against a target of 8 lose a quarter on both long
  // axes until the product is within 1.3 * 8 = 10.4. Three rounds leave 4.21875 squared, about
  // 17.8; the fourth gives 10 * 0.75^4 = 3.1640625 and a product near 10.01.
  const CountCase cases[] = {
      {"square", 2, {10, 10, 0}, 100, 0, {10, 10, 0}},
      {"flat along v: the target along u", 2, {10, 0, 0}, 50, 0, {50, 1, 0}},
      {"flat along u", 2, {0, 4, 0}, 50, 0, {1, 50, 0}},
      {"a point", 2, {0, 0, 0}, 50, 0, {1, 1, 0}},
      {"long strip shrunk, capped at the target", 2, {1000, 1, 0}, 4, 0, {4, 1, 0}},
      {"NaN extent keeps one cell", 2, {nan, 3, 0}, 9, 0, {1, 1, 0}},
      {"3-D flat box on unit cells, shrunk four times", 3, {10, 10, 0}, 8, 1, {3.1640625, 3.1640625, 1}},
      {"3-D fits the target", 3, {8, 1, 1}, 8, 1, {8, 1, 1}},
      {"3-D cube", 3, {4, 4, 4}, 64, 1, {4, 4, 4}},
  };
  for (const CountCase &c : cases) {
    double n[3] = {0, 0, 0};
    if (c.dims == 2)
      qv::shrunk_cell_counts<2>(c.extent, c.target, c.flat_side, n);
    else
      qv::shrunk_cell_counts<3>(c.extent, c.target, c.flat_side, n);
    for (int i = 0; i < c.dims; ++i) EXPECT_EQ(n[i], c.expected[i]) << c.what << " axis " << i;
  }
}

TEST(ShrunkCellCounts, ProductEndsWithinTheTargetsMargin) {
  for (double target : {1.0, 7.0, 1000.0, 123457.0}) {
    const double extent[3] = {1e3, 2.5, 1e-2};
    double n[3];
    qv::shrunk_cell_counts<3>(extent, target, 1.0, n);
    EXPECT_LE(n[0] * n[1] * n[2], 1.3 * target) << target;
    for (double k : n) EXPECT_TRUE(k >= 1 && k <= std::max(target, extent[0])) << target;
  }
}

TEST(ShrunkCells, TruncatesAndSidesFollowTheCounts) {
  const double extent[2] = {10.5, 4};
  int counts[2];
  double side[2];
  // The area 42 over 10 cells gives a side of about 2.05. The sides expected below come from the
  // truncated counts, so that 5 cells of 2.1 still span 10.5.
  qv::shrunk_cells<2>(extent, 10, 0.0, counts, side);  // real counts 5.12..., 1.95...
  EXPECT_EQ(counts[0], 5);
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(side[0], 10.5 / 5);
  EXPECT_EQ(side[1], 4.0);
}

TEST(LayGridWithRoom, LaysTheCallersCellsAndGrowsByAFifthAnd21) {
  qv::bucket_grid<2> grid;
  const double origin[2] = {0, 0}, side[2] = {1, 1};
  const int counts[2] = {3, 2};
  ASSERT_TRUE(qv::lay_grid_with_room(grid, origin, side, counts, qv::grid_order::last_axis_fastest, 0));
  EXPECT_EQ(grid.capacity(), 2u);  // at least two entries of room
  EXPECT_EQ(grid.frame().stride[1], 1u);
  EXPECT_EQ(grid.frame().stride[0], 2u);
  const double p[2] = {2.5, 1.5};
  // The third insert finds both entries taken: 2 plus a fifth (0) plus 21 makes 23. All three
  // share a cell, so growth must also keep its chain.
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(grid.insert(i, p));
  EXPECT_EQ(grid.capacity(), 23u);
  EXPECT_EQ(grid.item(grid.first(grid.frame().cell_of(p))), 3);  // latest first

  // 4.9e9 cells, more than 32 bits can index, must be refused.
  const int too_many[2] = {70000, 70000};
  EXPECT_FALSE(qv::lay_grid_with_room(grid, origin, side, too_many, qv::grid_order::last_axis_fastest, 10));
}

}  // namespace
