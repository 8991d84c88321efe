// Interior points of the planar triangulation: side counts, spreading,
// the grid's proximity test, strate's answers and room, the ball and the
// relocation within it, and the compaction of the triangle table.

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/point_creation.h"
#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/srcMesh/sizes.h"
#include "cleaner/tavrel/srcModu/work_memory.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// A hand-made triangulation over vectors, with room for `extra` points,
// and a planar grid of its own.
struct mesh_fixture {
  std::vector<double> uv, cen, ray, sizes;
  std::vector<word> tri, voi, heads, links;
  pm_triangulation T;
  pm_point_grid G;

  mesh_fixture(const std::vector<double> &points, const std::vector<word> &triangles, word extra) {
    word np = static_cast<word>(points.size() / 2), nt = static_cast<word>(triangles.size() / 3);
    uv = points;
    uv.resize(static_cast<std::size_t>(2 * (np + extra)), 0.0);
    sizes.assign(static_cast<std::size_t>(np + extra), 0.0);
    tri = triangles;
    voi.assign(tri.size(), 0);
    cen.assign(static_cast<std::size_t>(2 * nt), 0.0);
    ray.assign(static_cast<std::size_t>(nt), 0.0);
    T.uv = uv.data();
    T.np = np;
    T.npmax = np + extra;
    T.tri = tri.data();
    T.voi = voi.data();
    T.nt = T.ntmax = nt;
    T.cen = cen.data();
    T.ray = ray.data();
    // Neighbours by brute force: across side k (corners k+1, k+2).
    for (word t = 0; t < nt; ++t)
      for (int k = 0; k < 3; ++k) {
        word a = tri[3 * t + (k + 1) % 3], b = tri[3 * t + (k + 2) % 3];
        for (word u = 0; u < nt; ++u)
          for (int j = 0; j < 3; ++j)
            if (u != t && tri[3 * u + (j + 1) % 3] == b && tri[3 * u + (j + 2) % 3] == a) voi[3 * t + k] = u + 1;
      }
    for (word t = 1; t <= nt; ++t) pm_circumcenter_2d(T.uv, T.tri + 3 * (t - 1), T.cen + 2 * (t - 1), T.ray[t - 1]);
    heads.assign(static_cast<std::size_t>((kPlanarGridCells + 1) * (kPlanarGridCells + 1)), 0);
    links.assign(static_cast<std::size_t>(np + extra), 0);
    G = pm_point_grid{heads.data(), kPlanarGridCells, links.data()};
    pm_bucket_points_2d(T.uv, T.np, G.heads, G.n, G.links, T.npmax);
  }
  const double *at(word p) const { return uv.data() + 2 * (p - 1); }
};

// A regular hexagon of radius r round (cx, cy): centre 1, rim 2..7.
mesh_fixture hexagon(double cx, double cy, double r, word extra) {
  std::vector<double> p = {cx, cy};
  for (int k = 0; k < 6; ++k) {
    double a = std::numbers::pi * k / 3;
    p.push_back(cx + r * std::cos(a));
    p.push_back(cy + r * std::sin(a));
  }
  std::vector<word> t;
  for (word k = 0; k < 6; ++k) t.insert(t.end(), {1, 2 + k, 2 + (k + 1) % 6});
  return mesh_fixture(p, t, extra);
}

class PointCreation : public Tavrel {};

