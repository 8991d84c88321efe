// Small geometric routines of the post-processing.

#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "plexura/kernel/mesh/pxr_geometry.h"

namespace {

// Each row runs twice, with the two segments exchanged, so the answer may not depend on which
// comes first. Touching counts as meeting, and so do parallel segments whose gap stays inside the
// tolerance: an offset of 0.0005 gives 1, one of 0.002 gives 0.
TEST(MeshGeometry, SegmentIntersection) {
  const double tol = 1e-3;
  struct Case {
    const char *name;
    double p1[2], p2[2], q1[2], q2[2];
    int expected;
  };
  // In the last row the line through (0,0) and (1,1) meets x + y = 3 at (1.5, 1.5), past the end
  // of the first segment, so crossing lines alone are not enough.
  const Case cases[] = {
      {"crossing", {0, 0}, {1, 1}, {0, 1}, {1, 0}, 1},
      {"collinear overlapping", {0, 0}, {2, 0}, {1, 0}, {3, 0}, 1},
      {"touching at an end", {0, 0}, {1, 0}, {1, 0}, {1, 1}, 1},
      {"parallel 2 tol apart", {0, 0}, {2, 0}, {1, 2 * tol}, {3, 2 * tol}, 0},
      {"parallel within tol", {0, 0}, {2, 0}, {1, 0.5 * tol}, {3, 0.5 * tol}, 1},
      {"collinear apart", {0, 0}, {1, 0}, {2, 0}, {3, 0}, 0},
      {"one side of the other's line", {0, 0}, {4, 0}, {1, 1}, {3, 2}, 0},
      {"line crosses, segment stops short", {0, 0}, {1, 1}, {0, 3}, {3, 0}, 0},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(pxr_segments_intersect_2d(c.p1, c.p2, c.q1, c.q2, tol), c.expected) << c.name;
    EXPECT_EQ(pxr_segments_intersect_2d(c.q1, c.q2, c.p1, c.p2, tol), c.expected) << c.name << " (swapped)";
  }
  const double p[2] = {0, 0}, q[2] = {1, 0}, r[2] = {0, 1};
  EXPECT_EQ(pxr_signed_area_2d(p, q, r), 0.5);
  EXPECT_EQ(pxr_signed_area_2d(p, r, q), -0.5);
}

// The projection returns the squared distance and writes the position along a-b to t, held between
// 0 and 1. The point at x = 5 lies 2 past b, so the result is 4 with t = 1.
TEST(MeshGeometry, PointToSegment) {
  const double a[3] = {1, 1, 1}, b[3] = {3, 1, 1}, p[3] = {2, 2, 1}, before[3] = {0, 1, 1},
               after[3] = {5, 1, 1};
  double t = -1;
  EXPECT_DOUBLE_EQ(pxr_project_point_on_segment(p, a, b, &t), 1.0);
  EXPECT_DOUBLE_EQ(t, 0.5);
  EXPECT_DOUBLE_EQ(pxr_project_point_on_segment(before, a, b, &t), 1.0);
  EXPECT_EQ(t, 0.0);
  EXPECT_DOUBLE_EQ(pxr_project_point_on_segment(after, a, b, &t), 4.0);
  EXPECT_EQ(t, 1.0);
  EXPECT_DOUBLE_EQ(pxr_project_point_on_segment(p, a, a, &t), 2.0);  // degenerate
  EXPECT_EQ(t, 0.0);
  const double o[3] = {0, 0, 0}, x[3] = {2, 0, 0}, y[3] = {0, 3, 0};
  EXPECT_DOUBLE_EQ(pxr_triangle_area(o, x, y), 3.0);
  EXPECT_DOUBLE_EQ(pxr_distance(x, y), std::sqrt(13.0));
}

TEST(MeshGeometry, SmallSolves) {
  // x = 1, y = 2 through three consistent rows.
  const double m[3][2] = {{1, 1}, {1, -1}, {2, 0}}, r[3] = {3, -1, 2};
  double out[2] = {};
  ASSERT_EQ(qv::least_squares_3x2(&m[0][0], out, r), 1);
  EXPECT_NEAR(out[0], 1.0, 1e-12);
  EXPECT_NEAR(out[1], 2.0, 1e-12);
  // A zero first column: the normal equations fail, and every row pair too.
  const double singular[3][2] = {{0, 1}, {0, 2}, {0, 3}};
  EXPECT_EQ(qv::least_squares_3x2(&singular[0][0], out, r), 0);
  // Row pairs with a zero leading or trailing coefficient.
  const double rows[3][2] = {{0, 2}, {1, 1}, {3, 0}}, rhs[3] = {4, 3, 3};
  // Pair 0, 1 opens with 2y = 4, which cannot serve as the pivot for x, and in pair 0, 2 neither
  // row holds both unknowns.
  for (auto [i, j] : {std::pair{0, 1}, std::pair{1, 2}, std::pair{0, 2}}) {
    ASSERT_EQ(qv::solve_2x2_rows(&rows[0][0], out, rhs, i, j), 1) << i << j;
    EXPECT_NEAR(out[0], 1.0, 1e-12) << i << j;
    EXPECT_NEAR(out[1], 2.0, 1e-12) << i << j;
  }
}

TEST(MeshGeometry, ElementVertexSets) {
  pxr_element quad{};
  const int corners[4] = {10, 11, 12, 13};
  std::copy(corners, corners + 4, quad.nodes);
  // A quadrangle matches when its corners follow the same ring, from any start and in either
  // direction. The order 10, 12, 11, 13 has the right nodes but turns the diagonal 10-12 into a
  // side, so it differs.
  const struct {
    int order[4];
    int expected;
  } cases[] = {
      {{10, 11, 12, 13}, 0}, {{10, 13, 12, 11}, 0}, {{12, 13, 10, 11}, 0}, {{13, 12, 11, 10}, 0},
      {{10, 12, 11, 13}, 1}, {{10, 11, 13, 12}, 1}, {{10, 11, 12, 14}, 1},
  };
  for (const auto &c : cases)
    EXPECT_EQ(pxr_quadrangle_differs(c.order, &quad), c.expected)
        << c.order[0] << c.order[1] << c.order[2] << c.order[3];
  // The triangle is held against the first three nodes in any order. The second one has no foreign
  // node, yet it repeats 11 and misses 12, so it must differ.
  const int same[3] = {12, 10, 11}, other[3] = {10, 11, 11};
  EXPECT_EQ(pxr_triangle_differs(same, &quad), 0);
  EXPECT_NE(pxr_triangle_differs(other, &quad), 0);

  const int flags[4] = {0, 1, 0, 1}, none[4] = {};
  const double values[4] = {-5, 3, 1, 3};
  // The result is a position counted from 1, which leaves 0 for no flag set. The value -5 is
  // unflagged, and the tie between the two 3s goes to the earlier one.
  EXPECT_EQ(pxr_smallest_flagged(flags, values, 4), 2);
  EXPECT_EQ(pxr_smallest_flagged(none, values, 4), 0);
  EXPECT_EQ(pxr_round(2.5), 3);
}

}  // namespace

namespace {

TEST(MeshGeometry, SignedPlaneDistance) {
  const double p[3] = {0, 0, 1}, a[3] = {1, 0, 1}, b[3] = {0, 1, 1}, above[3] = {5, -3, 3};
  // The triangle's own normal (a - p) x (b - p) is +z.
  EXPECT_DOUBLE_EQ(pxr_signed_plane_distance(p, a, b, nullptr, above), 2.0);
  EXPECT_DOUBLE_EQ(pxr_signed_plane_distance(p, b, a, nullptr, above), -2.0);
  const double down[3] = {0, 0, -1};
  // A normal passed in replaces the one taken from the corners, so both corner pointers may be
  // null.
  EXPECT_DOUBLE_EQ(pxr_signed_plane_distance(p, nullptr, nullptr, down, above), -2.0);
  // A flat triangle has no normal: every point is at 0.
  const double c[3] = {2, 0, 1};
  EXPECT_EQ(pxr_signed_plane_distance(p, a, c, nullptr, above), 0.0);
}

}  // namespace
