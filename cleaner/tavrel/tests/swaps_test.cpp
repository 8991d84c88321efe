// Diagonal swaps on a surface: the primitive, the shape test on a plane,
// the fidelity sweeps on a cylinder and imposed edges kept.

#include <algorithm>
#include <cmath>
#include <string>
#include <cstdlib>
#include <vector>

#include "cleaner/tavrel/srcMesh/element_quality.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/swaps.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

int cylinder(word, const double *uv, double *xyz, word n) {
  for (word i = 0; i < n; ++i) {
    xyz[3 * i] = std::cos(uv[2 * i]);
    xyz[3 * i + 1] = std::sin(uv[2 * i]);
    xyz[3 * i + 2] = uv[2 * i + 1];
  }
  return 0;
}

// Two triangles (1, 2, 4) and (2, 3, 4) over the quadrangle 1-2-3-4, their
// shared side 2-4; 3D positions from `surface` (null: z = 0).
struct pair_fixture {
  std::vector<double> uv, x, cen, ray;
  std::vector<word> tri = {1, 2, 4, 2, 3, 4}, voi = {2, 0, 0, 0, 1, 0}, mar = {0, 0}, heads, records;
  pm_triangulation T;
  pair_fixture(std::vector<double> points, surface_eval surface) : uv(points) {
    x.assign(12, 0.0);
    if (surface != nullptr) surface(1, uv.data(), x.data(), 4);
    else
      for (int i = 0; i < 4; ++i) x[3 * i] = uv[2 * i], x[3 * i + 1] = uv[2 * i + 1];
    cen.assign(4, 0.0);
    ray.assign(2, 0.0);
    T.uv = uv.data();
    T.np = T.npmax = 4;
    T.tri = tri.data();
    T.voi = voi.data();
    T.nt = T.ntmax = 2;
    T.cen = cen.data();
    T.ray = ray.data();
  }
  void impose(word a, word b) {
    heads.assign(16, 0);
    records.assign(4, 0);
    std::vector<word> e = {a, b};
    word na = 1;
    trih00(4, na, e.data(), heads.data(), records.data());
    T.hash_heads = heads.data();
    T.hash_records = records.data();
    T.hash_head_count = 16;
    T.hash_record_count = na;
  }
  bool has_side(word a, word b) const {
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k)
        if ((tri[3 * t + k] == a && tri[3 * t + (k + 1) % 3] == b) || (tri[3 * t + k] == b && tri[3 * t + (k + 1) % 3] == a))
          return true;
    return false;
  }
};

class Swaps : public Tavrel {};

TEST_F(Swaps, DiagonalSwapKeepsOrientationAndLinks) {
  pair_fixture F({0, 0, 1, 0, 1, 1, 0, 1}, nullptr);
  word res = 5;
  pm_swap_diagonal(F.T, 1, 2, 1, 3, 0.001, res);
  EXPECT_EQ(res, 0);
  EXPECT_TRUE(F.has_side(1, 3));
  EXPECT_FALSE(F.has_side(2, 4));
  for (word t = 1; t <= 2; ++t) {
    const word *v = F.T.tri + 3 * (t - 1);
    EXPECT_GT(pm_orient_2d(F.T.uv + 2 * (v[0] - 1), F.T.uv + 2 * (v[1] - 1), F.T.uv + 2 * (v[2] - 1)), 0.0);
  }
  // The two triangles still name each other across the new side.
  EXPECT_EQ(F.voi[1], 2);
  EXPECT_EQ(F.voi[4], 1);
  // A quadrangle bent in at 1: the swap is refused, nothing changes.
  pair_fixture G({0, 0, 0.3, 0.6, 1, 1, 0, 1}, nullptr);
  std::vector<word> before = G.tri;
  pm_swap_diagonal(G.T, 1, 2, 1, 3, 0.001, res);
  EXPECT_EQ(res, -1);
  EXPECT_EQ(G.tri, before);
}

