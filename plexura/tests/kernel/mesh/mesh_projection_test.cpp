// Projections of points onto CAD faces: plane, sphere, cylinder and torus.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/kernel/mesh/pxr_projection.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

double distance2(const double *a, const double *b) {
  return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
}

// Derivatives at uv as a Jacobian.
void jacobian(quorvane_cad_face_t *face, const double uv[2], double J[3][2]) {
  // ASSERT_EQ compiles only in a function returning void, so the derivatives go out through J and
  // not as a return value.
  double xyz[3], su[3], sv[3];
  ASSERT_EQ(quorvane_cad_face_surface(face, uv, xyz, su, sv, nullptr, nullptr, nullptr), 0);
  // Rows are x, y, z and columns are u, v; the Jacobian search below is handed J in this layout.
  for (int k = 0; k < 3; ++k) J[k][0] = su[k], J[k][1] = sv[k];
}

TEST_F(SurfaceMeshTest, StartAtTheTarget) {
  for (quorvane_cad_face_t *face : {plane_face(), sphere_face(), cylinder_face(), torus_face()}) {
    const double start[2] = {0.4, 0.3};
    const auto target = point(face, start[0], start[1]);
    double uv[2] = {start[0], start[1]};
    double J[3][2];
    jacobian(face, uv, J);
    // No count of evaluations is -1, so the 1 expected below must have been written by the call.
    int evaluations = -1;
    ASSERT_EQ(pxr_mpp_project_point_with_jacobian(uv, face, target.data(), J, &evaluations, 1e-9), 0);
    EXPECT_EQ(evaluations, 1);
    // Compared exactly: at a zero distance no step may be applied, not even one of rounding size.
    EXPECT_EQ(uv[0], start[0]);
    EXPECT_EQ(uv[1], start[1]);
    // One nudged step, farther: the start comes back.
    ASSERT_EQ(pxr_mpp_project_point_on_face(uv, face, target.data(), &evaluations), 0);
    EXPECT_EQ(evaluations, 2);
    EXPECT_EQ(uv[0], start[0]);
    EXPECT_EQ(uv[1], start[1]);
  }
}

TEST_F(SurfaceMeshTest, JacobianSearchConvergesOnCurvedFaces) {
  for (quorvane_cad_face_t *face : {sphere_face(), cylinder_face(), torus_face()}) {
    const auto target = point(face, 0.75, -0.45);
    double uv[2] = {0.7, -0.4};
    double J[3][2];
    jacobian(face, uv, J);
    int evaluations = 0;
    ASSERT_EQ(pxr_mpp_project_point_with_jacobian(uv, face, target.data(), J, &evaluations, 1e-10), 0);
    EXPECT_LT(evaluations, 20);
    EXPECT_NEAR(uv[0], 0.75, 1e-8);
    EXPECT_NEAR(uv[1], -0.45, 1e-8);
  }
}

TEST_F(SurfaceMeshTest, QuasiNewtonGetsNearer) {
  for (quorvane_cad_face_t *face : {plane_face(), sphere_face(), cylinder_face(), torus_face()}) {
    const auto target = point(face, 0.62, 0.21);
    double uv[2] = {0.6, 0.2};
    const auto start = point(face, uv[0], uv[1]);
    int evaluations = 0;
    ASSERT_EQ(pxr_mpp_project_point_on_face(uv, face, target.data(), &evaluations), 0);
    EXPECT_LE(evaluations, 10);
    const auto reached = point(face, uv[0], uv[1]);
    // The distances are squared, so 0.01 asks for a point ten times nearer. Where (u,v) are
    // lengths, the start is off by (0.02, 0.01), a squared distance of 5e-4, and at most 5e-6 may
    // remain.
    EXPECT_LT(distance2(reached.data(), target.data()), 0.01 * distance2(start.data(), target.data()));
  }
}

