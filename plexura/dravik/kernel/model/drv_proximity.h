#ifndef DRV_PROXIMITY_H
#define DRV_PROXIMITY_H

// The proximity grid of the working CAD: a uniform grid of about 51000
// cells over the model's box, each cell listing the curves whose polylines
// pass within eps_topo of it, each curve listing the cells it touches.
// Passes looking for the curves near a point scan one cell
// (drv_grid_cell_of_point) instead of every curve.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Builds (or rebuilds) the grid: 0, -1 without a working CAD, or -5 when
// memory runs out, the grid then left empty (no cell at all).
int drv_build_topological_proximity(drv_cad *cad);
// Registers an edge use not yet in the grid (cells within eps_topo x
// diagonal of samples at most 0.9 cell apart), in the grid's cells and in
// its own: 0, or -5 with both as they were. Nothing without a grid.
int drv_proximity_insert_edge(drv_cad *cad, drv_edge *edge);
// Releases the cells; the curves' cell sets are emptied.
void drv_proximity_release(drv_cad *cad);
// Makes the set of a grid cell that has none yet (most cells never hold a
// curve): 0, or -5.
int drv_grid_cell_ready(drv_cad *cad, int cell);

#endif
