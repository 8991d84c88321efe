// The fine polylines of patch curves: straight segments, closed curves,
// arcs split until they follow the curve, and a full stack.

#include <pthread.h>

#include <cmath>
#include <string>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

constexpr double kPi = 3.141592653589793;

// A unit circle in (u,v) (the CAD edge of every curved test), on the
// plane z = 0.
double g_turns = 0.25;  // of the parameter range [0, 1]
void circle_uv(xow *, int, int, double t, double uv[2]) {
  uv[0] = std::cos(2 * kPi * g_turns * t), uv[1] = std::sin(2 * kPi * g_turns * t);
}
void flat_point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0;
}

struct Sharesmo : OndrelCore {
  void SetUp() override {
    OndrelCore::SetUp();
    prepare(4000);
  }
  void prepare(int memory) {
    w->xo2d.memory = memory;
    xos_init(w);
    ASSERT_EQ(status(), 0);
    w->xos_glo.eval.edge_uv = circle_uv;
    w->xos_glo.eval.face_point = flat_point;
    w->xos_glo.diagonal = 2;
    make_patches({1});
    table[1].refs = 1;
    table[1].du = table[1].dv = 1;
    xos_curve &c = table[1].TC[1];
    c.iedge = 1;
    c.tend[0] = 0, c.tend[1] = 1;
  }
  int points() const { return w->xos_glo.nstack; }
  double t(int k) const { return w->xos_glo.stack_a[k + 1]; }
  const double *uv(int k) const { return w->xos_glo.stack_uv + 2 * k; }
};

TEST_F(Sharesmo, StraightSegmentGetsItsMiddleOnly) {
  set_points(1, 1, {0, 0, 1, 0.5}, {});
  table[1].TC[1].iedge = 0;
  xos_smo2d_fine(w, 1, 1);
  ASSERT_EQ(status(), 0);
  ASSERT_EQ(points(), 3);
  EXPECT_EQ(t(1), 0.5);
  EXPECT_EQ(uv(1)[1], 0.25);
}

TEST_F(Sharesmo, QuarterCircleFollowsTheCurve) {
  w->xo2d.verb = 100;
  xos_smo2d_fine(w, 1, 1);
  ASSERT_EQ(status(), 0);
  ASSERT_GT(points(), 20);
  EXPECT_EQ(t(0), 0);
  EXPECT_EQ(t(points() - 1), 1);
  // Between consecutive points the curve stays within eps_subdi_uv of the chord.
  const double eps = w->xos.eps_subdi_uv;
  for (int k = 0; k + 1 < points(); ++k) {
    ASSERT_LT(t(k), t(k + 1));
    for (int s = 1; s < 10; ++s) {
      const double f = s / 10.0, tm = t(k) + f * (t(k + 1) - t(k));
      double m[2];
      circle_uv(w, 1, 1, tm, m);
      const double cu = uv(k)[0] + f * (uv(k + 1)[0] - uv(k)[0]), cv = uv(k)[1] + f * (uv(k + 1)[1] - uv(k)[1]);
      EXPECT_LT(std::hypot(m[0] - cu, m[1] - cv), eps) << k;
    }
  }
  EXPECT_NE(text().find("subdi_uv "), std::string::npos);
  EXPECT_NE(text().find("subdi_xyz "), std::string::npos);
  EXPECT_NE(text().find("subdi_middle "), std::string::npos);
}

TEST_F(Sharesmo, ClosedCurveStartsFromThreePointsAndSkipsTheSpacePass) {
  OndrelCore::TearDown();
  OndrelCore::SetUp();
  prepare(10000);  // about 2000 points
  g_turns = 1;
  w->xo2d.verb = 100;
  w->xos.eps_subdi_xyz = 1e38;
  xos_smo2d_fine(w, 1, 1);
  g_turns = 0.25;
  ASSERT_EQ(status(), 0) << w->error.text;
  EXPECT_NE(text().find("xos_smo2d_fine: warning, close extremities 1 1\n"), std::string::npos);
  EXPECT_EQ(text().find("subdi_xyz "), std::string::npos);
  EXPECT_GT(points(), 40);
  EXPECT_EQ(t(points() - 1), 1);
  bool half = false;
  for (int k = 0; k < points(); ++k) half = half || t(k) == 0.5;
  EXPECT_TRUE(half);  // the mid-parameter point is kept
}

TEST_F(Sharesmo, FullStackKeepsThePreviousPass) {
  OndrelCore::TearDown();
  OndrelCore::SetUp();
  prepare(1000);  // 1000 points, fewer than a full circle needs
  g_turns = 1;
  xos_smo2d_fine(w, 1, 1);
  g_turns = 0.25;
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.unit, "sharesmo");
  EXPECT_EQ(w->error.line, 104);
  EXPECT_STREQ(w->error.text, "push123: stack overflow (too many points) 1000\n");
  EXPECT_EQ(w->xos_glo.nstack2, 3);  // the three starting points are intact
  EXPECT_EQ(w->xos_glo.stack2_a[2], 0.5);
}

// A curve needing about 10^5 points in a stack of 5 * 10^4, on a thread
// with 256 kB of stack: the splits do not recurse.
void *fill(void *fixture) {
  auto *f = static_cast<Sharesmo *>(fixture);
  xos_smo2d_fine(f->w, 1, 1);
  return nullptr;
}

TEST_F(Sharesmo, LongCurveFillsTheStackWithoutDeepRecursion) {
  OndrelCore::TearDown();
  OndrelCore::SetUp();
  prepare(100000);
  g_turns = 1;
  w->xos.eps_subdi_uv = 5e-10;
  w->xos.eps_subdi_xyz = 1e38;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, fill, this), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  g_turns = 0.25;
  EXPECT_EQ(status(), 2);
  EXPECT_EQ(w->error.line, 104);
  EXPECT_GT(w->xos_glo.nstack2, 2);
}

}  // namespace
