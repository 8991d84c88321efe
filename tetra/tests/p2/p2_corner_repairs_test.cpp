// Corner repairs of one ten-node element: the unit corner tetrahedron with
// its nodes at the edge midpoints, one or two nodes pushed so that corners
// invert, each result judged by the kit's own Bernstein check.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cmath>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/p2_check.h"

namespace {

using qv::tetra::kint;
using P = std::array<double, 3>;

// Fixed node slots take the numbers 1.. (NVFIX of them), the vertices
// follow, then the free nodes.
struct Tet {
  static constexpr kint k1 = 1;
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor;
  kint verts[4]{}, nodes[6]{}, nvfix = 0, e = 1;

  explicit Tet(std::vector<int> fixed_slots = {}, std::vector<int> fixed_vertices = {},
               std::array<P, 4> v = {P{0, 0, 0}, P{1, 0, 0}, P{0, 1, 0}, P{0, 0, 1}}) {
    kint next = 1;
    std::array<bool, 6> fixed{};
    std::array<bool, 4> fixed_vertex{};
    for (int s : fixed_slots) fixed[s] = true;
    for (int i : fixed_vertices) fixed_vertex[i] = true;
    for (int s = 0; s < 6; ++s)
      if (fixed[s]) nodes[s] = next++;
    for (int i = 0; i < 4; ++i)
      if (fixed_vertex[i]) verts[i] = next++;
    nvfix = next - 1;
    for (int i = 0; i < 4; ++i)
      if (!fixed_vertex[i]) verts[i] = next++;
    for (int s = 0; s < 6; ++s)
      if (!fixed[s]) nodes[s] = next++;
    coor.assign(3 * (next - 1), 0.0);
    for (int i = 0; i < 4; ++i) set(verts[i], v[i]);
    for (int s = 0; s < 6; ++s) {
      const P &a = v[qv::tetra::kP2EdgeEnds[s][0]], &b = v[qv::tetra::kP2EdgeEnds[s][1]];
      set(nodes[s], {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2});
    }
  }
  void set(kint p, const P &x) { std::copy(x.begin(), x.end(), coor.begin() + 3 * (p - 1)); }
  P at(kint p) const { return {coor[3 * (p - 1)], coor[3 * (p - 1) + 1], coor[3 * (p - 1) + 2]}; }
  P node(int slot) const { return at(nodes[slot]); }
  void set_node(int slot, const P &x) { set(nodes[slot], x); }
  tetra_kit::P2Verdict check() const {
    tetra_kit::TenNodes t;
    for (int i = 0; i < 4; ++i) {
      const P x = at(verts[i]);
      std::copy(x.begin(), x.end(), t[i].begin());
    }
    for (int s = 0; s < 6; ++s) {
      const P x = node(s);
      std::copy(x.begin(), x.end(), t[4 + s].begin());
    }
    return tetra_kit::p2_check_element(t);
  }
  double value() const {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, e, nodes, verts, coor.data(), low, v);
    return v;
  }
  double corner(kint c) const {
    double v = 0;
    qv::tetra::p2_corner_jacobian(k1, e, nodes, verts, "NOEUDS", coor.data(), c, v);
    return v;
  }
  kint fix_pair(kint &corner_out, kint flag) {
    qv::tetra::p2_fix_corner_pair(k1, verts, nodes, e, nvfix, coor.data(), "XXXXXX", corner_out, flag);
    return flag;
  }
  kint face() {
    kint flag = 7, unused = 0;
    qv::tetra::p2face(k1, e, unused, verts, nodes, coor.data(), nvfix, unused, flag);
    return flag;
  }
  // The grid search on this one element: {modifications, invalid}.
  std::array<kint, 2> grid() {
    const char *mode = "XXXXXX";
    const kint spare = 0, nt = 1;
    kint modifications = -1, invalid = -1;
    qv::tetra::p2nxyz(k1, verts, spare, nt, coor.data(), 0.01, spare, spare, nvfix, nodes, mode, spare, spare, spare,
                      spare, spare, modifications, invalid);
    EXPECT_STREQ(mode, "NOEUDS");
    return {modifications, invalid};
  }
  kint fix_corner(kint c, kint flag) {
    qv::tetra::p2_fix_corner(k1, verts, nodes, e, nvfix, coor.data(), "XXXXXX", c, flag);
    return flag;
  }
};

void expect_near(const P &a, const P &b, double tol = 1e-12) {
  for (int i = 0; i < 3; ++i) { EXPECT_NEAR(a[i], b[i], tol) << "component " << i; }
}
P lerp(const P &a, const P &b, double t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}

