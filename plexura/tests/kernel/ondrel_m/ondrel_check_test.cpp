// The input check on planar patches of straight curves.

#include <array>
#include <cstring>

#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::OndrelCore;

template <class T>
T *filled(std::initializer_list<T> values) {
  T *p = qv::alloc_array<T>(static_cast<long long>(values.size()));
  std::copy(values.begin(), values.end(), p);
  return p;
}

// Curves run straight between the first and last (u, v) of their record over tend; the face is the plane z = 0.
void edge_uv(xow *w, int is, int ic, double t, double uv[2]) {
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  // Maps t linearly from tend to 0..1. With the tend of 0 to 2 that model() sets, t = 0.5 gives f
  // = 0.25, so a curve from (0, 0) to (1, 0) yields (0.25, 0). The two values of tend must differ,
  // or this divides by zero.
  const double f = (t - c.tend[0]) / (c.tend[1] - c.tend[0]);
  for (int k = 0; k < 2; ++k) uv[k] = c.uv[k] + f * (c.uv[2 * c.n - 2 + k] - c.uv[k]);
}
void edge_d1(xow *w, int is, int ic, double, double d[2]) {
  const xos_curve &c = w->xos_glo.TSMO[is].TC[ic];
  for (int k = 0; k < 2; ++k) d[k] = c.uv[2 * c.n - 2 + k] - c.uv[k];
}
void edge_d2(xow *, int, int, double, double d[2]) { d[0] = d[1] = 0.5; }
// Lifting (u, v) to (u, v, 0) keeps lengths, so a curve's ends are as far apart in space as in its
// patch.
void point(xow *, int, const double uv[2], double xyz[3]) {
  xyz[0] = uv[0], xyz[1] = uv[1], xyz[2] = 0;
}
void first(xow *, int, const double *, double Su[3], double Sv[3]) {
  const double a[3] = {1, 0, 0}, b[3] = {0, 1, 0};
  std::memcpy(Su, a, sizeof a);
  std::memcpy(Sv, b, sizeof b);
}
void second(xow *, int, const double *, double Suu[3], double Suv[3], double Svv[3]) {
  for (double *d : {Suu, Suv, Svv}) d[0] = d[1] = d[2] = 0.25;
}
// Returns with its output untouched; put in place of edge_d1, it makes check_tsmo report one fatal
// line per curve.
void silent_edge(xow *, int, int, double, double *) {}

// Builds the input for check_tsmo by hand and reads the outcome from the status and the recorded
// messages.
struct OndrelCheck : OndrelCore {
  // Patches of one curve each: ends (a, b) from (0, 0) to (1, 0).
  void model(const std::vector<std::array<int, 3>> &curves, int npoints) {
    // One patch per entry of curves, each with a single curve. Patches count from 1 and entries
    // from 0, hence curves[is - 1] below.
    std::vector<int> counts(curves.size(), 1);
    make_patches(counts);
    int ncurves = 0;
    for (int is = 1; is <= ntable; ++is) {
      set_points(is, 1, {0, 0, 1, 0}, {});
      xos_curve &c = table[is].TC[1];
      // An entry is {curve reference, first end, last end}; patches giving the same reference
      // share that curve.
      c.refc = curves[is - 1][0], c.iglope[0] = curves[is - 1][1], c.iglope[1] = curves[is - 1][2];
      c.typc = 1, c.tend[0] = 0, c.tend[1] = 2;
      c.iedge = 1;  // a CAD edge's curve: its procedures are probed
      // The highest reference sizes the table below, so a curve shared by two patches counts once.
      ncurves = std::max(ncurves, c.refc);
    }
    xos_glo_block &g = w->xos_glo;
    g.nrenumc = ncurves;
    g.renumc = qv::alloc_array<std::int32_t>(ncurves + 1);
    // Messages print these outside numbers, not the internal ones: curve 1 shows as 101 and point
    // 3 as 30.
    for (int k = 1; k <= ncurves; ++k) g.renumc[k] = 100 + k;
    g.nrenump = g.nvertices = npoints;
    g.renump = qv::alloc_array<std::int32_t>(npoints + 1);
    for (int k = 1; k <= npoints; ++k) g.renump[k] = 10 * k;
    // Filled by position, so the order must follow the members of eval.
    g.eval = {edge_uv, edge_d1, edge_d2, point, first, second, nullptr, nullptr, nullptr, nullptr, nullptr};
    w->xos.topo_eps1 = 1e-3;
  }
  int fatal_lines() const {
    int n = 0;
    // rfind from position 0 matches at the start only, so a line with "Fatal:" further on doesn't
    // count.
    for (const auto &m : recorder.messages) n += m.description.rfind("Fatal:", 0) == 0;
    return n;
  }
};

