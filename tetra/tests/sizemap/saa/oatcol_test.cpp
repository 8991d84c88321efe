// Short edges collapsed in the metric: at the midpoint, or one free end
// onto the other; the shell removed and its outer neighbours joined.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/saa/oatcol.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/sizemap/saa/aniso_optimise_fixture.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using aniso_test::Grid;

using AnisoCollapse = tetra_test::SessionTest;

// 4 x 4 x 4 vertices over [0, 60]^3, unit metric length per cell; the
// interior edge a = (20,20,20), b = (40,20,20) squeezed to length `len`.
struct Squeezed : Grid {
  kint a, b;
  explicit Squeezed(double len) : Grid(4, 60, 20), a(at(20, 20, 20)), b(at(40, 20, 20)) {
    move(a, 30 - len / 2, 20, 20);
    move(b, 30 + len / 2, 20, 20);
  }
  kint collapse(kint k, kint nbv, double bound, kint a0, kint b0) {
    const kint edge[2] = {a0, b0};
    const kint e = element_with(a0, b0);
    kint done = -1;
    const kint np = m.np();
    taecoq(k, m.elem.data(), m.neig.data(), ne, ne, edge, nbv, m.coor.data(), bound, met.data(), m.velem.data(), np, e,
           ttra.data(), stamp, done);
    return done;
  }
  kint collapse(kint k, kint nbv, double bound) { return collapse(k, nbv, bound, a, b); }
};

kint live(const Grid &g) {
  kint n = 0;
  for (kint e = 1; e <= g.ne; ++e) n += g.m.elem[4 * (e - 1)] > 0;
  return n;
}

void expect_sound(kint k, const Grid &g, double volume) {
  EXPECT_EQ(tetra_kit::check_mesh(g.compact(), {.ball = true, .velem = false}), "");
  EXPECT_EQ(g.tdep_fault(), 0);
  EXPECT_NEAR(g.six_volume_sum(k), volume, 1e-9 * volume);
}

TEST_F(AnisoCollapse, EdgeLengthsInTheMeanOfTheEndMetrics) {
  tetra_kit::TestMesh m = tetra_kit::unit_right_tetrahedron();
  std::vector<double> met;
  for (double s : {1.0, 3.0, 5.0, 7.0}) met.insert(met.end(), {s, 0, 2 * s, 0, 0, 4 * s});
  double L[6];
  tet_aniso_edge_lengths(k, m.elem.data(), m.coor.data(), met.data(), L);
  // Vertices 1 = origin, 2 = x, 3 = y, 4 = z (the kit's order).
  // Edge (i, j) has squared length d^T (Mi + Mj)/2 d.
  const int ends[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (int i = 0; i < 6; ++i) {
    const kint p = m.elem[ends[i][0]], q = m.elem[ends[i][1]];
    double d[3];
    for (int x = 0; x < 3; ++x) d[x] = m.coor[3 * (q - 1) + x] - m.coor[3 * (p - 1) + x];
    const double s = 0.5 * (met[6 * (p - 1)] + met[6 * (q - 1)]);
    EXPECT_DOUBLE_EQ(L[i], s * (d[0] * d[0] + 2 * d[1] * d[1] + 4 * d[2] * d[2])) << i;
  }
}

// Both ends free: they meet at the midpoint; the shell goes, its outer
// neighbours are joined, b is no longer used.
TEST_F(AnisoCollapse, BothEndsFreeMeetAtTheMidpoint) {
  Squeezed g(6);
  const double volume = g.six_volume_sum(k);
  const std::vector<kint> ball = g.ball(g.a);
  const kint shell = static_cast<kint>(std::count_if(ball.begin(), ball.end(), [&](kint e) { return g.holds(e, g.b); }));
  const kint before = live(g);
  ASSERT_EQ(g.collapse(k, 0, 3.998), 1);
  EXPECT_EQ(kw::LERROR(k), 0);
  EXPECT_EQ(live(g), before - shell);
  EXPECT_DOUBLE_EQ(g.m.coor[3 * (g.a - 1)], 30.0);
  EXPECT_TRUE(g.ball(g.b).empty());
  EXPECT_EQ(g.m.velem[g.b - 1], 0);
  expect_sound(k, g, volume);
}

TEST_F(AnisoCollapse, OneFixedEndTakesTheOther) {
  {
    SCOPED_TRACE("b free: b moves onto a");
    Squeezed g(6);
    const double volume = g.six_volume_sum(k);
    const std::vector<double> pa(g.m.coor.begin() + 3 * (g.a - 1), g.m.coor.begin() + 3 * g.a);
    ASSERT_LT(g.a, g.b);
    const kint nbv = g.a;  // a fixed, b free
    ASSERT_EQ(g.collapse(k, nbv, 3.998), 1);
    EXPECT_EQ(std::vector<double>(g.m.coor.begin() + 3 * (g.a - 1), g.m.coor.begin() + 3 * g.a), pa);
    EXPECT_TRUE(g.ball(g.b).empty());
    expect_sound(k, g, volume);
  }
  {
    SCOPED_TRACE("onto a surface vertex: an element would get four");
    Squeezed g(6);
    tet_sd_record(k).m_areski.NP2S2 = g.m.np();
    const std::vector<kint> elem = g.m.elem;
    const std::vector<double> coor = g.m.coor;
    EXPECT_EQ(g.collapse(k, g.a, 3.998), 0);
    EXPECT_EQ(g.m.elem, elem);
    EXPECT_EQ(g.m.coor, coor);
    // The same collapse with no surface vertex stands (above).
    tet_sd_record(k).m_areski.NP2S2 = 0;
  }
  {
    SCOPED_TRACE("both ends fixed: nothing moves");
    Squeezed g(6);
    const std::vector<kint> elem = g.m.elem, neig = g.m.neig, velem = g.m.velem;
    const std::vector<double> coor = g.m.coor;
    EXPECT_EQ(g.collapse(k, g.b, 3.998), 0);
    EXPECT_EQ(g.m.elem, elem);
    EXPECT_EQ(g.m.neig, neig);
    EXPECT_EQ(g.m.velem, velem);
    EXPECT_EQ(g.m.coor, coor);
  }
}

// The bound: a collapse that makes the balls worse stands under 3.998 (the
// very short edges) and never under 0.9995.
TEST_F(AnisoCollapse, TheBoundDecides) {
  Squeezed g(20);  // the grid as built: merging the ends of a unit edge only spoils it
  const std::vector<double> coor = g.m.coor;
  EXPECT_EQ(g.collapse(k, 0, 0.9995), 0);
  EXPECT_EQ(g.m.coor, coor);  // every refused try put back
  const double volume = g.six_volume_sum(k);
  EXPECT_EQ(g.collapse(k, 0, 3.998), 1);
  expect_sound(k, g, volume);
}

// An edge on the grid's boundary has an open shell: never collapsed.
TEST_F(AnisoCollapse, AnOpenShellIsNeverCollapsed) {
  Grid g(4, 60, 20);
  const kint a = g.at(20, 20, 0), b = g.at(40, 20, 0);
  g.move(a, 27, 20, 0);
  g.move(b, 33, 20, 0);
  const std::vector<kint> elem = g.m.elem;
  const std::vector<double> coor = g.m.coor;
  const kint edge[2] = {a, b};
  kint done = -1;
  const kint np = g.m.np();
  taecoq(k, g.m.elem.data(), g.m.neig.data(), g.ne, g.ne, edge, 0, g.m.coor.data(), 3.998, g.met.data(),
         g.m.velem.data(), np, g.element_with(a, b), g.ttra.data(), g.stamp, done);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(g.m.elem, elem);
  EXPECT_EQ(g.m.coor, coor);
}

// A forged link: the outer neighbour of a shell element no longer points
// back. 9999 "TAECOQ  ", and the mesh as it was.
TEST_F(AnisoCollapse, ABrokenLinkIsAnErrorAndChangesNothing) {
  Squeezed g(6);
  const kint s = g.element_with(g.a, g.b);
  kint slot = 0;
  for (int j = 0; j < 4; ++j)
    if (g.m.elem[4 * (s - 1) + j] == g.a) slot = j;
  const kint p = g.m.neig[4 * (s - 1) + slot];
  ASSERT_GT(p, 0);
  for (int j = 0; j < 4; ++j)
    if (g.m.neig[4 * (p - 1) + j] == s) g.m.neig[4 * (p - 1) + j] = 0;
  const std::vector<kint> elem = g.m.elem, neig = g.m.neig, velem = g.m.velem;
  const std::vector<double> coor = g.m.coor;
  EXPECT_EQ(g.collapse(k, 0, 3.998), 0);
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "TAECOQ  ");
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(g.m.elem, elem);
  EXPECT_EQ(g.m.neig, neig);
  EXPECT_EQ(g.m.velem, velem);
  EXPECT_EQ(g.m.coor, coor);
}