TEST_F(SurfaceMeshTest, RobustSearchFindsTheRadialFoot) {
  // Off the unit cylinder at radius 2, and off the torus tube by 0.5.
  quorvane_cad_face_t *cylinder = cylinder_face();
  const double a = 0.9, z = 0.35;
  const double off_cylinder[3] = {2 * std::cos(a), 2 * std::sin(a), z};
  // A small triangle in (u,v) that holds neither the foot on the cylinder, (0.9, 0.35), nor the
  // one on the torus, (1.2, 0.7): the result must not be confined to it.
  const double corners[3][2] = {{0.5, 0.0}, {0.6, 0.0}, {0.5, 0.1}};
  double uv[2] = {0.5, 0.0}, xyz[3], d2 = 0;
  // The squared distance cannot fall below 1 here, so the search has to settle on a nearest point
  // without ever reaching its target.
  ASSERT_EQ(pxr_mpp_project_point_robust(corners[0], corners[1], corners[2], uv, cylinder, 1e-20, off_cylinder, xyz,
                                         &d2),
            0);
  // The distance is flat at the foot: (u,v) to about the root of its
  // rounding.
  EXPECT_NEAR(uv[0], a, 1e-5);
  EXPECT_NEAR(uv[1], z, 1e-5);
  // An angle off by e gives a squared distance of 5 - 4 cos(e), about 1 + 2 e^2: an error of 1e-6
  // in u costs only 2e-12 here. That is why d2 can be held much tighter than (u,v).
  EXPECT_NEAR(d2, 1.0, 1e-10);
  EXPECT_NEAR(xyz[0], std::cos(a), 1e-5);

  quorvane_cad_face_t *torus = torus_face();
  const double u = 1.2, v = 0.7;
  // The tube's radius is stretched 1.5 times along its normal, so the foot keeps the same (u,v)
  // and lies 0.5 r away; with r = 1 this is the 0.25 expected of d2.
  const double w = torus_data.R + 1.5 * torus_data.r * std::cos(v);
  const double off_torus[3] = {w * std::cos(u), w * std::sin(u), 1.5 * torus_data.r * std::sin(v)};
  uv[0] = 1.0, uv[1] = 0.5;
  ASSERT_EQ(pxr_mpp_project_point_robust(corners[0], corners[1], corners[2], uv, torus, 1e-20, off_torus, xyz, &d2),
            0);
  EXPECT_NEAR(uv[0], u, 1e-5);
  EXPECT_NEAR(uv[1], v, 1e-5);
  EXPECT_NEAR(d2, 0.25, 1e-10);

  // Within the tolerance at the start: nothing moves.
  const auto on = point(cylinder, 0.5, 0.0);
  uv[0] = 0.5, uv[1] = 0.0;
  ASSERT_EQ(pxr_mpp_project_point_robust(corners[0], corners[1], corners[2], uv, cylinder, 1e-12, on.data(), xyz,
                                         &d2),
            0);
  // The start is the very point the target was evaluated at, so both uv and d2 are expected
  // without rounding.
  EXPECT_EQ(uv[0], 0.5);
  EXPECT_EQ(d2, 0.0);
}