TEST_F(PointCreation, SideCountsFollowTheSizesAndAreBalanced) {
  // Arithmetic: 2L / (hi + hj) - 1 rounded, at least 1; none below hi + hj.
  EXPECT_EQ(pm_side_point_count(true, 10.0, 1.0, 1.0, 100), 9);
  EXPECT_EQ(pm_side_point_count(true, 1.99, 1.0, 1.0, 100), 0);
  EXPECT_EQ(pm_side_point_count(true, 2.0, 1.0, 1.0, 100), 1);
  EXPECT_EQ(pm_side_point_count(true, 1e9, 1.0, 1.0, 50), 50);
  // Geometric with equal sizes: L / h - 1.
  EXPECT_EQ(pm_side_point_count(false, 10.0, 1.0, 1.0, 100), 9);
  EXPECT_EQ(pm_side_point_count(true, 10.0, 0.0, 0.0, 100), 0);

  struct row {
    word in[3], out[3], mode;
  };
  for (const row &r : {row{{1, 1, 5}, {1, 5, 5}, 1}, row{{3, 4, 5}, {5, 5, 5}, 2}, row{{5, 1, 1}, {5, 1, 5}, 1},
                       row{{2, 2, 2}, {2, 2, 2}, 2}}) {
    word c[3] = {r.in[0], r.in[1], r.in[2]}, mode = 0;
    EXPECT_TRUE(pm_balance_side_counts(c, 2, true, 1000, mode));
    EXPECT_EQ(c[0], r.out[0]);
    EXPECT_EQ(c[1], r.out[1]);
    EXPECT_EQ(c[2], r.out[2]);
    EXPECT_EQ(mode, r.mode);
  }
  word none[3] = {0, 0, 0}, mode = 0;
  EXPECT_FALSE(pm_balance_side_counts(none, 1, true, 1000, mode));
  // Short of room the largest count drops to (room - mn) / (mn + 2).
  print_to_stdout();
  qv_test::StdoutCapture out;
  word c[3] = {1, 1, 5};
  EXPECT_TRUE(pm_balance_side_counts(c, 3, true, 10, mode));
  std::string text = out.finish();
  EXPECT_NE(text.find(" %% STRATE : PLACE INSUFFISANTE (2) "), std::string::npos);
  EXPECT_NE(text.find("   ON CREE MOINS DE POINTS QUE PREVUS"), std::string::npos);
  EXPECT_EQ(c[0], 1);
  EXPECT_EQ(c[1], 3);
  EXPECT_EQ(c[2], 3);
}

TEST_F(PointCreation, SpreadPointsReachTheEndAndGradeTheirSizes) {
  const double s[2] = {0, 0}, e[2] = {26, 0};
  std::vector<double> uv(50), h(25);
  for (bool arithmetic : {true, false}) {
    auto spread = arithmetic ? pm_spread_points_arith : pm_spread_points_geom;
    spread(uv.data(), s, e, 1.0, 1.0, 25, true, 1.2, h.data());
    for (word j = 1; j <= 25; ++j) {
      SCOPED_TRACE(std::to_string(j) + (arithmetic ? " arithmetic" : " geometric"));
      EXPECT_NEAR(uv[2 * (j - 1)], static_cast<double>(j), 1e-12);
      word k = std::min(std::min(j, 26 - j) - 1, word{10});
      EXPECT_NEAR(h[j - 1], std::pow(1.2, static_cast<double>(k)), 1e-12);
    }
    EXPECT_NEAR(h[12], std::pow(1.2, 10.0), 1e-12);
  }
  // Sizes 1 to 3 over a side of 10 with 3 points: the gaps grow
  // towards the larger end, and the next step lands on the end.
  for (bool arithmetic : {true, false}) {
    auto spread = arithmetic ? pm_spread_points_arith : pm_spread_points_geom;
    const double f[2] = {10, 0};
    spread(uv.data(), s, f, 1.0, 3.0, 3, false, 1.0, h.data());
    EXPECT_LT(uv[0], uv[2] - uv[0]);
    EXPECT_LT(uv[2] - uv[0], uv[4] - uv[2]);
    EXPECT_LT(uv[4], 10.0);
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(h[j], 1.0 + 2.0 * uv[2 * j] / 10.0, 1e-12);
  }
}

TEST_F(PointCreation, GridRejectsACandidateWithinItsShareOfTheSizes) {
  // Points 1 (the kept one) and 2 (the candidate), both of size 100.
  mesh_fixture F({1000, 1000}, {}, 3);
  F.sizes = {100, 100, 0, 0};
  const double gap = 0.345 * 200;
  F.uv[2] = 1000 + gap;
  F.uv[3] = 1000;
  EXPECT_EQ(pm_grid_try_point(F.T.uv, F.sizes.data(), 2, F.G, 3), kAnswerNothing);
  F.uv[2] = 1000 + gap * (1 + 1e-12);
  EXPECT_EQ(pm_grid_try_point(F.T.uv, F.sizes.data(), 2, F.G, 3), kAnswerInsert);
  // Chained under the number it will bear, not its own.
  EXPECT_EQ(F.heads[0], 3);
  EXPECT_EQ(F.links[2], 1);
  // A large size looks further than the next cell.
  F.uv[2] = 1000 + 3 * 2048;
  F.sizes[1] = 20000;
  EXPECT_EQ(pm_grid_try_point(F.T.uv, F.sizes.data(), 2, F.G, 4), kAnswerNothing);
}