TEST(P2PullNodeToMidpoint, FirstMoveValidAndHalfwayValidLeavesAnEighth) {
  // N1 at 0.22 along V1-V2: corner 1 inverted (valid from 0.25 on).
  Tet t;
  t.set_node(0, {0.22, 0, 0});
  ASSERT_FALSE(t.check().valid);
  std::vector<double> local(30);
  for (int i = 0; i < 4; ++i) std::copy_n(&t.coor[3 * (t.verts[i] - 1)], 3, &local[3 * i]);
  for (int s = 0; s < 6; ++s) std::copy_n(&t.coor[3 * (t.nodes[s] - 1)], 3, &local[3 * (4 + s)]);
  const kint lv[4] = {1, 2, 3, 4}, ln[6] = {5, 6, 7, 8, 9, 10};
  double low = 0, before = 0;
  qv::tetra::p2_jacobian_bounds(1, 1, ln, lv, local.data(), low, before);
  ASSERT_LE(before, 0);
  kint flag = 7;
  const std::vector<double> saved = t.coor;
  qv::tetra::p2_pull_node_to_midpoint(1, 1, 2, 5, local.data(), 0, before, 1, lv, ln, flag);
  EXPECT_EQ(flag, 1);
  expect_near({local[12], local[13], local[14]}, lerp({0.22, 0, 0}, {0.5, 0, 0}, 0.125));
  EXPECT_EQ(t.coor, saved);  // the working copy only
}

TEST(P2FixCorner, PullModeFailingEverywhereLeavesCoordsUnchanged) {
  // The culprit is fixed N6 (V3-V4 at 0.1): corner 1's nodes sit at their
  // midpoints already, so ten pulls each never reach a valid element.
  Tet t({5});
  t.set_node(5, {0, 0.9, 0.1});
  ASSERT_FALSE(t.check().valid);
  const std::vector<double> saved = t.coor;
  EXPECT_EQ(t.fix_corner(1, 10), 0);
  EXPECT_EQ(t.coor, saved);
}

TEST(P2FixCorner, PullModeRepairsWithTheFirstFreeNode) {
  Tet t;
  t.set_node(0, {0.1, 0, 0});
  ASSERT_FALSE(t.check().valid);
  const P n3 = t.node(2), n4 = t.node(3);
  EXPECT_EQ(t.fix_corner(1, 10), 1);
  EXPECT_TRUE(t.check().valid);
  EXPECT_GT(t.node(0)[0], 0.1);
  expect_near(t.node(2), n3);  // the later nodes are not tried
  expect_near(t.node(3), n4);
}

TEST(P2FixCornerPair, OneInvertedCornerTriesNothing) {
  Tet t;
  t.set_node(0, {0.1, 0, 0});
  ASSERT_LE(t.corner(1), 0);
  ASSERT_GT(t.corner(2), 0);
  const std::vector<double> saved = t.coor;
  kint corner = 9;
  EXPECT_EQ(t.fix_pair(corner, 7), 7);
  EXPECT_EQ(corner, 9);
  EXPECT_EQ(t.coor, saved);
}

TEST(P2FixCornerPair, FreePairNodeDrawnAQuarterToTheCornersMidpoint) {
  // N1 pulled over V1 and across V2: corners 1 and 2 inverted.
  Tet t;
  t.set_node(0, {0.2, 0.3, 0.3});
  ASSERT_LE(t.corner(1), 0);
  ASSERT_LE(t.corner(2), 0);
  ASSERT_FALSE(t.check().valid);
  kint corner = 0;
  EXPECT_EQ(t.fix_pair(corner, 0), 1);
  expect_near(t.node(0), lerp({0.2, 0.3, 0.3}, {0.5, 0, 0}, 0.25));
  EXPECT_TRUE(t.check().valid);
}

TEST(P2FixCornerPair, FixedPairNodeSkippedAndCornerNodesTried) {
  // The same fold with N1 fixed: the nodes at corners 1 and 2 are at their
  // midpoints, so the pulls fail and nothing is written.
  Tet t({0});
  t.set_node(0, {0.2, 0.3, 0.3});
  const std::vector<double> saved = t.coor;
  kint corner = 0;
  EXPECT_EQ(t.fix_pair(corner, 5), 0);
  EXPECT_GE(corner, 1);
  EXPECT_EQ(t.coor, saved);
}

