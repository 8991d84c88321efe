// Long edges cut at their midpoint: the shell split under a quality bound,
// the new vertex's metric and seed, and the cases the cut must leave.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/oatcut.h"
#include "tetra/sizemap/saa/tet_aniso_quality.h"
#include "tetra/sizemap/saa/tet_aniso_split.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using AnisoCut = tetra_test::SessionTest;

constexpr kint A = 1, B = 2;

// The shell of three of (A, B), |AB| = 5 ring radii, with room for one
// more vertex and `room` more elements.
struct Shell3 : aniso_test::ShellMesh {
  explicit Shell3(kint k, kint room = 8) : ShellMesh(k, 3, 2.5, room, 1) {}
  void midpoint() {
    for (int c = 0; c < 3; ++c) m.coor[3 * np + c] = 0.5 * (m.coor[c] + m.coor[3 + c]);
  }
  kint split(kint k, double factor, double &worst) {
    midpoint();
    kint shell[3] = {1, 2, 3}, done = -1;
    tet_aniso_split_edge(k, A, B, 3, shell, m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(), factor,
                         met.data(), m.velem.data(), seeds.data(), np, worst, done);
    return done;
  }
};

TEST_F(AnisoCut, AShellOfThreeSplitsIntoSixAroundTheNewVertex) {
  Shell3 s(k);
  s.seeds[A - 1] = 7;
  double worst = 0;
  ASSERT_EQ(s.split(k, 10.0, worst), 1);
  EXPECT_EQ(s.ne, 6);
  EXPECT_EQ(s.np, 6);
  const kint p = 6;
  for (kint e = 1; e <= 6; ++e) {
    const kint *r = s.m.elem.data() + 4 * (e - 1);
    EXPECT_EQ(std::count(r, r + 4, p), 1) << e;
    EXPECT_GT(tet_orient4_sorted(k, s.m.coor.data(), r[0], r[1], r[2], r[3]), 0) << e;
  }
  // The links as a fresh linking finds them, TDEP on elements holding them.
  tetra_kit::TestMesh linked = s.m;
  linked.elem.resize(24), linked.neig.resize(24);
  tetra_kit::TestMesh relinked = linked;
  tetra_kit::link_mesh(relinked);
  EXPECT_EQ(linked.neig, relinked.neig);
  EXPECT_EQ(tetra_kit::check_mesh(s.compact()), "");
  for (kint v : {A, B, p}) {
    const kint t = s.m.velem[v - 1];
    const kint *r = s.m.elem.data() + 4 * (t - 1);
    EXPECT_EQ(std::count(r, r + 4, v), 1) << v;
  }
  EXPECT_EQ(s.seeds[p - 1], 7);
  EXPECT_GT(worst, 1.0);
}

TEST_F(AnisoCut, TheSplitStandsOnlyUnderItsBoundAndWithRoom) {
  // The halves of the needles are better than the shell's worst: a factor
  // below 1 accepts exactly when every half beats it.
  double best_bound = 0;
  {
    Shell3 probe(k);
    double worst = 0;
    ASSERT_EQ(probe.split(k, 10.0, worst), 1);
    double q = 0;
    for (kint e = 1; e <= 6; ++e) q = std::max(q, probe.quality(k, e));
    best_bound = q / worst;
  }
  ASSERT_LT(best_bound, 1.0);
  for (double f : {0.99 * best_bound, 1.01 * best_bound}) {
    Shell3 s(k);
    double worst = 0;
    EXPECT_EQ(s.split(k, f, worst), f > best_bound ? 1 : 0) << f;
    EXPECT_EQ(s.ne, f > best_bound ? 6 : 3);
  }
  {
    Shell3 s(k, 2);  // no room for three more elements
    const std::vector<kint> elem = s.m.elem;
    double worst = 0;
    EXPECT_EQ(s.split(k, 10.0, worst), 0);
    EXPECT_EQ(s.m.elem, elem);  // untouched, not even reordered
    EXPECT_EQ(s.np, 5);
  }
  {
    Shell3 s(k);
    std::swap(s.m.elem[0], s.m.elem[1]);  // element 1 turned over
    double worst = 0;
    EXPECT_EQ(s.split(k, 1e30, worst), 0);
    EXPECT_LT(worst, 0);
  }
}

