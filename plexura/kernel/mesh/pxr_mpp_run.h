#ifndef QV_PLEXURA_PXR_MPP_RUN_H
#define QV_PLEXURA_PXR_MPP_RUN_H

// The repair and optimisation of the internal mesh between its two
// projections onto the original geometry.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Runs the passes in order. 0 done; 1 done with a reservation (invalid
// quadratic elements remain, nodes left the geometry, or the intersection
// prevention ran out of memory); otherwise the failing pass's status (-1
// too when the intersection prevention was interrupted).
int pxr_mpp_run(pxr_mesh *mesh);

#endif