TEST(P2FixCornerPair, FirstStepThenPullMendsTheElement) {
  // N1 far over V1 and across V2: the quarter step leaves both corners
  // inverted, corner 1's pull of N1 finishes the repair.
  Tet t;
  t.set_node(0, {0.05, 0.5, 0.5});
  ASSERT_LE(t.corner(1), 0);
  ASSERT_LE(t.corner(2), 0);
  kint corner = 0;
  EXPECT_EQ(t.fix_pair(corner, 0), 1);
  EXPECT_EQ(corner, 1);
  EXPECT_TRUE(t.check().valid);
  // Only N1 moved, along its line to the midpoint of V1-V2.
  const P n = t.node(0);
  const double f = (n[0] - 0.05) / (0.5 - 0.05);
  EXPECT_GT(f, 0.25);
  expect_near(n, lerp({0.05, 0.5, 0.5}, {0.5, 0, 0}, f), 1e-12);
  expect_near(t.node(2), {0, 0.5, 0});
}

TEST(P2FixCorner, AllThreeFixedMovesNothingInEitherMode) {
  Tet t({0, 2, 3});
  t.set_node(0, {0.1, 0, 0});
  const std::vector<double> saved = t.coor;
  for (kint mode : {0, 10}) {
    EXPECT_EQ(t.fix_corner(1, mode), 0) << mode;
    EXPECT_EQ(t.coor, saved) << mode;
  }
}

TEST(P2FixCorner, OneFixedFreeNodesFollowItsOffset) {
  // N1 fixed with offset (0, 0.2, 0); N3 just short of a quarter along
  // V1-V3 inverts corner 1 and follows that offset.
  Tet t({0});
  t.set_node(0, {0.5, 0.2, 0});
  t.set_node(2, {0, 0.2499, 0});
  ASSERT_FALSE(t.check().valid);
  const P n3 = t.node(2), n4 = t.node(3);
  EXPECT_EQ(t.fix_corner(1, 0), 1);
  EXPECT_TRUE(t.check().valid);
  // Both free nodes moved by the same multiple of the offset.
  const double m = (t.node(2)[1] - n3[1]) / 0.2;
  EXPECT_GT(m, 0);
  expect_near(t.node(2), {n3[0], n3[1] + 0.2 * m, n3[2]});
  expect_near(t.node(3), {n4[0], n4[1] + 0.2 * m, n4[2]});
  expect_near(t.node(0), {0.5, 0.2, 0});
}

TEST(P2FixCorner, TwoFixedWithAFoldedFacetRefuses) {
  // N4 and N3 fixed (corner 1's Q and R, which follow P = N1), N3 pulled
  // over the V1-V3 edge so their curved facet turns over.
  Tet t({2, 3});
  t.set_node(2, {0.0, 0.5, -0.8});
  t.set_node(3, {0.0, -0.3, 0.5});
  const std::vector<double> saved = t.coor;
  EXPECT_EQ(t.fix_corner(1, 0), 0);
  EXPECT_EQ(t.coor, saved);
}

TEST(P2FixCorner, NoneFixedSpreadsByTheSameSteps101Times) {
  // The straight element spread at corner 1 never loses 10 %: 101 moves,
  // each by the steps taken from the starting positions.
  Tet t;
  const P p0 = t.node(0), q0 = t.node(3), r0 = t.node(2);
  EXPECT_EQ(t.fix_corner(1, 0), 1);
  P s1, s2, s3;
  for (int i = 0; i < 3; ++i) {
    s1[i] = 0.01 * (q0[i] - p0[i]);
    s2[i] = 0.01 * (r0[i] - p0[i]);
    s3[i] = 0.01 * (r0[i] - q0[i]);
  }
  const double m = 101;
  expect_near(t.node(0), {p0[0] - m * (s1[0] + s2[0]), p0[1] - m * (s1[1] + s2[1]), p0[2] - m * (s1[2] + s2[2])},
              1e-9);
  expect_near(t.node(3), {q0[0] + m * (s1[0] - s3[0]), q0[1] + m * (s1[1] - s3[1]), q0[2] + m * (s1[2] - s3[2])},
              1e-9);
  expect_near(t.node(2), {r0[0] + m * (s2[0] + s3[0]), r0[1] + m * (s2[1] + s3[1]), r0[2] + m * (s2[2] + s3[2])},
              1e-9);
  EXPECT_TRUE(t.check().valid);
}

// Nearly flat across V2-V3: V4 over the far side of that edge, h above the
// plane of V1, V2, V3; N2 raised over h / 3.2 folds corners 2 and 3.
std::array<P, 4> flat_vertices(double h) { return {P{0, 0, 0}, P{1, 0, 0}, P{0, 1, 0}, P{0.8, 0.8, h}}; }

