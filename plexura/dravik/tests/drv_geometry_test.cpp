// Slots, distances, the grid cell of a point, the linear steps and the
// projection of a point on a surface.

#include "plexura/dravik/kernel/model/drv_geometry.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A surface that records where it is evaluated.
struct Recorded {
  // The wrapped surface is called with its own data, while the face is given the address of the
  // Recorded. The tests read calls by position, so its order matters.
  quorvane_cad_surf_fn inner;
  void *data;
  std::vector<Uv> calls;
};

int recorded_surface(const double uv[2], double xyz[3], double du[3], double dv[3], double duu[3],
                     double duv[3], double dvv[3], void *data) {
  auto *r = static_cast<Recorded *>(data);
  // Noted before the inner call, so an evaluation that fails is counted too.
  r->calls.push_back({uv[0], uv[1]});
  return r->inner(uv, xyz, du, dv, duu, duv, dvv, r->data);
}

// A plane whose derivatives point the wrong way: Newton's first step goes
// uphill.
int lying_plane(const double uv[2], double xyz[3], double du[3], double dv[3], double *, double *, double *,
                void *) {
  cad_test::put3(xyz, uv[0], uv[1], 0);
  // The point is (u, v, 0), so the true derivatives are (1, 0, 0) and (0, 1, 0); both are given
  // here with the sign reversed.
  cad_test::put3(du, -1, 0, 0);
  cad_test::put3(dv, 0, -1, 0);
  return 0;
}

// The member order matters: model is built from c.context, so c must come first, and c is
// destroyed only after the destructor body has deleted the model.
struct Surface {
  dravik_test::Context c;
  quorvane_cad_t *model = quorvane_cad_new(c.context);
  Recorded recorded;
  quorvane_cad_face_t *face;
  Surface(quorvane_cad_surf_fn fn, void *data) : recorded{fn, data, {}} {
    // The face keeps the address of recorded, so a Surface must stay where it was built and must
    // not be copied or moved.
    face = quorvane_cad_face_new(model, 1, recorded_surface, &recorded);
  }
  ~Surface() { quorvane_cad_delete(model); }
};