TEST_F(PointCreation, StrateAnswersInsertEndOrNothing) {
  // Centre 1 of a hexagon in the scaled plane; rim points small, centre large.
  mesh_fixture F = hexagon(1e6, 1e6, 60000, 400);
  for (word p = 1; p <= 7; ++p) F.sizes[static_cast<std::size_t>(p - 1)] = 10000;
  word t = 1, n = 0;
  std::string_view answer = strate(F.T, F.sizes.data(), t, true, 1.0, F.G, n);
  ASSERT_EQ(answer, kAnswerInsert);
  EXPECT_EQ(t, 1);
  EXPECT_GT(n, 0);
  EXPECT_EQ(F.T.np, 7 + n);
  // Only the spokes of triangle 1 are open: the new points lie on them,
  // and none lies nearer than 0.345 x the sum of sizes to another.
  for (word p = 8; p <= F.T.np; ++p) {
    const double *q = F.at(p);
    double cross_a = (F.at(2)[0] - F.at(1)[0]) * (q[1] - F.at(1)[1]) - (F.at(2)[1] - F.at(1)[1]) * (q[0] - F.at(1)[0]);
    double cross_b = (F.at(3)[0] - F.at(1)[0]) * (q[1] - F.at(1)[1]) - (F.at(3)[1] - F.at(1)[1]) * (q[0] - F.at(1)[0]);
    EXPECT_TRUE(std::abs(cross_a) < 1e-3 * 6e4 * 6e4 || std::abs(cross_b) < 1e-3 * 6e4 * 6e4) << p;
    for (word f = 1; f < p; ++f)
      EXPECT_GT(std::hypot(q[0] - F.at(f)[0], q[1] - F.at(f)[1]),
                0.345 * (F.sizes[static_cast<std::size_t>(p - 1)] + F.sizes[static_cast<std::size_t>(f - 1)]));
  }
  // Sizes as large as the hexagon: nothing anywhere, NP as it was.
  mesh_fixture big = hexagon(1e6, 1e6, 60000, 400);
  for (word p = 1; p <= 7; ++p) big.sizes[static_cast<std::size_t>(p - 1)] = 60000;
  t = 1;
  EXPECT_EQ(strate(big.T, big.sizes.data(), t, true, 1.0, big.G, n), kAnswerEnd);
  EXPECT_EQ(big.T.np, 7);
  // No room: the message, "RIEN  " and NP back at the points with coordinates.
  mesh_fixture tight = hexagon(1e6, 1e6, 60000, 6);
  for (word p = 1; p <= 7; ++p) tight.sizes[static_cast<std::size_t>(p - 1)] = 1000;
  print_to_stdout();
  qv_test::StdoutCapture out;
  t = 1;
  EXPECT_EQ(strate(tight.T, tight.sizes.data(), t, true, 1.0, tight.G, n), kAnswerNothing);
  std::string text = out.finish();
  EXPECT_NE(text.find(" %% STRATE : PLUS DE PLACE (1)"), std::string::npos);
  EXPECT_EQ(tight.T.np, 7);
  qv_test::StdoutCapture out2;
  t = 1;
  EXPECT_EQ(strate(tight.T, tight.sizes.data(), t, false, 1.0, tight.G, n), kAnswerNothing);
  EXPECT_NE(out2.finish().find(" %% STRATE : PLUS DE PLACE (2)"), std::string::npos);
}

