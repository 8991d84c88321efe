// The bound-constrained optimiser, its line search and the plane fit on
// small problems whose answers are known.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/line_search.h"
#include "cleaner/tavrel/srcMesh/optimiser.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

using TavrelOptimiser = Tavrel;

// Function data: izs[0] the kind, izs[1] the calls, izs[2] the call at
// which to answer indic (izs[3]); rzs the first point seen.
enum kind : word { quadratic = 0, constant = 1, ramp = 2, rosenbrock = 3 };
const double centre[3] = {1.0, -2.0, 3.0};

void test_function(word &indic, word n, const double *x, double &f, double *g, word *izs, double *rzs,
                   double * /*dzs*/) {
  if (izs[1]++ == 0)
    for (word i = 0; i < n; ++i) rzs[i] = x[i];
  if (izs[2] == izs[1]) {
    indic = izs[3];
    if (indic < 0) return;
  }
  f = 0.0;
  switch (izs[0]) {
    case quadratic:
      for (word i = 0; i < n; ++i) {
        double e = x[i] - centre[i];
        f += (i + 1) * e * e;
        g[i] = 2.0 * (i + 1) * e;
      }
      break;
    case constant:
      f = 7.0;
      for (word i = 0; i < n; ++i) g[i] = 0.0;
      break;
    case ramp:
      // -x up to 5, then nearly flat: a long step still lowers f without
      // passing the sufficient-decrease test.
      f = x[0] < 5.0 ? -x[0] : -5.0 + 0.001 * (x[0] - 5.0);
      g[0] = x[0] < 5.0 ? -1.0 : 0.001;
      break;
    case rosenbrock:
      f = 100.0 * (x[1] - x[0] * x[0]) * (x[1] - x[0] * x[0]) + (1.0 - x[0]) * (1.0 - x[0]);
      g[0] = -400.0 * x[0] * (x[1] - x[0] * x[0]) - 2.0 * (1.0 - x[0]);
      g[1] = 200.0 * (x[1] - x[0] * x[0]);
      break;
  }
}

struct run {
  word n = 3;
  std::vector<double> x, g, lower, upper, epsx;
  std::vector<double> trav;
  std::vector<word> itrav;
  word izs[4] = {quadratic, 0, 0, 4};
  double seen[3] = {};
  double f = 0.0, df0 = 1.0;
  word nf = 0, indqn = 1;

  run(word n_, double low, double high, std::vector<double> start) : n(n_), x(std::move(start)) {
    g.assign(n, 0.0);
    lower.assign(n, low);
    upper.assign(n, high);
    epsx.assign(n, 1e-10);
    trav.assign(n * (n + 1) / 2 + 4 * n, 0.0);
    itrav.assign(2 * n, 0);
  }
  word go(word print_level = 0, word calls = 200, word iterations = 200) {
    qnbd(indqn, test_function, n, x.data(), f, g.data(), print_level, 6, 1e-30, calls, iterations, 1e-20, 1e-9,
         epsx.data(), df0, lower.data(), upper.data(), nf, trav.data(), static_cast<word>(trav.size()),
         itrav.data(), static_cast<word>(itrav.size()), izs, seen, nullptr);
    return indqn;
  }
};

TEST_F(TavrelOptimiser, FindsTheMinimumInsideAndOnTheBox) {
  struct row {
    double low, high;
    std::vector<double> start, answer;
  };
  const row rows[] = {
      {-10, 10, {0, 0, 0}, {1, -2, 3}},
      {-1, 1, {0, 0, 0}, {1, -1, 1}},     // two components held on their bounds
      {0, 2, {2, 2, 2}, {1, 0, 2}},       // starting on the upper bounds
  };
  for (const row &r : rows) {
    run R(3, r.low, r.high, r.start);
    word code = R.go();
    EXPECT_TRUE(code >= 1 && code <= 3) << code;
    for (word i = 0; i < 3; ++i) EXPECT_NEAR(r.answer[i], R.x[i], 1e-6) << r.low << " " << i;
    for (word i = 0; i < 3; ++i) EXPECT_GE(R.x[i], r.low);
    for (word i = 0; i < 3; ++i) EXPECT_LE(R.x[i], r.high);
  }
}