TEST(DrvGeometry, PointToSegment) {
  struct Case {
    double p[3], a[3], b[3], d2, t;
  };
  // Distances are squared and t is held in [0, 1]. For (3, 0, 2) the nearest point is B, giving 1
  // + 4 = 5 with t = 1. With A = B there is no direction to divide by, and t is 0.
  const Case cases[] = {
      {{1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 1.0, 0.5},   // inside
      {{-1, 1, 0}, {0, 0, 0}, {2, 0, 0}, 2.0, 0.0},  // before A
      {{3, 0, 2}, {0, 0, 0}, {2, 0, 0}, 5.0, 1.0},   // beyond B
      {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 3.0, 0.0},   // A = B
  };
  for (const Case &c : cases) {
    double t = -1;
    EXPECT_DOUBLE_EQ(drv_point_segment_dist2_3d(c.p, c.a, c.b, &t), c.d2);
    EXPECT_EQ(t, c.t);
    // Both segment ends have z = 0 in all cases, so the 2D distance equals the 3D one only when
    // the point has z = 0 as well.
    if (c.p[2] == 0.0) {
      EXPECT_DOUBLE_EQ(drv_point_segment_dist2_2d(c.p, c.a, c.b, &t), c.d2);
      EXPECT_EQ(t, c.t);
    }
  }
  // A 3-4-5 triangle, whose length is exact in floating point, so the distances can be compared
  // with EXPECT_EQ.
  const double a[3] = {0, 0, 0}, b[3] = {3, 4, 0}, x[2] = {1, 0}, y[2] = {0, 1}, z[2] = {0, 0};
  EXPECT_EQ(drv_dist_3d(a, b), 5.0);
  EXPECT_EQ(qv::norm3(b), 5.0);
  EXPECT_EQ(drv_dist_2d(a, b), 5.0);
  EXPECT_EQ(drv_cross_sign_2d(x, y), 1);
  EXPECT_EQ(drv_cross_sign_2d(y, x), -1);
  EXPECT_EQ(drv_cross_sign_2d(x, z), 0);
}

TEST(DrvGeometry, GridCellOfAnyPointIsInTheGrid) {
  drv_cad cad{};
  const double origin[3] = {0, 0, 0}, side[3] = {1, 1, 1};
  const int counts[3] = {4, 3, 2};
  ASSERT_TRUE(cad.grid.lay(origin, side, counts, qv::grid_order::last_axis_fastest));
  // The index for 4 x 3 x 2 cells with z running fastest: cell(1, 2, 0) is 0 + 2 * (2 + 3 * 1) =
  // 10, and the last cell, cell(3, 2, 1), is 23.
  const auto cell = [&](int kx, int ky, int kz) { return kz + 2 * (ky + 3 * kx); };
  struct Case {
    double p[3];
    int expected;
  };
  // Each coordinate is limited on its own, so one bad coordinate does not disturb the others.
  // Values such as 1e300 have to be limited while still doubles, because converting them to int is
  // undefined.
  const Case cases[] = {
      {{1.5, 2.5, 0.5}, cell(1, 2, 0)},
      {{-5, 10, 7}, cell(0, 2, 1)},                // outside: the nearest border cell
      {{kNaN, 1.5, kNaN}, cell(0, 1, 0)},          // NaN counts as 0
      {{1e300, -1e300, 1e20}, cell(3, 0, 1)},      // beyond int
      {{HUGE_VAL, -HUGE_VAL, 0.2}, cell(3, 0, 0)}  // infinities
  };
  for (const Case &c : cases) EXPECT_EQ(drv_grid_cell_of_point(&cad, c.p), c.expected) << c.p[0];
}

TEST(DrvGeometry, SlotsAndClassLookUps) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  kit.edge(kit.face(cad_test::plane_surface, &plane), {{0, 0}, {1, 0}});
  // Edges and wires share one numbering of curves that starts at 1: the edge is curve 1 and this
  // wire curve 2. Ids 0 and 3 are therefore just outside the range, and the look-ups give null for
  // them.
  kit.wire({{0, 0, 1}, {1, 0, 1}});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  EXPECT_EQ(drv_curve_edge(cad, 1), drv_face_edge(drv_cad_face(cad, 0), 0));
  EXPECT_EQ(drv_curve_wire(cad, 1), nullptr);
  EXPECT_EQ(drv_curve_edge(cad, 2), nullptr);  // the slot holds a wire
  EXPECT_EQ(drv_curve_wire(cad, 2), drv_cad_wire(cad, 0));
  EXPECT_EQ(drv_curve_edge(cad, 3), nullptr);
  EXPECT_EQ(drv_curve_edge(cad, 0), nullptr);
  // The swap returns the mark it replaces: 0 at first, then the 9 stored by this call.
  EXPECT_EQ(drv_curve_class_swap_mark(cad, 2, 9), 0);
  EXPECT_EQ(drv_curve_class_swap_mark(cad, 2, 4), 9);
  // The class of the first argument survives, so curve 1 is now represented by curve 2.
  ASSERT_EQ(drv_curve_classes_merge(cad, 2, 1), 1);
  EXPECT_EQ(drv_curve_rep_id(cad, 1), 2);
  EXPECT_EQ(drv_curve_class_member_count(cad, 1), 2);
  // Points have classes of their own: joining the two curves does not join their end points, and
  // point 4 still represents itself.
  EXPECT_EQ(drv_point_rep_id(cad, 4), 4);

  // A slot made this way is never put in the cad here, so the test owns it and has to free it.
  drv_curve_slot *slot = drv_curve_slot_new_wire(drv_cad_wire(cad, 0));
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->kind, DRV_SLOT_WIRE);
  quorvane_free(slot);
}

