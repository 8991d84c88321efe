#ifndef QV_PLEXURA_PXR_CENTRE_SPLIT_H
#define QV_PLEXURA_PXR_CENTRE_SPLIT_H

// Splitting a triangle or a quadrangle into triangles around one new vertex
// on its CAD face, and the removal of duplicate elements by splitting both
// copies at their centres.
//
// Statuses: 0 (also when a split is refused), -1 for bad arguments, -5 on
// allocation failure (the mesh left as it was, apart from capacities), or a
// failed surface evaluation's status. split is 1 when a split was made.

#include "plexura/kernel/mesh/pxr_mesh.h"

// Splits every pair of live elements with the same corners (a triangle in
// any order, a quadrangle in the same cyclic order either way) at their
// centres; frozen elements (level 3) are left alone.
int pxr_mpp_split_duplicate_elements(pxr_mesh *mesh);

// The centre of the element's corners in (u,v), projected onto its face,
// then the split there.
int pxr_mpp_split_triangle_at_centre(pxr_mesh *mesh, int element, int *split);
int pxr_mpp_split_quad_at_centre(pxr_mesh *mesh, int element, int *split);

// Splits the triangle into three, or the quadrangle into four triangles, at
// the point with parameters uv on the element's face and coordinates xyz.
// Refused when the point is not inside the element in (u,v) or the first
// sub-triangle (a quadrangle: any) is below the face's (u,v) tolerance.
int pxr_mpp_split_triangle_at_point(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                    int *split);
int pxr_mpp_split_quad_at_point(pxr_mesh *mesh, int element, const double uv[2], const double xyz[3],
                                int *split);

// The information line of format with the element count, code 0 (code -1
// with a fixed text when the line cannot be made).
void pxr_mesh_report_element_count(pxr_mesh *mesh, const char *format);

#endif
