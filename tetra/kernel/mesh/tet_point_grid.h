#ifndef QV_TETRA_TET_POINT_GRID_H
#define QV_TETRA_TET_POINT_GRID_H

// The bucket grid of the vertices in the mesh, which gives a nearby start
// element for locating a new point. Cells of BOXES working units from
// X2MIN.., indices 0..LONG1 (and so on); HEAD per cell (from 0, negative
// for a marked cell), NEXT per vertex; only vertices with VELEM set count.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// NEXT(1..NPT) := 0, then vertices FIRST+1..LAST in the mesh are pushed on
// their cells' chains (so chains run in decreasing number) and the cell of
// each whose size exceeds three cell edges is marked. A vertex outside the
// grid goes to the nearest border cell.
void tet_build_point_grid(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST, kint *HEAD,
                          const kint &LONG1, const kint &LONG2, const kint &LONG3, const kint *VELEM, kint *NEXT,
                          const double *SIZE, const kint &NPT);

// Unlinks P from the chain of the cell of (X, Y, Z); nothing when that is
// outside the grid or P is not in the chain.
void tet_grid_remove_point(const kint &k, const double &X, const double &Y, const double &Z, const kint &P,
                           kint *HEAD, const kint &LONG1, const kint &LONG2, const kint &LONG3, kint *NEXT);

// OUT := an element near vertex P: from the first vertex in the mesh in its
// cell or the nearest ring of cells, then the closest of the next 20 of that
// chain (1 % closer to take over). A stale element above NE becomes NE and
// clears that VELEM. 0 when P lies outside the grid or nothing is found.
void tet_find_element_near_point(const kint &k, const double *COOR, const kint &P, const kint *HEAD,
                                 const kint *NEXT, kint *VELEM, const kint &NE, kint &OUT);

// OUT := the element of the first vertex in the mesh found from the cell of
// (X, Y, Z) (held in the grid) outward; 0 when there is none.
void tet_find_element_by_grid(const kint &k, const double &X, const double &Y, const double &Z,
                              const kint *HEAD, const kint *NEXT, const kint *VELEM, kint &OUT);

// The grid without chains: GRIDS((N+1)^3) := 0, then each vertex
// FIRST+1..LAST in the mesh into its cell (the last one wins); RBOXES set.
void tet_build_specified_grid(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST,
                              kint *GRIDS, const kint &N, const kint *VELEM);

// Records vertex P in the cell of its position X (3 reals).
void tet_record_specified_grid(const kint &k, const double *X, const kint &P, kint *GRIDS, const kint &N);

// OUT := the element of the vertex in the cell of (X, Y, Z), else DEFAULT.
void tet_find_element_specified_grid(const kint &k, const double &X, const double &Y, const double &Z,
                                     const kint *GRIDS, const kint &N, const kint *VELEM, kint &OUT,
                                     const kint &DEFAULT);

}  // namespace qv::tetra

#endif
