// Closest point of a face, and the surface projection it refines with.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_face_domain.h"
#include "plexura/kernel/sizing/pxr_surface_point.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;

// A search that finds no boundary leaves exactly this value as the distance, so it is compared
// with EXPECT_EQ.
constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kTwoPi = 2 * std::numbers::pi;

// The torus without derivatives: the projection must start from
// differences.
int torus_points_only(const double uv[2], double xyz[3], double *, double *, double *, double *, double *,
                      void *data) {
  // The caller's derivative arrays are dropped rather than filled, so they stay unwritten although
  // the call returns the torus's own status.
  return cad_test::torus_surface(uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr, data);
}

// Writes no output at all. The 9 only has to be recognisable, since the last test expects the
// projection to return it unchanged.
int failing_surface(const double *, double *, double *, double *, double *, double *, double *, void *) { return 9; }

// The remainder lies in [-pi, pi], so parameters one period apart compare as equal: 6.28 against 0
// gives about -0.003, not 6.28.
double wrapped(double a, double b) { return std::remainder(a - b, kTwoPi); }

TEST(DrvFaceClosestUv, BoundarySearchGivesTheNearestBoundaryPoint) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  cad_test::Cylinder cylinder{2};
  Kit kit;
  const int square = kit.face(cad_test::plane_surface, &plane);
  kit.edge(square, {{0, 0}, {1, 0}, {1, 1}});
  kit.edge(square, {{1, 1}, {0, 1}, {0, 0}});
  // Periodic in u only: still the boundary, never the surface inside.
  const int band = kit.face(cad_test::cylinder_surface, &cylinder);
  // One periodic direction is not enough to search the interior. The torus test below sets both
  // flags and gets interior points.
  quorvane_cad_face_set_surface_periodicity(kit.faces[band].face, 1, 0, kTwoPi, 0);
  kit.edge(band, {{0, 0}, {kTwoPi / 2, 0}, {kTwoPi, 0}});
  kit.edge(band, {{kTwoPi, 3}, {kTwoPi / 2, 3}, {0, 3}});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  // The distance is squared: the third case is 0.4 from the side v = 0 and 2 above the plane,
  // hence 0.16 + 4.
  struct Case {
    int face;
    double point[3];
    double distance, u, v;
  };
  // In the last case the rim v = 0 is 1.2 away and the rim v = 3 is 1.8 away, so 1.44 wins over
  // 3.24. That rim passes the same place at u = 0 and u = 2 pi, and the start of the edge is the
  // expected answer.
  const Case cases[] = {
      {0, {0.25, 0, 0}, 0, 0.25, 0},        // on an edge
      {0, {1, 0.75, 0}, 0, 1, 0.75},        // on the second segment
      {0, {0.5, 0.4, 2}, 0.16 + 4, 0.5, 0},  // nearer the inside than the boundary: still the boundary
      {1, {2, 0, 1.2}, 1.44, 0, 0},         // inside the band: its nearer rim
  };
  for (const Case &c : cases) {
    // No expected value is negative, so an output left unwritten fails the checks.
    double distance = -1, uv[2] = {-1, -1};
    ASSERT_EQ(drv_face_closest_uv(c.point, drv_cad_face(cad, c.face), &distance, uv), 0);
    EXPECT_NEAR(distance, c.distance, 1e-12) << c.point[0];
    EXPECT_NEAR(uv[0], c.u, 1e-12);
    EXPECT_NEAR(uv[1], c.v, 1e-12);
  }
  drv_face *face = drv_cad_face(cad, 0);
  // With no original curve on any use there is no edge to measure. The call then returns -1 with
  // an infinite distance and leaves uv at 7.
  for (int i = 0; i < face->edge_use_count; ++i) drv_face_edge(face, i)->original_curve_id = 0;
  double distance = 0, uv[2] = {7, 7};
  const double point[3] = {0, 0, 0};
  EXPECT_EQ(drv_face_closest_uv(point, face, &distance, uv), -1);
  EXPECT_EQ(distance, kInfinity);
  EXPECT_EQ(uv[0], 7);
  EXPECT_EQ(drv_face_closest_uv(nullptr, face, &distance, uv), -1);
}

