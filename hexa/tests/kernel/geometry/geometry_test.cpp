// The geometry kernel and the tolerance predicates on small hand-made
// configurations whose answers are known.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/geometry/hex_proximity.h"
#include "hexa/tests/hexa_test_support.h"
#include "hexa/tests/kit/hex_test_kit.h"

namespace {

// Value-initialising the record leaves all fields but the coordinates and index at zero. The index
// matters in this document to the quadrangle test, which picks its diagonal by it; elsewhere the
// default 0 is enough.
hex_vertex vertex(double x, double y, double z, int index = 0) {
  hex_vertex v{};
  v.x = x, v.y = y, v.z = z;
  v.index = index;
  return v;
}

// A triangle record over three vertices with its normal, area vector and
// side frames.
hex_triangle triangle(hex_vertex &a, hex_vertex &b, hex_vertex &c) {
  // The record keeps pointers to the caller's vertices, so these must outlive it; the non-const
  // references stop a temporary from being passed. The corner order fixes the normal's side:
  // corners counter-clockwise as seen from +z give a normal along -z.
  hex_triangle t{};
  t.v[0] = &a, t.v[1] = &b, t.v[2] = &c;
  hex_triangle_unit_normal(t);
  hex_triangle_edge_frames(t);
  return t;
}

// Like the triangle, the segment only points at its ends. Its direction is brought to unit length,
// so the ends should be distinct: a zero vector stays zero when normalised.
hex_segment segment(hex_vertex &a, hex_vertex &b) {
  hex_segment s{&a, &b, {}};
  hex_vec_sub_points(hex_xyz(&b), hex_xyz(&a), s.direction);
  hex_vec_normalize(s.direction);
  return s;
}

TEST(HexGeometry, VectorsProjectionsDistancesAndMeasures) {
  // The square of 1e-100 is 1e-200, still a double, so the length is found and the vector scaled
  // to 1. The square of 1e-200 would be 1e-400, which underflows to 0; such a vector comes back
  // unchanged, just as the zero vector does, instead of being divided by zero.
  double tiny[3] = {1e-100, 0, 0};
  hex_vec_normalize(tiny);
  EXPECT_DOUBLE_EQ(tiny[0], 1.0);
  double tinier[3] = {0, 1e-200, 0};
  hex_vec_normalize(tinier);
  EXPECT_EQ(tinier[1], 1e-200);
  double zero[3] = {0, 0, 0};
  hex_vec_normalize(zero);
  EXPECT_EQ(hex_vec_norm(zero), 0.0);

  // A fixed seed repeats the same trials from run to run.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> coordinate(-10, 10);
  for (int trial = 0; trial < 200; ++trial) {
    double a[3], b[3], u[3], on_plane[3], on_line_swapped[3], on_line[3];
    for (int i = 0; i < 3; ++i) a[i] = coordinate(random), b[i] = coordinate(random), u[i] = coordinate(random);
    hex_vec_normalize(u);
    // Projecting a on the plane through b gives a - ((a - b).u)u, which is also b projected on the
    // line through a along u. Swapping the two points therefore turns one function into the other,
    // and the loop below asks for bitwise equal results.
    hex_project_on_plane(a, b, u, on_plane);
    hex_project_on_line(b, a, u, on_line_swapped);
    hex_project_on_line(a, b, u, on_line);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(on_plane[i], on_line_swapped[i]);
    // Unswapped, the two results differ by a - b mirrored in the plane, a vector as long as a - b
    // itself. They coincide only when the points do, which is the case checked after the loop with
    // a passed twice.
    EXPECT_GT(hex_vec_distance(on_plane, on_line), 1e-9);
  }
  double a[3] = {1, 2, 3}, u[3] = {0, 0.6, 0.8}, p[3], q[3];
  hex_project_on_plane(a, a, u, p);
  hex_project_on_line(a, a, u, q);
  EXPECT_EQ(hex_vec_distance(p, q), 0.0);

  hex_vertex s0 = vertex(0, 0, 0), s1 = vertex(1, 0, 0);
  const hex_segment s = segment(s0, s1);
  // The foot of the first point falls at x = 3, past the end, so the distance is taken to (1, 0,
  // 0): sqrt(2² + 1²). The second has its foot within the segment and keeps the perpendicular
  // distance 2.
  const double beyond[3] = {3, 1, 0}, inside[3] = {0.5, 2, 0};
  EXPECT_DOUBLE_EQ(hex_point_segment_distance(beyond, s), std::sqrt(5.0));
  EXPECT_DOUBLE_EQ(hex_point_segment_distance(inside, s), 2.0);
  hex_vertex p0 = vertex(0, 0, 0), p1 = vertex(2, 0, 0), p2 = vertex(0, 2, 0);
  const hex_triangle t = triangle(p0, p1, p2);
  // The first point projects inside the triangle, so its height 1.5 counts, without sign. The
  // second is nearest to (0, 1, 0) on the side x = 0: sqrt(3² + 4²) = 5.
  const double above[3] = {0.5, 0.5, -1.5}, aside[3] = {-3, 1, 4};
  EXPECT_DOUBLE_EQ(hex_point_triangle_distance(above, t), 1.5);
  EXPECT_DOUBLE_EQ(hex_point_triangle_distance(aside, t), 5.0);
  EXPECT_DOUBLE_EQ(hex_triangle_area(t), 2.0);
  // The area vector is the unhalved cross product, so its length is twice the area.
  EXPECT_DOUBLE_EQ(hex_vec_norm(t.area_vector), 4.0);
  EXPECT_DOUBLE_EQ(t.normal[2], -1.0);  // (p2 - p0) x (p1 - p0)
  EXPECT_DOUBLE_EQ(t.side[0].direction[0], 1.0 / std::sqrt(2.0));  // side 0 runs p1 -> p2, direction p1 - p2

  hex_vertex e0 = vertex(0, 0, 0), e1 = vertex(1, 0, 0), e2 = vertex(0.5, std::sqrt(3.0) / 2, 0);
  EXPECT_NEAR(hex_triangle_shape(triangle(e0, e1, e2)), std::sqrt(3.0) / 2, 1e-15);
  hex_vertex flat = vertex(2, 0, 0);
  EXPECT_EQ(hex_triangle_shape(triangle(e0, e1, flat)), 0.0);

  const double q0[3] = {0, 0, 0}, q1[3] = {1, 0, 0}, q2[3] = {1, 1, 0}, q3[3] = {0, 1, 0}, mid[3] = {0.5, 0.5, 0};
  const double lifted[3] = {1, 1, 1};
  EXPECT_EQ(hex_quad_warp_angle(q0, q1, q2, q3), 0.0);
  EXPECT_DOUBLE_EQ(hex_quad_warp_angle(q0, mid, q2, q3), 90.0);  // q0, q1, q2 in a line
  EXPECT_GT(hex_quad_warp_angle(q0, q1, lifted, q3), 0.0);
  // The determinant is that of the three edges from the first corner, (1, 0, 0), (0, 1, 0) and (1,
  // 1, 1): six times the tetrahedron's volume of 1/6.
  const double *tet[4] = {q0, q1, q3, lifted};
  EXPECT_DOUBLE_EQ(hex_tet_det(tet), 1.0);
  const double *corners[4] = {q0, q1, q2, q3};
  double centre[3];
  hex_points_centroid(4, corners, centre);
  EXPECT_EQ(hex_vec_distance(centre, mid), 0.0);

  // Two planes z = 1 and x = 2 meet on a line through (2, *, 1) along y.
  const hex_line horizontal{{0, 0, 1}, {0, 0, 1}}, vertical{{2, 5, 7}, {1, 0, 0}};
  // The line record also serves as a plane, with its direction as the normal. The position along y
  // and the sense of the direction are left free by the checks, since both are arbitrary for an
  // intersection line.
  hex_line meet{};
  hex_plane_plane_intersection(horizontal, vertical, meet);
  EXPECT_NEAR(meet.point[0], 2.0, 1e-15);
  EXPECT_NEAR(meet.point[2], 1.0, 1e-15);
  EXPECT_DOUBLE_EQ(std::fabs(meet.direction[1]), 1.0);
  const hex_line down{{3, 4, 9}, {0, 0, -1}};
  double hit[3];
  hex_line_plane_intersection(down, horizontal, hit);
  EXPECT_EQ(hit[2], 1.0);
  EXPECT_EQ(hex_signed_plane_distance(down.point, horizontal.point, horizontal.direction), 8.0);
}

TEST(HexGeometry, TrianglePairsAndMerging) {
  hexa_test::Fixture f;
  hexa_test::load_kernel(f.session);
  hex_kernel *k = f.kernel();
  hex_vertex a = vertex(0, 0, 0), b = vertex(1, 0, 0), c = vertex(0, 1, 0);
  // The copy shares all three vertices with t1. The loops below overwrite normal, component and
  // reference directly, so the results depend on those fields and not on the geometry.
  hex_triangle t1 = triangle(a, b, c), t2 = t1;
  t1.component = t2.component = 1;
  struct Case {
    double dot;  // N1.N2
    int component, compute_ridges, expected;
  };
  // Taken from the kernel so that the case sits exactly on the threshold: a pair at the ridge
  // cosine already counts as a ridge, 1, or as 4 when ridges are not computed. A different
  // component answers 3 even for coplanar triangles, and the step from 1 to 2 lies between -0.45
  // and -0.6.
  const double cosine = k->ridge_cosine;
  for (const Case &cs : {Case{1.0, 2, 1, 3}, Case{1.0, 1, 1, 0}, Case{cosine, 1, 1, 1}, Case{cosine, 1, 0, 4},
                         Case{-0.6, 1, 1, 2}, Case{-0.45, 1, 1, 1}}) {
    t2.component = cs.component;
    // A unit vector whose product with (0, 0, 1) is the wanted cosine: -0.6 gives (0.8, 0, -0.6).
    t2.normal[0] = std::sqrt(1 - cs.dot * cs.dot), t2.normal[1] = 0, t2.normal[2] = cs.dot;
    t1.normal[0] = 0, t1.normal[1] = 0, t1.normal[2] = 1;
    k->compute_ridges = cs.compute_ridges;
    EXPECT_EQ(hex_classify_triangle_pair(k, t1, t2), cs.expected) << cs.dot << " " << cs.component;
  }
  struct Merge {
    int ref2, component2;
    double dot;
    int expected;
  };
  // Merging needs different references, the same component and an angle short of the sharp limit;
  // a cosine equal to that limit is refused. The normal of t1 is still the (0, 0, 1) set by the
  // loop above.
  t1.ref = 1;
  for (const Merge &m : {Merge{2, 1, 0.0, 1}, Merge{1, 1, 0.0, 0}, Merge{2, 2, 0.0, 0}, Merge{2, 1, -0.45, 1},
                         Merge{2, 1, k->sharp_cosine, 0}}) {
    t2.ref = m.ref2;
    t2.component = m.component2;
    t2.normal[0] = std::sqrt(1 - m.dot * m.dot), t2.normal[1] = 0, t2.normal[2] = m.dot;
    EXPECT_EQ(hex_triangles_mergeable(k, t1, t2), m.expected) << m.ref2 << " " << m.component2 << " " << m.dot;
  }
}

TEST(HexProximity, PointsSegmentsTrianglesQuadranglesAndBoxes) {
  // A power of two, so the cases placed exactly at the tolerance compare without rounding; they
  // count as near.
  const double tol = 0.25;
  hex_vertex s0 = vertex(0, 0, 0), s1 = vertex(1, 0, 0);
  const hex_segment s = segment(s0, s1);
  struct PointCase {
    double p[3];
    int near;
  };
  // The tolerance applies along the axis and across it separately, not to the true distance:
  // (-0.2, 0, 0.2) is about 0.283 from the end yet near, as it is 0.2 before the end and 0.2 off
  // the axis.
  for (const PointCase &c : {PointCase{{0.5, tol, 0}, 1}, PointCase{{0.5, 0.26, 0}, 0}, PointCase{{1.1, 0.1, 0}, 1},
                             PointCase{{-0.2, 0, 0.2}, 1}, PointCase{{1.3, 0, 0}, 0}})
    EXPECT_EQ(hex_point_near_segment(s, c.p, tol), c.near) << c.p[0] << " " << c.p[1];

  hex_vertex p0 = vertex(0, 0, 0), p1 = vertex(1, 0, 0), p2 = vertex(0, 1, 0);
  const hex_triangle t = triangle(p0, p1, p2);
  // Height and in-plane distance are likewise judged apart: (0.5, -0.2, 0.2) passes with 0.2 in
  // each, while 0.3 in either one fails.
  for (const PointCase &c : {PointCase{{0.2, 0.2, tol}, 1}, PointCase{{0.2, 0.2, 0.3}, 0},
                             PointCase{{0.5, -0.1, 0.3}, 0}, PointCase{{0.5, -0.2, 0.2}, 1},
                             PointCase{{0.5, -0.3, 0}, 0}, PointCase{{0.8, 0.8, 0}, 0}})
    EXPECT_EQ(hex_point_near_triangle(t, c.p, tol), c.near) << c.p[0] << " " << c.p[1] << " " << c.p[2];

  // Collinear overlapping segments: the first end of S1 near S2.
  hex_vertex a1 = vertex(0, 0, 0), b1 = vertex(2, 0, 0), a2 = vertex(1, 0, 0), b2 = vertex(3, 0, 0);
  // The start of S1 is 1 away from S2, beyond the tolerance, so its other end at x = 2 becomes the
  // witness. The -1 values make an unwritten witness show.
  double out[3] = {-1, -1, -1};
  EXPECT_EQ(hex_segments_near(segment(a1, b1), segment(a2, b2), out, tol), 1);
  EXPECT_EQ(out[0], 2.0);
  // Crossing segments: the witness is the crossing; apart: 0.
  hex_vertex c0 = vertex(1, -1, 0), c1 = vertex(1, 1, 0), d0 = vertex(3, -1, 0), d1 = vertex(3, 1, 0);
  EXPECT_EQ(hex_segments_near(segment(a1, b1), segment(c0, c1), out, tol), 1);
  EXPECT_DOUBLE_EQ(out[0], 1.0);
  EXPECT_EQ(hex_segments_near(segment(a1, b1), segment(d0, d1), out, tol), 0);

  // A segment through the plane far inside, and outside by more than tol.
  hex_vertex in0 = vertex(0.2, 0.2, -1), in1 = vertex(0.2, 0.2, 3);
  EXPECT_EQ(hex_triangle_segment_near(t, segment(in0, in1), out, tol), 1);
  EXPECT_DOUBLE_EQ(out[2], 0.0);
  EXPECT_DOUBLE_EQ(out[0], 0.2);
  hex_vertex out0 = vertex(0.9, 0.9, -1), out1 = vertex(0.9, 0.9, 1);
  // The witness is reset because this call writes it even though it answers 0: the plane is
  // crossed at (0.9, 0.9, 0), about 0.57 from the slanted side. A filled witness alone therefore
  // does not mean a hit.
  out[0] = out[1] = out[2] = -1;
  EXPECT_EQ(hex_triangle_segment_near(t, segment(out0, out1), out, tol), 0);
  EXPECT_DOUBLE_EQ(out[0], 0.9);
  EXPECT_DOUBLE_EQ(out[2], 0.0);
  // In the plane inside the triangle without reaching an edge: 0.
  hex_vertex flat0 = vertex(0.3, 0.3, 0), flat1 = vertex(0.35, 0.3, 0);
  // The small tolerance is needed here: the end (0.35, 0.3) is about 0.247 from the slanted side
  // and would count as near under 0.25.
  EXPECT_EQ(hex_triangle_segment_near(t, segment(flat0, flat1), out, 0.01), 0);
  // One end on the plane inside: that end is the witness.
  hex_vertex touch0 = vertex(0.3, 0.3, 0.1), touch1 = vertex(0.3, 0.3, 2);
  EXPECT_EQ(hex_triangle_segment_near(t, segment(touch0, touch1), out, tol), 1);
  // An end within the tolerance of the plane is returned as it is, not projected to z = 0.
  EXPECT_EQ(out[2], 0.1);

  // A warped quadrangle is tested as the two triangles of the diagonal
  // from its smallest-index corner: above (0.7, 0.2) one split lies at
  // z = 0.2, the other at z = 0.
  hex_vertex q0 = vertex(0, 0, 0, 1), q1 = vertex(1, 0, 0, 2), q2 = vertex(1, 1, 1, 3), q3 = vertex(0, 1, 0, 4);
  // With index 1 at q0 the diagonal is q0-q2 and the surface there is z = y, so the segment from z
  // = 0.1 up to 1 crosses it at 0.2. Renumbering puts the smallest index at q1; the diagonal q1-q3
  // leaves z = 0 below the point, 0.1 from the segment's lower end. The split follows the
  // vertices' indices, not their place in the list.
  hex_vertex *quad[4] = {&q0, &q1, &q2, &q3};
  hex_vertex v0 = vertex(0.7, 0.2, 0.1), v1 = vertex(0.7, 0.2, 1);
  EXPECT_EQ(hex_quad_segment_near(quad, segment(v0, v1), out, 0.01), 1);
  EXPECT_NEAR(out[2], 0.2, 1e-12);
  q0.index = 5, q1.index = 1, q2.index = 6, q3.index = 7;
  EXPECT_EQ(hex_quad_segment_near(quad, segment(v0, v1), out, 0.01), 0);

  // Boxes: A inside B sharing a bound overlaps B, not the other way round.
  const hex_box inner{{0, 1, 0, 1, 0, 1}}, outer{{0, 2, 0, 2, 0, 2}}, apart{{1.5, 2, 0, 1, 0, 1}};
  EXPECT_EQ(hex_boxes_overlap(inner, outer, 0), 1);
  EXPECT_EQ(hex_boxes_overlap(outer, inner, 0), 0);
  EXPECT_EQ(hex_boxes_overlap(inner, apart, 0), 0);
  // The gap along x is 1.5 - 1 = 0.5, which the tolerance of 0.6 closes.
  EXPECT_EQ(hex_boxes_overlap(inner, apart, 0.6), 1);
  const double corner[3] = {1, 1, 1}, farther[3] = {1.2, 1, 1};
  EXPECT_EQ(hex_point_in_box(corner, inner, 0), 1);
  EXPECT_EQ(hex_point_in_box(farther, inner, 0.1), 0);

  // Unit hexahedron in the local numbering: a segment through its inside
  // misses every face, one through a face hits it; a triangle cutting it.
  hex_vertex h[8] = {vertex(0, 0, 1, 1), vertex(1, 0, 1, 2), vertex(1, 0, 0, 3), vertex(0, 0, 0, 4),
                     vertex(0, 1, 1, 5), vertex(1, 1, 1, 6), vertex(1, 1, 0, 7), vertex(0, 1, 0, 8)};
  hex_vertex *corners[8];
  for (int i = 0; i < 8; ++i) corners[i] = &h[i];
  hex_vertex w0 = vertex(0.5, 0.5, 0.2), w1 = vertex(0.5, 0.5, 0.8), w2 = vertex(0.5, 0.5, 1.5);
  // Only the faces are tested, so being wholly inside is no hit: the segment stays 0.2 from the
  // bottom and top. The longer one leaves through the top at z = 1.
  EXPECT_EQ(hex_hexahedron_segment_near(segment(w0, w1), corners, 0.01), 0);
  EXPECT_EQ(hex_hexahedron_segment_near(segment(w0, w2), corners, 0.01), 1);
  hex_vertex r0 = vertex(-1, -1, 0.5), r1 = vertex(3, -1, 0.5), r2 = vertex(-1, 3, 0.5);
  EXPECT_EQ(hex_hexahedron_triangle_near(corners, triangle(r0, r1, r2), 0.01), 1);
  hex_vertex f0 = vertex(3, 3, 3), f1 = vertex(4, 3, 3), f2 = vertex(3, 4, 3);
  EXPECT_EQ(hex_hexahedron_triangle_near(corners, triangle(f0, f1, f2), 0.01), 0);
}


// A hexahedron of a pin header's mesh (corners in the local numbering)
// whose net has a negative coefficient though its Jacobian stays positive
// everywhere; hex_kit::kFoldedDart folds.
constexpr double kLowNet[8][3] = {{0.4865920119768004, 0.022206052546089428, 1.0386307917908317},
                                  {0.4791853467572847, 0.054130162699517065, 1.0409168236672122},
                                  {0.5302901969650263, 0.04315217835759075, 1.0373704525934329},
                                  {0.5090748722047092, 0.027232764620731226, 1.0336583469167024},
                                  {0.4992472676145641, 0.029328884499506287, 1.0},
                                  {0.478061953365822, 0.06819625982437072, 1.0},
                                  {0.5426105358298181, 0.01879130529605874, 1.0},
                                  {0.5062793511542218, 0.024498391527887083, 1.0}};

// The pointers in v refer to the object's own corners, so it is used where it was built; a copy
// would still point into its source. The constructor reads eight points and numbers the corners
// from 1.
struct Hexahedron {
  hex_vertex corners[8];
  const hex_vertex *v[8];
  explicit Hexahedron(const double (*p)[3]) {
    for (int c = 0; c < 8; ++c) corners[c] = vertex(p[c][0], p[c][1], p[c][2], c + 1), v[c] = &corners[c];
  }
};

// The trilinear map's Jacobian at reference point s, from its derivatives.
double jacobian_at(const Hexahedron &h, const double s[3]) {
  // Row a collects the map's derivative along reference axis a. Each corner weighs in with + or -
  // for its side of that axis, times its linear weights on the other two; at s = (0, 0, 0) this
  // leaves the plain difference of two corners.
  double d[3][3] = {};
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) {
      double w = kHexReferenceSides[c][a] ? 1 : -1;
      for (int b = 0; b < 3; ++b)
        if (b != a) w *= kHexReferenceSides[c][b] ? s[b] : 1 - s[b];
      for (int x = 0; x < 3; ++x) d[a][x] += w * hex_xyz(h.v[c])[x];
    }
  double n[3];
  hex_vec_cross(d[1], d[2], n);
  return hex_vec_dot(d[0], n);
}

