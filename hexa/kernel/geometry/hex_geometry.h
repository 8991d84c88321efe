#ifndef QV_HEX_GEOMETRY_H
#define QV_HEX_GEOMETRY_H

// The kernel's geometry: 3-vectors, projections, line and plane
// intersections, normals, areas, the triangle shape, the quadrangle warp
// angle and the classification of two adjacent surface triangles. A point
// is any three consecutive doubles x, y, z (hex_xyz of a vertex, an octree
// point, a working array). Nothing here keeps state, allocates or checks
// its arguments: safe on worker threads.

#include <cstdint>

#include <cmath>

#include "hexa/kernel/records/hex_mesh.h"
#include "common/numerics/vec.h"

struct hex_kernel;

// A line (point and direction) or a plane (point and normal).
struct hex_line {
  double point[3];
  double direction[3];
};

// ---- 3-vectors (inline: the inner loops of every step use them) ----
// hex_vec_add: b += a; hex_vec_subtract: b -= a; hex_vec_sub_points: p - q;
// hex_vec_blend: v = a u + b v; hex_vec_normalize leaves v unchanged when
// v.v is exactly 0.
inline void hex_vec_zero(double *v) { v[0] = v[1] = v[2] = 0.0; }
inline void hex_vec_copy(const double *src, double *dst) { dst[0] = src[0], dst[1] = src[1], dst[2] = src[2]; }
inline void hex_vec_add(const double *a, double *b) { b[0] += a[0], b[1] += a[1], b[2] += a[2]; }
inline void hex_vec_sum(const double *a, const double *b, double *out) {
  out[0] = a[0] + b[0], out[1] = a[1] + b[1], out[2] = a[2] + b[2];
}
inline void hex_vec_subtract(const double *a, double *b) { b[0] -= a[0], b[1] -= a[1], b[2] -= a[2]; }
inline void hex_vec_sub_points(const double *p, const double *q, double *out) { qv::sub3(p, q, out); }
inline void hex_vec_negate(double *v) { v[0] = -v[0], v[1] = -v[1], v[2] = -v[2]; }
inline void hex_vec_scale(double *v, double s) { v[0] *= s, v[1] *= s, v[2] *= s; }
inline void hex_vec_scaled(const double *v, double *out, double s) { out[0] = s * v[0], out[1] = s * v[1], out[2] = s * v[2]; }
inline void hex_vec_blend(const double *u, double *v, double a, double b) {
  for (int i = 0; i < 3; ++i) v[i] = a * u[i] + b * v[i];
}
inline void hex_vec_lincomb(const double *u, const double *v, double *out, double a, double b) {
  for (int i = 0; i < 3; ++i) out[i] = a * u[i] + b * v[i];
}
inline double hex_vec_dot(const double *a, const double *b) { return qv::dot3(a, b); }
inline void hex_vec_cross(const double *a, const double *b, double *out) { qv::cross3(a, b, out); }
inline double hex_vec_norm(const double *v) { return qv::norm3(v); }

inline void hex_vec_normalize(double *v) {
  const double n2 = qv::dot3(v, v);
  if (n2 == 0.0) return;
  hex_vec_scale(v, 1.0 / std::sqrt(n2));
}

inline double hex_vec_distance(const double *p, const double *q) { return std::sqrt(qv::dist2_3(q, p)); }
inline double hex_vec_distance2(const double *p, const double *q) { return qv::dist2_3(q, p); }

// Mean of n >= 1 points.
void hex_points_centroid(int n, const double *const *points, double *out);