TEST_F(PointCreation, ABallIsRelocatedTowardsBetterShapes) {
  // At the centre of a regular hexagon a point stays, its size the mean.
  mesh_fixture F = hexagon(1e6, 1e6, 60000, 0);
  for (word p = 2; p <= 7; ++p) F.sizes[static_cast<std::size_t>(p - 1)] = static_cast<double>(p);
  std::vector<word> ball(2000, 0);
  word size = 0, moved = 0;
  ball[0] = 4;
  taspoi(F.T, 1, ball.data(), size, 1000, ball.data() + 1000);
  ASSERT_EQ(size, 6);
  EXPECT_EQ(ball[0], 4);
  pm_relocate_point(F.T, ball.data(), size, F.sizes.data(), 1, 64, 1.0, moved);
  EXPECT_NEAR(F.at(1)[0], 1e6, 1e-6);
  EXPECT_NEAR(F.at(1)[1], 1e6, 1e-6);
  EXPECT_NEAR(F.sizes[0], 4.5, 1e-12);
  // Off centre it moves back towards it, no triangle turned over.
  mesh_fixture G = hexagon(1e6, 1e6, 60000, 0);
  G.uv[0] += 40000;
  G.uv[1] += 10000;
  ball[0] = 0;
  taspoi(G.T, 1, ball.data(), size, 1000, ball.data() + 1000);
  ASSERT_EQ(size, 6);
  double before = std::hypot(G.at(1)[0] - 1e6, G.at(1)[1] - 1e6);
  pm_relocate_point(G.T, ball.data(), size, G.sizes.data(), 1, 64, 1.0, moved);
  EXPECT_EQ(moved, 1);
  EXPECT_LT(std::hypot(G.at(1)[0] - 1e6, G.at(1)[1] - 1e6), 0.5 * before);
  for (word t = 1; t <= 6; ++t) {
    double q = 0;
    pm_tri_shape_2d(G.T.uv, G.T.tri, t, q);
    EXPECT_GT(q, 0.0);
  }
  // A point no triangle has: an empty ball.
  ball[0] = 0;
  taspoi(G.T, 9, ball.data(), size, 1000, ball.data() + 1000);
  EXPECT_EQ(size, 0);
  // A ball beyond the capacity: the message and the error exit.
  print_to_stdout();
  qv_test::StdoutCapture out;
  EXPECT_TRUE(left_through_exit([&] { taspoi(G.T, 1, ball.data(), size, 5, ball.data() + 1000); }));
  EXPECT_NE(out.finish().find(" %% TASPOI : OVERFLOW, CAS 1 "), std::string::npos);
}

TEST_F(PointCreation, CompactionFillsDeletedSlotsFromTheEnd) {
  mesh_fixture F = hexagon(1e6, 1e6, 60000, 0);
  F.tri[3] = -F.tri[3];  // triangle 2 deleted
  F.tri[9] = -F.tri[9];  // triangle 4 deleted
  pm_tri_compact_2d(F.T);
  ASSERT_EQ(F.T.nt, 4);
  // Slot 2 holds former 6, slot 4 former 5; the names follow.
  EXPECT_EQ(F.tri[3], 1);
  EXPECT_EQ(F.tri[4], 7);
  EXPECT_EQ(F.tri[5], 2);
  EXPECT_EQ(F.tri[10], 6);
  for (word t = 1; t <= F.T.nt; ++t)
    for (int k = 0; k < 3; ++k) {
      word u = F.voi[static_cast<std::size_t>(3 * (t - 1) + k)];
      EXPECT_LE(u, F.T.nt);
      if (u <= 0) continue;
      // Links to the deleted ones went rather than name their slots' new holders.
      bool back = false;
      for (int j = 0; j < 3; ++j) back = back || F.voi[static_cast<std::size_t>(3 * (u - 1) + j)] == t;
      EXPECT_TRUE(back) << t << " " << u;
    }
}


