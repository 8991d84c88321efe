// Curvature from derivatives of analytic surfaces.

#include <cmath>

#include <gtest/gtest.h>

#include "plexura/ondrel_m/ondrel.h"

namespace {

TEST(OndrelCurvature, SingularFirstForms) {
  EXPECT_EQ(pxr_first_form_is_singular(1, 0, 0), 1);
  EXPECT_EQ(pxr_first_form_is_singular(1, 0, 1), 0);
  EXPECT_EQ(pxr_first_form_is_singular(1, 1, 1), 1);
  EXPECT_EQ(pxr_first_form_is_singular(0, 0, 0), 1);
  EXPECT_EQ(pxr_first_form_is_singular(4, 1, 2), 0);
}

TEST(OndrelCurvature, PlaneAndCylinder) {
  const double zero[3] = {0, 0, 0};
  double d1[2], d2[2], k[2];
  const double ex[3] = {1, 0, 0}, ey[3] = {0, 1, 0};
  pxr_principal_curvatures(ex, ey, zero, zero, zero, 1, d1, d2, k);
  EXPECT_EQ(k[0], 0);
  EXPECT_EQ(k[1], 0);

  // Cylinder of radius 2: S(u, v) = (2 cos u, 2 sin u, v), at u = 0.3.
  const double u = 0.3;
  const double Su[3] = {-2 * std::sin(u), 2 * std::cos(u), 0}, Sv[3] = {0, 0, 1};
  const double Suu[3] = {-2 * std::cos(u), -2 * std::sin(u), 0};
  pxr_principal_curvatures(Su, Sv, Suu, zero, zero, 1, d1, d2, k);
  EXPECT_NEAR(std::fabs(k[0]), 0.5, 1e-12);
  EXPECT_NEAR(k[1], 0, 1e-12);
  // The direction of the curvature 1/2 runs around the axis (along u).
  EXPECT_NEAR(d1[1] / std::hypot(d1[0], d1[1]), 0, 1e-12);
  // dir2 is orthogonal to dir1 in the first form: E x x' + F (x y' + y x') + G y y' = 0.
  const double E = 4, F = 0, G = 1;
  EXPECT_NEAR(E * d1[0] * d2[0] + F * (d1[0] * d2[1] + d1[1] * d2[0]) + G * d1[1] * d2[1], 0, 1e-12);
}

TEST(OndrelCurvature, SphereHasOneCurvature) {
  // Sphere of radius 3 at (u, v) = (0.4, 0.7): S = 3 (cos v cos u, cos v sin u, sin v).
  const double u = 0.4, v = 0.7, r = 3;
  const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
  const double Su[3] = {-r * cv * su, r * cv * cu, 0}, Sv[3] = {-r * sv * cu, -r * sv * su, r * cv};
  const double Suu[3] = {-r * cv * cu, -r * cv * su, 0}, Suv[3] = {r * sv * su, -r * sv * cu, 0};
  const double Svv[3] = {-r * cv * cu, -r * cv * su, -r * sv};
  double d1[2], d2[2], k[2];
  pxr_principal_curvatures(Su, Sv, Suu, Suv, Svv, 0, d1, d2, k);
  // At an umbilic the discriminant is a rounding error: its root is about 1e-8.
  EXPECT_NEAR(std::fabs(k[0]), 1 / r, 1e-7);
  EXPECT_NEAR(std::fabs(k[1]), 1 / r, 1e-7);
}

}  // namespace