TEST(DrvFaceClosestUv, TorusConvergesFromTheNearestSample) {
  cad_test::Torus torus{3, 1};
  for (quorvane_cad_surf_fn surface : {cad_test::torus_surface, torus_points_only}) {
    Kit kit;
    const int f = kit.face(surface, &torus);
    // The face has no edges, so the answer can only come from the surface itself.
    quorvane_cad_face_set_surface_periodicity(kit.faces[f].face, 1, 1, kTwoPi, kTwoPi);
    drv_cad *cad = kit.working();
    ASSERT_NE(cad, nullptr);
    // The last two targets lie close to the ends of the periods, where the result may come back a
    // whole period away; hence wrapped().
    for (const Uv target : {Uv{2.0, 4.0}, Uv{0.05, 6.2}, Uv{5.9, 0.3}}) {
      double point[3];
      cad_test::torus_surface(target.data(), point, nullptr, nullptr, nullptr, nullptr, nullptr, &torus);
      double distance = -1, uv[2] = {0, 0};
      ASSERT_EQ(drv_face_closest_uv(point, drv_cad_face(cad, 0), &distance, uv), 0);
      EXPECT_LT(distance, 1e-6);
      EXPECT_NEAR(wrapped(uv[0], target[0]), 0, 1e-3) << target[0];
      EXPECT_NEAR(wrapped(uv[1], target[1]), 0, 1e-3) << target[1];
    }
  }
}

TEST(PxrSurfaceProjectPoint, StopsAtTheStartFailsWithTheSurfaceAndSolvesSteps) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  quorvane_cad_face_t *face = kit.faces[kit.face(cad_test::plane_surface, &plane)].face;
  const double u_range[2] = {0, 1}, v_range[2] = {0, 1};
  ASSERT_EQ(quorvane_cad_face_set_surface_parametric_range(face, u_range, v_range), 0);
  // Three rows of two, one row for each coordinate: Su = (1, 0, 0) and Sv = (0, 1, 0), the plane's
  // exact derivatives. From (0.1, 0.2) one step of (0.6, 0.2) reaches the target.
  double j[6] = {1, 0, 0, 1, 0, 0};
  int count = -1;
  // Within tol of the start, which is only brought into the range.
  double uv[2] = {1.5, 0.5};
  // The start u = 1.5 is brought to 1, where the plane passes exactly through this point, so a
  // single evaluation is enough.
  const double corner[3] = {1, 0.5, 0};
  ASSERT_EQ(pxr_surface_project_point(uv, face, corner, j, &count, 1e-9), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(uv[0], 1.0);
  // A plane is one exact step away.
  double start[2] = {0.1, 0.2};
  const double target[3] = {0.7, 0.4, 0};
  ASSERT_EQ(pxr_surface_project_point(start, face, target, j, &count, 1e-9), 0);
  EXPECT_NEAR(start[0], 0.7, 1e-12);
  EXPECT_NEAR(start[1], 0.4, 1e-12);
  EXPECT_LT(count, 1000);
  // A Jacobian without rank cannot be solved.
  double flat[6] = {0, 0, 0, 0, 0, 0};
  // The previous call moved the start onto the target. Left there, it would be within tol and the
  // flat Jacobian would never have to be solved.
  start[0] = 0.1;
  EXPECT_EQ(pxr_surface_project_point(start, face, target, flat, &count, 1e-9), -1);
  quorvane_cad_face_t *broken = kit.faces[kit.face(failing_surface, nullptr)].face;
  EXPECT_EQ(pxr_surface_project_point(start, broken, target, j, &count, 1e-9), 9);
  EXPECT_EQ(count, 0);
}

}  // namespace