// The net's polynomial at s: the tensor of the degree-2 Bernstein bases.
double net_at(const double net[27], const double s[3]) {
  // The three bases are non-negative on [0, 1] and sum to 1, so the result is a weighted mean of
  // the 27 coefficients and cannot fall below the smallest. At a corner a single coefficient
  // remains.
  double b[3][3];
  for (int a = 0; a < 3; ++a) b[a][0] = (1 - s[a]) * (1 - s[a]), b[a][1] = 2 * s[a] * (1 - s[a]), b[a][2] = s[a] * s[a];
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) sum += b[0][i] * b[1][j] * b[2][k] * net[9 * i + 3 * j + k];
  return sum;
}

// The net is the Jacobian's polynomial: equal to it at any point of
// jittered hexahedra, its coefficients bounding it; a cube's is all ones.
TEST(HexJacobianNet, IsTheTrilinearJacobianInBezierForm) {
  // The reference sides, 0 or 1, double as coordinates: the map is then the identity, with
  // Jacobian 1 throughout.
  double cube[8][3];
  for (int c = 0; c < 8; ++c)
    for (int a = 0; a < 3; ++a) cube[c][a] = kHexReferenceSides[c][a];
  double net[27];
  const Hexahedron unit(cube);
  hex_jacobian_net(unit.v, net);
  for (const double coefficient : net) EXPECT_DOUBLE_EQ(coefficient, 1.0);
  EXPECT_DOUBLE_EQ(hex_jacobian_net_minimum(unit.v), 1.0);
  EXPECT_FALSE(hex_trilinear_folds(unit.v));

  std::mt19937 random(11);
  std::uniform_real_distribution<double> jitter(-0.35, 0.35), at(0, 1);
  for (int trial = 0; trial < 100; ++trial) {
    // The cube has side 2 and each coordinate moves by at most 0.35, so opposite corners of an
    // edge stay at least 1.3 apart along it.
    double p[8][3];
    for (int c = 0; c < 8; ++c)
      for (int a = 0; a < 3; ++a) p[c][a] = 2 * cube[c][a] + jitter(random);
    const Hexahedron h(p);
    hex_jacobian_net(h.v, net);
    double low = net[0];
    for (const double coefficient : net) low = std::min(low, coefficient);
    for (int point = 0; point < 20; ++point) {
      const double s[3] = {at(random), at(random), at(random)};
      const double j = jacobian_at(h, s);
      EXPECT_NEAR(net_at(net, s), j, 1e-9 * (1 + std::fabs(j)));
      // The small margin absorbs rounding; the bound itself is exact in theory.
      EXPECT_GE(j, low - 1e-12);
    }
  }
}

