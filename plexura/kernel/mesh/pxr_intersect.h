#ifndef QV_PLEXURA_PXR_INTERSECT_H
#define QV_PLEXURA_PXR_INTERSECT_H

// Crossing tests of the internal surface mesh: segments against triangles
// with tolerances scaled to the pair, elements against mesh edges, the 3D
// element grid, and the link condition of an edge collapse.

#include "plexura/kernel/mesh/pxr_mesh.h"

// 1 when the segment (s1, s2) meets the triangle (t1, t2, t3). normal: the
// triangle's unit normal or null. tiny scales the side tests; an end closer
// than plane_tolerance to the plane lies in it; tolerant lets an end nearly
// in the plane still be tested.
int pxr_triangle_segment_intersect(const double t1[3], const double t2[3], const double t3[3],
                                   const double *normal, const double s1[3], const double s2[3], double tiny,
                                   double plane_tolerance, int tolerant);
// The same after rejecting boxes apart by more than margin; the tolerances
// follow the size of the pair.
int pxr_triangle_segment_intersect_boxed(const double t1[3], const double t2[3], const double t3[3],
                                         const double s1[3], const double s2[3], const double *normal,
                                         double margin, int tolerant);

// 0 no crossing, 1 the edge crosses the triangle; with with_contacts also 3
// when the edge is a side of it and 4 when it shares one corner and folds
// through it. -1 for an index out of range or an element that is not a
// live triangle.
int pxr_mpp_element_edge_intersect(pxr_mesh *mesh, int element, int edge, int with_contacts, double margin);
// For an edge sharing exactly one corner with the triangle: crosses = 1 when
// the edge beyond its first 30% from that corner crosses the triangle.
void pxr_mpp_element_edge_contact_crosses(pxr_mesh *mesh, int element, int edge, int *crosses, double margin);

// Enters every live element (positive) and every wire edge (negative) into
// mesh->uniform_grid in each cell its box touches. 0, -5, or -1 without a grid.
int pxr_mpp_fill_element_grid(pxr_mesh *mesh);

// keeps = 1 when collapsing the edge (a, b) keeps the surface a manifold:
// the vertices around a and b meet only in the triangles sharing the edge.
// 0, -5, or -1 for a vertex out of range or no vertex_elements.
int pxr_mpp_collapse_keeps_link(pxr_mesh *mesh, int a, int b, int *keeps);

#endif