// One triangle of the working square whose sides are all closed (no
// neighbour): strat2 offers only the points inside it, evaluated on the
// flat surface. Balanced counts give the rows between two sides, counts
// (mx, mx, mn) the fan from the corner opposite the short side.
TEST_F(PointCreation, SurfaceStrataLieInsideTheirTriangle) {
  struct strata_case {
    const char *name;
    std::vector<double> corners;
    double size;
    word expected;  // strata before the proximity test
  };
  const std::vector<strata_case> cases = {
      {"balanced", {100000, 100000, 1900000, 100000, 1000000, 1658846}, 180000, 36},
      {"uneven", {200000, 200000, 600000, 200000, 400000, 1900000}, 100000, 48},
  };
  memory m{400000};
  pm_memory M = m.view();
  praldy(M, 400000);
  pm_set_surface_callback(pm_flat_surface);
  pm_sticky_value(1);
  word *heads = pm_surface_grid_heads();
  ASSERT_NE(heads, nullptr);
  const word side = kSurfaceGridCells + 1, room = 3000;
  for (const strata_case &c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(heads, heads + side * side * side, 0);
    std::vector<double> uv(2 * room, 0.0), xyz(3 * room, 0.0), sizes(room, 0.0), cen(3, 0.0), ray(1, 0.0);
    std::vector<word> tri = {1, 2, 3}, voi = {0, 0, 0}, links(room, 0);
    for (int k = 0; k < 6; ++k) uv[k] = c.corners[k];
    for (word p = 0; p < 3; ++p) {
      xyz[3 * p] = uv[2 * p], xyz[3 * p + 1] = uv[2 * p + 1];
      sizes[p] = c.size;
    }
    pm_triangulation T;
    T.uv = uv.data(), T.np = 3, T.npmax = room, T.tri = tri.data(), T.voi = voi.data(), T.nt = 1, T.ntmax = 1;
    T.cen = cen.data(), T.ray = ray.data();
    word t = 1, n = 0;
    ASSERT_EQ(strat2(M, T, xyz.data(), sizes.data(), t, 1.0, heads, kSurfaceGridCells, links.data(), n), kAnswerInsert);
    EXPECT_EQ(t, 1);
    EXPECT_GT(n, c.expected / 3);
    EXPECT_LE(n, c.expected);
    ASSERT_EQ(T.np, 3 + n);
    for (word p = 4; p <= T.np; ++p) {
      const double *x = T.uv + 2 * (p - 1);
      EXPECT_GT(pm_orient_2d(x, T.uv + 2, T.uv + 4), 0.0) << p;
      EXPECT_GT(pm_orient_2d(x, T.uv + 4, T.uv), 0.0) << p;
      EXPECT_GT(pm_orient_2d(x, T.uv, T.uv + 2), 0.0) << p;
      EXPECT_EQ(xyz[3 * (p - 1)], x[0]);
      EXPECT_EQ(xyz[3 * (p - 1) + 1], x[1]);
      EXPECT_GT(sizes[p - 1], 0.0);
    }
    // The next call finds no further triangle.
    ++t;
    EXPECT_EQ(strat2(M, T, xyz.data(), sizes.data(), t, 1.0, heads, kSurfaceGridCells, links.data(), n), kAnswerEnd);
  }
  // Room for the sides' scratch slots but not for the strata below them:
  // check 3 with NPMAX and the highest slot wanted, code 6, NP as it was.
  print_to_stdout();
  for (word capacity : {word{70}, word{3000}}) {
    SCOPED_TRACE(capacity);
    std::fill(heads, heads + side * side * side, 0);
    pm_set_error_code(0);
    std::vector<double> uv(2 * capacity, 0.0), xyz(3 * capacity, 0.0), sizes(capacity, 0.0), cen(3, 0.0), ray(1, 0.0);
    std::vector<word> tri = {1, 2, 3}, voi = {0, 0, 0}, links(capacity, 0);
    for (int k = 0; k < 6; ++k) uv[k] = cases[0].corners[k];
    for (word p = 0; p < 3; ++p) {
      xyz[3 * p] = uv[2 * p], xyz[3 * p + 1] = uv[2 * p + 1];
      sizes[p] = cases[0].size;
    }
    pm_triangulation T;
    T.uv = uv.data(), T.np = 3, T.npmax = capacity, T.tri = tri.data(), T.voi = voi.data(), T.nt = 1, T.ntmax = 1;
    T.cen = cen.data(), T.ray = ray.data();
    word t = 1, n = 0;
    qv_test::StdoutCapture out;
    std::string_view answer = strat2(M, T, xyz.data(), sizes.data(), t, 1.0, heads, kSurfaceGridCells, links.data(), n);
    std::string text = out.finish();
    if (capacity == 70) {
      EXPECT_EQ(answer, "ERREUR");
      EXPECT_EQ(T.np, 3);
      EXPECT_EQ(cln_pm_get_error_code(), 6);
      EXPECT_NE(text.find("NPMAX ="), std::string::npos) << text;
      EXPECT_NE(text.find("IPMAX ="), std::string::npos);
      EXPECT_NE(text.find(" %% STRAT2 : PLUS DE PLACE (3)"), std::string::npos);
      EXPECT_NE(text.find(" %% STRAT2 : AUGMENTEZ LA TAILLE DU SUPER TABLEAU"), std::string::npos);
    } else {
      EXPECT_EQ(answer, kAnswerInsert);
      EXPECT_EQ(cln_pm_get_error_code(), 0);
      EXPECT_EQ(text.find("PLUS DE PLACE"), std::string::npos);
    }
  }
  pm_set_surface_callback(nullptr);
}

}  // namespace
}  // namespace tavrel_test
