// Steepest descents along a patch curve and over a patch of the plane z = 0.

#include <cmath>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

int derivative_calls = 0;
void line_uv(xow *, int, int, double t, double uv[2]) { uv[0] = t, uv[1] = 0; }
void plane_point(xow *, int, const double uv[2], double xyz[3]) { xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0; }
void plane_derivatives(xow *, int, const double *, double Su[3], double Sv[3]) {
  ++derivative_calls;
  Su[0] = 1, Su[1] = Su[2] = 0;
  Sv[1] = 1, Sv[0] = Sv[2] = 0;
}

struct Descent : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    xos_glo_block &g = w->xos_glo;
    g.eval.edge_uv = line_uv;
    g.eval.face_point = plane_point;
    g.eval.face_first_derivatives = plane_derivatives;
    g.diagonal = 1;
    derivative_calls = 0;
    // The unit square, its curve 1 along v = 0 on t in [0, 1], a wall at u = 0.5.
    make_patches({2});
    xos_patch &p = table[1];
    p.umin = p.vmin = 0, p.umax = p.vmax = 1, p.du = p.dv = 1;
    set_points(1, 1, {0, 0, 1, 0}, {0, 0, 0, 1, 0, 0});
    p.TC[1].iedge = 1, p.TC[1].tend[0] = 0, p.TC[1].tend[1] = 1;
    set_points(1, 2, {0.5, -1, 0.5, 2}, {});
  }
  void TearDown() override {
    quorvane_free(table[1].grid_head), quorvane_free(table[1].grid_list);
    table[1].grid_head = table[1].grid_list = nullptr;
    OndrelCore::TearDown();
  }
};

// Each step moves at most a thousandth of the curve's range, a hundred of
// them at most: the starts lie near the answers.
TEST_F(Descent, CurveDescentsFindTheNearestParameterAndStopAtTheEnds) {
  struct Case {
    double x, t0, expected;
  };
  for (const Case c : {Case{0.3, 0.35, 0.3}, Case{-2, 0.05, 0}, Case{0.7, 0.7, 0.7}}) {
    SCOPED_TRACE(c.x);
    const double P[3] = {c.x, 0.2, 0};
    double t = -1, uv[2], xyz[3];
    const double d2 = steepest_dsc_curve(w, P, 1, 1, &t, uv, c.t0, xyz);
    EXPECT_NEAR(t, c.expected, 1e-5);
    EXPECT_NEAR(uv[0], t, 1e-12);
    EXPECT_NEAR(d2, (c.x - t) * (c.x - t) + 0.04, 1e-8);
  }
}

TEST_F(Descent, SurfaceDescentsStopAtOnceOnTheSurfaceAndAtBoundaryCurves) {
  const double uv0[2] = {0.2, 0.5};
  double uv[2], xyz[3];
  const double on[3] = {0.2, 0.5, 0};
  steepest_dsc_surface(w, on, 1, uv0, uv, xyz);
  EXPECT_EQ(uv[0], 0.2);
  EXPECT_EQ(derivative_calls, 0);
  // Open ground: the descent reaches the target's foot.
  const double free_target[3] = {0.4, 0.7, 0};
  steepest_dsc_surface(w, free_target, 1, uv0, uv, xyz);
  EXPECT_NEAR(uv[0], 0.4, 1e-5);
  EXPECT_NEAR(uv[1], 0.7, 1e-5);
  // Beyond the wall at u = 0.5, straight on and with a tiny sideways pull.
  build_smo2d_grid(w);
  ASSERT_EQ(status(), 0) << w->error.text;
  for (double side : {0.0, 1e-7}) {
    SCOPED_TRACE(side);
    const double beyond[3] = {0.9, 0.5 + side, 0};
    steepest_dsc_surface(w, beyond, 1, uv0, uv, xyz);
    EXPECT_LE(uv[0], 0.5);
    EXPECT_GT(uv[0], 0.49);
  }
}

}  // namespace
