/*
 * Answers 1 or 0 to whether points, segments, triangles, quadrangles and hexahedra come within a
 * tolerance of each other. Larger shapes are reduced to smaller ones: a hexahedron to its faces
 * and edges, a quadrangle to two triangles, a triangle and segment to a point test, with box
 * comparisons first to discard distant pairs cheaply. Segment directions and triangle normals
 * passed in must already be of unit length, since distances are read from dot products. Where a
 * witness point is returned, it has meaning only with the answer 1.
 */
#include "hexa/kernel/geometry/hex_proximity.h"

#include <cassert>
#include <cmath>
#include <initializer_list>

#include "common/numerics/vec.h"

namespace {

const double *xyz(const hex_vertex *v) { return hex_xyz(v); }

// Segment from a to b, direction b - a normalised unless zero.
hex_segment segment_of(hex_vertex *a, hex_vertex *b) {
  hex_segment s{a, b, {}};
  qv::sub3(xyz(b), xyz(a), s.direction);
  hex_vec_normalize(s.direction);
  return s;
}

// The triangle (a, b, c) with the unit normal of a triangle record; only
// the corners and the normal are set.
void set_triangle(hex_triangle &t, hex_vertex *a, hex_vertex *b, hex_vertex *c) {
  t.v[0] = a, t.v[1] = b, t.v[2] = c;
  hex_triangle_normal(t, t.normal);
  hex_vec_normalize(t.normal);
}

// The two triangles of quadrangle q split at its smallest-index corner
// (the earlier one on equal indices).
void split_quad(hex_vertex *const q[4], hex_triangle &first, hex_triangle &second) {
  // The choice depends on vertex numbers, not on where the list starts, so two hexahedra sharing a
  // face cut it along the same diagonal when its numbers differ. Numbers 8, 3, 9, 5 give the
  // triangles (3, 9, 5) and (3, 5, 8).
  int k = 0;
  for (int i = 1; i < 4; ++i)
    if (q[i]->index < q[k]->index) k = i;
  set_triangle(first, q[k], q[(k + 1) % 4], q[(k + 2) % 4]);
  set_triangle(second, q[k], q[(k + 2) % 4], q[(k + 3) % 4]);
}

// (b - f) x (a - f) . n > 0: f on the inner side of the edge (a, b).
bool inner_side(const double *a, const double *b, const double *f, const double *n) {
  double u[3], w[3], c[3];
  qv::sub3(b, f, u);
  qv::sub3(a, f, w);
  qv::cross3(u, w, c);
  // The sign agrees with normals from hex_triangle_normal; an opposite normal would turn inside
  // into outside. A point exactly on the edge's line is not inside.
  return qv::dot3(c, n) > 0.0;
}

void box_of_corners(hex_vertex *const *corners, int n, hex_box &box) {
  // Room for a hexahedron's corners, so n may not exceed 8.
  const double *points[8];
  for (int i = 0; i < n; ++i) points[i] = xyz(corners[i]);
  hex_box_of_points(n, points, box);
}

}  // namespace

void hex_box_of_points(int n, const double *const *points, hex_box &box) {
  for (int axis = 0; axis < 3; ++axis) {
    // Bounds are stored as low and high per axis: x in 0 and 1, y in 2 and 3, z in 4 and 5. The
    // first point seeds both, so n must be at least 1.
    box.bounds[2 * axis] = box.bounds[2 * axis + 1] = points[0][axis];
    for (int i = 1; i < n; ++i) {
      if (points[i][axis] < box.bounds[2 * axis]) box.bounds[2 * axis] = points[i][axis];
      if (points[i][axis] > box.bounds[2 * axis + 1]) box.bounds[2 * axis + 1] = points[i][axis];
    }
  }
}

int hex_point_in_box(const double *p, const hex_box &box, double tol) {
  for (int axis = 0; axis < 3; ++axis)
    if (!(p[axis] >= box.bounds[2 * axis] - tol && p[axis] <= box.bounds[2 * axis + 1] + tol)) return 0;
  return 1;
}