struct Passes : Squeezed {
  tetra_kit::HashTables edges{400};
  explicit Passes(double len) : Squeezed(len) {}
  void run(kint k, kint nbv, double threshold) {
    qualities(k);
    kint ne_ = ne;
    const kint np = m.np();
    oatcol(k, edges.eent.data(), edges.ehead.data(), nullptr, nullptr, m.elem.data(), m.neig.data(), ne_, ne_,
           m.coor.data(), met.data(), np, np, nbv, m.velem.data(), tray.data(), threshold, ttra.data(), stamp);
    EXPECT_EQ(ne_, ne);  // slots stay in place
  }
};

TEST_F(AnisoCollapse, PassesCollapseTheShortEdgesOfBadElements) {
  Passes g(6);
  const double volume = g.six_volume_sum(k);
  kw::IMPRE(k) = -1;
  g.run(k, 0, 2.51);
  kw::IMPRE(k) = 0;
  EXPECT_TRUE(g.ball(g.a).empty() || g.ball(g.b).empty());
  expect_sound(k, g, volume);
  const kint kept = g.m.velem[g.a - 1] ? g.a : g.b;
  for (kint e : g.ball(kept)) EXPECT_EQ(g.tray[e - 1], g.quality(k, e)) << e;
  // One pass collapses, the next finds no short edge and ends the run.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    if (out.find("oatcol :", at) < end) lines.push_back(out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 2u) << out;
  EXPECT_EQ(lines[0], "                    1  oatcol :                     1  collapses");
  EXPECT_EQ(lines[1], "                    2  oatcol :                     0  collapses");
}

TEST_F(AnisoCollapse, SurfaceEdgesAndGoodElementsStay) {
  {
    SCOPED_TRACE("a surface edge");
    Passes g(6);
    tet_sd_record(k).m_areski.NP2S2 = g.m.np();
    g.edges.add_edge(g.a, g.b);
    g.run(k, 0, 2.51);
    // The squeezed edge is the only short one: nothing collapses.
    EXPECT_FALSE(g.ball(g.a).empty());
    EXPECT_FALSE(g.ball(g.b).empty());
    tet_sd_record(k).m_areski.NP2S2 = 0;
  }
  {
    SCOPED_TRACE("a threshold above every element");
    Passes g(6);
    const std::vector<kint> elem = g.m.elem;
    g.run(k, 0, 1e30);
    EXPECT_EQ(g.m.elem, elem);
  }
}

}  // namespace
