#ifndef QV_PLEXURA_PXR_SWAP_H
#define QV_PLEXURA_PXR_SWAP_H

// The diagonal swap of two triangles of the surface mesh and the swap
// optimisation passes.
//
// Statuses: 0 (a refusal too, with swapped 0 and the mesh unchanged), -5
// when memory runs out, or the failing status of a callee (location merge,
// tag system, intersection check).

#include "plexura/kernel/mesh/pxr_mesh.h"

// Swaps side k (1 to 3, from corner k - 1 to corner k) of triangle t with
// the triangle u across it (found in the ball when u is 0) when the pair is
// not already flat (normals' dot above flat_cosine) and good (t's quality
// above good_quality), the side is manifold, the other diagonal is new and
// neither triangle is frozen or periodic. cross 0 keeps the swap inside one
// CAD face; cross 1 lets it cross faces and seams. neighbour, when given,
// receives u. check_intersections asks for the check of the new triangles
// against the 3D grid.
int pxr_mpp_try_swap(pxr_mesh *mesh, int t, int k, int u, int cross, int *neighbour, double flat_cosine,
                     double good_quality, double quality_factor, double deviation_factor, double fold_tolerance,
                     int *swapped, int check_intersections);
// The swap itself under the constraint, quality, surface deviation, fold,
// uniqueness, second-order and intersection rules; on success t becomes
// (m, q, p) and u (o, p, q) for t = (m, o, p) and u's far corner q.
int pxr_mpp_swap_diagonal(pxr_mesh *mesh, int t, int k, int u, double quality_factor, double deviation_factor,
                          double fold_tolerance, int cross, int check_intersections, int *swapped);

// Passes of swaps over the elements changed since the previous pass, until
// one makes no swap (at most 111 passes). relaxed 1 lets the swaps cross
// faces and, with intersections avoided, builds the 3D grid when missing
// (it stays with the mesh) and checks the new triangles against it.
int pxr_mpp_swap_passes(pxr_mesh *mesh, int relaxed);

#endif