TEST(P2Face, NoFlattenedEdgeLeavesTheElementAlone) {
  Tet t;
  t.set_node(1, {0.5, 0.5, -0.3});
  const std::vector<double> saved = t.coor;
  EXPECT_EQ(t.face(), 0);
  EXPECT_EQ(t.coor, saved);
}

TEST(P2Face, PushesTheFreeVertexOfTheFlattenedEdge) {
  // A slight fold is mended; a deep one only improved, the kept moves
  // staying with flag 1.
  for (double z : {0.04, 0.08}) {
    Tet t({}, {}, flat_vertices(0.1));
    t.set_node(1, {0.5, 0.5, z});
    ASSERT_LE(t.corner(2), 0);
    ASSERT_LE(t.corner(3), 0);
    ASSERT_FALSE(t.check().valid);
    const double before = t.value();
    const P v1 = t.at(t.verts[0]);
    EXPECT_EQ(t.face(), 1) << z;
    if (z < 0.05) { EXPECT_TRUE(t.check().valid) << z; }
    EXPECT_GT(t.value(), before) << z;
    // The V2 side of V2-V3 is tried first, pushed off the faces (down).
    expect_near(t.at(t.verts[0]), v1);
    EXPECT_LT(t.at(t.verts[1])[2], 0) << z;
  }
}

TEST(P2Face, FixedEdgeNodeOrFixedSidesSkipped) {
  struct Case {
    std::vector<int> fixed_nodes, fixed_vertices;
    kint flag;
  };
  const Case cases[] = {
      // V4 fixed: the other flattened edge, V1-V4, has no side to move.
      {{1}, {3}, 0},     // V2-V3's node fixed
      {{}, {1, 2, 3}, 0},  // both its sides fixed
      {{}, {1, 3}, 1},   // V2 fixed: the V3 side still tried
  };
  for (const Case &c : cases) {
    Tet t(c.fixed_nodes, c.fixed_vertices, flat_vertices(0.1));
    t.set_node(1, {0.5, 0.5, 0.08});
    const std::vector<double> saved = t.coor;
    const P v2 = t.at(t.verts[1]);
    EXPECT_EQ(t.face(), c.flag);
    if (c.flag == 0) { EXPECT_EQ(t.coor, saved); }
    expect_near(t.at(t.verts[1]), c.fixed_vertices.empty() ? t.at(t.verts[1]) : v2);
  }
}

TEST(P2Face, TraceLineAtTheV1SideOfAFlattenedV1V2Edge) {
  // Flat across V1-V2 (V3 and V4 on its two sides), V2 to V4 fixed: nothing
  // moves, and trace mode names N1 and V1.
  Tet t({}, {1, 2, 3}, {P{0, 0, 0}, P{1, 0, 0}, P{0.5, 0.8, 0.05}, P{0.5, -0.8, 0.05}});
  t.set_node(0, {0.5, 0.1, 0.2});
  const std::vector<double> saved = t.coor;
  t.r.m_utvor1.IMPRE = 5;
  t.r.m_utvor1.IMPRIM = 6;
  ::testing::internal::CaptureStdout();
  const kint flag = t.face();
  const std::string text = ::testing::internal::GetCapturedStdout();
  t.r.m_utvor1.IMPRE = 0;
  t.r.m_utvor1.IMPRIM = 99;
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(t.coor, saved);
  EXPECT_NE(text.find(" p2face faire bouger1 "), std::string::npos) << text;
  EXPECT_NE(text.find(" s1 >"), std::string::npos) << text;
}

double negative_sum(const Tet &t) {
  double B[20], sum = 0;
  qv::tetra::p2_jacobian_negative_sum(1, 1, t.nodes, t.verts, t.coor.data(), B, sum);
  return sum;
}

