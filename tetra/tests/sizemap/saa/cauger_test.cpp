// One vertex relocated in the metric: moves stand only when every ball
// element stays valid and ends below 0.9 x the ball's worst.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/sizemap/saa/cauger.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using aniso_test::Grid;

using AnisoRelocation = tetra_test::SessionTest;

kint run(kint k, Grid &g, kint &v) {
  kint moves = -1;
  cauger(k, g.m.elem.data(), g.m.neig.data(), nullptr, nullptr, g.m.coor.data(), g.met.data(), nullptr, v, moves,
         g.m.velem.data(), g.ttra.data(), g.tray.data(), g.stamp);
  return moves;
}

double worst_of(const Grid &g, const std::vector<kint> &ball) {
  double w = 0;
  for (kint e : ball) w = std::max(w, g.tray[e - 1]);
  return w;
}

TEST_F(AnisoRelocation, ABallBetterThanTenNeverMoves) {
  Grid g(3, 20, 10);
  g.qualities(k);
  kint v = g.at(10, 10, 10);
  const std::vector<double> coor = g.m.coor, met = g.met, tray = g.tray;
  EXPECT_LT(worst_of(g, g.ball(v)), 10.0);
  EXPECT_EQ(run(k, g, v), 0);
  EXPECT_EQ(g.m.coor, coor);
  EXPECT_EQ(g.met, met);
  EXPECT_EQ(g.tray, tray);
}

// The centre of a grid pushed near the top of its cell, the metric varying
// per vertex: the vertex comes back, every accepted move strictly improves
// the ball below 0.9 x its worst, and the qualities kept are the true ones.
TEST_F(AnisoRelocation, APushedVertexComesBackAndTheBallStaysValid) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> push(9.0, 9.8), scale(0.7, 1.4);
  for (int c = 0; c < 12; ++c) {
    SCOPED_TRACE(c);
    Grid g(3, 20, 10);
    for (kint u = 1; u <= g.m.np(); ++u) {
      const double s = scale(random);
      for (int j : {0, 2, 5}) g.met[6 * (u - 1) + j] *= s;
    }
    kint v = g.at(10, 10, 10);
    const int axis = c % 3;
    double p[3] = {10, 10, 10};
    p[axis] += (c % 2 ? -1 : 1) * push(random);
    g.move(v, p[0], p[1], p[2]);
    g.qualities(k);
    const std::vector<kint> ball = g.ball(v);
    const double before = worst_of(g, ball);
    ASSERT_GE(before, 10.0);
    const std::vector<double> met_before = g.met;
    kint arg = -v;  // the trace request is taken off the caller's variable
    const kint moves = run(k, g, arg);
    EXPECT_EQ(arg, v);
    EXPECT_GE(moves, 1);
    double after = 0;
    for (kint e : ball) {
      const double q = g.quality(k, e);
      EXPECT_GT(q, 0.0);
      EXPECT_EQ(g.tray[e - 1], q) << e;
      after = std::max(after, q);
    }
    EXPECT_LT(after, 0.9 * before);
    // Only v changed, and its metric is a convex blend of its ball's.
    for (kint u = 1; u <= g.m.np(); ++u) {
      if (u == v) continue;
      for (int j = 0; j < 6; ++j) EXPECT_EQ(g.met[6 * (u - 1) + j], met_before[6 * (u - 1) + j]);
    }
    double lo = 1e300, hi = 0;
    for (kint u = 1; u <= g.m.np(); ++u) lo = std::min(lo, met_before[6 * (u - 1)]), hi = std::max(hi, met_before[6 * (u - 1)]);
    EXPECT_GE(g.met[6 * (v - 1)], lo * (1 - 1e-12));
    EXPECT_LE(g.met[6 * (v - 1)], hi * (1 + 1e-12));
    EXPECT_EQ(tetra_kit::check_mesh(g.m, {.ball = true}), "");
  }
}

// A face vertex of the grid lifted into its cells: the apexes of the faces
// opposite it lie below the bottom face, so the first long steps fold the
// ball. Folding moves are refused and put back bit for bit; the mesh is
// valid whatever stands.
TEST_F(AnisoRelocation, FoldingMovesAreRefused) {
  for (double lift : {9.3, 9.6, 9.8}) {
    SCOPED_TRACE(lift);
    Grid g(3, 20, 10);
    kint v = g.at(10, 10, 0);
    for (int j : {0, 2, 5}) g.met[6 * (v - 1) + j] = 1e-4;  // a size of 100 at v
    g.move(v, 10, 10, lift);
    g.qualities(k);
    const std::vector<kint> ball = g.ball(v);
    const double before = worst_of(g, ball);
    ASSERT_GE(before, 10.0);
    const std::vector<double> coor = g.m.coor, met = g.met;
    const kint moves = run(k, g, v);
    for (kint e : ball) EXPECT_GT(g.quality(k, e), 0.0);
    EXPECT_EQ(tetra_kit::check_mesh(g.m, {.ball = true}), "");
    if (moves == 0) {
      EXPECT_EQ(g.m.coor, coor);
      EXPECT_EQ(g.met, met);
    }
  }
}

}  // namespace
