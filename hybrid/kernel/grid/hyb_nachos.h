#ifndef QV_HYB_NACHOS_H
#define QV_HYB_NACHOS_H

// The uniform bucket grid ("nachos") of the pyramid stage and the
// hexahedral core: the same number of cells along each axis over the box of
// a nachos_source, each cell keeping the items whose box overlaps it
// (newest first), on the shared bucket grid with truncated, unclamped cells
// (an item lying in one cell outside the box is left out). Built and filled
// by one thread; then read by chain walks (first, next, item).

#include "common/numerics/bucket_grid.h"
#include "hybrid/kernel/grid/hyb_conflict_grid.h"

struct nachos {
  double box[6];                 // the source's box widened by 1e-6: minimum x, y, z, then maximum
  qv::truncated_cells<3> cells;  // origin the box minimum, first axis fastest
  qv::bucket_grid<3, int> items;
  const nachos_source *source;  // not owned
};

struct nachos_cell {
  int i, j, k;
};

// An empty grid over the source with (cell_function(items))^(1/3) cells
// per axis, truncated; nullptr when memory runs out.
nachos *buildnachos(const nachos_source *source, int (*cell_function)(int items));
// Every item of the grid's source inserted: 0, or -5 when memory runs out.
int hyb_nachos_fill(nachos *grid);
void hyb_nachos_free(nachos *grid);

// Cell of a point, each index truncated towards zero and not clamped (a
// point on the upper face gives n; far outside, -1 or n).
nachos_cell hyb_grid_cell_of_point(const nachos *grid, double x, double y, double z);
inline std::size_t hyb_grid_cell_number(const nachos *grid, nachos_cell c) {
  const int ijk[3] = {c.i, c.j, c.k};
  return grid->cells.frame.index(ijk);
}
// The same clamped into the grid.
nachos_cell hyb_grid_clamped_cell_of_point(const nachos *grid, double x, double y, double z);
// Cells covering the ball (x, y, z; r), clamped 1e-6 inside the box (on z
// the margin is added after the clamp).
void hyb_grid_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, double x, double y, double z,
                         double r);
// Cells covering a box (minimum, then maximum), clamped 1e-6 inside.
void hyb_grid_box_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, const double box[6]);
// Item `item` of the source into every cell its box overlaps inside the
// grid. 0, or -5 when memory runs out (nothing entered).
int hyb_grid_insert_box(nachos *grid, int item);

#endif
