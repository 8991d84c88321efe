#ifndef QV_PLEXURA_PXR_PLACEMENT_H
#define QV_PLEXURA_PXR_PLACEMENT_H

// Making a point of a CAD face a vertex of the surface mesh, the cheapest
// acceptable way: the nearest corner of the element holding it moves onto
// it, or a new vertex is inserted there (inside the face, with swaps of the
// element's outer sides; outside the trimmed face, on its nearest side on a
// CAD edge).

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_mpp_params.h"

// e: the element on whose face the point (uv, xyz) lies; m: the element
// containing uv (0 when unknown); reference: a vertex whose distance to the
// point scales the in-plane test; allow_insert 0 allows only the move;
// near_side is handed to the insertion. placed: 0, or the vertex now at the
// point. Changed elements are registered again in the search grids when the
// mesh has its 3D grid. 0 (also for a refusal), or the first failing status
// of a callee.
int pxr_mpp_place_point(pxr_mesh *mesh, int reference, int e, const double uv[2], const double xyz[3], int m,
                        int allow_insert, const pxr_mpp_params *params, int near_side, int *placed);

#endif