TEST_F(Swaps, OnAPlaneTheShapeDecides) {
  pm_set_surface_callback(nullptr);
  // A flat diamond split along its long diagonal 2-4: swapped.
  const std::vector<double> diamond = {2, -0.3, 4, 0, 2, 0.3, 0, 0};
  pair_fixture F(diamond, nullptr);
  EXPECT_EQ(swat25(pm_memory{nullptr}, F.T, F.x.data(), F.mar.data(), 5.0), 1);
  EXPECT_TRUE(F.has_side(1, 3));
  // The sweeps end with the first one that swaps nothing: two traced.
  {
    print_to_stdout();
    ::setenv("KOLMAR_DEBUG", "-2", 1);
    pm_state().env_read = 0;
    pair_fixture T2(diamond, nullptr);
    qv_test::StdoutCapture out;
    EXPECT_EQ(swat25(pm_memory{nullptr}, T2.T, T2.x.data(), T2.mar.data(), 5.0), 1);
    std::string text = out.finish();
    std::size_t sweeps = 0;
    for (std::size_t at = text.find(" iteration ="); at != std::string::npos; at = text.find(" iteration =", at + 1))
      ++sweeps;
    EXPECT_EQ(sweeps, 2u) << text;
    ::setenv("KOLMAR_DEBUG", "0", 1);
    pm_state().env_read = 0;
  }
  // On a plane both diagonals follow the surface equally: the fidelity
  // sweeps swap the pair back and forth and stop after the tenth.
  {
    print_to_stdout();
    ::setenv("KOLMAR_DEBUG", "-2", 1);
    pm_state().env_read = 0;
    pair_fixture P10(diamond, nullptr);
    qv_test::StdoutCapture out;
    EXPECT_GE(swat251(pm_memory{nullptr}, P10.T, P10.x.data(), P10.mar.data(), 5.0), 10);
    std::string text = out.finish();
    std::size_t sweeps = 0;
    for (std::size_t at = text.find(" iteration ="); at != std::string::npos; at = text.find(" iteration =", at + 1))
      ++sweeps;
    EXPECT_EQ(sweeps, 10u);
    ::setenv("KOLMAR_DEBUG", "0", 1);
    pm_state().env_read = 0;
  }
  // The same with 2-4 imposed: kept.
  pair_fixture G(diamond, nullptr);
  G.impose(2, 4);
  EXPECT_EQ(swat25(pm_memory{nullptr}, G.T, G.x.data(), G.mar.data(), 5.0), 0);
  EXPECT_TRUE(G.has_side(2, 4));
}

TEST_F(Swaps, TwoBadConfigurationsAreLeft) {
  pm_set_surface_callback(nullptr);
  // A sliver of a quadrangle: both diagonals make triangles far worse than
  // the bad limit of 100, so neither way is taken.
  pair_fixture F({0, 0, 1, -0.001, 2, 0, 1, 0.001}, nullptr);
  std::vector<word> before = F.tri;
  EXPECT_EQ(swat25(pm_memory{nullptr}, F.T, F.x.data(), F.mar.data(), 5.0), 0);
  EXPECT_EQ(F.tri, before);
}

TEST_F(Swaps, OnACylinderTheDiagonalThatFollowsTheSurfaceWins) {
  pm_set_surface_callback(cylinder);
  pm_sticky_value(1);
  // 2-4 runs round the cylinder (it cuts through), 1-3 along it (on it).
  const std::vector<double> diamond = {0.1, 0, 0.7, 1, 0.1, 2, -0.5, 1};
  for (bool fidelity : {true, false}) {
    pair_fixture F(diamond, cylinder);
    word made = fidelity ? swat251(pm_memory{nullptr}, F.T, F.x.data(), F.mar.data(), 5.0)
                         : swat25(pm_memory{nullptr}, F.T, F.x.data(), F.mar.data(), 5.0);
    EXPECT_EQ(made, 1) << fidelity;
    EXPECT_TRUE(F.has_side(1, 3)) << fidelity;
  }
  // Already along the surface: the fidelity sweep leaves it.
  pair_fixture G({0.7, 1, 0.1, 2, -0.5, 1, 0.1, 0}, cylinder);
  EXPECT_TRUE(G.has_side(2, 4));
  EXPECT_EQ(swat251(pm_memory{nullptr}, G.T, G.x.data(), G.mar.data(), 5.0), 0);
}

