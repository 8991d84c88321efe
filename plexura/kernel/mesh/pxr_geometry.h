#ifndef QV_PLEXURA_PXR_GEOMETRY_H
#define QV_PLEXURA_PXR_GEOMETRY_H

// Small geometric routines shared by the post-processing passes: planar and
// spatial measures, the 2D segment test, boxes, and comparisons of element
// vertex sets (the small solves of the projections are in
// pxr_small_algebra.h). Points are (u,v) pairs or xyz triples.

#include "plexura/kernel/mesh/pxr_mesh.h"
#include "common/numerics/small_solve.h"
#include "common/numerics/vec.h"

// Half of (q - p) x (r - p): positive when p, q, r turn counter-clockwise.
double pxr_signed_area_2d(const double p[2], const double q[2], const double r[2]);
// 1 when [p1, p2] and [q1, q2] meet within tolerance, else 0.
int pxr_segments_intersect_2d(const double p1[2], const double p2[2], const double q1[2], const double q2[2],
                              double tolerance);
// Squared distance from p to [a, b]; out_t the parameter of the closest point.
double pxr_project_point_on_segment(const double p[3], const double a[3], const double b[3], double *out_t);
double pxr_distance(const double a[3], const double b[3]);
double pxr_triangle_area(const double p[3], const double q[3], const double r[3]);
// xyz boxes of an element's corners and of an edge's ends.
void pxr_element_box(pxr_mesh *mesh, int element, double out_min[3], double out_max[3]);
void pxr_edge_box(pxr_mesh *mesh, int edge, double out_min[3], double out_max[3]);
// |normal . (point - corner 0)| when the element's normal is valid, else -1.
// The signed distance of x from the plane through p with the unit normal,
// or without one from the plane of (p, a, b) oriented by (a - p) x (b - p).
double pxr_signed_plane_distance(const double p[3], const double a[3], const double b[3], const double *normal,
                                 const double x[3]);
double pxr_distance_to_element_plane(pxr_mesh *mesh, const double point[3], int element);
// Squared distance between the midpoint of two vertices and the surface
// point of the first location's face at the midpoint of the two (u,v); the
// evaluation's status (out 0 when it fails).
int pxr_face_chord_deviation(pxr_mesh *mesh, int first_vertex, int first_location, int second_vertex,
                             int second_location, double *out);


// 0 when the three numbers are the element's corners in any order.
int pxr_triangle_differs(const int triple[3], const pxr_element *element);
// 0 when the four numbers are the element's corners in the same cyclic
// order, read either way from any corner; else 1.
int pxr_quadrangle_differs(const int quad[4], const pxr_element *element);
// 1-based index of the smallest flagged value (first on ties), 0 if none.
int pxr_smallest_flagged(const int *flags, const double *values, int count);
int pxr_round(double x);

#endif
