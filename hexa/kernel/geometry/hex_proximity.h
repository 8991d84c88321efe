#ifndef QV_HEX_PROXIMITY_H
#define QV_HEX_PROXIMITY_H

// Tolerance predicates of the octree and recovery steps: does a point, a
// segment, a triangle, a quadrangle or a hexahedron come within `tol` of
// another? Distances are compared as squares against tol^2. Pure, no
// allocation: called from worker threads too.

#include "hexa/kernel/geometry/hex_geometry.h"

// xmin, xmax, ymin, ymax, zmin, zmax.
struct hex_box {
  double bounds[6];
};

// The box of n points.
void hex_box_of_points(int n, const double *const *points, hex_box &box);
// The point inside the box grown by tol on every side (bounds included).
int hex_point_in_box(const double *p, const hex_box &box, double tol);
// Not symmetric: A's bounds against B's interval grown by tol, or A
// strictly containing B, on every axis.
int hex_boxes_overlap(const hex_box &a, const hex_box &b, double tol);

int hex_point_near_segment(const hex_segment &s, const double *p, double tol);
// Within tol of the plane and, in the plane, inside or near an edge.
int hex_point_near_triangle(const hex_triangle &t, const double *p, double tol);
// `out`: a witness point (also written when the answer is 0 on a crossing).
int hex_segments_near(const hex_segment &s1, const hex_segment &s2, double *out, double tol);
int hex_triangle_segment_near(const hex_triangle &t, const hex_segment &s, double *out, double tol);
// The quadrangle split along the diagonal from its smallest-index corner.
int hex_quad_segment_near(hex_vertex *const q[4], const hex_segment &s, double *out, double tol);
// Corners in the hexahedron's local numbering.
int hex_hexahedron_segment_near(const hex_segment &s, hex_vertex *const corners[8], double tol);
int hex_hexahedron_triangle_near(hex_vertex *const corners[8], const hex_triangle &t, double tol);

#endif
