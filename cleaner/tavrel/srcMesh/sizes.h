#ifndef QV_CLEANER_TAVREL_SIZES_H
#define QV_CLEANER_TAVREL_SIZES_H

// The control space of the triangulations: a size at every boundary point
// (the mean length of its edges; extra points add their given size) and
// bucket lists of the scaled points. Arrays are numbered from 1 by their
// callers: point p at [p-1] (coordinates at [dim(p-1)]).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// Sizes of points 5..np from the ne edges; the nf extra points are
// np-nf-7 .. np-8, their given sizes read at sizes[np-nf-12 ..].
void inipo2(const word *edges, word ne, word np, word nf, double *counts, const double *uv, double *sizes);
void inip25(const word *edges, word ne, word np, word nf, double *counts, const double *xyz, double *sizes);
// Cells of side 2097152 / n: (n+1)^2 heads in 2D (points 1..np), (n+1)^3
// in 3D (points 5..np-8); a cell's list runs from its last point down.
void pm_bucket_points_2d(const double *uv, word np, word *heads, word n, word *chain, word chain_length);
void pm_bucket_points_3d(const double *xyz, word np, word *heads, word n, word *chain, word chain_length);

}  // namespace tavrel

#endif
