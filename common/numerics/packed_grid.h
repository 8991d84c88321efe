#ifndef QV_NUMERICS_PACKED_GRID_H
#define QV_NUMERICS_PACKED_GRID_H

// Grids whose cells' items lie in one array, cell after cell (counted, then
// listed): no link an entry, a cell read as one run in arrival order, for
// grids filled once and searched many times.

#include <cstddef>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/grid_walks.h"

namespace qv {

// Lists items by the cells of their boxes in two passes of each(enter):
// each item calls enter(a, b, item), a and b the low and high cells of its
// box inside the frame (the caller's rounding), the same items in the same
// order in both passes. first holds cell_count() + 1 zeros on entry; cell
// k's items end in slots first[k] .. first[k + 1] - 1, in the order they
// came, each put there by store(slot, item). room(entries) is asked between
// the passes; when it returns false (no memory) so does this, first then
// holding the counts' running sums and nothing stored.
template <int D, class Int, class Each, class Room, class Store>
bool pack_boxes(const grid_frame<D> &f, Int *first, Each &&each, Room &&room, Store &&store) {
  const std::size_t n = f.cell_count();
  each([&](const int *a, const int *b, const auto &) {
    for_each_frame_cell(f, a, b, [&](const int *, std::size_t k) {
      ++first[k + 1];
      return true;
    });
  });
  for (std::size_t k = 1; k <= n; ++k) first[k] += first[k - 1];
  if (!room(first[n])) return false;
  // first[k] is cell k's cursor while listing, then shifts back a place.
  each([&](const int *a, const int *b, const auto &item) {
    for_each_frame_cell(f, a, b, [&](const int *, std::size_t k) {
      store(first[k]++, item);
      return true;
    });
  });
  for (std::size_t k = n; k > 0; --k) first[k] = first[k - 1];
  first[0] = 0;
  return true;
}

}  // namespace qv

#endif
