// The nachos bucket grid: cells per axis from the requested count, the
// widened box, box insertion and the clamped ranges.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "hybrid/kernel/grid/hyb_nachos.h"

namespace {

// Items given by their boxes; the whole box is the first item's unless set.
struct Boxes {
  std::vector<std::array<double, 6>> items;
  std::array<double, 6> whole{0, 0, 0, 1, 1, 1};
  nachos_source source() const {
    return nachos_source{this, static_cast<int>(items.size()),
                         [](double out[6], const void *d) {
                           for (int a = 0; a < 6; ++a) out[a] = static_cast<const Boxes *>(d)->whole[a];
                         },
                         [](double out[6], int i, const void *d) {
                           for (int a = 0; a < 6; ++a) out[a] = static_cast<const Boxes *>(d)->items[i][a];
                         }};
  }
};

std::array<int, 3> ijk(nachos_cell c) { return {c.i, c.j, c.k}; }

int requested = 0;
int requested_cells(int) { return requested; }

std::multiset<int> cells_of(const nachos *g, int item) {
  std::multiset<int> out;
  const std::size_t cells = g->cells.frame.cell_count();
  for (std::size_t c = 0; c < cells; ++c)
    for (std::int32_t e = g->items.first(c); e != 0; e = g->items.next(e))
      if (g->items.item(e) == item) out.insert(static_cast<int>(c));
  return out;
}

TEST(Nachos, CellsPerAxisFromTheRequestedCount) {
  const std::pair<int, int> table[] = {{8, 2}, {27, 3}, {64, 3}, {1000, 9}, {1000000, 99}};
  Boxes b;
  const nachos_source src = b.source();
  for (const auto &[cells, axis] : table) {
    requested = cells;
    nachos *g = buildnachos(&src, requested_cells);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->cells.frame.n[0], axis) << cells;
    EXPECT_EQ(g->cells.frame.n[1], axis);
    EXPECT_EQ(g->cells.frame.n[2], axis);
    EXPECT_EQ(g->cells.frame.cell_count(), static_cast<std::size_t>(axis * axis * axis));
    hyb_nachos_free(g);
  }
  // No item with the pyramid stage's count: 5 cells asked, one made.
  nachos *g = buildnachos(&src, hyb_grid_cell_count);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->cells.frame.cell_count(), 1u);
  // The box widened by 1e-6 on every side.
  EXPECT_DOUBLE_EQ(g->box[0], -1e-6);
  EXPECT_DOUBLE_EQ(g->box[5], 1 + 1e-6);
  EXPECT_DOUBLE_EQ(g->cells.frame.lo[1], -1e-6);
  hyb_nachos_free(g);
  hyb_nachos_free(nullptr);
}

TEST(Nachos, InsertionAndRanges) {
  Boxes b;
  b.items = {{0.1, 0.1, 0.1, 0.2, 0.2, 0.2},      // one cell
             {0.4, 0.1, 0.1, 0.6, 0.2, 0.2},      // two along x
             {-5, -5, -5, 0.1, 0.1, 0.1},         // reaching outside: the corner cell
             {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}};     // a point
  const nachos_source src = b.source();
  requested = 8;
  nachos *g = buildnachos(&src, requested_cells);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(hyb_nachos_fill(g), 0);
  EXPECT_EQ(cells_of(g, 0), (std::multiset<int>{0}));
  EXPECT_EQ(cells_of(g, 1), (std::multiset<int>{0, 1}));
  EXPECT_EQ(cells_of(g, 2), (std::multiset<int>{0}));
  EXPECT_EQ(cells_of(g, 3), (std::multiset<int>{0}));
  // A point on the upper face: one past the last cell, unclamped; the
  // ranges clamp 1e-6 inside.
  const double top = g->box[3];
  EXPECT_EQ(hyb_grid_cell_of_point(g, top, 0.5, 0.5).i, 2);
  EXPECT_EQ(hyb_grid_clamped_cell_of_point(g, top, 0.5, 0.5).i, 1);
  nachos_cell lo{}, hi{};
  hyb_grid_cell_range(g, &lo, &hi, 0.5, 0.5, 0.5, 10);
  EXPECT_EQ(ijk(lo), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(ijk(hi), (std::array<int, 3>{1, 1, 1}));
  const double box[6] = {-3, 0.7, -3, 9, 9, 0.2};
  hyb_grid_box_cell_range(g, &lo, &hi, box);
  EXPECT_EQ(ijk(lo), (std::array<int, 3>{0, 1, 0}));
  EXPECT_EQ(ijk(hi), (std::array<int, 3>{1, 1, 0}));
  // On z alone the ball's lower margin is added after the clamp: a ball
  // whose low side is 0.5e-6 short of the middle plane starts in the upper
  // cell on z, in the lower one on x.
  const double mid = g->cells.frame.lo[0] + g->cells.frame.step[0];
  const double r = 0.1, c = mid - 0.5e-6 + r;
  hyb_grid_cell_range(g, &lo, &hi, c, c, c, r);
  EXPECT_EQ(lo.i, 0);
  EXPECT_EQ(lo.j, 0);
  EXPECT_EQ(lo.k, 1);
  // Far and not-a-number points never leave -1 .. n.
  EXPECT_EQ(hyb_grid_cell_of_point(g, -1e300, 1e300, 0.5).i, -1);
  EXPECT_EQ(hyb_grid_cell_of_point(g, -1e300, 1e300, 0.5).j, 2);
  hyb_nachos_free(g);
}

}  // namespace