TEST(DrvGeometry, Interpolation) {
  cad_test::Cylinder cylinder{2.0};
  Kit kit;
  kit.edge(kit.face(cad_test::cylinder_surface, &cylinder), {{0, 0}, {1, 1}});
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  drv_edge *e = drv_face_edge(drv_cad_face(cad, 0), 0);
  // A point is six numbers: the curve parameter, then u and v, then x, y and z. The array same
  // shares only its parameter with a, which is enough for the interpolation to refuse the pair.
  const double a[6] = {0, 0, 0, 2, 0, 0}, b[6] = {1, 1, 1, 4, 4, 4}, same[6] = {0, 9, 9, 9, 9, 9};
  double out[6] = {};
  EXPECT_EQ(drv_point_lerp(e, a, same, out, 0.3, 0.5, 0.7), 0);
  EXPECT_EQ(out[1], 0.0);  // nothing written
  // The middle of the three numbers is the fraction used for x: 2 + 0.25 * (4 - 2) = 2.5.
  EXPECT_EQ(drv_point_lerp(e, a, b, out, 0.3, 0.25, 0.7), 1);
  EXPECT_DOUBLE_EQ(out[3], 2.5);
  // Here u and v are interpolated and the position is evaluated from them: u = 0.5 gives x = 2 cos
  // 0.5, about 1.76, where the straight line from a to b would give 3.
  EXPECT_EQ(drv_point_lerp_on_surface(e, a, b, out, 0.3, 0.5, 0.7), 2);
  EXPECT_DOUBLE_EQ(out[1], 0.5);
  EXPECT_DOUBLE_EQ(out[3], 2.0 * std::cos(0.5));  // on the surface, not the chord
  EXPECT_DOUBLE_EQ(out[5], 0.5);
  double xyz[3];
  drv_edge_point_at(e, 0, 0.5, xyz);
  EXPECT_DOUBLE_EQ(xyz[2], 0.5);
  // No segment follows the last point, so the fraction 0.5 has no effect.
  drv_edge_point_at(e, 1, 0.5, xyz);  // at the last point: the point itself
  EXPECT_DOUBLE_EQ(xyz[2], 1.0);
}

TEST(DrvNewtonStep, Cases) {
  double d[2];
  // The matrix is stored by rows: (1, 0), (0, 2), (0, 0). The first two give d = (3, 4 / 2), and
  // the residual 5 of the third cannot be reduced by any step.
  const double full[6] = {1, 0, 0, 2, 0, 0}, r[3] = {3, 4, 5};
  EXPECT_EQ(qv::least_squares_3x2(full, d, r), 1);
  EXPECT_DOUBLE_EQ(d[0], 3.0);
  EXPECT_DOUBLE_EQ(d[1], 2.0);

  // Su and Sv parallel in floating point: the normal equations are singular,
  // a pair of rows is not.
  const double parallel[6] = {1, 1, 1e-9, 0, 0, 0};
  // These are Su.Su, Su.Sv and Sv.Sv of the matrix above. Adding 1e-18 to 1 is lost in rounding,
  // so the determinant is exactly 0 although the columns differ.
  const double m = 1 + 1e-18, o = 1, n = 1;
  ASSERT_EQ(m * n - o * o, 0.0);
  // Rows 0 and 1 read d0 + d1 = 1 and 1e-9 d0 = 1e-9, which gives d = (1, 0).
  const double rp[3] = {1, 1e-9, 0};
  EXPECT_EQ(qv::least_squares_3x2(parallel, d, rp), 1);
  EXPECT_DOUBLE_EQ(d[0], 1.0);
  EXPECT_DOUBLE_EQ(d[1], 0.0);

  const double zero[6] = {};
  EXPECT_EQ(qv::least_squares_3x2(zero, d, r), 0);
  // 1e10 / 1e-300 overflows to infinity, and a step that is not finite for this reason is refused.
  const double tiny[6] = {1e-300, 0, 0, 1, 0, 0}, big[3] = {1e10, 0, 0};
  EXPECT_EQ(qv::least_squares_3x2(tiny, d, big), 0);  // infinite step
  // A return of 1 therefore does not prove that the matrix was finite.
  const double nan[6] = {kNaN, 0, 0, 1, 0, 0};
  EXPECT_EQ(qv::least_squares_3x2(nan, d, r), 1);  // a NaN passes

  // Rows 1 and 2 are (1e-9, 0) and (0, 0), whose determinant is 0; the choice of the pair decides
  // whether the matrix can be solved.
  EXPECT_EQ(qv::solve_2x2_rows(parallel, d, rp, 1, 2), 0);
  EXPECT_EQ(qv::solve_2x2_rows(full, d, r, 0, 1), 1);
}

