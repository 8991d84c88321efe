#ifndef QV_PLEXURA_PXR_PREVENT_H
#define QV_PLEXURA_PXR_PREVENT_H

// The intersection prevention loop: crossings between triangles, and between
// triangles and wire edges, found through the 3D element grid and removed by
// local corrections over at most 25 iterations of relaxing tolerances.

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "plexura/kernel/mesh/pxr_mpp_params.h"

// Element marks.
constexpr std::uint8_t kPxrElementStillIntersecting = 0x01;
// Edge flags.
constexpr std::uint8_t kPxrEdgeStillIntersecting = 0x40;

// 0 (also when stopped by the time limit), -1 without a grid or when the
// interrupt callback asks to stop, -5 when memory runs out, or a failing
// correction's status. The grid is freed on every way out. Leaves the lists
// of the elements and wire edges still crossing something.
int pxr_mpp_prevent_intersections(pxr_mesh *mesh);

// Two folded neighbours: their shared side split at its middle, the new
// vertex's ball registered in the grids with the folded mark.
int pxr_mpp_correct_folded_pair(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params);
// A triangle with a side along a wire edge: that side swapped away.
int pxr_mpp_correct_touching_edge(pxr_mesh *mesh, int element, int edge, int *done);

#endif
