#ifndef QUORVANE_GRID_H
#define QUORVANE_GRID_H

/* A structured tetrahedral mesh of an axis-aligned box. */

#include "quorvane/context.h"
#include "quorvane/export.h"
#include "quorvane/mesh.h"

QUORVANE_BEGIN_DECLS

/* An in-memory mesh of nx * ny * nz vertices (z fastest: vertex
 * i*ny*nz + j*nz + k + 1 lies at corner_a + (i, j, k) steps) from corner_a
 * to corner_b, each hexahedral cell cut into six tetrahedra around its
 * diagonal from the lowest to the highest corner. NULL when a count is below
 * 2 or memory runs out. */
QUORVANE_API quorvane_mesh_t *quorvane_mesh_new_tetra_grid(quorvane_context_t *ctx, const double corner_a[3],
                                                            const double corner_b[3], int nx, int ny, int nz);

QUORVANE_END_DECLS

#endif