TEST_F(SurfaceMeshTest, ParallelDerivativesFailTheSolve) {
  // Parallel derivatives make the two columns of J dependent, and the system for the (u,v) step is
  // singular.
  quorvane_cad_face_t *face = face_of(plexura_test::folded_surface, nullptr);
  const double target[3] = {0.5, 3.0, 1.0}, corners[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  double uv[2] = {0.2, 0.1}, J[3][2], xyz[3], d2 = 0;
  int evaluations = 0;
  EXPECT_EQ(pxr_mpp_project_point_on_face(uv, face, target, &evaluations), -1);
  EXPECT_EQ(uv[0], 0.2);
  jacobian(face, uv, J);
  EXPECT_EQ(pxr_mpp_project_point_with_jacobian(uv, face, target, J, &evaluations, 1e-9), -1);
  // Set again because nothing above requires the Jacobian search to leave uv alone when it fails.
  uv[0] = 0.2, uv[1] = 0.1;
  EXPECT_EQ(pxr_mpp_project_point_robust(corners[0], corners[1], corners[2], uv, face, 1e-9, target, xyz, &d2), -1);
  EXPECT_EQ(uv[0], 0.2);
}

TEST_F(SurfaceMeshTest, StartOutsideTheRangeIsClamped) {
  quorvane_cad_face_t *face = plane_face();
  const double range[2] = {0.0, 1.0};
  ASSERT_EQ(quorvane_cad_face_set_surface_parametric_range(face, range, range), 0);
  // Beyond the range: no clamped point is nearer than the clamped start.
  const double outside[3] = {-3.0, 0.5, 0.0};
  double uv[2] = {-5.0, 0.5};
  int evaluations = 0;
  ASSERT_EQ(pxr_mpp_project_point_on_face(uv, face, outside, &evaluations), 0);
  // The start clamps to (0, 0.5), at distance 3 from the target, and every other point of the
  // range is farther. With no improvement the caller gets its own -5 back, not the clamped 0, so a
  // returned uv may lie outside the range.
  EXPECT_EQ(uv[0], -5.0);
  EXPECT_EQ(uv[1], 0.5);
  // Inside: every point met lies in the range.
  const double inside[3] = {0.5, 0.5, 1.0};
  // Only u needs resetting, v is still 0.5. The foot (0.5, 0.5) is now nearer than the clamped
  // start, so uv is replaced by a point of the range.
  uv[0] = -5.0;
  ASSERT_EQ(pxr_mpp_project_point_on_face(uv, face, inside, &evaluations), 0);
  EXPECT_GE(uv[0], 0.0);
  EXPECT_LE(uv[0], 1.0);
  // The Jacobian search clamps its start.
  double J[3][2];
  uv[0] = -5.0, uv[1] = 0.5;
  // J is taken at u = -5, before the clamp; it still fits the clamped start because a plane's
  // derivatives are the same everywhere.
  jacobian(face, uv, J);
  ASSERT_EQ(pxr_mpp_project_point_with_jacobian(uv, face, inside, J, &evaluations, 1e-9), 0);
  EXPECT_NEAR(uv[0], 0.5, 1e-12);
}

TEST_F(SurfaceMeshTest, VertexOntoElementFace) {
  quorvane_cad_face_t *face = sphere_face();
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  vertex_on(1, face, 0.0, 0.0);
  vertex_on(2, face, 0.3, 0.0);
  vertex_on(3, face, 0.0, 0.3);
  // Vertex 4 floats 10 % outside the sphere above (0.12, 0.08).
  const auto foot = point(face, 0.12, 0.08);
  // Scaling about the sphere's centre moves the point along the normal, so the foot stays its
  // nearest point.
  const double lifted[3] = {1.1 * foot[0], 1.1 * foot[1], 1.1 * foot[2]};
  pxr_mesh_vertex_set_xyz(mesh, 4, lifted);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  element_on(1, face, {1, 2, 3});
  double uv[2] = {9, 9}, xyz[3];
  int improved = -1;
  ASSERT_EQ(pxr_mpp_project_vertex_on_element_face(mesh, 4, &pxr_mesh_element(mesh, 1), uv, xyz, &improved), 0);
  EXPECT_EQ(improved, 1);
  // The bounds are loose because this is a quick approach, not a converged search: 1e-3 on the
  // squared distance below allows about 0.03 in length.
  EXPECT_NEAR(uv[0], 0.12, 2e-2);
  EXPECT_NEAR(uv[1], 0.08, 2e-2);
  EXPECT_NEAR(distance2(xyz, foot.data()), 0.0, 1e-3);

  // A frozen element is never projected.
  pxr_mesh_element_set_required_level(mesh, 1, 3);
  uv[0] = uv[1] = 9;
  ASSERT_EQ(pxr_mpp_project_vertex_on_element_face(mesh, 4, &pxr_mesh_element(mesh, 1), uv, xyz, &improved), 0);
  // Skipping a frozen element is a success with improved at 0, and uv keeps the 9 it was given;
  // callers must look at improved before using uv.
  EXPECT_EQ(improved, 0);
  EXPECT_EQ(uv[0], 9.0);
}

}  // namespace