TEST(P2Nxyz, GridSearchOfTheFreeEdgeNodes) {
  struct Case {
    double t;  // N1 along V1-V2
    std::vector<int> fixed;
  };
  const Case cases[] = {
      {0.5, {}},                   // valid: not searched
      {0.24, {}},                  // folded at corner 1
      {0.1, {}},                   // deeper
      {0.1, {0, 1, 2, 3, 4, 5}},   // every node fixed: nothing moves
  };
  for (const Case &c : cases) {
    Tet t(c.fixed);
    t.set_node(0, {c.t, 0, 0});
    const Tet start = t;
    const bool valid_before = t.check().valid;
    const auto [modifications, invalid] = t.grid();
    EXPECT_EQ(invalid, valid_before ? 0 : 1) << c.t;
    if (valid_before || c.fixed.size() == 6) {
      EXPECT_EQ(t.coor, start.coor) << c.t;
      EXPECT_EQ(modifications, 0) << c.t;
      continue;
    }
    // At 0.24 only corner 1 is folded (every edge and face coefficient
    // positive): the folded corner's nodes are searched too, and a grid step
    // or two along V1-V2 validates the element; at 0.1 the sum shrinks.
    if (c.t < 0.2) {
      EXPECT_GT(negative_sum(t), negative_sum(start)) << c.t;
    } else {
      EXPECT_EQ(negative_sum(start), 0.0);
    }
    EXPECT_EQ(t.check().valid, c.t > 0.2) << c.t;
    EXPECT_GT(modifications, 0) << c.t;
    // Each node within three grid steps (0.01 x the distance to the
    // opposite node, at most 0.87 here) on each axis of where it started.
    for (int s = 0; s < 6; ++s)
      for (int i = 0; i < 3; ++i) { EXPECT_LE(std::abs(t.node(s)[i] - start.node(s)[i]), 3 * 0.01 * 0.867) << s; }
    for (int i = 0; i < 4; ++i) { EXPECT_EQ(t.at(t.verts[i]), start.at(start.verts[i])); }
  }
}

TEST(P2Nxyz, NegativeSumLeavesTheVertexCoefficientsOut) {
  Tet t;
  t.set_node(0, {0.1, 0, 0});
  double B[20], sum = 0, expected = 0;
  qv::tetra::p2_jacobian_negative_sum(1, 1, t.nodes, t.verts, t.coor.data(), B, sum);
  for (int i = 0; i < 4; ++i) { EXPECT_EQ(B[i], 0.0); }
  for (int i = 4; i < 20; ++i) expected += B[i] <= 0 ? B[i] : 0;
  EXPECT_LT(sum, 0);
  EXPECT_DOUBLE_EQ(sum, expected);
  // The corner value (B1 in the bounds test) is negative but not counted:
  // a fold that only inverts the vertex values sums to 0.
  EXPECT_LT(t.corner(1), 0);
}

}  // namespace

