// The two-to-three swap on a bipyramid of two straight ten-node elements
// sharing the face (A, B, C), judged by the kit's own Bernstein check.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <vector>

#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/p2_check.h"

namespace {

using qv::tetra::kint;

// Sets up two elements on either side of a shared face, asks for three round the segment (p, q)
// instead, and reads the tables back. The constructor and make() fill flat tables with 1-based
// numbers, so entry n starts at stride * (n - 1), and a 0 in neig means no neighbour. swap() hands
// these tables to the call under test, which updates them in place together with nt and nv;
// valid() and slot() then read the outcome. Each case needs a fresh object, because a swap that
// succeeds uses up the starting pair.
struct Bipyramid {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor;
  std::vector<kint> elem = std::vector<kint>(12, 0), nodes = std::vector<kint>(18, 0),
                    neig = std::vector<kint>(12, 0), ref = std::vector<kint>(20, 0), kind = std::vector<kint>(20, 0);
  kint nt = 2, nv = 0, p = 4, q = 5;
  std::map<std::pair<kint, kint>, kint> node_of;

  explicit Bipyramid(std::array<double, 3> qpos = {0, 0, -1}) {
    const std::array<double, 3> pts[5] = {{1, 0, 0}, {0, 1, 0}, {-1, -1, 0}, {0, 0, 1}, qpos};
    for (auto &x : pts) coor.insert(coor.end(), x.begin(), x.end());
    nv = 5;
    make(1, {1, 2, 3, p});
    make(2, {1, 2, 3, q});
    // A neighbour sits in the slot of the vertex opposite the common face, so (A, B, C) is p's
    // slot in element 1 and q's in element 2.
    neig[4 * 0 + slot(1, p)] = 2;
    neig[4 * 1 + slot(2, q)] = 1;
    // Five vertices and nine edge nodes (6 + 6, less 3 shared) make 14 points; the padding gives
    // point 15 a place to be written.
    coor.resize(3 * 16, 0.0);
  }
  int slot(kint e, kint v) const {
    for (int s = 0; s < 4; ++s)
      if (elem[4 * (e - 1) + s] == v) return s;
    return -1;
  }
  // Needs coor to end exactly at point nv, since new nodes are appended and numbered by ++nv.
  void make(kint e, std::array<kint, 4> v) {
    // p and q lie on opposite sides of the face, so one of the two elements gets its first
    // vertices exchanged.
    if (qv::tetra::tet_orient4_sorted(1, coor.data(), v[0], v[1], v[2], v[3]) < 0) std::swap(v[0], v[1]);
    std::copy(v.begin(), v.end(), elem.begin() + 4 * (e - 1));
    for (int j = 0; j < 6; ++j) {
      kint a = v[qv::tetra::kP2EdgeEnds[j][0]], b = v[qv::tetra::kP2EdgeEnds[j][1]];
      // The sorted pair gives both elements the same node on a shared edge.
      auto key = std::make_pair(std::min(a, b), std::max(a, b));
      if (!node_of.count(key)) {
        for (int c = 0; c < 3; ++c) coor.push_back(0.5 * (coor[3 * (a - 1) + c] + coor[3 * (b - 1) + c]));
        node_of[key] = ++nv;
      }
      nodes[6 * (e - 1) + j] = node_of[key];
    }
  }
  bool valid(kint e) const {
    tetra_kit::TenNodes t;
    for (int i = 0; i < 4; ++i) std::copy_n(&coor[3 * (elem[4 * (e - 1) + i] - 1)], 3, t[i].begin());
    for (int j = 0; j < 6; ++j) std::copy_n(&coor[3 * (nodes[6 * (e - 1) + j] - 1)], 3, t[4 + j].begin());
    return tetra_kit::p2_check_element(t).valid;
  }
  kint swap(double limit, kint nvmax, kint ntmax = 3) {
    const kint pair[2] = {1, 2};
    // Starts at neither 0 nor 1, so an unwritten result fails the tests.
    kint changed = -1;
    qv::tetra::p2_swap_two_to_three(1, pair, elem.data(), nodes.data(), neig.data(), nt, ntmax, ref.data(),
                                    kind.data(), coor.data(), limit, nv, nvmax, changed);
    return changed;
  }
};

TEST(P2SwapTwoToThree, SwapMakesThreeValidElementsAroundTheNewEdge) {
  Bipyramid b;
  ASSERT_EQ(b.nv, 14);
  ASSERT_TRUE(b.valid(1) && b.valid(2));
  EXPECT_EQ(b.swap(100.0, 15), 1);
  EXPECT_EQ(b.nt, 3);
  EXPECT_EQ(b.nv, 15);
  for (kint e = 1; e <= 3; ++e) {
    EXPECT_TRUE(b.valid(e)) << e;
    // With p and q in slots 1 and 2, the faces holding both are opposite slots 0 and 3.
    EXPECT_EQ(b.elem[4 * (e - 1) + 1], b.p);
    EXPECT_EQ(b.elem[4 * (e - 1) + 2], b.q);
    EXPECT_EQ(b.nodes[6 * (e - 1) + 1], 15);
    // Each neighbours the other two across its faces at (p, q).
    std::set<kint> inner = {b.neig[4 * (e - 1)], b.neig[4 * (e - 1) + 3]};
    std::set<kint> others;
    for (kint o = 1; o <= 3; ++o)
      if (o != e) others.insert(o);
    EXPECT_EQ(inner, others) << e;
    EXPECT_EQ(b.neig[4 * (e - 1) + 1], 0);
    EXPECT_EQ(b.neig[4 * (e - 1) + 2], 0);
  }
  for (int c = 0; c < 3; ++c) EXPECT_DOUBLE_EQ(b.coor[3 * 14 + c], 0.5 * (b.coor[3 * 3 + c] + b.coor[3 * 4 + c]));
}

TEST(P2SwapTwoToThree, OuterNeighbourPointsAtTheNewElement) {
  // A third element on e1's face (A, B, p), its apex r.
  Bipyramid b;
  // Drops the padding so that r becomes point 15 and make() appends its three new nodes as 16 to
  // 18.
  b.coor.resize(3 * b.nv);
  b.coor.insert(b.coor.end(), {1, 1, 1});
  const kint r = ++b.nv;
  b.elem.resize(16, 0), b.nodes.resize(24, 0), b.neig.resize(16, 0);
  b.make(3, {1, 2, b.p, r});
  b.coor.resize(3 * 40, 0.0);
  ASSERT_TRUE(b.valid(3));
  b.nt = 3;
  // Vertex 3 is C, opposite (A, B, p) in element 1.
  b.neig[4 * 0 + b.slot(1, 3)] = 3;
  b.neig[4 * 2 + b.slot(3, r)] = 1;
  const kint nv = b.nv;
  const kint pair[2] = {1, 2};
  kint changed = -1;
  qv::tetra::p2_swap_two_to_three(1, pair, b.elem.data(), b.nodes.data(), b.neig.data(), b.nt, 4, b.ref.data(),
                                  b.kind.data(), b.coor.data(), 100.0, b.nv, 40, changed);
  ASSERT_EQ(changed, 1);
  EXPECT_EQ(b.nv, nv + 1);
  // The new element holding A, B and p neighbours element 3, and back.
  kint holder = 0;
  // The swap reuses numbers 1 and 2 and appends 4; one of these holds the edge (A, B).
  for (kint e : {1, 2, 4}) {
    std::set<kint> v(b.elem.begin() + 4 * (e - 1), b.elem.begin() + 4 * e);
    if (v.count(1) && v.count(2) && v.count(b.p)) holder = e;
  }
  ASSERT_NE(holder, 0);
  EXPECT_EQ(b.neig[4 * (holder - 1) + b.slot(holder, b.q)], 3);
  EXPECT_EQ(b.neig[4 * 2 + b.slot(3, r)], holder);
}

TEST(P2SwapTwoToThree, RefusedCasesChangeNothingButTheNewPointsSlot) {
  struct Case {
    const char *name;
    std::array<double, 3> q;
    double limit;
    kint nvmax, ntmax;
  };
  const Case cases[] = {
      {"not convex across (p, q)", {2, 2, -0.5}, 100.0, 15, 3},
      {"limit 0", {0, 0, -1}, 0.0, 15, 3},
      {"limit below the ratios", {0, 0, -1}, 1.0, 15, 3},
      {"point table full", {0, 0, -1}, 100.0, 14, 3},
      {"element table full", {0, 0, -1}, 100.0, 15, 2},
  };
  for (const Case &c : cases) {
    Bipyramid b(c.q);
    const auto elem = b.elem, nodes = b.nodes, neig = b.neig;
    // Only the first 14 points are compared, as slot 15 may be written before a refusal.
    std::vector<double> coor(b.coor.begin(), b.coor.begin() + 3 * 14);
    EXPECT_EQ(b.swap(c.limit, c.nvmax, c.ntmax), 0) << c.name;
    EXPECT_EQ(b.nt, 2) << c.name;
    EXPECT_EQ(b.nv, 14) << c.name;
    EXPECT_EQ(b.elem, elem) << c.name;
    EXPECT_EQ(b.nodes, nodes) << c.name;
    EXPECT_EQ(b.neig, neig) << c.name;
    EXPECT_EQ(std::vector<double>(b.coor.begin(), b.coor.begin() + 3 * 14), coor) << c.name;
  }
}

}  // namespace