TEST_F(TavrelOptimiser, RosenbrockInABox) {
  // Unconstrained minimum (1, 1) inside; with x(1) <= 0.5 the minimum is
  // (0.5, 0.25).
  for (double top : {2.0, 0.5}) {
    run R(2, -2.0, top, {-1.2, 1.0});
    R.izs[0] = rosenbrock;
    R.upper[1] = 2.0;
    word code = R.go(0, 2000, 2000);
    EXPECT_TRUE(code >= 1 && code <= 3) << code;
    double a = top == 2.0 ? 1.0 : 0.5;
    EXPECT_NEAR(a, R.x[0], 1e-4);
    EXPECT_NEAR(a * a, R.x[1], 1e-4);
  }
}

TEST_F(TavrelOptimiser, WorkArraySizes) {
  // n = 3 needs 18 reals and 6 words; the plane fit's 25 and 25 pass.
  run R(3, -10, 10, {0, 0, 0});
  R.trav.assign(25, 0.0);
  R.itrav.assign(25, 0);
  EXPECT_GE(R.go(), 1);
  struct row {
    word reals, words, code;
    const char *text;
  };
  for (const row &r : {row{17, 6, -11, " qnbd : ntrav=      17 devrait valoir       18"},
                       row{18, 5, -12, " qnbd : nitrav=       5devrait valoir       6"}}) {
    run S(3, -10, 10, {0, 0, 0});
    S.trav.assign(r.reals, 0.0);
    S.itrav.assign(r.words, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(r.code, S.go(1));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find(r.text)) << out;
    EXPECT_EQ(0, S.izs[1]);
  }
}

TEST_F(TavrelOptimiser, StartsProjectedIntoTheBox) {
  run R(3, -1, 1, {50, -50, 0.5});
  R.go();
  EXPECT_EQ(1.0, R.seen[0]);
  EXPECT_EQ(-1.0, R.seen[1]);
  EXPECT_EQ(0.5, R.seen[2]);
}

TEST_F(TavrelOptimiser, ConstantFunctionStopsOnXAfterOneIteration) {
  run R(3, -10, 10, {0.25, 0.5, 0.75});
  R.izs[0] = constant;
  testing::internal::CaptureStdout();
  EXPECT_EQ(3, R.go(2));
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, out.find(" qnbd : iter=   1")) << out;
  EXPECT_EQ(std::string::npos, out.find(" qnbd : iter=   2")) << out;
  EXPECT_EQ(0, R.nf);
  EXPECT_EQ(0.25, R.x[0]);
  EXPECT_EQ(0.5, R.x[1]);
  EXPECT_EQ(0.75, R.x[2]);
}

TEST_F(TavrelOptimiser, StopsAndRefusals) {
  struct row {
    word answer_at, indic, mode, code;
  };
  // A stop asked on the first evaluation; a start outside the domain; a
  // bad start mode (nothing evaluated).
  for (const row &r : {row{1, 0, 1, 0}, row{1, -1, 1, -1}, row{0, 4, 3, -105}}) {
    run R(3, -10, 10, {0, 0, 0});
    R.izs[2] = r.answer_at;
    R.izs[3] = r.indic;
    R.indqn = r.mode;
    EXPECT_EQ(r.code, R.go());
    EXPECT_EQ(r.answer_at, R.izs[1]);
  }
  // Iteration and call limits.
  run I(2, -2, 2, {-1.2, 1.0});
  I.izs[0] = rosenbrock;
  EXPECT_EQ(5, I.go(0, 500, 2));
  run C(2, -2, 2, {-1.2, 1.0});
  C.izs[0] = rosenbrock;
  EXPECT_EQ(4, C.go(0, 6, 100));
  EXPECT_LE(C.izs[1], 7);
}