namespace {

// ---- The control-net corner repair, the untangler and the untangling stage ----

struct Tri4 : Tet {
  using Tet::Tet;
  std::string out;
  kint tri4(kint s, kint mode, kint &budget) {
    kint flag = 7;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2tri4(k1, verts, nodes, e, nvfix, coor.data(), "XXXXXX", s, budget, flag, mode);
    out = ::testing::internal::GetCapturedStdout();
    return flag;
  }
  kint untangle(kint c) {
    kint result = 7;
    qv::tetra::p2_untangle_corner(k1, verts, nodes, e, nvfix, coor.data(), "XXXXXX", c, result);
    return result;
  }
};

TEST(P2Tri4, AWrongCornerOrAStraightCornerChangesNothing) {
  Tri4 t;
  const auto before = t.coor;
  for (kint s : {0, 1, 2, 3, 4, 5}) {
    kint budget = 3;
    EXPECT_EQ(t.tri4(s, 3, budget), 0) << s;
    EXPECT_EQ(budget, 3);
    EXPECT_EQ(t.out, "");
  }
  EXPECT_EQ(t.coor, before);
}

// N1's control point raised towards V4 leaves V1 within 30 degrees of
// N4's: with both nodes free the pair is opened towards the chords (flag 1),
// only N1 and N4 move, and the element gains.
TEST(P2Tri4, AFreeTightPairIsOpened) {
  Tri4 t;
  t.set_node(0, {0.5, 0, 0.5});
  const double was = t.value();
  const auto before = t.coor;
  kint budget = 3;
  EXPECT_EQ(t.tri4(1, 3, budget), 1);
  EXPECT_GT(t.value(), was);
  for (int s : {1, 2, 4, 5}) expect_near(t.node(s), P{before[3 * (t.nodes[s] - 1)], before[3 * (t.nodes[s] - 1) + 1],
                                                      before[3 * (t.nodes[s] - 1) + 2]},
                                         0);
  EXPECT_NE(t.node(0)[2], 0.5);
}

// N1 fixed with its control point past N4's (the sub-facet folded), N4
// fixed: mode 2 leaves the pair; mode 3 reports it within the budget and
// near-swaps the two, which makes the element valid (flag 2); a budget of
// 0 gives the same change without a line.
TEST(P2Tri4, AFixedFoldedPairIsNearSwappedOnlyAboveModeTwo) {
  for (kint mode : {2, 3}) {
    SCOPED_TRACE(mode);
    Tri4 t({0, 3});
    t.set_node(0, {0.2, 0, 0.5});
    const auto before = t.coor;
    const double was = t.value();
    kint budget = 1;
    const kint flag = t.tri4(1, mode, budget);
    if (mode == 2) {
      EXPECT_EQ(flag, 0);
      EXPECT_EQ(t.out, "");
      EXPECT_EQ(t.coor, before);
      continue;
    }
    EXPECT_NE(t.out.find(" ERR 320312 INVALID SUB-FACET BY "), std::string::npos) << t.out;
    EXPECT_EQ(budget, 0);
    ASSERT_EQ(flag, 2);
    EXPECT_TRUE(t.check().valid);
    EXPECT_GT(t.value(), was);
    EXPECT_GT(was, -1e9);
    EXPECT_LE(was, 0);
    const auto after = t.coor;
    t.coor = before;
    EXPECT_EQ(t.tri4(1, mode, budget), flag);
    EXPECT_EQ(t.out, "");
    EXPECT_EQ(t.coor, after);
  }
}

// Corner 1 at the origin whose side edges to V2 and V3 bow out so that
// their control points, (-1, 0.03, 0) and (1, 0.03, 0), leave it about 177
// degrees apart and the corner is inverted: the straight-corner stage moves
// V1 alone towards the chords' side until the corner turns positive (flag
// 1); a fixed V1 moves only above Jacobian mode 2, with flag 2 and its
// line.
TEST(P2Tri4, AStraightCornerMovesItsVertexAcrossTheChords) {
  for (const bool fixed : {false, true})
    for (kint mode : {2, 3}) {
      SCOPED_TRACE(std::to_string(fixed) + " " + std::to_string(mode));
      Tri4 t({}, fixed ? std::vector<int>{0} : std::vector<int>{},
             {P{0, 0, 0}, P{-1, -0.5, 0}, P{1, -0.5, 0}, P{0, 0, 2}});
      t.set_node(0, {-0.75, -0.11, 0});
      t.set_node(2, {0.75, -0.11, 0});
      const double was = t.corner(1);
      ASSERT_LT(was, 0);
      const auto before = t.coor;
      kint budget = 5;
      const kint flag = t.tri4(1, mode, budget);
      if (fixed && mode == 2) {
        EXPECT_EQ(flag, 0);
        EXPECT_EQ(t.coor, before);
        continue;
      }
      EXPECT_EQ(flag, fixed ? 2 : 1);
      EXPECT_EQ(t.out.find(" ERR 3205 s-face  ") != std::string::npos, fixed) << t.out;
      EXPECT_EQ(budget, fixed ? 4 : 5);
      for (std::size_t i = 0; i < t.coor.size(); ++i)
        if (static_cast<kint>(i / 3) + 1 != t.verts[0]) {
          EXPECT_EQ(t.coor[i], before[i]) << i;
        }
      const P v1 = t.at(t.verts[0]);
      EXPECT_EQ(v1[0], 0);
      EXPECT_GT(v1[1], 0);
      EXPECT_GT(t.corner(1), was);
    }
}

TEST(P2UntangleCorner, AllThreeCornerNodesFixedReturnsAtOnce) {
  Tri4 t({0, 1, 4});
  t.set_node(2, {0.3, 0.3, 0.3});  // a free node elsewhere
  const auto before = t.coor;
  EXPECT_EQ(t.untangle(2), 0);
  EXPECT_EQ(t.coor, before);
}

// Corner 1 barely inverted by N1: the first gradient steps of N1 validate
// the element; N1 alone is written.
TEST(P2UntangleCorner, AGradientStepThatValidatesWritesOnlyThatNode) {
  Tri4 t;
  t.set_node(0, {0.2499, 0.15, 0});  // control point (-0.0002, 0.3, 0)
  ASSERT_LE(t.corner(1), 0);
  ASSERT_FALSE(t.check().valid);
  const auto before = t.coor;
  EXPECT_EQ(t.untangle(1), 1);
  EXPECT_TRUE(t.check().valid);
  for (int s = 1; s < 6; ++s)
    for (int d = 0; d < 3; ++d) { EXPECT_EQ(t.node(s)[d], before[3 * (t.nodes[s] - 1) + d]) << s; }
  EXPECT_GT(t.node(0)[0], 0.2499);
}

}  // namespace

