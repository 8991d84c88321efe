#ifndef QV_PLEXURA_PXR_CROSSING_CORRECTIONS_H
#define QV_PLEXURA_PXR_CROSSING_CORRECTIONS_H

// Corrections of two crossing triangles by splits and swaps. None checks
// whether the crossing is gone; the intersection loop tests again. Every
// element changed is registered again in the search grids when the mesh
// has its 3D grid.

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_mpp_params.h"

// Splits at its middle the side on a CAD edge of t1 or t2 that passes
// through the other triangle and strays most from its curve (at least
// 1e-6 of the box diagonal); when the split would fold the face's
// parameter mesh, the split with swaps below. 0 or a callee's status.
int pxr_mpp_split_crossing_curve_side(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params);
// Splits the side (a, b) of e (a before b in e) after swapping the longer
// other side of e, and if needed splitting the longest side of the other
// triangle; done 1 when (a, b) was split.
int pxr_mpp_split_side_with_swaps(pxr_mesh *mesh, int e, int a, int b, int *done, double quality_ratio,
                                  double weight);
// Swaps an interior side of t1 or t2 that passes through the other, or
// else the interior side farthest from the surface.
int pxr_mpp_swap_crossing_sides(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params);
// Tries a swap of each side of e in turn.
int pxr_mpp_swap_element_sides(pxr_mesh *mesh, int e);

#endif
