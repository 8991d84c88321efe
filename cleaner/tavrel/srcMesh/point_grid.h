#ifndef QV_CLEANER_TAVREL_POINT_GRID_H
#define QV_CLEANER_TAVREL_POINT_GRID_H

// The paving's point grids: a chained table of cells (a bucket per cell
// (i, j) at (j - 1) nx + i - 1) whose entry k is point k (points 1-based,
// 2 reals each); a point joins the tail of its cell's chain, so a cell's
// points are met in the order they came. Its heads and links live in the
// work memory's arrays "GRIL" (nx ny words) and "CHAI" (a word per point),
// the sizes the grid always reserved: releasing them ends the grid.

#include <cstdint>

#include "cleaner/tavrel/srcModu/work_memory.h"
#include "common/containers/chain_table.h"

namespace tavrel {

inline constexpr word kPavingGridCells = 129;

struct pm_grid_link {
  std::uint32_t next;
};

// The grid's record, kept by its caller: not copied (the table points into it).
struct pm_paving_grid {
  qv::chain_table<pm_grid_link> cells{};
  word nx = 0, ny = 0;
  pm_grid_link *chunk = nullptr;

  pm_paving_grid() = default;
  pm_paving_grid(const pm_paving_grid &) = delete;
  pm_paving_grid &operator=(const pm_paving_grid &) = delete;
};

// The plane grid: 129 x 129 cells over the patch box (its cell size h,
// umin, vmin, umax, vmax in pm_state().patch_box).
// The box of points 1..n with h = its larger side / 128.
void pm_set_patch_box(const double *uv, word n);
// Reserves and clears the arrays, inserts points 1..n. false when the
// work memory refused (code 6 and the error exit).
bool pm_grid_build_2d(pm_memory M, pm_paving_grid &grid, word capacity, const double *uv, word n);
// Appends k to its cell's chain; false (nothing inserted) for a point
// outside the grid's cells or beyond the chain array.
bool pm_grid_insert_2d(pm_memory M, const pm_paving_grid &grid, word k, const double uv[2]);
// At most count points of cell (i, j) in chain order; count the number.
void pm_grid_cell_points(pm_memory M, const pm_paving_grid &grid, word i, word j, word &count, word *list);
// The points within r of q (at most count examined, the centre cell's
// twice), nearest first found; nearest 0 and distance r when none.
void pm_grid_find_near_2d(pm_memory M, const pm_paving_grid &grid, const double *uv, word q, double r, word *list,
                          word &count, word &nearest, double &distance);
// Takes point k out of its cell; a chain looping on a point: its message
// and the error exit.
void voisin_eff2d(pm_memory M, const pm_paving_grid &grid, word k, const double uv[2]);

// The surface grid: nx x ny cells of side h measured on the surface, the
// cell of a point (trunc(dA / h) + 1, trunc(dB / h) + 1), dA and dB the
// surface lengths (6 samples) of the parameter segments from two reference
// points A and B to it. The reference record: A.u, A.v, B.u, B.v, h.
// Reserves and clears the arrays, inserts points 1..n (those outside left
// out); false when the work memory refused (code 6 and the error exit).
bool pm_grid_build(pm_memory M, pm_paving_grid &grid, double reference[5], word capacity, word nx, word ny, const double a[2],
                   const double b[2], double h, const double *uv, word n);
// Appends k to its cell's chain; a cell beyond nx or ny sets outside to 1
// (and inserts nothing; outside is not touched otherwise).
void pm_grid_insert(pm_memory M, const pm_paving_grid &grid, const double reference[5], word k, const double uv[2],
                    word &outside);
// The points within r (surface length) of q, the centre cell first, then
// rings outward while fewer than count are collected; as the plane search.
void pm_grid_find_near(pm_memory M, const pm_paving_grid &grid, const double reference[5], const double *uv, word q, double r,
                       word *list, word &count, word &nearest, double &distance);
// Takes point k out of its surface cell; a point outside the grid is in
// no cell (nothing changes); a looping chain: its message, the error exit.
void voisin_efface(pm_memory M, const pm_paving_grid &grid, const double reference[5], word k, const double uv[2]);

// Dumps of a patch mesh for inspection: name (its first `length`
// characters) + ".points" and ".faces" in the glue's trace directory,
// nothing without one; opened O_NOFOLLOW | O_CLOEXEC. Elements 4 words
// each (3 for sauvmsh2_vor); those with a first point not positive left out.
void sauvmsh2(const char *name, word length, word np, word ne, const double *coordinates, const word *elements,
              word dimension);
void sauvmsh2_vor(const char *name, word length, word np, word ne, const double *coordinates, const word *elements,
                  word dimension);

}  // namespace tavrel

#endif