TEST_F(TavrelOptimiser, PlaneFit) {
  // Points of z = 1 and of a tilted plane through (1, 1, 1).
  std::vector<double> flat;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) flat.insert(flat.end(), {0.5 * i, 0.7 * j + 0.1 * i, 1.0});
  double normal[3], centroid[3];
  pm_fit_plane_normal(flat.data(), 12, normal, centroid);
  EXPECT_NEAR(1.0, std::fabs(normal[2]), 1e-9);
  EXPECT_NEAR(1.0, std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 1e-12);
  EXPECT_DOUBLE_EQ(1.0, centroid[2]);
  EXPECT_DOUBLE_EQ(0.75, centroid[0]);

  std::vector<double> tilted;
  const double n[3] = {2.0 / 3, -1.0 / 3, 2.0 / 3};
  const double u[3] = {1.0 / std::sqrt(2.0), std::sqrt(2.0), 0.0};
  const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
  for (int i = -2; i <= 2; ++i)
    for (int j = -1; j <= 2; ++j)
      for (int c = 0; c < 3; ++c) tilted.push_back(1.0 + 0.3 * i * u[c] + 0.2 * j * v[c]);
  pm_fit_plane_normal(tilted.data(), 20, normal, centroid);
  double dot = normal[0] * n[0] + normal[1] * n[1] + normal[2] * n[2];
  EXPECT_NEAR(1.0, std::fabs(dot), 1e-6);

  // The objective: f and g against finite differences.
  double x[3] = {0.3, -0.4, 1.2}, g[3], f;
  word m = 20, indic = 4;
  pm_plane_fit_objective(indic, 3, x, f, g, &m, centroid, tilted.data());
  for (int c = 0; c < 3; ++c) {
    double y[3] = {x[0], x[1], x[2]}, fy, gy[3];
    y[c] += 1e-6;
    pm_plane_fit_objective(indic, 3, y, fy, gy, &m, centroid, tilted.data());
    EXPECT_NEAR((fy - f) / 1e-6, g[c], 1e-4);
  }
  EXPECT_EQ(4, indic);
  word none = 0;
  pm_plane_fit_objective(indic, 3, x, f, g, &none, centroid, tilted.data());
  EXPECT_EQ(0.0, f);
  EXPECT_EQ(0.0, g[1]);
}

// The line search along d from x with the test function.
struct search {
  std::vector<double> x, lower, upper, d, g, trial;
  word izs[4] = {ramp, 0, 0, 4};
  double seen[3] = {};
  double f = 0.0, slope = 0.0, tmax = 1e10, tproj = -1.0;
  word calls = 0, code = -99;

  search(std::vector<double> x_, std::vector<double> d_, double low, double high)
      : x(std::move(x_)), lower(x.size(), low), upper(x.size(), high), d(std::move(d_)), g(x.size()),
        trial(x.size()) {}
  // f, g and the slope at x first (not counted).
  void start(word kind) {
    izs[0] = kind;
    word indic = 4;
    test_function(indic, n(), x.data(), f, g.data(), izs, seen, nullptr);
    izs[1] = 0;
    slope = 0.0;
    for (word i = 0; i < n(); ++i) slope += d[i] * g[i];
  }
  word n() const { return static_cast<word>(x.size()); }
  void go(double t, word limit) {
    rlbd(code, n(), test_function, x.data(), lower.data(), upper.data(), f, slope, t, tmax, d.data(), g.data(),
         tproj, 0.7, 0.1, 0, 6, 1e-30, calls, limit, trial.data(), izs, seen, nullptr);
    step = t;
  }
  double step = 0.0;
};

constexpr double inf = std::numeric_limits<double>::infinity();

TEST_F(TavrelOptimiser, LineSearchAcceptsAGoodFirstStep) {
  // f = sum (i + 1)(x - c)^2 from c - (1, 0, 0) along (1, 0, 0): t = 1 is exact.
  search S({0.0, -2.0, 3.0}, {1.0, 0.0, 0.0}, -inf, inf);
  S.start(quadratic);
  S.go(1.0, 20);
  EXPECT_EQ(1, S.code);
  EXPECT_EQ(1, S.calls);
  EXPECT_EQ(0.0, S.tproj);  // no bound is ever reached
  EXPECT_DOUBLE_EQ(1.0, S.x[0]);
  EXPECT_DOUBLE_EQ(0.0, S.f);
}

