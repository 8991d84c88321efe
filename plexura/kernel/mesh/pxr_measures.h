#ifndef QV_PLEXURA_PXR_MEASURES_H
#define QV_PLEXURA_PXR_MEASURES_H

// Element measures of the internal surface mesh: shape qualities, normals,
// the in-plane crossing tests of nearby elements, and the transfer of a
// point between two periodic images of an element.
//
// Every normal here and every normal stored in the elements is
// (p2 - p0) x (p1 - p0) for the corners (p0, p1, p2): the opposite of the
// right-hand rule of the vertex order.

#include "plexura/kernel/mesh/pxr_mesh.h"

// 4 sqrt(3) area / (longest side * perimeter): 1 equilateral, 0 degenerate.
double pxr_triangle_quality(const double p0[3], const double p1[3], const double p2[3]);
// Smallest corner-triangle quality scaled so that a square has 1.
double pxr_quad_quality(const double p0[3], const double p1[3], const double p2[3], const double p3[3]);
// Recomputes and caches the quality of a live element; the cached value.
double pxr_mesh_element_quality(pxr_mesh *mesh, int element);

// 1 and the unit normal, or 0 with n zeroed when the normal vanishes.
int pxr_triangle_unit_normal(const double p0[3], const double p1[3], const double p2[3], double n[3]);
// The same vector, normalised only when its length is positive.
void pxr_triangle_normal(const double p0[3], const double p1[3], const double p2[3], double n[3]);
// 1 and n = (a x b) / |a x b|, or 0 when a x b vanishes.
int pxr_unit_cross(double n[3], const double a[3], const double b[3]);
// 1 and the mean unit normal, or 0 when the quadrangle is too warped (two of
// its four corner-triangle normals 60 degrees or more apart) or degenerate.
int pxr_quad_unit_normal(const double p0[3], const double p1[3], const double p2[3], const double p3[3],
                         double n[3]);
// The unit normal of corners 0, 1, 2 with the normal-valid flag.
void pxr_mesh_element_update_normal(pxr_mesh *mesh, int element);
void pxr_mesh_update_triangle_normals(pxr_mesh *mesh);

// 1 when a side of (a, b, c) crosses a side of (d, e, f) in the plane of
// `normal` (null: the normal of (a, b, c)); a triangle wholly inside the
// other is no crossing.
int pxr_triangle_sides_cross(const double a[3], const double b[3], const double c[3], const double *normal,
                             const double d[3], const double e[3], double tolerance, const double f[3]);
// 2 when the segment (d, e) has an end strictly inside (a, b, c) or crosses
// one of its sides in the plane of `normal` (null as above), else 0.
int pxr_segment_touches_triangle(const double a[3], const double b[3], const double c[3], const double *normal,
                                 const double d[3], const double e[3], double tolerance);

// Maps a point near element_a onto its periodic image near element_b, the
// corners paired by periodic id; 0, or -1 (image untouched) when a corner of
// A has no partner or a frame is degenerate.
int pxr_mesh_periodic_transfer(pxr_mesh *mesh, int element_a, int element_b, const double point[3],
                               double image[3]);

#endif
