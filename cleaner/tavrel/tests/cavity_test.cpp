// The insertion kernel: rebuild verdicts and stars, the cavity criterion
// at its margin, imposed edges, the domain's outside, the lists' room.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/cavity.h"
#include "cleaner/tavrel/srcMesh/tables.h"
#include "cleaner/tavrel/tests/kernel_fixture.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using Cavity = Tavrel;

// Rebuild of the cavity `cavity` around the last point.
word rebuild(hand &h, pm_kernel_variant variant, std::vector<word> cavity, word release, const double *normal,
             word &nbnd) {
  pm_kernel_lists &L = *pm_kernel_work_lists();
  word ncav = static_cast<word>(cavity.size()), result = 9;
  for (std::size_t i = 0; i < cavity.size(); ++i) L.cavity[i] = cavity[i];
  pm_rebuild_cavity(variant, h.T, L, h.T.np, 1, ncav, release, normal, nbnd, result);
  return result;
}

TEST_F(Cavity, RebuildVerdictsAndStars) {
  // One triangle (1, 2, 3) with the new point 4 inside: three new
  // triangles, the slot reused and NT + 1, NT + 2 appended, the last new one NT + 2.
  {
    hand h({0, 0, 10, 0, 0, 10, 3, 3}, {1, 2, 3}, 8, false);
    word nbnd = 0;
    EXPECT_EQ(rebuild(h, pm_kernel_variant::plane, {1}, 1, nullptr, nbnd), 0);
    EXPECT_EQ(nbnd, 3);
    EXPECT_EQ(h.T.nt, 3);
    EXPECT_EQ(h.T.last_new, 3);
    EXPECT_EQ(check_links(h), "");
  }
  // The point just above side 1-2 (its new triangle's doubled area
  // 0.0005): flat, -3 (the side's record); just below (-0.2): reversed, +3;
  // nothing built either way.
  for (double y : {0.00005, -0.02}) {
    hand h({0, 0, 10, 0, 0, 10, 5, y}, {1, 2, 3}, 8, false);
    std::vector<word> before = h.tri;
    word nbnd = 0;
    EXPECT_EQ(rebuild(h, pm_kernel_variant::plane, {1}, 1, nullptr, nbnd), y > 0 ? -3 : 3) << y;
    EXPECT_EQ(h.tri, before);
    EXPECT_EQ(h.T.nt, 1);
  }
  // With the surface normal: flat in space (0.05 against the normal) while
  // visible in the plane gives -e; clearly reversed in space gives +e.
  {
    hand h({0, 0, 10, 0, 0, 10, 3, 3}, {1, 2, 3}, 8, true);
    // Side 1-2 first: (A - P) x (B - P) = (0, 0, -30), visible in the plane.
    const double flat[3] = {0, 0, -0.05 / 30.0}, reversed[3] = {0, 0, -1};
    word nbnd = 0;
    EXPECT_EQ(rebuild(h, pm_kernel_variant::surface_normal, {1}, 1, flat, nbnd), -3);
    EXPECT_EQ(rebuild(h, pm_kernel_variant::surface_normal, {1}, 1, reversed, nbnd), 3);
  }
  // A cavity naming its triangle twice: nothing built.
  {
    hand h({0, 0, 10, 0, 0, 10, 3, 3}, {1, 2, 3}, 8, false);
    std::vector<word> before = h.tri;
    word nbnd = 0;
    EXPECT_EQ(rebuild(h, pm_kernel_variant::plane, {1, 1}, 1, nullptr, nbnd), kRebuildRefused);
    EXPECT_EQ(rebuild(h, pm_kernel_variant::plane, {1, 1, 1}, 1, nullptr, nbnd), kRebuildRefused);
    EXPECT_EQ(h.tri, before);
    EXPECT_EQ(h.T.nt, 1);
  }
  // The six triangles round point 1 as the cavity of a point next to it,
  // release flag 3: six new triangles in the six slots, point 1 orphaned.
  {
    std::vector<double> uv = {0, 0};
    std::vector<word> fan;
    for (int k = 0; k < 6; ++k) {
      double a = k * std::numbers::pi / 3;
      uv.insert(uv.end(), {10 * std::cos(a), 10 * std::sin(a)});
      fan.insert(fan.end(), {1, 2 + k, 2 + (k + 1) % 6});
    }
    uv.insert(uv.end(), {1.0, 0.5});
    hand h(uv, fan, 12, false);
    word nbnd = 0;
    EXPECT_EQ(rebuild(h, pm_kernel_variant::plane, {1, 2, 3, 4, 5, 6}, 3, nullptr, nbnd), 0);
    EXPECT_EQ(nbnd, 6);
    EXPECT_EQ(h.T.nt, 6);
    EXPECT_FALSE(h.uses(1));
    EXPECT_EQ(check_links(h), "");
  }
}

