#ifndef QV_CLEANER_TAVREL_CONTOUR_EDGES_H
#define QV_CLEANER_TAVREL_CONTOUR_EDGES_H

// The contour check before meshing and the segment test it uses.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// 1 when [p1, p2] and [q1, q2] cross or touch within the glue tolerance.
word pm_segments_cross_2d(const double p1[2], const double p2[2], const double q1[2], const double q2[2]);
// Result 0 accepted; 2 (code 3, the first point of the edge as the problem
// point) when an edge is tiny beside a cyclic neighbour (squared lengths,
// ratio 1e-9); 1 (code 1) when two edges without a common end cross.
void pm_check_contour_edges(word n, const word *edges, const double *uv, word &result);

}  // namespace tavrel

#endif
