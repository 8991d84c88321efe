#ifndef QV_HYB_PREDICATES_H
#define QV_HYB_PREDICATES_H

// Intersection tests of the layer collision checks and the pyramid apex
// placement, in double precision with absolute tolerances (1e-15 on an
// unnormalised product, 1e-12 on a distance to a unit-normal plane). A point
// is three doubles, a triangle nine: its points in order.

#include "hybrid/kernel/front/hyb_front.h"

// hit 1 or 0; for the line test the point and its parameter, else zeros.
struct hyb_intersection {
  int hit;
  double x, y, z, s;
};

// The line through o along e - s against the closed triangle (t0, t1, t2):
// the hit point o + s (e - s0) with its unbounded parameter. A line (nearly)
// parallel to the plane misses.
void hyb_segment_triangle_intersection(hyb_intersection *out, const double *o, const double *s, const double *e,
                                       const double *t0, const double *t1, const double *t2);
// 1 when the triangles a and b (nine doubles each) meet, touching included.
int hyb_triangle_triangle_intersection(hyb_intersection *out, const double *a, const double *b);
// 1 when the closed bounding boxes overlap.
int hyb_triangle_boxes_overlap(const double *a, const double *b);
// 1 when the closed triangle t meets the closed box lo..hi (separating
// axes: the box's three, the triangle's normal, the nine edge products).
// No tolerance: callers widen the box.
int hyb_triangle_meets_box(const double *t, const double lo[3], const double hi[3]);
// Unit normal of triangle t and the signed distances of p's points to its
// plane (t of positive area).
void hyb_triangle_plane_distances(double out_distances[3], double out_normal[3], const double *p, const double *t);
// Test of two triangles in one plane of unit normal n.
int hyb_coplanar_triangles_intersect(hyb_intersection *out, const double *n, const double *a, const double *b);
// The interval that a triangle, whose vertices lie at distances d to the
// other triangle's plane, cuts on the line of direction `direction`,
// projected on its main axis; the two ends in either order.
void hyb_triangle_plane_interval(const double *direction, const double d[3], double out[2], const double *v0,
                                 const double *v1, const double *v2);
// Both diagonal splits of face f: (p0, p1, p2), (p0, p2, p3), (p0, p1, p3),
// (p1, p2, p3); p3 is the origin for a triangle.
void hyb_front_quad_triangles(const hyb_front *front, int f, double *out0, double *out1, double *out2, double *out3);

#endif
