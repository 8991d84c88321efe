// The bucket grid's truncated cells: unclamped coordinates, boxes outside
// the grid left out, and an entry that runs out of memory undone.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "testing/alloc_hook.h"

namespace {

qv::truncated_cells<2> unit_cells(double side, int n) {
  const double origin[2] = {0, 0}, sides[2] = {side, side};
  const int counts[2] = {n, n};
  qv::truncated_cells<2> cells;
  EXPECT_TRUE(cells.lay(origin, sides, counts));
  return cells;
}

std::vector<int> chain(const qv::bucket_grid<2> &grid, std::size_t cell) {
  std::vector<int> out;
  for (std::int32_t e = grid.first(cell); e != 0; e = grid.next(e)) out.push_back(grid.item(e));
  return out;
}

TEST(TruncatedCells, CoordinatesTruncateWithoutClamping) {
  const qv::truncated_cells<2> cells = unit_cells(0.25, 4);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double x;
    int cell, clamped;
  } table[] = {{-0.3, -1, 0}, {-0.1, 0, 0},  // towards zero: a fraction of a cell below is cell 0
               {0.5, 2, 2},   {1.0, 4, 3},   // the upper face is one past the last cell
               {7, 4, 3},     {nan, -1, 0}, {-1e300, -1, 0}, {1e300, 4, 3}};
  for (const auto &row : table) {
    EXPECT_EQ(cells.coordinate(0, row.x), row.cell) << row.x;
    EXPECT_EQ(cells.clamped(1, row.x), row.clamped) << row.x;
  }
  // x times the inverse step, not x over the step: 0.3 * (1 / 0.1) is 3,
  // 0.3 / 0.1 is just below; the frame's own rule gives 2.
  const qv::truncated_cells<2> tenths = unit_cells(0.1, 10);
  EXPECT_EQ(tenths.coordinate(0, 0.3), 3);
  EXPECT_EQ(tenths.frame.coordinate(0, 0.3), 2);
  // A step that is no finite number leaves an inverse of 0: every finite
  // point is in cell 0.
  const double origin[2] = {0, 0}, sides[2] = {std::numeric_limits<double>::infinity(), 1};
  const int counts[2] = {3, 3};
  qv::truncated_cells<2> wide;
  ASSERT_TRUE(wide.lay(origin, sides, counts));
  EXPECT_EQ(wide.coordinate(0, 1e9), 0);
}

TEST(TruncatedCells, BoxesOutsideAreLeftOutAndBoxesReachingOutClipped) {
  const qv::truncated_cells<2> cells = unit_cells(1, 4);
  qv::bucket_grid<2> grid;
  ASSERT_TRUE(grid.reset(cells.frame));
  const struct {
    double lo[2], hi[2];
  } boxes[] = {
      {{0.5, 0.5}, {0.6, 0.6}},  // item 0: one cell
      {{-3, 1.5}, {0.5, 1.5}},   // item 1: reaching out on x, clipped to cell (0, 1)
      {{4.5, 0.5}, {4.6, 0.6}},  // item 2: one cell outside, left out
      {{-9, -9}, {-2, -2}},      // item 3: several cells all outside, left out
      {{0.5, 0.5}, {1.5, 0.5}},  // item 4: cells (0, 0) and (1, 0)
      {{2, 2}, {1, 1}},          // item 5: an inverted box, nothing
  };
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(qv::insert_box_truncated(grid, cells, i, boxes[i].lo, boxes[i].hi));
  const int c00[2] = {0, 0}, c10[2] = {1, 0}, c01[2] = {0, 1};
  EXPECT_EQ(chain(grid, cells.frame.index(c00)), (std::vector<int>{4, 0}));  // latest first
  EXPECT_EQ(chain(grid, cells.frame.index(c10)), (std::vector<int>{4}));
  EXPECT_EQ(chain(grid, cells.frame.index(c01)), (std::vector<int>{1}));
  EXPECT_EQ(grid.entry_count(), 4u);
  // The grid's own box entry clamps the outside box to a border cell.
  ASSERT_TRUE(grid.insert_box(3, boxes[3].lo, boxes[3].hi));
  EXPECT_EQ(chain(grid, cells.frame.index(c00)), (std::vector<int>{3, 4, 0}));
}

TEST(TruncatedCells, EntryOutOfMemoryLeavesTheGridAsItWas) {
  const qv::truncated_cells<2> cells = unit_cells(1, 4);
  qv::bucket_grid<2> grid;
  grid.grow_by(1, 1);  // one more entry per allocation
  ASSERT_TRUE(grid.reset(cells.frame));
  const double point[2] = {0.5, 0.5}, lo[2] = {0.5, 0.5}, hi[2] = {3.5, 0.5};
  ASSERT_TRUE(qv::insert_box_truncated(grid, cells, 7, point, point));
  qv_test::fail_allocation_after(2);  // the third cell of four fails
  EXPECT_FALSE(qv::insert_box_truncated(grid, cells, 8, lo, hi));
  qv_test::fail_allocation_after(-1);
  EXPECT_TRUE(qv_test::allocation_failed());
  for (int i = 0; i < 4; ++i) {
    const int c[2] = {i, 0};
    EXPECT_EQ(chain(grid, cells.frame.index(c)), i == 0 ? std::vector<int>{7} : std::vector<int>{}) << i;
  }
  ASSERT_TRUE(qv::insert_box_truncated(grid, cells, 8, lo, hi));
  const int last[2] = {3, 0};
  EXPECT_EQ(chain(grid, cells.frame.index(last)), (std::vector<int>{8}));
}

}  // namespace