namespace {

// The untangling stage on one element (no neighbours).
struct Unco : Tri4 {
  using Tri4::Tri4;
  std::vector<kint> neig = std::vector<kint>(4, 0), mark = std::vector<kint>(8, 0);
  std::vector<double> jac = std::vector<double>(1, 0.0);
  kint stamp = 0, touched = -1, modifications = -1, negatives = -1;
  std::string run(kint nt = 1, kint imprea = 5, kint mode = 3) {
    jac[0] = value();
    r.m_utvor1.IMPREA = imprea;
    r.m_utvor1.IMPRIM = 6;
    const char *name = "XXXXXX";
    const kint nv = static_cast<kint>(coor.size() / 3), size = 8;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2unco(k1, verts, neig.data(), nt, jac.data(), coor.data(), nv, nv, nvfix, nodes, name, mark.data(),
                      stamp, size, touched, modifications, negatives, mode);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 99;
    EXPECT_STREQ(name, "NOEUDS");
    EXPECT_EQ(jac[0], value());  // kept current
    return text;
  }
};

TEST(P2Unco, NoElementNoPassNoLine) {
  Unco t;
  t.set_node(0, {0.2499, 0.15, 0});
  const auto before = t.coor;
  EXPECT_EQ(t.run(0), "");
  EXPECT_EQ(t.negatives, 0);
  EXPECT_EQ(t.modifications, 0);
  EXPECT_EQ(t.coor, before);
}

// One inverted corner with free nodes: repaired, counted once, valid.
TEST(P2Unco, OneInvertedCornerIsRepaired) {
  Unco t;
  t.set_node(0, {0.2499, 0.15, 0});
  ASSERT_FALSE(t.check().valid);
  t.run();
  EXPECT_TRUE(t.check().valid);
  EXPECT_GE(t.modifications, 1);
  EXPECT_EQ(t.touched, 0);
  EXPECT_EQ(t.negatives, 0);  // the last pass met no invalid element
}

// The same corner with its vertex and three nodes fixed, in Jacobian mode 2
// (no fixed node moves; in mode 3 the control-net repair would near-swap
// two of them): reported within the budget (verbose), silently otherwise,
// and the stage ends with -10.
TEST(P2Unco, ACornerOfFixedPointsEndsWithMinusTen) {
  for (kint imprea : {5, 0}) {
    SCOPED_TRACE(imprea);
    Unco t({0, 2, 3}, {0});
    t.set_node(0, {0.2499, 0.15, 0});
    ASSERT_FALSE(t.check().valid);
    const auto before = t.coor;
    const std::string text = t.run(1, imprea, 2);
    EXPECT_EQ(t.negatives, -10);
    EXPECT_EQ(text.find(" ERR 3204, INVALID FACET BY ") != std::string::npos, imprea == 5) << text;
    EXPECT_EQ(text.find("Warning invalid facets detected") != std::string::npos, imprea == 5) << text;
    EXPECT_EQ(t.coor, before);
  }
}

// Two inverted corners: counted, left to the other stages.
TEST(P2Unco, TwoInvertedCornersAreCountedAndLeft) {
  Unco t;
  t.set_node(0, {0.15, 0.35, 0.35});  // control point (-0.2, 0.7, 0.7): corners 1 and 2
  ASSERT_LE(t.corner(1), 0);
  ASSERT_LE(t.corner(2), 0);
  ASSERT_GT(t.corner(3), 0);
  ASSERT_GT(t.corner(4), 0);
  const auto before = t.coor;
  t.run();
  EXPECT_EQ(t.negatives, 1);
  EXPECT_EQ(t.modifications, 0);
  EXPECT_EQ(t.coor, before);
}

// 110 copies of the corner of fixed points: its lines stop at the budget,
// 12 at IMPREA 5 and 100 in trace mode; every copy is still counted.
TEST(P2Unco, TheLinesStopAtTheBudget) {
  for (kint impre : {0, -1}) {
    SCOPED_TRACE(impre);
    Unco t({0, 2, 3}, {0});
    t.set_node(0, {0.2499, 0.15, 0});
    constexpr kint n = 110;
    std::vector<kint> elem, nodes, neig(4 * n, 0), mark(n + 8, 0);
    for (kint e = 0; e < n; ++e) {
      elem.insert(elem.end(), t.verts, t.verts + 4);
      nodes.insert(nodes.end(), t.nodes, t.nodes + 6);
    }
    std::vector<double> jac(n, t.value());
    t.r.m_utvor1.IMPRE = impre;
    t.r.m_utvor1.IMPREA = 5;
    t.r.m_utvor1.IMPRIM = 6;
    const char *name = "XXXXXX";
    const kint nv = static_cast<kint>(t.coor.size() / 3), size = n + 8;
    kint stamp = 0, touched = 0, modifications = 0, negatives = 0;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2unco(1, elem.data(), neig.data(), n, jac.data(), t.coor.data(), nv, nv, t.nvfix, nodes.data(), name,
                      mark.data(), stamp, size, touched, modifications, negatives, 2);
    const std::string text = ::testing::internal::GetCapturedStdout();
    t.r.m_utvor1.IMPRE = 0;
    t.r.m_utvor1.IMPREA = 0;
    t.r.m_utvor1.IMPRIM = 99;
    std::size_t lines = 0;
    for (std::size_t at = text.find(" ERR 3204,"); at != std::string::npos; at = text.find(" ERR 3204,", at + 1)) ++lines;
    EXPECT_EQ(lines, impre < 0 ? 100u : 12u);
    const std::size_t warning = text.find("%% Warning invalid facets detected ");
    ASSERT_NE(warning, std::string::npos);
    EXPECT_EQ(std::atol(text.c_str() + warning + 35), n);
    EXPECT_EQ(negatives, -10);
  }
}

}  // namespace

