#ifndef QV_PLEXURA_PXR_REFINE_H
#define QV_PLEXURA_PXR_REFINE_H

// Refinement of the surface mesh's triangles by edge splitting: sides too
// long, centroids too far from the CAD, triangles held by two or three CAD
// sides, and a wire edge too close to a triangle.
//
// Statuses: 0, -5 on allocation failure, or the first failure of a split or
// a CAD evaluation.

#include "plexura/kernel/mesh/pxr_mesh.h"

// At most five passes splitting at their middles the sides longer than the
// mesh's maximal size.
int pxr_mpp_split_long_edges(pxr_mesh *mesh);
// At most two sweeps splitting the longest side of each triangle whose
// centroid lies farther than the chordal tolerance from its face; a
// centroid that cannot be projected leaves its triangle alone.
int pxr_mpp_split_chordal_triangles(pxr_mesh *mesh);
// Triangles with three CAD sides get a centre vertex; with two, the third
// side is split unless their corner is sharper or flatter than the mesh's
// overconstrained angle. The new vertices and their edges are recorded in
// the mesh's int_set and pair_hash.
int pxr_mpp_split_overconstrained_triangles(pxr_mesh *mesh);
// Splits the wire edge on its curve; when split, both halves enter the 3D
// grid (when there is one) under their negated indices.
int pxr_mpp_split_wire_edge_in_grid(pxr_mesh *mesh, int wire_edge, int *split_done);
// Splits the wire edge at its middle, or the triangle's side facing it,
// whichever deviates more from its geometry.
int pxr_mpp_split_near_wire_edge(pxr_mesh *mesh, int element, int wire_edge, int *split_done);

#endif
