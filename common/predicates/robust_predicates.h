#ifndef QV_ROBUST_PREDICATES_H
#define QV_ROBUST_PREDICATES_H

// Exact-sign predicates: a floating-point evaluation with a forward error
// bound, and exact expansion arithmetic when the bound does not settle the
// sign. Inputs are any finite doubles.

namespace qv {

// Sign (+1, 0, -1) of the orientation of (a, b, c): +1 counter-clockwise.
int orient2d_sign(const double a[2], const double b[2], const double c[2]);

// Sign of the in-circle determinant: for (a, b, c) counter-clockwise, +1
// when d lies strictly inside their circumcircle, 0 on it, -1 outside.
int incircle_sign(const double a[2], const double b[2], const double c[2], const double d[2]);

// Sign of (b - a) x (c - a) . (d - a): +1 when d lies on the side the
// normal of (a, b, c) points to, 0 when the four points are coplanar.
int orient3d_sign(const double a[3], const double b[3], const double c[3], const double d[3]);

// Sign of e against the sphere through a, b, c, d, whatever their order:
// +1 strictly inside, 0 on it (or a, b, c, d coplanar), -1 outside.
int insphere_sign(const double a[3], const double b[3], const double c[3], const double d[3], const double e[3]);

// Whether three points are exactly collinear (a degenerate triangle).
bool collinear3d(const double a[3], const double b[3], const double c[3]);

// Whether the closed segment [p, q] and the closed triangle (a, b, c) share
// a point, decided exactly. The triangle must not be degenerate; a
// degenerate segment (p == q) is a point.
bool segment_meets_triangle(const double p[3], const double q[3], const double a[3], const double b[3],
                            const double c[3]);

// Whether two closed, non-degenerate triangles share a point, exactly: one
// of them has a side that meets the other.
bool triangles_meet(const double *const t[3], const double *const u[3]);

// Whether two non-degenerate triangles of a mesh (corner numbers nt, nu,
// positions t, u) meet beyond what their common corners allow: apart from a
// common corner, or folded onto each other across a common side (coplanar,
// far corners on one side of it). The same triangle twice crosses.
bool mesh_triangles_cross(const int nt[3], const double *const t[3], const int nu[3], const double *const u[3]);

}  // namespace qv

#endif
