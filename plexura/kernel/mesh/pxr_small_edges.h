#ifndef QV_PLEXURA_PXR_SMALL_EDGES_H
#define QV_PLEXURA_PXR_SMALL_EDGES_H

// Removal of short sides and poorly shaped elements by edge collapses.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Stages of quality factor 1.0, 0.7, 0.4 and 0.1, then a last one of
// factor 0 that no longer respects tags and geometry, until a stage meets
// no refusal: each collapses the sides shorter than the tiny-edge length
// (and the band up to the optimisation length when asked) and the shortest
// side of the bad elements. 0, -5, or a collapse's or check's status.
int pxr_mpp_remove_small_edges(pxr_mesh *mesh);
// Sweeps collapsing the shortest side of every element below 0.3 (or the
// anisotropic threshold) demanding a 1% gain, until a sweep collapses
// nothing; check is the collapses' transfer and intersection check.
int pxr_mpp_collapse_low_quality_elements(pxr_mesh *mesh, int check);

#endif
