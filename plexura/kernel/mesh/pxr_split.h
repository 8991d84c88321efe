#ifndef QV_PLEXURA_PXR_SPLIT_H
#define QV_PLEXURA_PXR_SPLIT_H

// Splitting a mesh edge on the CAD: the new vertex on the CAD edges under
// it or inside the element's face, both halves of every triangle sharing
// the edge checked in (u,v), then the edge and the triangles replaced by
// their halves with edges, locations, maps, normals and qualities kept
// current. New entities are appended at the end of their tables.
//
// Statuses: 0 (also when nothing was done), -1 for an inconsistency, -5,
// or a failed CAD evaluation's status.

#include "plexura/kernel/mesh/pxr_mesh.h"

// 1 when the edge has exactly two locations on CAD edges of one CAD face.
int pxr_mesh_edge_is_seam(const pxr_mesh *mesh, const pxr_edge &e);
// Splits the edge (a, b) of element at ratio (see the split points);
// split_done 1 when made, rejected 1 when a half would be inverted in
// (u,v). Required (level 2, 3) and seam edges, polygonal faces and pairs
// that are not sides of the element are left alone; cad_edges_only leaves
// interior edges alone too. All room is made before the first change, so
// -5 leaves the mesh as it was (apart from capacities).
int pxr_mpp_split_element_edge(pxr_mesh *mesh, int element, int a, int b, double ratio, double tolerance,
                               int *split_done, int *rejected, int cad_edges_only);
// Appends the split point of (a, b), whose locations in element are
// corner_locations, on their CAD edges or inside the face; with check_path
// a degenerate parametrisation takes the shortest surface path.
int pxr_mpp_place_split_point(pxr_mesh *mesh, int element, int a, int b, const int corner_locations[2],
                              int *placed, double ratio, double tolerance, int cad_edges_only,
                              int check_path);
// Splits at their midpoints the two sides of the triangle element that it
// does not share with neighbour, unless they lie on CAD edges, registering
// the new balls in the grids.
int pxr_mpp_split_opposite_edges(pxr_mesh *mesh, int element, int neighbour);
// The split point of (a, b) in element with its corner locations found
// here, else a straight node at ratio.
int pxr_mpp_place_element_edge_point(pxr_mesh *mesh, int element, int a, int b, int *placed, double ratio,
                                     double tolerance);

#endif
