#ifndef QV_PLEXURA_PXR_MOVE_H
#define QV_PLEXURA_PXR_MOVE_H

// Moving one vertex of the surface mesh only when the elements around it
// stay acceptable.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Moves vertex to xyz (moved = 1) unless a second-order element around it
// turns invalid, it travels further than move_factor times its shortest
// side (move_factor 0: no limit; the validity and distance tests run only
// with a move_factor or in quadratic order), a normal turns below a dot of
// 0.3 or min_normal_dot, the worst quality drops below min_quality_factor
// times the old worst, or the best below max_quality_factor times the old
// best. On a move the elements take the pass stamp and their new qualities.
// 0, or -1 for bad arguments or an element of other than 3 or 4 corners
// around the vertex (nothing moved).
int pxr_mpp_try_move_vertex(pxr_mesh *mesh, int vertex, const double xyz[3], int *moved,
                            double min_quality_factor, double max_quality_factor, double min_normal_dot,
                            double move_factor);

#endif