int hex_boxes_overlap(const hex_box &a, const hex_box &b, double tol) {
  for (int axis = 0; axis < 3; ++axis) {
    const double a0 = a.bounds[2 * axis], a1 = a.bounds[2 * axis + 1];
    const double lo = b.bounds[2 * axis] - tol, hi = b.bounds[2 * axis + 1] + tol;
    // On one axis, either an end of a falls within b widened by tol, or a spans b entirely. With a
    // = [0, 1], b = [1.05, 2] and tol = 0.1, a's end 1 lies between 0.95 and 2.1, so the axis
    // passes; a single axis that fails separates the boxes.
    if (lo < a0 && a0 < hi) continue;
    if (lo < a1 && a1 < hi) continue;
    if (b.bounds[2 * axis] > a0 && a1 > b.bounds[2 * axis + 1]) continue;
    return 0;
  }
  return 1;
}

int hex_point_near_segment(const hex_segment &s, const double *p, double tol) {
  const double *a = xyz(s.a), *b = xyz(s.b);
  double foot[3];
  hex_project_on_line(a, p, s.direction, foot);
  const double tol2 = tol * tol;
  if (qv::dist2_3(foot, p) > tol2) return 0;
  double fa[3], fb[3];
  qv::sub3(foot, a, fa);
  qv::sub3(foot, b, fb);
  // The vectors from the two ends to the foot point in opposite directions only between the ends.
  // For ends at 0 and 10 and a foot at 3 the product is 3 * -7 = -21. A segment of zero length
  // gives 0 there and is decided by the end distances.
  return qv::dot3(fa, fb) < 0.0 || qv::dist2_3(a, foot) < tol2 || qv::dist2_3(b, foot) < tol2;
}

int hex_point_near_triangle(const hex_triangle &t, const double *p, double tol) {
  const double *p0 = xyz(t.v[0]), *p1 = xyz(t.v[1]), *p2 = xyz(t.v[2]);
  // The distance to the plane is tested alone, before the position within the plane, so a point
  // off to the side is not charged for both at once.
  if (std::fabs(hex_signed_plane_distance(p, p0, t.normal)) > tol) return 0;
  double foot[3];
  hex_project_on_plane(p0, p, t.normal, foot);
  if (inner_side(p0, p1, foot, t.normal) && inner_side(p1, p2, foot, t.normal) && inner_side(p2, p0, foot, t.normal))
    return 1;
  // Near an edge: the in-plane distance of the projection counts.
  for (int k = 0; k < 3; ++k)
    if (hex_point_near_segment(segment_of(t.v[k], t.v[(k + 1) % 3]), foot, tol)) return 1;
  return 0;
}

int hex_segments_near(const hex_segment &s1, const hex_segment &s2, double *out, double tol) {
  const double *a1 = xyz(s1.a), *b1 = xyz(s1.b), *a2 = xyz(s2.a), *b2 = xyz(s2.b);
  // These are distances to S1's infinite line; whether S1 itself reaches that far is checked later
  // by hex_point_near_segment.
  const double da = hex_point_line_distance(a2, a1, s1.direction);
  const double db = hex_point_line_distance(b2, a1, s1.direction);
  if (da < tol && db < tol) {
    // S2 runs along S1's line: an end of one near the other is the witness.
    for (const double *end : {a1, b1})
      if (hex_point_near_segment(s2, end, tol)) return hex_vec_copy(end, out), 1;
    for (const double *end : {a2, b2})
      if (hex_point_near_segment(s1, end, tol)) return hex_vec_copy(end, out), 1;
    return 0;
  }
  // With a positive tol, one of the distances is at least tol here, so the weights below have a
  // nonzero divisor.
  assert(da + db > 0.0);
  // Where the distance to S1's line, interpolated along S2, vanishes.
  hex_vec_lincomb(b2, a2, out, da / (da + db), db / (da + db));
  // The distances carry no sign, so out lies between S2's ends even when both are on the same side
  // of the line; this test decides. For da = 1 and db = 3, out is a quarter of the way from a2 to
  // b2. It is written even when the answer is 0.
  return hex_point_near_segment(s1, out, tol);
}

