#ifndef QV_HYB_NACHOS_H
#define QV_HYB_NACHOS_H

// The uniform bucket grid ("nachos") of the pyramid stage and the
// hexahedral core: the same number of cells along each axis over the box of
// a nachos_source, each cell keeping in a multimap the items whose box
// overlaps it (newest first). Built and filled by one thread; read through
// multimap iterators.

#include "hybrid/kernel/containers/hyb_multimap.h"
#include "hybrid/kernel/grid/hyb_conflict_grid.h"

// nx, ny, nz, nx ny and nx ny nz: the strides of a cell number.
struct nachos_index {
  int nx, ny, nz, nxy, nxyz;
};

struct nachos;
using nachos_insert_function = int (*)(const nachos_source *source, multimap *cells, const nachos_index *index,
                                       int item, const nachos *grid);

struct nachos {
  double box[6];     // the source's box widened by 1e-6: minimum x, y, z, then maximum
  double origin[3];  // the box minimum
  int n[3];          // cells per axis (equal)
  double size[3];    // cell sizes
  double inverse[3];
  int cell_count;
  multimap *cells;  // cell number -> item numbers
  const nachos_source *source;  // not owned
  nachos_insert_function insert;
  int (*cell_function)(int items);
  nachos_index *index;
};

struct nachos_cell {
  int i, j, k;
};

// An empty grid over the source with (cell_function(items))^(1/3) cells
// per axis, truncated; nullptr when memory runs out.
nachos *buildnachos(const nachos_source *source, int (*cell_function)(int items));
// The geometry fields and the index record for nx, ny, nz cells over the
// box (widened here); nx ny nz, or -5 when the index cannot be made.
int hyb_nachos_setup(nachos *grid, int nx, int ny, int nz, const double box[6]);
// Every item of the grid's source inserted: 0, or -5 when memory runs out.
int hyb_nachos_fill(nachos *grid);
void hyb_nachos_free(nachos *grid);

// Cell of a point, each index truncated towards zero and not clamped (a
// point on the upper face gives n; far outside, -1 or n).
nachos_cell hyb_grid_cell_of_point(const nachos *grid, double x, double y, double z);
inline int hyb_grid_cell_number(const nachos *grid, nachos_cell c) {
  return c.i + c.j * grid->index->nx + c.k * grid->index->nxy;
}
// The same clamped into the grid.
nachos_cell hyb_grid_clamped_cell_of_point(const nachos *grid, double x, double y, double z);
// Cells covering the ball (x, y, z; r), clamped 1e-6 inside the box (on z
// the margin is added after the clamp).
void hyb_grid_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, double x, double y, double z,
                         double r);
// Cells covering a box (minimum, then maximum), clamped 1e-6 inside.
void hyb_grid_box_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, const double box[6]);
// The grid's insertion: `item` into every cell its box overlaps (once when
// it lies in one cell). 0, or -5 when the cell map cannot grow.
int hyb_grid_insert_box(const nachos_source *source, multimap *cells, const nachos_index *index, int item,
                        const nachos *grid);
// The grid's description and fill on standard output.
void hyb_grid_report(const nachos *grid);

#endif