// Folded between positive corners: the dart is seen, the element whose
// net merely dips below 0 is not.
TEST(HexJacobianNet, FoldsInsideAreFoundExactly) {
  // Both elements have positive corners and a negative coefficient, so neither sign can tell them
  // apart. The net's minimum is only a lower bound: below 0 it leaves the question open, and the
  // fold test must settle it.
  const Hexahedron dart(hex_kit::kFoldedDart), low(kLowNet);
  for (const Hexahedron *h : {&dart, &low}) {
    for (int c = 0; c < 8; ++c) {
      const double s[3] = {static_cast<double>(kHexReferenceSides[c][0]),
                           static_cast<double>(kHexReferenceSides[c][1]),
                           static_cast<double>(kHexReferenceSides[c][2])};
      EXPECT_GT(jacobian_at(*h, s), 0) << "corner " << c;
    }
    EXPECT_LT(hex_jacobian_net_minimum(h->v), 0);
  }
  EXPECT_TRUE(hex_trilinear_folds(dart.v));
  EXPECT_FALSE(hex_trilinear_folds(low.v));
  // The middle of the reference edge between corners (1, 1, 0) and (1, 1, 1): the dart's Jacobian
  // is positive at both ends and negative here, which confirms the fold independently of the net.
  const double inside[3] = {1, 1, 0.5};
  EXPECT_LT(jacobian_at(dart, inside), 0);
}

}  // namespace
