// Shape measures of triangles and quadrangles.

#include <gtest/gtest.h>

#include <cmath>

#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;
using ElementQuality = Tavrel;

// Swapping b and c makes the triangle clockwise. In the plane, mode 1 then gives kBadTriangle,
// while with dim 3 the same order keeps its normal value. The flat triangle a, b, d gives 0 in
// mode 2 but kBadTriangle in mode 1.
TEST_F(ElementQuality, Triangles) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0.5, 0.8660254037844386, 0}, d[3] = {2, 0, 0};
  struct row {
    word dim;
    const double *p, *q, *r;
    word mode;
    double expected, tolerance;
  } rows[] = {
      {2, a, b, c, 2, 0.99999953, 5e-9},   {2, a, b, c, 1, 1.0000005, 5e-8},
      {2, a, c, b, 1, kBadTriangle, 0},    {3, a, c, b, 1, 1.0000005, 5e-8},
      {2, a, b, d, 2, 0.0, 0},             {2, a, b, d, 1, kBadTriangle, 0},
      {2, a, a, a, 1, kBadTriangle, 0},
  };
  for (const row &r : rows) {
    double q = 0;
    pm_tri_quality(r.dim, r.p, r.q, r.r, r.mode, q);
    // A tolerance of 0 makes this an exact comparison, so the rows expecting kBadTriangle or 0
    // accept no rounding.
    EXPECT_NEAR(q, r.expected, r.tolerance);
  }
  double q = 0;
  // Mode 2 keeps the orientation as a sign instead of replacing a clockwise triangle's value by
  // kBadTriangle.
  pm_tri_quality(2, a, c, b, 2, q);
  EXPECT_LT(q, 0.0);
  EXPECT_NEAR(pm_tri_quality_3d(a, b, c), 1.0, 1e-15);
  const double tiny[3] = {0.00001, 0.00001, 0};  // area 5e-6
  EXPECT_EQ(pm_tri_quality_3d(a, tiny, b), kBadQuadrangle);
}

TEST_F(ElementQuality, Quadrangles) {
  for (double side : {1.0, 0.001, 0.000003}) {
    const double p1[3] = {0, 0, 0}, p2[3] = {side, 0, 0}, p3[3] = {side, side, 0}, p4[3] = {0, side, 0};
    double q = 0;
    // Starting at 9 shows that the 0 expected below was written by the call, even for the square
    // whose quality is refused.
    word fold = 9;
    pm_quad_quality(p1, p2, p3, p4, q, fold);
    // The measure does not change with scale between sides 1 and 0.001; 1e-5 only separates the
    // listed sides and is not itself tested as the limit.
    double expected = side > 1e-5 ? 1.3938475 : kBadQuadrangle;
    EXPECT_NEAR(q, expected, 5e-7) << side;
    EXPECT_NEAR(pm_quad_quality_strict(p1, p2, p3, p4), expected, 5e-7) << side;
    EXPECT_EQ(fold, 0);
  }
  // Folded along P1P3: P2 and P4 on the same side of that diagonal.
  const double f1[3] = {0, 0, 0}, f2[3] = {1, 0, 0.0}, f3[3] = {1, 1, 0}, f4[3] = {0.9, 0.1, 1};
  double q = 0;
  word fold = 0;
  pm_quad_quality(f1, f2, f3, f4, q, fold);
  EXPECT_GT(fold, 0);
  const double l1[3] = {0, 0, 0}, l2[3] = {1, 0, 0}, l3[3] = {2, 0, 0}, l4[3] = {3, 0, 0};
  pm_quad_quality(l1, l2, l3, l4, q, fold);
  EXPECT_EQ(q, kBadQuadrangle);
  // A perfect square in space whose corner turns clockwise in the plane.
  const double uv[8] = {0, 0, 0, 1, 1, 1, 1, 0};
  // The points in space stay the same for both calls, so only the turn of the plane coordinates
  // decides between refusal and the square's normal value.
  const double xyz[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  EXPECT_EQ(pm_quad_quality_oriented(1, 2, 3, 4, uv, xyz), kBadQuadrangle);
  const double uv_ccw[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  EXPECT_NEAR(pm_quad_quality_oriented(1, 2, 3, 4, uv_ccw, xyz), 1.3938475, 5e-7);
}

}  // namespace
}  // namespace tavrel_test
