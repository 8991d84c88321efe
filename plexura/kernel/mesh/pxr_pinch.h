#ifndef QV_PLEXURA_PXR_PINCH_H
#define QV_PLEXURA_PXR_PINCH_H

// Pinches of the surface mesh: an interior side (no mesh edge joins its
// ends) shared by three or more triangles, two of which lay it on the same
// parametric points of one face. One of the two is split at the side's
// middle.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Up to three passes over the sides, each pass rebuilt from scratch and
// repeated while the previous one tried a split. The first split made on a
// side adds one to the pinch counter. An element of the periodicity map is
// never the one split. 0, -5 when a working structure cannot be allocated,
// or the failing status of a split (splits made so far remain).
int pxr_mpp_correct_pinches(pxr_mesh *mesh);

#endif
