#ifndef QV_TETRA_TET_POINT_FILTER_H
#define QV_TETRA_TET_POINT_FILTER_H

// Point-insertion helpers: candidate vertices thinned through a bucket
// grid, the densest cluster of a vertex range, and the faces that fail the
// empty-sphere test after a batch of insertions.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Candidates FIRST..LAST, in order: one whose size-scaled distance to a
// vertex of the grid (cells of BOXES from X2MIN.., LONG1..3 the last cell
// per axis; HEAD per cell, CHAIN per vertex) is too small is dropped; the
// others move down to position E, enter the grid and advance E.
// IARR(E) := 0. The result means nothing to callers.
double tet_filter_points_by_grid(const kint &k, double *COOR, double *SIZE, const kint &FIRST,
                                 const kint &LAST, const double &FACTOR, kint *IARR, kint *HEAD, kint *CHAIN,
                                 kint &E);

// Counts vertices FIRST+1..LAST per cell of an (N+1)^3 grid over
// 0..PRECIS (COUNTS, x fastest) and returns the range of occupied cells
// within 10 of the densest one (the last of equal ones).
void tet_densest_point_cluster(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST,
                               kint *COUNTS, const kint &N, kint &XLOW, kint &XHIGH, kint &YLOW, kint &YHIGH,
                               kint &ZLOW, kint &ZHIGH);

// LIST(1..NLIST) := -v for each face between live neighbours (seen from the
// lower-numbered one, an element with a vertex above BOUND) whose opposite
// vertex v lies inside the other element's circumsphere (0.9999 of its
// radius). CENT: 3 reals per element, RAD 1.
void tet_collect_sphere_violations(const kint &k, const kint *ELEM, const kint *NEIG, const double *CENT,
                                   const double *RAD, kint *LIST, const kint &NE, const kint *UNUSED8,
                                   const double *COOR, const kint &BOUND, const kint *UNUSED11, kint &NLIST);

}  // namespace qv::tetra

#endif