// Seed t1 = (1, 2, 3) holds point 5; t2 = (3, 2, 4) lies across 2-3.
hand square_pair(bool space) {
  return hand({0, 0, 10, 0, 0, 10, 10, 10, 4.9, 4.9}, {1, 2, 3, 3, 2, 4}, 8, space);
}

bool holds(const word *v, word p) { return v[0] == p || v[1] == p || v[2] == p; }

bool intact(const hand &h) { return h.tri[3] == 3 && h.tri[4] == 2 && h.tri[5] == 4; }

TEST_F(Cavity, CriterionAtItsMarginAndImposedEdges) {
  // t2's circle put so that its criterion is 1e-7 exactly (squared
  // distance 10000001^2 over a squared radius 10^7 x 10000001): admitted;
  // a hair smaller radius: rejected.
  for (double radius : {100000010000000.0, 100000009999998.0}) {
    hand h = square_pair(false);
    h.cen[2] = 4.9 + 10000001.0;
    h.cen[3] = 4.9;
    h.ray[1] = radius;
    word done = 0;
    trian2(h.T, 5, 1, done, 0);
    ASSERT_EQ(done, 1);
    EXPECT_EQ(intact(h), radius != 100000010000000.0) << radius;
    EXPECT_EQ(check_links(h), "");
  }
  // With its true circle t2 holds the point and joins; across an imposed
  // 2-3 it stays out and the edge survives.
  hand free = square_pair(false);
  word done = 0;
  trian2(free.T, 5, 1, done, 0);
  EXPECT_FALSE(intact(free));
  hand kept = square_pair(false);
  std::vector<word> edges = {2, 3}, heads(24), records(4);
  word na = 1;
  trih00(5, na, edges.data(), heads.data(), records.data());
  kept.T.hash_heads = heads.data();
  kept.T.hash_records = records.data();
  kept.T.hash_head_count = 24;
  kept.T.hash_record_count = na;
  trian2(kept.T, 5, 1, done, 0);
  ASSERT_EQ(done, 1);
  EXPECT_TRUE(intact(kept));
  EXPECT_EQ(check_links(kept), "");
  // On the shared side 2-3: both triangles are seeds, a star of four.
  hand edge({0, 0, 10, 0, 0, 10, 10, 10, 5, 5}, {1, 2, 3, 3, 2, 4}, 8, false);
  trian2(edge.T, 5, 1, done, 0);
  ASSERT_EQ(done, 1);
  EXPECT_EQ(edge.T.nt, 4);
  for (word t = 1; t <= 4; ++t) EXPECT_TRUE(holds(edge.tri.data() + 3 * (t - 1), 5)) << t;
  EXPECT_EQ(check_links(edge), "");
}