// ---- Projections, distances, intersections (u, n unit) ----
// a + ((b - a).u) u: b onto the line (a, u), or a onto the plane (b, u).
void hex_project_on_line(const double *a, const double *b, const double *u, double *out);
// b + ((a - b).u) u: b onto the plane (a, u), or a onto the line (b, u).
void hex_project_on_plane(const double *a, const double *b, const double *u, double *out);
double hex_signed_plane_distance(const double *a, const double *b, const double *n);  // (a - b).n
double hex_point_line_distance(const double *a, const double *q, const double *u);
void hex_line_plane_intersection(const hex_line &line, const hex_line &plane, double *out);
void hex_plane_plane_intersection(const hex_line &a, const hex_line &b, hex_line &out);
// The point of line 1 reached by the foot of line 2's point (no caller).
void hex_line_line_intersection(const hex_line &l1, const hex_line &l2, double *out);
double hex_point_segment_distance(const double *p, const hex_segment &s);
double hex_point_triangle_distance(const double *p, const hex_triangle &t);
// Distance along the unit direction d from o to triangle t, or -1 when the
// ray misses it (a hit on a side or corner counts, within a relative 1e-9).
double hex_ray_triangle_hit(const double *o, const double *d, const hex_triangle &t);

// ---- Normals, frames, areas, volumes ----
void hex_triangle_normal(const hex_triangle &t, double *out);  // (p2 - p0) x (p1 - p0)
void hex_triangle_unit_normal(hex_triangle &t);                 // area_vector and normal
void hex_quad_normal(const hex_quadrangle &q, double *out);     // (q0 - q2) x (q3 - q1)
void hex_quad_unit_normal(hex_quadrangle &q);
void hex_edge_unit_vector(hex_edge &e);
void hex_triangle_edge_frames(hex_triangle &t);
double hex_triangle_area(const hex_triangle &t);
double hex_quad_area(const hex_quadrangle &q);
double hex_surface_area(const hex_mesh *mesh);
// The box of vertices 1..vertex_count (at least one).
void hex_vertex_box(const hex_mesh *mesh, double low[3], double high[3]);
// (p1 - p0).((p2 - p0) x (p3 - p0)): six times the signed volume. Inline:
// the quality measures call it ten times a hexahedron.
inline double hex_tet_det(const double *const p[4]) {
  double a[3], b[3], c[3], n[3];
  qv::sub3(p[1], p[0], a);
  qv::sub3(p[2], p[0], b);
  qv::sub3(p[3], p[0], c);
  qv::cross3(b, c, n);
  return qv::dot3(a, n);
}

// ---- Measures and triangle pairs ----
// 18 area / perimeter^2: sqrt(3)/2 equilateral, 0 degenerate.
double hex_triangle_shape(const hex_triangle &t);
double hex_quad_warp_angle(const double *q0, const double *q1, const double *q2, const double *q3);
// Two triangles sharing an edge: 0 flat, 1 ridge, 2 sharp, 3 different
// components, 4 ridges not computed.
int hex_classify_triangle_pair(const hex_kernel *kernel, const hex_triangle &t1, const hex_triangle &t2);
int hex_triangles_mergeable(const hex_kernel *kernel, const hex_triangle &t1, const hex_triangle &t2);

// ---- The trilinear map's Jacobian inside a hexahedron ----
// Corners in the local numbering (kHexReferenceSides), positive for a
// valid hexahedron. The Jacobian determinant is of degree 2 in each of u, v, w:
// its 27 Bezier coefficients, net[9 a + 3 b + c] for the powers a, b, c of
// u, v, w, bound it over the element (the eight corner Jacobians are those
// with a, b, c in {0, 2}).
void hex_jacobian_net(const hex_vertex *const v[8], double net[27]);
// The smallest coefficient of the net over the cube of the mean edge: 1 for
// a cube; above 0 proves the map positive everywhere inside, where corner
// measures see only the corners (a planar side folded into a dart keeps
// its eight corners positive).
double hex_jacobian_net_minimum(const hex_vertex *const v[8]);
// Whether the Jacobian falls to 0 or below anywhere in the element: the
// net split in halves down to where it decides, a coefficient on a piece's
// corner being a value of the map; a piece still undecided after fifteen
// halvings or 4096 pieces, or whose net dips below 0 by 1e-12 of its
// largest coefficient at the most, counts as folded.
bool hex_trilinear_folds(const hex_vertex *const v[8]);

#endif