TEST_F(TavrelOptimiser, LineSearchForcesTheBreakpoint) {
  // f = -x with x <= 2.5: the extrapolation stops at the bound, which is
  // taken exactly, every variable saturated with a decrease: code 8.
  search S({0.0}, {1.0}, -10.0, 2.5);
  S.start(ramp);
  S.go(1.0, 20);
  EXPECT_EQ(2.5, S.tproj);
  EXPECT_EQ(8, S.code);
  EXPECT_EQ(2.5, S.x[0]);
  EXPECT_DOUBLE_EQ(-2.5, S.f);
  EXPECT_EQ(2, S.calls);
}

TEST_F(TavrelOptimiser, LineSearchReturnsTheStepsOwnValueAndGradient) {
  // t = 1 passes the decrease test but not the slope test; the
  // extrapolated trial at 1000 lowers f further without passing the
  // decrease test, and the call limit ends the search: the step returned
  // is 1, with f and g of x = 1, not of the last trial.
  search S({0.0}, {1.0}, -inf, inf);
  S.start(ramp);
  S.go(1.0, 2);
  EXPECT_EQ(3, S.code);
  EXPECT_DOUBLE_EQ(1.0, S.step);
  EXPECT_DOUBLE_EQ(1.0, S.x[0]);
  EXPECT_DOUBLE_EQ(-1.0, S.f);
  EXPECT_DOUBLE_EQ(-1.0, S.g[0]);
}

TEST_F(TavrelOptimiser, LineSearchDomainFailures) {
  // With no call left after the failure: the indicator minus 1000, x back
  // at the start and evaluated there.
  search S({0.0}, {1.0}, -inf, inf);
  S.start(ramp);
  S.izs[2] = 1;
  S.izs[3] = -2;
  S.go(1.0, 1);
  EXPECT_EQ(-1002, S.code);
  EXPECT_EQ(0.0, S.x[0]);
  EXPECT_DOUBLE_EQ(-0.0, S.f);
  EXPECT_DOUBLE_EQ(-1.0, S.g[0]);
  // With calls left the step backs off to a quarter and tmax follows it.
  search B({0.0}, {1.0}, -inf, inf);
  B.start(ramp);
  B.izs[2] = 1;
  B.izs[3] = -1;
  B.go(1.0, 10);
  EXPECT_DOUBLE_EQ(0.25, B.tmax);
  EXPECT_GE(B.code, 1);
  EXPECT_LE(B.x[0], 0.25);
  EXPECT_GT(B.x[0], 0.0);
}

TEST_F(TavrelOptimiser, BreakpointPick) {
  const double x[2] = {0, 0}, lower[2] = {-2, -2}, upper[2] = {3, 3}, d[2] = {1, -1};
  double t = -1;
  word low = -1, high = -1;
  // Breakpoints 3 (upper, variable 1) and 2 (lower, variable 2).
  EXPECT_TRUE(pm_pick_breakpoint(2, x, lower, upper, d, 0, 10, t, 0, 0, 2.5, low, high, 0));
  EXPECT_EQ(3.0, t);
  EXPECT_EQ(0, low);
  EXPECT_EQ(1, high);
  EXPECT_TRUE(pm_pick_breakpoint(2, x, lower, upper, d, 0, 10, t, 0, 0, 2.2, low, high, 0));
  EXPECT_EQ(2.0, t);
  EXPECT_EQ(2, low);
  EXPECT_EQ(0, high);
  t = -1;
  EXPECT_FALSE(pm_pick_breakpoint(2, x, lower, upper, d, 0, 1, t, 0, 5, 0.5, low, high, 0));
  EXPECT_EQ(-1.0, t);
  // Mode 1: a breakpoint of [ta, td] outside the window is clamped to it
  // and forces nothing.
  EXPECT_TRUE(pm_pick_breakpoint(2, x, lower, upper, d, 0, 1, t, 0, 5, 0.9, low, high, 1));
  EXPECT_EQ(1.0, t);
  EXPECT_EQ(0, low + high);
  double y[2] = {5, -5};
  pm_project_box(2, lower, upper, y);
  EXPECT_EQ(3.0, y[0]);
  EXPECT_EQ(-2.0, y[1]);
}

}  // namespace
}  // namespace tavrel_test