int hex_triangle_segment_near(const hex_triangle &t, const hex_segment &s, double *out, double tol) {
  const double *a = xyz(s.a), *b = xyz(s.b), *p0 = xyz(t.v[0]);
  hex_box segment_box, triangle_box;
  const double *ends[2] = {a, b};
  hex_box_of_points(2, ends, segment_box);
  box_of_corners(t.v, 3, triangle_box);
  if (!hex_boxes_overlap(segment_box, triangle_box, tol)) return 0;
  // The signs tell the two sides of the plane apart, which the crossing test further down needs.
  const double sa = hex_signed_plane_distance(a, p0, t.normal);
  const double sb = hex_signed_plane_distance(b, p0, t.normal);
  const bool a_on = std::fabs(sa) < tol, b_on = std::fabs(sb) < tol;
  if (a_on && b_on) {
    // In the plane: only the triangle's edges count.
    for (int k = 0; k < 3; ++k)
      if (hex_segments_near(s, segment_of(t.v[k], t.v[(k + 1) % 3]), out, tol)) return 1;
    return 0;
  }
  // One end touches the plane and the other is clear of it, so only the touching end is tried as
  // the witness.
  if (a_on || b_on) {
    const double *end = a_on ? a : b;
    if (!hex_point_near_triangle(t, end, tol)) return 0;
    hex_vec_copy(end, out);
    return 1;
  }
  // Both ends are on the same side, so the segment does not cross the plane.
  if (sa * sb >= 0.0) return 0;
  // The crossing divides the segment in the ratio of the two heights. For sa = 2 and sb = -6 the
  // weights are 0.25 on b and 0.75 on a.
  const double wa = std::fabs(sa), wb = std::fabs(sb);
  hex_vec_lincomb(b, a, out, wa / (wa + wb), wb / (wa + wb));
  return hex_point_near_triangle(t, out, tol);
}

int hex_quad_segment_near(hex_vertex *const q[4], const hex_segment &s, double *out, double tol) {
  hex_triangle first{}, second{};
  split_quad(q, first, second);
  // The second half is tried only if the first misses, so a segment crossing at the shared
  // diagonal takes its witness from the first.
  if (hex_triangle_segment_near(first, s, out, tol)) return 1;
  return hex_triangle_segment_near(second, s, out, tol);
}

int hex_hexahedron_segment_near(const hex_segment &s, hex_vertex *const corners[8], double tol) {
  hex_box hexahedron_box, segment_box;
  box_of_corners(corners, 8, hexahedron_box);
  const double *ends[2] = {xyz(s.a), xyz(s.b)};
  hex_box_of_points(2, ends, segment_box);
  if (!hex_boxes_overlap(hexahedron_box, segment_box, tol)) return 0;
  double witness[3];
  // Only the faces are tested: a segment wholly inside, farther than tol from them, gives 0.
  for (const auto &face : kHexFaceCorners) {
    hex_vertex *const q[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
    if (hex_quad_segment_near(q, s, witness, tol)) return 1;
  }
  return 0;
}

int hex_hexahedron_triangle_near(hex_vertex *const corners[8], const hex_triangle &t, double tol) {
  hex_box hexahedron_box, triangle_box;
  box_of_corners(corners, 8, hexahedron_box);
  box_of_corners(t.v, 3, triangle_box);
  if (!hex_boxes_overlap(hexahedron_box, triangle_box, tol)) return 0;
  double witness[3];
  // An edge of the hexahedron may pierce the triangle, or a side of the triangle may pierce a
  // face, and either can happen without the other. Hence both directions are tested, the edges
  // first.
  for (const auto &edge : kHexEdgeCorners)
    if (hex_triangle_segment_near(t, segment_of(corners[edge[0]], corners[edge[1]]), witness, tol)) return 1;
  for (const auto &face : kHexFaceCorners) {
    hex_vertex *const q[4] = {corners[face[0]], corners[face[1]], corners[face[2]], corners[face[3]]};
    hex_triangle first{}, second{};
    split_quad(q, first, second);
    // Uses the sides stored in t, so hex_triangle_edge_frames must have run on it, and its unit
    // normal must be set for the edge tests above.
    for (const hex_side &side : t.side)
      if (hex_triangle_segment_near(first, side, witness, tol) || hex_triangle_segment_near(second, side, witness, tol))
        return 1;
  }
  return 0;
}