TEST_F(AnisoCut, TheNewVertexTakesTheSeedOfAThenB) {
  struct Case {
    kint seed_a, seed_b, want;
  } cases[] = {{7, 9, 7}, {0, 9, 9}, {0, 0, 0}};
  for (const Case &c : cases) {
    Shell3 s(k);
    s.seeds[A - 1] = c.seed_a, s.seeds[B - 1] = c.seed_b;
    double worst = 0;
    ASSERT_EQ(s.split(k, 10.0, worst), 1);
    EXPECT_EQ(s.seeds[5], c.want);
  }
}

// oatcut over the shell with the shell itself as the background mesh.
struct CutRun : Shell3 {
  tetra_kit::TestMesh bg;
  std::vector<double> bg_met;
  tetra_kit::HashTables edges{40};
  explicit CutRun(kint k) : Shell3(k), bg(tetra_kit::bipyramid(3, 2.5)) {
    for (double &c : bg.coor) c *= 10;
    bg_met.assign(6 * bg.np(), 0.0);
    for (kint v = 0; v < bg.np(); ++v) bg_met[6 * v] = bg_met[6 * v + 2] = bg_met[6 * v + 5] = 0.01;
    for (kint v = 0; v < np; ++v) seeds[v] = 1;
    for (kint e = 0; e < ne; ++e) tray[e] = 3.0;  // bad enough for the threshold
  }
  void run(kint k, kint npmax) {
    tet_sd_record(k).m_areski.NP2S2 = static_cast<kint>(edges.ehead.size() / 2);
    oatcut(k, edges.eent.data(), edges.ehead.data(), m.elem.data(), m.neig.data(), nemax, ne, m.coor.data(),
           met.data(), npmax, np, m.velem.data(), tray.data(), 2.01, ttra.data(), stamp, bg.ne(), bg.elem.data(),
           bg.neig.data(), bg_met.data(), bg.coor.data(), seeds.data());
  }
};

TEST_F(AnisoCut, TheLongInnerEdgeIsCutAtItsMidpoint) {
  CutRun c(k);
  c.run(k, c.np + 1);
  EXPECT_EQ(c.np, 6);
  EXPECT_EQ(c.ne, 6);
  EXPECT_EQ(tetra_kit::check_mesh(c.compact()), "");
  for (int x = 0; x < 6; ++x) EXPECT_NEAR(c.met[6 * 5 + x], c.met[x], 1e-12);  // the background's metric
  EXPECT_GT(c.seeds[5], 0);
  for (kint e = 1; e <= c.ne; ++e) EXPECT_DOUBLE_EQ(c.tray[e - 1], c.quality(k, e)) << e;
}

TEST_F(AnisoCut, EdgesTheCutLeaves) {
  {
    CutRun c(k);  // no room for a vertex
    c.run(k, c.np);
    EXPECT_EQ(c.ne, 3);
  }
  {
    CutRun c(k);  // no background seed at either end
    std::fill(c.seeds.begin(), c.seeds.end(), 0);
    c.run(k, c.np + 1);
    EXPECT_EQ(c.ne, 3);
  }
  {
    CutRun c(k);  // a surface edge
    c.edges.add_edge(A, B);
    c.run(k, c.np + 1);
    EXPECT_EQ(c.ne, 3);
  }
  {
    CutRun c(k);  // good elements are not looked at
    std::fill(c.tray.begin(), c.tray.end(), 2.0);
    c.run(k, c.np + 1);
    EXPECT_EQ(c.ne, 3);
  }
}

}  // namespace
