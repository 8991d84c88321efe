#ifndef QV_PLEXURA_PXR_INSERT_H
#define QV_PLEXURA_PXR_INSERT_H

// Inserting a point of a triangle's face: inside the triangle, on the side
// it lies nearest to (splitting that side with every triangle on it), or not
// at all when it would make a degenerate element. Sides on CAD edges are
// measured against the edge's support polyline.
//
// Statuses: 0 (also when nothing was inserted), -1 for bad arguments, -5,
// or the status of a CAD call or of a called operation.

#include "plexura/kernel/mesh/pxr_mesh.h"

// inserted 1 when a vertex was added, inside 1 when inside the triangle.
// on_cad_sides allows a split of a side on a CAD edge; cad_side_strict
// counts the point on a CAD side only when very close to it.
int pxr_mpp_insert_point_in_triangle(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                     int on_cad_sides, int cad_side_strict, int *inserted, int *inside);
// Splits at its middle the side on a CAD edge of the triangle's face
// nearest to xyz.
int pxr_mpp_insert_on_nearest_cad_side(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                       int *inserted);
// Splits side (corners side and side + 1) at ratio; off the CAD the new
// vertex then moves to (uv, xyz) when its ball allows it.
int pxr_mpp_split_triangle_side(pxr_mesh *mesh, int element, int side, int on_cad, const double uv[2],
                                const double xyz[3], double ratio, int *inserted);
// For a side on a CAD edge of the triangle's face: with point, the smallest
// squared distance from it to the edge's support polyline between the
// corners; without, the largest squared distance of the support points
// between the corners to the straight side. 0 for any other side.
double pxr_mpp_side_cad_distance(pxr_mesh *mesh, int element, int side, const double *point);

#endif