TEST_F(Swaps, AlongTheSurfaceUpToFiveTimesWorseIsAccepted) {
  // On the cylinder, 2-4 runs round it (it sags) and 1-3 along a ruling
  // (no sag at all): with alpha 5 the swap to 1-3 is taken exactly while
  // its shape is less than five times worse than 2-4's. Point 2 comes
  // closer and closer to the ruling, making 1-3's triangles thinner.
  pm_set_surface_callback(cylinder);
  pm_sticky_value(1);
  int worse_taken = 0, refused = 0;
  for (double e = 0.03; e <= 0.2; e *= 1.12) {
    pair_fixture F({0.1, 0, 0.1 + e, 0.5, 0.1, 1, -0.8, 0.5}, cylinder);
    auto m = [&](word a, word b, word c) {
      double q = 0;
      pm_tri_quality(3, F.x.data() + 3 * (a - 1), F.x.data() + 3 * (b - 1), F.x.data() + 3 * (c - 1), 1, q);
      return q;
    };
    double qa = std::max(m(1, 2, 4), m(2, 3, 4)), qb = std::max(m(1, 2, 3), m(1, 3, 4));
    ASSERT_LT(qa, 100.0);
    ASSERT_LT(qb, 100.0);
    bool expected = qb < 5.0 * qa;
    EXPECT_EQ(swat25(pm_memory{nullptr}, F.T, F.x.data(), F.mar.data(), 5.0), expected ? 1 : 0) << e;
    EXPECT_EQ(F.has_side(1, 3), expected) << e << " " << qb / qa;
    if (expected && qb > 2.0 * qa) ++worse_taken;
    if (!expected) ++refused;
  }
  EXPECT_GT(worse_taken, 0);
  EXPECT_GT(refused, 0);
}

int evaluations = 0;
int counting_plane(word, const double *uv, double *xyz, word n) {
  ++evaluations;
  for (word i = 0; i < n; ++i) xyz[3 * i] = uv[2 * i], xyz[3 * i + 1] = uv[2 * i + 1], xyz[3 * i + 2] = 0.0;
  return 0;
}

TEST_F(Swaps, NormalSweepsRemoveFlippedTrianglesBeforeShape) {
  pm_set_surface_callback(counting_plane);
  pm_sticky_value(1);
  // A diamond split along its short diagonal 2-4, the better shape.
  const std::vector<double> diamond = {0, -1, 0.3, 0, 0, 1, -0.3, 0};
  struct row {
    const char *name;
    std::vector<double> normals;
    bool long_diagonal;
  } rows[] = {
      // Up everywhere: nothing flipped, the shape keeps 2-4, and with the
      // worst measure below alpha no final phase looks at the surface.
      {"up", {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, false},
      // Points 2 and 4 face down: both triangles on 2-4 are turned against
      // two of their normals, those on 1-3 against one only: swapped.
      {"two down", {0, 0, 1, 0, 0, -1, 0, 0, 1, 0, 0, -1}, true},
  };
  for (const row &r : rows) {
    pair_fixture F(diamond, nullptr);
    evaluations = 0;
    double alpha = 5.0;
    word made = swat25n(pm_memory{nullptr}, F.T, F.x.data(), r.normals.data(), F.mar.data(), alpha);
    EXPECT_EQ(alpha, 5.0) << r.name;
    EXPECT_EQ(made, r.long_diagonal ? 1 : 0) << r.name;
    EXPECT_EQ(F.has_side(1, 3), r.long_diagonal) << r.name;
    EXPECT_EQ(evaluations, 0) << r.name;
    // The circles in the plane are those of the triangles as they end.
    for (word t = 1; t <= 2; ++t) {
      double centre[2], r2;
      pm_circumcenter_2d(F.uv.data(), F.tri.data() + 3 * (t - 1), centre, r2);
      EXPECT_DOUBLE_EQ(F.ray[static_cast<std::size_t>(t - 1)], r2) << r.name;
    }
  }
  // Zero normals: every triangle flipped on both sides, swaps forced at
  // every pair; the sweeps end by their limits, alpha as it was.
  pair_fixture Z(diamond, nullptr);
  std::vector<double> zero(12, 0.0);
  double alpha = 3.0;
  word made = swat25n(pm_memory{nullptr}, Z.T, Z.x.data(), zero.data(), Z.mar.data(), alpha);
  EXPECT_GT(made, 0);
  EXPECT_LE(made, 12 * 10);  // one swap a sweep, at most ten sweeps in each of twelve phases
  EXPECT_EQ(alpha, 3.0);
  // An imposed 2-4 stays whatever the normals say.
  pair_fixture G(diamond, nullptr);
  G.impose(2, 4);
  alpha = 5.0;
  EXPECT_EQ(swat25n(pm_memory{nullptr}, G.T, G.x.data(), rows[1].normals.data(), G.mar.data(), alpha), 0);
  EXPECT_TRUE(G.has_side(2, 4));
}

}  // namespace
}  // namespace tavrel_test