TEST_F(OndrelCheck, SharedCurveWithTheSameEndsPasses) {
  // The second patch runs the curve the other way, 2 to 3, which is accepted. Used by two patches,
  // the curve is no boundary.
  model({{{1, 3, 2}}, {{1, 2, 3}}}, 3);
  w->xo2d.verb = 10;
  check_tsmo(w);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(w->xos.eps_ends, 1e-3);
  EXPECT_TRUE(said("      ==> it is a manifold surface (without boundary)\n"));
  EXPECT_TRUE(said("- total: 0 + 1 + 0 = 1\n"));
  EXPECT_TRUE(said("check_tsmo (end) - continuing\n"));
}

TEST_F(OndrelCheck, OtherEndsAndSilentEvaluatorsAreFatalAfterTheWholeLoop) {
  // Patches 1 and 2 share curve 1 but disagree on its last point, 2 against 4. That is one fatal
  // line, and the silent derivative adds one for each of the three curves, making 4.
  model({{{1, 3, 2}}, {{1, 3, 4}}, {{2, 1, 2}}}, 4);
  w->xos_glo.eval.edge_uv_d1 = silent_edge;
  check_tsmo(w);
  EXPECT_EQ(status(), 5);
  EXPECT_STREQ(w->error.text, "check_tsmo (end) - terminating - fatal errors found\n");
  EXPECT_TRUE(said("Fatal: is 2 ic 1 refc 101: ends 30 40 instead of 30 20\n"));
  // The silent derivative is reported for every curve, the last one included.
  EXPECT_EQ(fatal_lines(), 4);
  EXPECT_TRUE(said("Fatal: procedure curv1 does not set output parameter Ct 3 1 0.81549\n"));
}

TEST_F(OndrelCheck, BoundaryAndInternalUsesOfOneCurve) {
  model({{{1, 1, 2}}, {{1, 1, 2}}}, 2);
  // The same curve and ends, but a different typc in the second patch: reported, yet not an error.
  table[2].TC[1].typc = 2;
  check_tsmo(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("boundary/internal curve equality: is 2 ic 1 refc 101\n"));
}

TEST_F(OndrelCheck, TwelveChainsListTenComponents) {
  std::vector<std::array<int, 3>> curves;
  // Curve k + 1 joins points 2k + 1 and 2k + 2, so no two curves meet and each is its own
  // component. The tenth (k = 9) joins points 19 and 20, printed as 190 and 200.
  for (int k = 0; k < 12; ++k) curves.push_back({k + 1, 2 * k + 1, 2 * k + 2});
  model(curves, 24);
  // Every curve is a unit segment: ends far apart, distinct, no end-distance warning.
  w->xo2d.verb = 20;
  check_tsmo(w);
  EXPECT_EQ(status(), 0);
  EXPECT_TRUE(said("Analyzis of the boundary curves having degree one: connected component 10 extremity ref. 190 and "
                   "200 (number of curves 1)\n"));
  // The listing stops after ten, while the summary still counts all twelve.
  EXPECT_FALSE(text().find("connected component 11") != std::string::npos);
  EXPECT_TRUE(said("Analyzis of the boundary curves having degree one: ...\n"));
  EXPECT_TRUE(said("- 12 curves are open, making 12 connected components\n"));
  EXPECT_TRUE(said("      ==> it is a manifold surface with boundary (without boundary if all the curves having "
                   "degree one are degenerate)\n"));
}

TEST_F(OndrelCheck, ClosedCurveWithDistantEnds) {
  // Both ends name point 1 although the curve's record runs from (0, 0) to (1, 0).
  model({{{1, 1, 1}}}, 1);
  w->xos.eps_ends = 0.5;  // the ends lie 1 apart: twice the tolerance
  // Both messages depend on the verbosity: absent at 19, present at 20.
  for (int verb : {19, 20}) {
    clear();
    w->xo2d.verb = verb;
    check_tsmo(w);
    EXPECT_EQ(said("Warning: is 1 ic 1: extremities have same reference but large distance 1\n"), verb == 20);
    EXPECT_EQ(said("Info: curve with reference 101 (patch ref. 1, extremities ref. 10) is closed or degenerate\n"),
              verb == 20);
  }
}

}  // namespace
