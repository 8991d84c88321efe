/*
 * Checks how qv::pack_boxes turns boxes of cells into one packed list of items per cell. The
 * helper lays a 3 x 2 frame, feeds the boxes in through callbacks and keeps the offsets in `first`
 * and the items in `slots`, which cell() slices. The tests compare both under the two storage
 * orders, then with no boxes and with the room callback refusing.
 */
#include "common/numerics/packed_grid.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct box {
  int a[2], b[2];
  int item;
};

// Packs the boxes over a 3 x 2 frame laid in the given order.
struct packed {
  std::vector<int> first, slots;
  bool ok = false;
  packed(const std::vector<box> &boxes, qv::grid_order order, bool memory = true) {
    qv::grid_frame<2> f;
    const double origin[2] = {0, 0}, side[2] = {1, 1};
    const int counts[2] = {3, 2};
    f.lay(origin, side, counts, order);
    // One offset more than the 6 cells, so that first[k + 1] also bounds the last cell.
    first.assign(f.cell_count() + 1, 0);
    auto each = [&](auto &&enter) {
      for (const box &x : boxes) enter(x.a, x.b, x.item);
    };
    // The store callback writes by index, so slots must have its full size before the first item
    // arrives.
    auto room = [&](int entries) {
      if (memory) slots.assign(static_cast<std::size_t>(entries), 0);
      return memory;
    };
    ok = qv::pack_boxes(f, first.data(), each, room, [&](int slot, int item) { slots[slot] = item; });
  }
  std::vector<int> cell(std::size_t k) const { return {slots.begin() + first[k], slots.begin() + first[k + 1]}; }
};

TEST(PackedGrid, CellsInStorageOrderItemsInArrivalOrder) {
  // 7 spans cells (0..1, 0) and (0..1, 1); 8 the whole grid; 9 one cell.
  const std::vector<box> boxes = {{{0, 0}, {1, 1}, 7}, {{0, 0}, {2, 1}, 8}, {{1, 1}, {1, 1}, 9}};
  const packed first_fastest(boxes, qv::grid_order::first_axis_fastest);
  ASSERT_TRUE(first_fastest.ok);
  // The cells hold 2, 2, 1, 2, 3 and 1 items; each entry sums the counts before it, up to 11.
  EXPECT_EQ(first_fastest.first, (std::vector<int>{0, 2, 4, 5, 7, 10, 11}));
  EXPECT_EQ(first_fastest.cell(4), (std::vector<int>{7, 8, 9}));  // cell (1, 1): index 1 + 3
  EXPECT_EQ(first_fastest.cell(2), (std::vector<int>{8}));
  const packed last_fastest(boxes, qv::grid_order::last_axis_fastest);
  ASSERT_TRUE(last_fastest.ok);
  EXPECT_EQ(last_fastest.cell(3), (std::vector<int>{7, 8, 9}));  // cell (1, 1): index 2 + 1
  EXPECT_EQ(last_fastest.cell(5), (std::vector<int>{8}));
}

TEST(PackedGrid, NoItemsAndNoMemory) {
  const packed empty({}, qv::grid_order::first_axis_fastest);
  EXPECT_TRUE(empty.ok);
  EXPECT_EQ(empty.first, std::vector<int>(7, 0));
  // Refused room: false, nothing stored, the running sums left.
  const packed refused({{{0, 0}, {0, 0}, 1}, {{2, 1}, {2, 1}, 2}}, qv::grid_order::first_axis_fastest, false);
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.slots.empty());
  EXPECT_EQ(refused.first, (std::vector<int>{0, 1, 1, 1, 1, 1, 2}));
}

}  // namespace
