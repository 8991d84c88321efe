// Curvature, regular derivatives near poles and (u, v) metrics on analytic surfaces.

#include <cmath>

#include <gtest/gtest.h>

#include "plexura/kernel/ondrel_m/ondrel.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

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


namespace {

constexpr double kR = 3;

// Sphere of radius 3: S = R (cos v cos u, cos v sin u, sin v); its pole at v = pi / 2.
void sphere_first(xow *, int, const double uv[2], double Su[3], double Sv[3]) {
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  const double a[3] = {-kR * cv * su, kR * cv * cu, 0}, b[3] = {-kR * sv * cu, -kR * sv * su, kR * cv};
  for (int k = 0; k < 3; ++k) Su[k] = a[k], Sv[k] = b[k];
}
void sphere_second(xow *, int, const double uv[2], double Suu[3], double Suv[3], double Svv[3]) {
  const double cu = std::cos(uv[0]), su = std::sin(uv[0]), cv = std::cos(uv[1]), sv = std::sin(uv[1]);
  const double a[3] = {-kR * cv * cu, -kR * cv * su, 0}, b[3] = {kR * sv * su, -kR * sv * cu, 0},
               c[3] = {-kR * cv * cu, -kR * cv * su, -kR * sv};
  for (int k = 0; k < 3; ++k) Suu[k] = a[k], Suv[k] = b[k], Svv[k] = c[k];
}
void sphere_point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = kR * std::cos(uv[1]) * std::cos(uv[0]);
  xyz[1] = kR * std::cos(uv[1]) * std::sin(uv[0]);
  xyz[2] = kR * std::sin(uv[1]);
}
void stretched_plane(xow *, int, const double *, double Su[3], double Sv[3]) {
  Su[0] = 1, Su[1] = 0, Su[2] = 0;
  Sv[0] = 0, Sv[1] = 2, Sv[2] = 0;
}
void flat_second(xow *, int, const double *, double Suu[3], double Suv[3], double Svv[3]) {
  for (double *d : {Suu, Suv, Svv}) d[0] = d[1] = d[2] = 0;
}

using ondrel_test::OndrelCore;

TEST_F(OndrelCore, IsotropicMetricInTheParameterPlane) {
  make_patches({0});
  w->xos_glo.eval.face_first_derivatives = stretched_plane;
  const double uv[2] = {0.2, 0.3};
  double m[3];
  pxr_iso_metric_in_uv(w, 1, 0, uv, 0, m);
  EXPECT_EQ(m[0], 1e38);
  EXPECT_EQ(m[1], 0);
  EXPECT_EQ(m[2], 1e38);
  pxr_iso_metric_in_uv(w, 1, 0, uv, 2, m);
  EXPECT_DOUBLE_EQ(m[0], 0.25);
  EXPECT_DOUBLE_EQ(m[1], 0);
  EXPECT_DOUBLE_EQ(m[2], 1);
  // The 3D metric I / 4 gives the same.
  const double M[6] = {0.25, 0, 0, 0.25, 0, 0.25};
  pxr_aniso_metric_in_uv(w, 1, 0, uv, M, m);
  EXPECT_DOUBLE_EQ(m[0], 0.25);
  EXPECT_DOUBLE_EQ(m[2], 1);
}

TEST_F(OndrelCore, PlaneRadiusIsTheLargestConsidered) {
  make_patches({0});
  w->xos_glo.eval.face_first_derivatives = stretched_plane;
  w->xos_glo.eval.face_second_derivatives = flat_second;
  w->xos_glo.kappamin = 0.01;
  const double uv[2] = {0, 0};
  double r = 0;
  pxr_curvature_radius(w, 1, 0, uv, &r);
  EXPECT_DOUBLE_EQ(r, 100);
}