namespace {

// Two elements apart: a corner of fixed points (its line is printed at every
// pass) and an element whose corner at V1 is flat for good (N1 and N4 fixed
// with parallel tangents there) while its other free nodes can still be
// straightened: every pass counts one correction and none repairs, so the
// stage stops at its fifth pass. Alone, the fixed corner ends it after one.
TEST(P2Unco, AtMostFivePasses) {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  const P V[4] = {P{0, 0, 0}, P{1, 0, 0}, P{0, 1, 0}, P{0, 0, 1}};
  auto mid = [&](int j) {
    const P &a = V[qv::tetra::kP2EdgeEnds[j][0]], &b = V[qv::tetra::kP2EdgeEnds[j][1]];
    return P{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  };
  std::vector<double> coor;
  auto add = [&](P x) {
    coor.insert(coor.end(), x.begin(), x.end());
    return static_cast<kint>(coor.size() / 3);
  };
  // The fixed points first (C: the fixed corner, A: the flat one).
  kint cv[4], cn[6], av[4], an[6];
  cv[0] = add(V[0]), cn[0] = add({0.2499, 0.15, 0}), cn[2] = add(mid(2)), cn[3] = add(mid(3));
  av[0] = add(V[0]), an[0] = add({0.25, 0, 0.25}), an[3] = add(mid(3));
  const kint nvfix = static_cast<kint>(coor.size() / 3);
  for (int i = 1; i < 4; ++i) cv[i] = add(V[i]);
  for (int j : {1, 4, 5}) cn[j] = add(mid(j));
  for (int i = 1; i < 4; ++i) av[i] = add(V[i]);
  for (int j : {1, 2, 4, 5}) an[j] = add(mid(j));
  for (int c = 0; c < 3; ++c) coor[3 * (an[1] - 1) + c] += 0.1;  // N2 off its chord
  std::vector<kint> elem(cv, cv + 4), nodes(cn, cn + 6);
  elem.insert(elem.end(), av, av + 4);
  nodes.insert(nodes.end(), an, an + 6);
  const std::vector<double> fixed_before(coor.begin(), coor.begin() + 3 * nvfix);
  for (kint n : {2, 1}) {
    SCOPED_TRACE(n);
    std::vector<kint> neig(4 * n, 0), mark(64, 0);
    std::vector<double> jac(n);
    for (kint e = 1; e <= n; ++e) {
      double low = 0;
      qv::tetra::p2_jacobian_bounds(1, e, nodes.data() + 6 * (e - 1), elem.data() + 4 * (e - 1), coor.data(), low,
                                    jac[e - 1]);
    }
    r.m_utvor1.IMPRE = -1;
    r.m_utvor1.IMPREA = 5;
    r.m_utvor1.IMPRIM = 6;
    const char *name = "XXXXXX";
    const kint nv = static_cast<kint>(coor.size() / 3), size = 60;
    kint stamp = 0, touched = 0, modifications = 0, negatives = 0;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2unco(1, elem.data(), neig.data(), n, jac.data(), coor.data(), nv, nv, nvfix, nodes.data(), name,
                      mark.data(), stamp, size, touched, modifications, negatives, 2);
    const std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 99;
    std::size_t lines = 0;
    for (std::size_t at = text.find(" ERR 3204,"); at != std::string::npos; at = text.find(" ERR 3204,", at + 1))
      ++lines;
    EXPECT_EQ(lines, n == 2 ? 5u : 1u) << text;
    EXPECT_EQ(modifications, n == 2 ? 5 : 0);
    EXPECT_EQ(touched, 0);
    EXPECT_EQ(negatives, -10);
    EXPECT_EQ(std::vector<double>(coor.begin(), coor.begin() + 3 * nvfix), fixed_before);
    if (n == 2) {
      EXPECT_LE(jac[1], 0);  // never repaired
    }
  }
}

}  // namespace