// p lies off the surface, and uv and xyz describe the surface point nearest to it. The iteration
// begins at start.
struct ProjectionCase {
  const char *name;
  quorvane_cad_surf_fn surface;
  void *data;
  double p[3], start[2], uv[2], xyz[3];
};

class DrvProjection : public ::testing::TestWithParam<ProjectionCase> {};

// At file scope because the parameter list below stores their addresses and the tests use them
// long after that list was built.
cad_test::Sphere unit_sphere{1.0};
cad_test::Cylinder cylinder2{2.0};

// A point of the surface is found again from another start; a point off
// the surface comes closer (the rank-one updates do not make the
// iteration exact when the residual does not vanish).
TEST_P(DrvProjection, FindsSurfacePointsAndApproachesOthers) {
  const ProjectionCase &c = GetParam();
  Surface s(c.surface, c.data);
  double uv[2] = {c.start[0], c.start[1]}, xyz[3], dist2 = -1, gain = -1;
  // The first run projects the surface point itself, so the distance can fall to zero and the
  // tight bounds on uv and xyz can hold.
  ASSERT_EQ(drv_face_project_point(s.face, c.xyz, uv, xyz, nullptr, nullptr, 1e-20, &dist2, &gain, 100, 0),
            0);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(uv[k], c.uv[k], 1e-8);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], c.xyz[k], 1e-9);
  EXPECT_LE(dist2, 1e-20);
  EXPECT_GT(gain, 0.0);

  // The first run overwrote uv with its answer; without the reset the second would begin at the
  // solution.
  uv[0] = c.start[0];
  uv[1] = c.start[1];
  ASSERT_EQ(drv_face_project_point(s.face, c.p, uv, xyz, nullptr, nullptr, 1e-20, &dist2, &gain, 100, 0), 0);
  const double d[3] = {c.p[0] - c.xyz[0], c.p[1] - c.xyz[1], c.p[2] - c.xyz[2]};
  // The squared distance from p to the surface: 0.01 squared for the sphere, 0.02 squared for the
  // cylinder. No surface point can be nearer, so the lower bound only allows for rounding, while
  // the upper one accepts 5 percent more.
  const double best = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  EXPECT_GE(dist2, best * (1 - 1e-12));
  EXPECT_LE(dist2, best * 1.05);
  EXPECT_GT(gain, 0.0);
  for (int k = 0; k < 2; ++k) EXPECT_NEAR(uv[k], c.uv[k], 0.01);
}

// Each p is its surface point moved out along the normal, by 1.01 times the radius in both cases,
// so the expected uv is known in closed form.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, DrvProjection,
    ::testing::Values(ProjectionCase{"sphere",
                                     cad_test::sphere_surface,
                                     &unit_sphere,
                                     {1.01 * std::cos(0.3) * std::cos(0.5),
                                      1.01 * std::cos(0.3) * std::sin(0.5), 1.01 * std::sin(0.3)},
                                     {0.2, 0.1},
                                     {0.5, 0.3},
                                     {std::cos(0.3) * std::cos(0.5), std::cos(0.3) * std::sin(0.5),
                                      std::sin(0.3)}},
                      ProjectionCase{"cylinder",
                                     cad_test::cylinder_surface,
                                     &cylinder2,
                                     {0, 2.02, 1.5},
                                     {1.2, 1.0},
                                     {M_PI / 2, 1.5},
                                     {0, 2, 1.5}}),
    [](const ::testing::TestParamInfo<ProjectionCase> &param) { return std::string(param.param.name); });

