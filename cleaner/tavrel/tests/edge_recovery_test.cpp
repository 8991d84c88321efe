// Recovery of a missing edge: the crossed pair next to an end, the unlock
// walk, and the forcing loop on a segment across two hundred triangles.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "cleaner/tavrel/srcMesh/edge_recovery.h"
#include "cleaner/tavrel/tests/kernel_fixture.h"

namespace tavrel_test {
namespace {

using EdgeRecovery = Tavrel;

// A hand-made table: points 1 = a (0, 0) and 2 = b (10, 0) the segment,
// t1 = (a, 4, 3) and t2 = (3, 4, X) a pair whose quadrilateral is not
// convex (a-X passes below 4), t3 = (3, X, Y) beyond t2 across (X, 3),
// t4 = (Y, X, Z) only for the looped table.
struct hand_table {
  std::vector<double> uv = {0, 0, 10, 0, 2, 1, 2, -1, 6, -3.6, 7, 2, 9, -1};
  std::vector<word> tri = {1, 4, 3, 3, 4, 5, 3, 5, 6, 6, 5, 7};
  std::vector<word> voi = {2, 0, 0, 0, 3, 1, 0, 0, 2, 0, 0, 0};
  std::vector<double> cen = std::vector<double>(8, -7.0), ray = std::vector<double>(4, -7.0);
  std::vector<word> mark = std::vector<word>(4, 0);
  pm_triangulation T;
  explicit hand_table(word nt) {
    T.uv = uv.data();
    T.np = T.npmax = 7;
    T.tri = tri.data();
    T.voi = voi.data();
    T.nt = nt;
    T.ntmax = 4;
    T.cen = cen.data();
    T.ray = ray.data();
    T.mark = mark.data();
  }
  std::array<word, 3> corners(word t) const {
    const word *v = tri.data() + 3 * (t - 1);
    std::array<word, 3> c = {v[0], v[1], v[2]};
    std::sort(c.begin(), c.end());
    return c;
  }
};

bool holds(const word *v, word p) { return v[0] == p || v[1] == p || v[2] == p; }

// The first live triangle holding p and, as asked, holding q or not.
word triangle_with(const kernel_fixture &f, word p, word q, bool with_q) {
  for (word t = 1; t <= f.T.nt; ++t) {
    const word *v = f.V(t);
    if (v[0] > 0 && holds(v, p) && holds(v, q) == with_q) return t;
  }
  return 0;
}

TEST_F(EdgeRecovery, CrossedPairNextToAnEnd) {
  kernel_fixture f(20);
  word a = f.add(0.2, 0.5), b = f.add(0.8, 0.5), up = f.add(0.5, 0.6), down = f.add(0.5, 0.4);
  for (word p : {a, b, up, down}) {
    word done = 0;
    trian2(f.T, p, f.T.nt, done, 0);
    ASSERT_EQ(done, 1);
  }
  ASSERT_FALSE(has_edge(f, a, b));
  // Already joined: a start holding both.
  word t1 = 0, t2 = 0, res = 9;
  pm_find_crossed_pair(f.T, a, up, triangle_with(f, a, up, true), t1, t2, res);
  EXPECT_EQ(res, 1);
  // From a triangle of b only: the walk turns round b; the pair's first
  // triangle holds b, the second lies across (up, down).
  pm_find_crossed_pair(f.T, a, b, triangle_with(f, b, a, false), t1, t2, res);
  ASSERT_EQ(res, 0);
  EXPECT_TRUE(holds(f.V(t1), b));
  EXPECT_FALSE(holds(f.V(t2), b));
  EXPECT_TRUE(holds(f.V(t2), up) && holds(f.V(t2), down));
  // A target strictly inside a triangle of a's star is no crossing.
  word inside = f.add(0.3, 0.5);
  pm_find_crossed_pair(f.T, a, inside, triangle_with(f, a, b, false), t1, t2, res);
  EXPECT_EQ(res, -1);
}

TEST_F(EdgeRecovery, UnlockSwapsTheFirstConvexSideBeyondThePair) {
  hand_table h(3);
  const word pair[2] = {1, 2};
  word pa = 1, res = 9;
  pm_unlock_crossed_edge(h.T, 1, 2, pa, pair, 1e-9, res);
  EXPECT_EQ(res, 0);
  EXPECT_EQ(pa, 1);
  // t2 and t3 now share the diagonal 4-Y, both with fresh circles; t1 as it was.
  EXPECT_EQ(h.corners(1), (std::array<word, 3>{1, 3, 4}));
  for (word t : {2, 3}) {
    std::array<word, 3> c = h.corners(t);
    EXPECT_TRUE(std::count(c.begin(), c.end(), 4) == 1 && std::count(c.begin(), c.end(), 6) == 1) << t;
    double centre[2], r2;
    pm_circumcenter_2d(h.uv.data(), h.tri.data() + 3 * (t - 1), centre, r2);
    EXPECT_DOUBLE_EQ(h.cen[static_cast<std::size_t>(2 * (t - 1))], centre[0]);
    EXPECT_DOUBLE_EQ(h.ray[static_cast<std::size_t>(t - 1)], r2);
  }
  // No neighbour beyond t2: nothing tried, res 1, the table as it was.
  hand_table alone(2);
  alone.voi[4] = 0;
  std::vector<word> before = alone.tri;
  pa = 1;
  pm_unlock_crossed_edge(alone.T, 1, 2, pa, pair, 1e-9, res);
  EXPECT_EQ(res, 1);
  EXPECT_EQ(alone.tri, before);
}

TEST_F(EdgeRecovery, UnlockOnALoopedTableEndsWithARefusal) {
  // t2 -> t3 -> t4 -> t2, no link named back: every swap is refused and the
  // walk would go round for ever.
  hand_table h(4);
  h.voi = {2, 0, 0, 0, 3, 1, 4, 0, 0, 2, 0, 0};
  h.T.voi = h.voi.data();
  const word pair[2] = {1, 2};
  word pa = 1, res = 9;
  pm_unlock_crossed_edge(h.T, 1, 2, pa, pair, 1e-9, res);
  EXPECT_EQ(res, 1);
  for (word t = 1; t <= 4; ++t) EXPECT_EQ(h.corners(t), hand_table(4).corners(t)) << t;
}

TEST_F(EdgeRecovery, EdgeAcrossTwoHundredTrianglesIsRecovered) {
  // Two staggered rows of 105 points just above and below the segment.
  kernel_fixture f(220);
  word a = f.add(0.02, 0.5), b = f.add(0.98, 0.5);
  std::vector<word> points = {a, b};
  for (int k = 0; k <= 104; ++k) {
    points.push_back(f.add(0.03 + 0.009 * k, 0.52));
    points.push_back(f.add(0.03 + 0.009 * k + 0.0045, 0.48));
  }
  for (word p : points) {
    word done = 0;
    trian2(f.T, p, f.T.nt, done, 0);
    ASSERT_EQ(done, 1);
  }
  int crossed = 0;
  for (word t = 1; t <= f.T.nt; ++t) {
    const word *v = f.V(t);
    for (int k = 0; v[0] > 0 && k < 3; ++k) {
      const double *x = f.P(v[k]), *y = f.P(v[(k + 1) % 3]);
      if (v[k] < v[(k + 1) % 3] && orient(f.P(a), f.P(b), x) * orient(f.P(a), f.P(b), y) < 0 &&
          orient(x, y, f.P(a)) * orient(x, y, f.P(b)) < 0)
        ++crossed;
    }
  }
  ASSERT_GE(crossed, 200);
  EXPECT_EQ(pm_force_edge_by_swaps(f.T, a, b), 0);
  EXPECT_TRUE(has_edge(f, a, b));
  f.impose({a, b});
  swat2d(f.T);
  EXPECT_EQ(check(f, {a, b}), "");
  // An end that no triangle has.
  word lonely = f.add(0.5, 0.9);
  EXPECT_EQ(pm_force_edge_by_swaps(f.T, lonely, a), -1);
  // A given point on the segment blocks it for good.
  word c = f.add(0.3, 0.1), d = f.add(0.3, 0.3), e = f.add(0.3, 0.2);
  for (word p : {c, d, e}) {
    word done = 0;
    trian2(f.T, p, f.T.nt, done, 0);
    ASSERT_EQ(done, 1);
  }
  if (!has_edge(f, c, d)) {
    EXPECT_EQ(pm_force_edge_by_swaps(f.T, c, d), 1);
  }
  EXPECT_EQ(check(f, {a, b}), "");
}

}  // namespace
}  // namespace tavrel_test
