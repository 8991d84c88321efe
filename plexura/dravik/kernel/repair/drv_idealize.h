#ifndef DRV_IDEALIZE_H
#define DRV_IDEALIZE_H

// Faces taken out of the working CAD by collapsing all their edges to
// points: faces without area in their parameter plane, and small faces.

#include "plexura/dravik/kernel/model/drv_cad.h"

// Collapses, with their curve classes, every live edge use of the faces
// whose uv points all lie exactly on one straight line (the faces stay,
// without live edge uses). Always 0.
int drv_collapse_1d_uv_faces(drv_cad *cad);
// Removes the faces that fit in a box of `size` along each axis of space
// after collapsing their edges with their curve classes, then the faces
// left without live edge uses; faces of a declared face periodicity are
// kept. Always 0.
int drv_idealize_small_faces(drv_cad *cad, double size);

#endif
