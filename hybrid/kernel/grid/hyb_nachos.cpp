/*
 * Lays a uniform grid over a source's box, enters items into the cells their boxes overlap, and
 * turns points, balls and boxes into cell indices. Building makes only the empty grid; a separate
 * fill then asks the source for each item's box. The source is borrowed and read again at each
 * insertion, so it must outlive the filling.
 */
#include "hybrid/kernel/grid/hyb_nachos.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "quorvane/alloc.h"
#include "quorvane/status.h"

namespace {

// The box grows by this amount and the range queries pull their ends back by it, because a point
// on the upper face would get index n, one past the last cell.
constexpr double kWiden = 1e-6;

}  // namespace

nachos *buildnachos(const nachos_source *source, int (*cell_function)(int items)) {
  void *memory = quorvane_calloc(1, sizeof(nachos));
  if (!memory) return nullptr;
  auto *grid = new (memory) nachos{};
  grid->source = source;
  const int wanted = std::max(1, cell_function(source->item_count));
  double box[6];
  source->whole_box(box, source->data);
  // 1/3 as the double just below it: 1000 cells give 9 per axis.
  const int m = std::max(1, static_cast<int>(std::pow(static_cast<double>(wanted), 0.3333333333333333)));
  double origin[3], side[3];
  const int counts[3] = {m, m, m};
  for (int a = 0; a < 3; ++a) {
    grid->box[a] = box[a] - kWiden;
    grid->box[3 + a] = box[3 + a] + kWiden;
    origin[a] = grid->box[a];
    // A box over no item is infinite: its cells' inverse step is then 0.
    side[a] = (grid->box[3 + a] - grid->box[a]) / m;
  }
  // The cells must be laid first, since the item lists are sized from their frame.
  if (!grid->cells.lay(origin, side, counts) || !grid->items.reset(grid->cells.frame) ||
      !grid->items.reserve(static_cast<std::size_t>(source->item_count))) {
    hyb_nachos_free(grid);
    return nullptr;
  }
  return grid;
}

int hyb_nachos_fill(nachos *grid) {
  for (int i = 0; i < grid->source->item_count; ++i) {
    const int status = hyb_grid_insert_box(grid, i);
    if (status != 0) return status;
  }
  return 0;
}

void hyb_nachos_free(nachos *grid) {
  if (!grid) return;
  // The grid was placed in quorvane_calloc memory, so its destructor is run by hand before the
  // block is released.
  grid->~nachos();
  quorvane_free(grid);
}

nachos_cell hyb_grid_cell_of_point(const nachos *grid, double x, double y, double z) {
  const qv::truncated_cells<3> &c = grid->cells;
  return nachos_cell{c.coordinate(0, x), c.coordinate(1, y), c.coordinate(2, z)};
}

nachos_cell hyb_grid_clamped_cell_of_point(const nachos *grid, double x, double y, double z) {
  const qv::truncated_cells<3> &c = grid->cells;
  return nachos_cell{c.clamped(0, x), c.clamped(1, y), c.clamped(2, z)};
}

void hyb_grid_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, double x, double y, double z,
                         double r) {
  // Low ends are clamped only from below and high ends only from above, so a ball wholly past the
  // upper face gives lo greater than hi, an empty range.
  const double *b = grid->box;
  *lo = hyb_grid_cell_of_point(grid, std::max(x - r, b[0] + kWiden), std::max(y - r, b[1] + kWiden),
                               std::max(z - r, b[2]) + kWiden);
  *hi = hyb_grid_cell_of_point(grid, std::min(x + r, b[3] - kWiden), std::min(y + r, b[4] - kWiden),
                               std::min(z + r, b[5] - kWiden));
}

void hyb_grid_box_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, const double box[6]) {
  const double *b = grid->box;
  *lo = hyb_grid_cell_of_point(grid, std::max(box[0], b[0] + kWiden), std::max(box[1], b[1] + kWiden),
                               std::max(box[2], b[2] + kWiden));
  *hi = hyb_grid_cell_of_point(grid, std::min(box[3], b[3] - kWiden), std::min(box[4], b[4] - kWiden),
                               std::min(box[5], b[5] - kWiden));
}

int hyb_grid_insert_box(nachos *grid, int item) {
  double box[6];
  grid->source->item_box(box, item, grid->source->data);
  return qv::insert_box_truncated(grid->items, grid->cells, item, box, box + 3) ? 0 : QUORVANE_STATUS_NOMEM;
}