TEST(DrvProjectionSteps, StartWithinToleranceReturnsAtOnce) {
  Surface s(cad_test::sphere_surface, &unit_sphere);
  // 1e-5 away from the start (0.1, 0.2). The tolerance is on the squared distance, so 1e-10 is
  // below 1e-8 and the call returns after one evaluation.
  const double p[3] = {std::cos(0.2) * std::cos(0.1) + 1e-5, std::cos(0.2) * std::sin(0.1), std::sin(0.2)};
  double uv[2] = {0.1, 0.2}, xyz[3], gain = -1;
  ASSERT_EQ(drv_face_project_point(s.face, p, uv, xyz, nullptr, nullptr, 1e-8, nullptr, &gain, 50, 0), 0);
  EXPECT_EQ(gain, 0.0);
  EXPECT_EQ(uv[0], 0.1);
  EXPECT_EQ(uv[1], 0.2);
  EXPECT_EQ(s.recorded.calls.size(), 1u);
}

TEST(DrvProjectionSteps, LargeDerivativesTakeTheIdentityLikeFirstStep) {
  cad_test::Sphere big{2000.0};
  Surface s(cad_test::sphere_surface, &big);
  double uv[2] = {0.1, 0.1}, s0[3], xyz[3];
  quorvane_cad_face_surface(s.face, uv, s0, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The offset from the start is (0.5, -0.25) in x and y, and the first step repeats it in u and
  // v. With the real derivatives, about 2000 long, the step would be thousands of times smaller.
  const double p[3] = {s0[0] + 0.5, s0[1] - 0.25, s0[2]};
  // Tolerance 0 keeps the start from being accepted and the limit of 1 allows a single iterate, so
  // calls shows exactly one step.
  ASSERT_EQ(drv_face_project_point(s.face, p, uv, xyz, nullptr, nullptr, 0.0, nullptr, nullptr, 1, 0), 0);
  ASSERT_EQ(s.recorded.calls.size(), 3u);  // ours, the start, one iterate
  EXPECT_DOUBLE_EQ(s.recorded.calls[2][0], 0.1 + 0.5);
  EXPECT_DOUBLE_EQ(s.recorded.calls[2][1], 0.1 - 0.25);
}

TEST(DrvProjectionSteps, ANullStepIsReplaced) {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Surface s(cad_test::plane_surface, &plane);
  // The residual is perpendicular to both derivatives, so the solved step is zero and would repeat
  // the start.
  const double p[3] = {1e6, 1e6, 1e-3};  // straight above the start
  double uv[2] = {1e6, 1e6}, xyz[3], gain = -1;
  ASSERT_EQ(drv_face_project_point(s.face, p, uv, xyz, nullptr, nullptr, 0.0, nullptr, &gain, 1, 0), 0);
  ASSERT_EQ(s.recorded.calls.size(), 2u);  // the start and one iterate
  EXPECT_EQ(s.recorded.calls[1][0], 1e6 + 0.001);
  EXPECT_EQ(s.recorded.calls[1][1], 1e6 - 0.001);
  // The replacement step leads away from p: its squared distance is 3e-6 against 1e-6 at the
  // start. The result is the best point seen, not the last one.
  EXPECT_EQ(uv[0], 1e6);  // the start stays the best point
  EXPECT_EQ(gain, 0.0);
}

TEST(DrvProjectionSteps, StrictModeStopsAtTheFirstNonDecreasingIterate) {
  for (int strict : {1, 0}) {
    Surface s(lying_plane, nullptr);
    const double p[3] = {1, 0, 0};
    double uv[2] = {0, 0}, xyz[3], gain = -1;
    ASSERT_EQ(drv_face_project_point(s.face, p, uv, xyz, nullptr, nullptr, 1e-20, nullptr, &gain, 30, strict),
              0);
    if (strict) {
      // With the reversed derivatives the step goes to u = -1, at distance 2 from p instead of 1.
      // Strict mode stops there and gives back the start.
      EXPECT_EQ(s.recorded.calls.size(), 2u);  // the start and the uphill step
      EXPECT_EQ(uv[0], 0.0);
      EXPECT_EQ(gain, 0.0);
    } else {
      // The rank-one update corrects the Jacobian after the uphill step.
      EXPECT_EQ(s.recorded.calls.size(), 3u);
      // The step was -1 and the point moved by -1 where the Jacobian predicted +1; the update
      // turns Su from -1 into 1. The next step is then 2, from u = -1 to u = 1.
      EXPECT_NEAR(uv[0], 1.0, 1e-12);
      EXPECT_NEAR(gain, 1.0, 1e-12);
    }
  }
}

TEST(DrvProjectionSteps, StepsLeavingTheSearchBoxAreDampedThenClamped) {
  struct Case {
    double px, first_u;
  };
  // Box [0, 1]: the search box is [-0.3, 1.3]; from u = 0.5 a step of 1.1
  // is kept at 0.6 of itself, a step of 2.5 is clamped.
  for (const Case &c : {Case{1.6, 0.5 + 0.6 * 1.1}, Case{3.0, 1.3}}) {
    // For p at 1.6 the damped step gives 0.5 + 0.66 = 1.16, inside the search box. For p at 3 it
    // gives 0.5 + 1.5 = 2, still outside, so u is set to 1.3.
    cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Surface s(cad_test::plane_surface, &plane);
    const double p[3] = {c.px, 0.5, 0}, lo[2] = {0, 0}, hi[2] = {1, 1};
    double uv[2] = {0.5, 0.5}, xyz[3];
    ASSERT_EQ(drv_face_project_point(s.face, p, uv, xyz, lo, hi, 0.0, nullptr, nullptr, 1, 0), 0);
    ASSERT_EQ(s.recorded.calls.size(), 2u);
    EXPECT_DOUBLE_EQ(s.recorded.calls[1][0], c.first_u) << c.px;
    // The returned uv may lie outside lo and hi, as 1.16 and 1.3 do here; only the wider search
    // box limits it.
    EXPECT_DOUBLE_EQ(uv[0], c.first_u);
  }
}

double offset_curve(double t, double xyz[3], void *) {
  // A line parallel to the edge v = 0 of the plane, 0.01 away from it in y.
  cad_test::put3(xyz, t, 0.01, 0);
  return 0;
}

int offset_curve3d(double t, double xyz[3], void *data) {
  return static_cast<int>(offset_curve(t, xyz, data));
}

TEST(DrvGeometry, SupportPointMovesUnderItsCurveWhenCloseEnough) {
  for (bool close : {true, false}) {
    cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    Kit kit;
    const int f = kit.face(cad_test::plane_surface, &plane);
    kit.edge(f, {{0, 0}, {0.5, 0}, {1, 0}});
    quorvane_cad_edge_set_curve3d(kit.faces[0].edges[0].edge, offset_curve3d, nullptr);
    drv_cad *cad = kit.working();
    ASSERT_NE(cad, nullptr);
    kit.session->tolerances.trace_level = 100;
    drv_face *face = drv_cad_face(cad, 0);
    // The move is measured squared: 0.01 * 0.01 = 1e-4.
    if (!close) face->uv_diagonal = 0.001;  // bound 1e-5 below the move 1e-4
    drv_edge *e = drv_face_edge(face, 0);
    int changed = -1;
    // Point 1 is the middle of three, not an end of the edge. A refused move is no error: the call
    // returns 0 either way, and only changed tells the cases apart.
    EXPECT_EQ(drv_edge_enhance_support_point(e, 1, &changed, 1e-20), 0);
    const double *point = drv_edge_point(e, 1);
    EXPECT_EQ(changed, close ? 1 : 0);
    // v and y are checked together because on this plane they are equal; a move that updated only
    // one would take the point off its surface position.
    EXPECT_NEAR(point[2], close ? 0.01 : 0.0, 1e-9);
    EXPECT_NEAR(point[4], close ? 0.01 : 0.0, 1e-12);
    ASSERT_EQ(kit.c.recorder.messages.size(), 1u);
    // rfind with position 0 finds the word only at the very beginning of the text, so this checks
    // how the single message starts.
    EXPECT_EQ(dravik_test::texts(kit.c.recorder)[0].rfind(close ? "Local" : "Rejecting", 0), 0u);
  }
}

}  // namespace