TEST_F(Cavity, SurfaceKernelOutsideTheDomainAndOnAVertex) {
  print_to_stdout();
  // t1 outside the domain (its first entry negative): tria25 negates the
  // point silently, tria25n says so.
  for (bool normal : {false, true}) {
    hand h = square_pair(true);
    h.tri[0] = -1;
    word ip = 5, done = 9;
    const double up[3] = {0, 0, 1};
    qv_test::StdoutCapture out;
    if (normal) tria25n(h.T, ip, 2, done, 3, 0, up);
    else tria25(h.T, ip, 2, done, 3, 0);
    std::string text = out.finish();
    EXPECT_EQ(ip, -5);
    EXPECT_EQ(done, 0);
    EXPECT_EQ(text.find("%% TRIA25N : POINT A L'EXTERIEUR") != std::string::npos, normal) << text;
  }
  // A point on a vertex: done 0, the not-located line, code 3.
  hand v({0, 0, 10, 0, 0, 10, 10, 10, 10, 0}, {1, 2, 3, 3, 2, 4}, 8, true);
  word ip = 5, done = 9;
  pm_set_error_code(0);
  qv_test::StdoutCapture out;
  tria25(v.T, ip, 1, done, 3, 0);
  EXPECT_NE(out.finish().find(" %% TRIA25 : PB DANS TRIDEP POUR      5"), std::string::npos);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(cln_pm_get_error_code(), 3);
  // A triangle with a box corner (points 1 to 4) always joins on a surface.
  hand b = square_pair(true);
  EXPECT_EQ(b.ray[1], -1.0);
  ip = 5;
  tria25(b.T, ip, 1, done, 3, 0);
  ASSERT_EQ(done, 1);
  EXPECT_FALSE(intact(b));
}

TEST_F(Cavity, ACavityBeyondTheListsLeavesTheTriangulationAsItWas) {
  // A fan over 3000 points of a circle: every triangle's circle is the
  // circle, so the centre's cavity is all 2998 of them.
  const int n = 3000;
  std::vector<double> uv;
  std::vector<word> fan;
  for (int k = 0; k < n; ++k) {
    double a = 2 * std::numbers::pi * k / n;
    uv.insert(uv.end(), {1e5 * std::cos(a), 1e5 * std::sin(a)});
  }
  for (int k = 2; k < n; ++k) fan.insert(fan.end(), {1, k, k + 1});
  uv.insert(uv.end(), {0.5, 0.25});
  hand h(uv, fan, 2 * n + 8, false);
  std::vector<word> before = h.tri, links = h.voi;
  word done = 9;
  trian2(h.T, n + 1, 1, done, 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(h.tri, before);
  EXPECT_EQ(h.voi, links);
  EXPECT_EQ(h.T.nt, n - 2);
  ::setenv("KOLMAR_DEBUG", "9", 1);
  pm_state().env_read = 0;
  qv_test::StdoutCapture out;
  conto2(h.T.nt, h.T.tri, h.T.voi);
  EXPECT_EQ(out.finish().find("%%"), std::string::npos);
}

TEST_F(Cavity, CocircularGridAndClusterInsertions) {
  // A 40 x 40 grid (every square's corners on one circle), then a tight
  // cluster: every point goes in, and the triangulation stays sound and
  // Delaunay within the checker's margin.
  kernel_fixture f(1600 + 200);
  for (int j = 0; j < 40; ++j)
    for (int i = 0; i < 40; ++i) {
      word ip = f.add(0.05 + 0.9 * i / 39.0, 0.05 + 0.9 * j / 39.0), done = 0;
      trian2(f.T, ip, f.T.last_new > 0 ? f.T.last_new : 1, done, 0);
      ASSERT_EQ(done, 1) << i << " " << j;
    }
  EXPECT_EQ(check(f, {}), "");
  for (int k = 0; k < 200; ++k) {
    double a = 0.37 * k, r = 1e-4 * (1 + k % 7);
    word ip = f.add(0.5 + r * std::cos(a) + 1e-3 / 3, 0.5 + r * std::sin(a) + 1e-3 / 7), done = 0;
    trian2(f.T, ip, f.T.last_new, done, 0);
    ASSERT_EQ(done, 1) << k;
  }
  EXPECT_EQ(check(f, {}), "");
  word live = 0;
  for (word t = 1; t <= f.T.nt; ++t) live += f.V(t)[0] > 0;
  // Every point in a triangle: np points with the box's four corners as
  // the hull make 2 np - 2 - 4 triangles.
  EXPECT_EQ(live, 2 * f.T.np - 2 - 4);
}

}  // namespace
}  // namespace tavrel_test