TEST_F(OndrelCore, PoleCornerTakesTheFirstRegularPointAlongTheLongestCurve) {
  make_patches({4});
  const double h = M_PI / 2;
  // Equator, meridian u = 1 (the longer: three points), the pole, meridian u = 0.
  set_points(1, 1, {0, 0, 1, 0}, {});
  set_points(1, 2, {1, 0, 1, h / 2, 1, h}, {});
  set_points(1, 3, {1, h, 0, h}, {});
  set_points(1, 4, {0, h, 0, 0}, {});
  const int ends[4][2] = {{1, 2}, {2, 3}, {3, 3}, {3, 1}};
  const double lengths[4] = {kR, kR * h, 0, kR * h * 0.9};
  for (int ic = 1; ic <= 4; ++ic) {
    xos_curve &c = table[1].TC[ic];
    c.iglope[0] = ends[ic - 1][0], c.iglope[1] = ends[ic - 1][1];
    c.ref2d[0] = ic, c.ref2d[1] = ic % 4 + 1;
    c.sens = ic == 3 ? 0 : 1;
    c.s3d = qv::alloc_array<double>(c.n + 1);
    c.t = qv::alloc_array<double>(c.n + 1);
    for (int k = 1; k <= c.n; ++k) {
      c.s3d[k] = lengths[ic - 1] * (k - 1) / (c.n - 1);
      c.t[k] = (k - 1.0) / (c.n - 1);
    }
  }
  table[1].nvertices = 4;
  w->xos_glo.eval.face_first_derivatives = sphere_first;
  w->xos_glo.eval.face_second_derivatives = sphere_second;
  w->xos_glo.eval.face_point = sphere_point;
  const double pole[2] = {1, h};
  int ic = 0;
  double t = -1, uv[2], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], d1[2], d2[2], kappa[2];
  find_regular_kappa(w, 1, 3, pole, &ic, &t, uv, Su, Sv, Suu, Suv, Svv, d1, d2, kappa);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(ic, 2);
  EXPECT_NEAR(t, 0.99, 1e-12);
  EXPECT_NEAR(uv[0], 1, 1e-12);
  EXPECT_NEAR(uv[1], 0.99 * h, 1e-12);
  EXPECT_NEAR(std::fabs(kappa[0]), 1 / kR, 1e-6);
  EXPECT_NEAR(std::fabs(kappa[1]), 1 / kR, 1e-6);
}

void unit_plane(xow *, int, const double *, double Su[3], double Sv[3]) {
  Su[0] = 1, Su[1] = 0, Su[2] = 0;
  Sv[0] = 0, Sv[1] = 1, Sv[2] = 0;
}
// A circle of radius 2 about the origin of the (u,v) plane.
void circle2(xow *, int, int, double t, double uv[2]) { uv[0] = 2 * std::cos(t), uv[1] = 2 * std::sin(t); }
void circle2_d1(xow *, int, int, double t, double d[2]) { d[0] = -2 * std::sin(t), d[1] = 2 * std::cos(t); }
void circle2_d2(xow *, int, int, double t, double d[2]) { d[0] = -2 * std::cos(t), d[1] = -2 * std::sin(t); }

TEST_F(OndrelCore, CurveCurvatureRadius) {
  make_patches({1});
  xos_glo_block &g = w->xos_glo;
  g.eval = {circle2, circle2_d1, circle2_d2, nullptr, unit_plane, flat_second, nullptr, nullptr, nullptr, nullptr, nullptr};
  g.kappamin = 0.01;
  xos_curve &c = table[1].TC[1];
  c.iedge = 1, c.sens = 1;
  double r = 0;
  pxr_curve_curvature_radius(w, 1, 1, &r, 0, 0.3);
  EXPECT_NEAR(r, 2, 1e-12);
  c.sens = 0;  // collapsed
  pxr_curve_curvature_radius(w, 1, 1, &r, 0, 0.3);
  EXPECT_DOUBLE_EQ(r, 100);
}

TEST_F(OndrelCore, PatchMeshNormalsFollowTheOrientation) {
  make_patches({0});
  xos_glo_block &g = w->xos_glo;
  g.eval.face_first_derivatives = unit_plane;
  g.TC2D = qv::alloc_array<xos_patch>(2);
  pxr_alloc_curve_table(w, &g.TC2D[1], 0);
  xo_ms &ms = g.TC2D[1].ms2d;
  ms.dimension = 2;
  ms.jmax_P = 6;  // two mesh points, then the four box corners
  ms.P = qv::alloc_array<double>(12);
  table[1].surforient = -1;
  double normals[6] = {};
  pxr_patch_mesh_normals(w, 1, normals);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(normals[2], -1);
  EXPECT_EQ(normals[5], -1);
  table[1].surforient = 1;
  pxr_patch_mesh_normals(w, 1, normals);
  EXPECT_EQ(normals[2], 1);

  // A null derivative leaves a zero normal and says so.
  double n[3] = {7, 7, 7};
  int null = 0;
  const double zero[3] = {0, 0, 0}, sv[3] = {0, 1, 0};
  crosspro_deriv(w, 3, zero, sv, n, &null);
  EXPECT_EQ(null, 1);
  EXPECT_EQ(n[0], 0);
  EXPECT_NE(text().find("crosspro_deriv: Su is null 3\n"), std::string::npos);

  g.ns = 0;
  pxr_patch_mesh_normals(w, 1, normals);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "number of patches <= 0\n");
  g.ns = 1;
}

}  // namespace
