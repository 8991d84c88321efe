// Edge splits through the shell on bipyramids: the cut at a placed vertex,
// the size-driven placement, and the evaluated, forced and checked splits,
// with the checker after each split and the mesh untouched by refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/optimisation/tet_edge_split.h"
#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// A bipyramid around A = 1 at z = -low, B = 2 at z = high, with room for n
// more elements and one more vertex.
TestMesh shell(int n, double low, double high) {
  TestMesh m = tetra_kit::bipyramid(n, 1.0);
  m.coor[2] = -low;
  m.coor[5] = high;
  m.elem.resize(m.elem.size() + 4 * n, 0);
  m.neig.resize(m.neig.size() + 4 * n, 0);
  m.add_vertex(0, 0, 0);
  return m;
}

void fit(TestMesh &m, kint ne) {
  m.elem.resize(4 * ne);
  m.neig.resize(4 * ne);
}

std::vector<kint> ring_list(int n) {
  std::vector<kint> l(n);
  for (int i = 0; i < n; ++i) l[i] = i + 1;
  return l;
}

struct EdgeSplit : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
    tet_sd_record(k).m_volbd.VOLMIN = 1e-6;
  }
  // The re-optimisation's pass-through: no protected edge, the new vertex
  // movable, the ball builder's marks.
  const kint no_hash[1] = {0};
  std::vector<kint> mark = std::vector<kint>(4096, 0);
  kint stamp = 0;
};

TEST_F(EdgeSplit, CutAtThePlacedVertexAndItsRefusals) {
  TestMesh m = shell(5, 1, 1);
  std::vector<kint> l = ring_list(5);
  kint ne = 5, np = 7, ok = -1;
  coquep(k, 1, 2, 8, 5, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 0, np, m.velem.data(),
         ok);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(ne, 10);
  EXPECT_EQ(np, 8);
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");

  // No room, and a vertex that flattens the halves (on the ring plane's
  // rim): refused.
  for (int variant = 0; variant < 2; ++variant) {
    TestMesh r = shell(5, 1, 1);
    if (variant == 1) r.coor[21] = 1.0;  // vertex 8 at (1, 0, 0) = r1
    const TestMesh before = r;
    ne = 5;
    np = 7;
    coquep(k, 1, 2, 8, 5, l.data(), r.elem.data(), r.neig.data(), r.coor.data(), variant == 0 ? 9 : 100, ne,
           0, np, r.velem.data(), ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(ne, 5);
    EXPECT_EQ(np, 7);
    EXPECT_EQ(r.neig, before.neig);
  }

  // A shell of 256 elements is refused.
  TestMesh big = shell(256, 1, 1);
  std::vector<kint> lb = ring_list(256);
  const TestMesh before = big;
  ne = 256;
  np = 258;
  coquep(k, 1, 2, 259, 256, lb.data(), big.elem.data(), big.neig.data(), big.coor.data(), 10000, ne, 0, np,
         big.velem.data(), ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(big.elem, before.elem);
}

TEST_F(EdgeSplit, SizeDrivenPlacement) {
  // Sizes 1 and 1 on an edge of length 3: one unit from A, no search.
  TestMesh m = shell(5, 1.5, 1.5);
  std::vector<double> size(8, 1.0);
  std::vector<kint> l = ring_list(5);
  kint ne = 5, np = 7, ok = -1;
  casco4(k, 1, 2, 3, 5, 5, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), size.data(), 100, ne, 8, np,
         m.velem.data(), ok);
  ASSERT_EQ(ok, 1);
  EXPECT_NEAR(m.coor[23], -0.5, 1e-12);
  EXPECT_EQ(size[7], 1.0);
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");

  // Length 1.5: the search from the midpoint, away from the plane of r1, r3
  // and an end.
  TestMesh s = shell(5, 0.75, 0.75);
  ne = 5;
  np = 7;
  casco4(k, 1, 2, 3, 5, 5, l.data(), s.elem.data(), s.neig.data(), s.coor.data(), size.data(), 100, ne, 8, np,
         s.velem.data(), ok);
  ASSERT_EQ(ok, 1);
  fit(s, ne);
  EXPECT_EQ(tetra_kit::check_mesh(s, {.ball = true}), "");

  // An end outside the mesh, no room for the vertex: refused untouched.
  for (int variant = 0; variant < 2; ++variant) {
    TestMesh r = shell(5, 1.5, 1.5);
    if (variant == 0) r.velem[0] = 0;
    const TestMesh before = r;
    ne = 5;
    np = 7;
    casco4(k, 1, 2, 3, 5, 5, l.data(), r.elem.data(), r.neig.data(), r.coor.data(), size.data(), 100, ne,
           variant == 0 ? 8 : 7, np, r.velem.data(), ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(r.elem, before.elem);
    EXPECT_EQ(r.coor, before.coor);
    EXPECT_EQ(np, 7);
  }
}

TEST_F(EdgeSplit, ForcedSplitOfASymmetricShell) {
  // A symmetric shell: the midpoint is already where the placement aims,
  // no step stands, so no evaluated split; forced, it carries the
  // midpoint's score.
  TestMesh m = shell(5, 1, 1);
  std::vector<kint> l = ring_list(5);
  kint ne = 5, np = 7, flag = -1;
  double ref = 1e30;
  tet_split_edge(k, 1, 2, 5, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 8, np,
                 m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ne, 5);

  tet_split_edge(k, -1, 2, 5, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 8, np,
                 m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
  ASSERT_EQ(flag, 1);
  EXPECT_GT(ref, 2 * std::sqrt(6.0));
  EXPECT_LT(ref, 123456789.0);
  EXPECT_EQ(ne, 10);
  EXPECT_EQ(np, 8);
  for (kint i = 1; i <= 5; ++i) {
    const kint f = 5 + i;
    EXPECT_EQ(m.neig[4 * (f - 1) + 2], l[i - 1]) << f;  // slot 3 names the source
    EXPECT_EQ(m.elem[4 * (f - 1) + 1], 8);
    EXPECT_EQ(m.elem[4 * (f - 1) + 2], 2);
  }
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
}

// Under a judge the split is what the judge was shown: refused, nothing
// changes; accepted, the shell's six elements become the twelve halves
// around the new vertex, which no re-optimisation then changes.
TEST_F(EdgeSplit, AJudgedSplitIsMadeAsJudgedOrNotAtAll) {
  struct Seen {
    bool accept;
    kint before = 0, after = 0;
  };
  TetChangeJudge judge;
  judge.element = [](const void *, const kint *) { return 1.0; };
  judge.keep = [](void *c, double, kint before, double, kint after) {
    auto *seen = static_cast<Seen *>(c);
    seen->before = before, seen->after = after;
    return seen->accept;
  };
  for (bool accept : {false, true}) {
    SCOPED_TRACE(accept);
    TestMesh m = shell(6, 1, 3);
    const TestMesh start = m;
    std::vector<kint> l = ring_list(6);
    Seen seen{accept};
    judge.context = &seen;
    kint ne = 6, np = 8, flag = -1;
    double ref = 1e30;
    tet_split_edge(k, 1, 2, 6, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 9, np,
                   m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp, &judge);
    EXPECT_EQ(seen.before, 6);
    EXPECT_EQ(seen.after, 12);
    if (!accept) {
      EXPECT_EQ(flag, 0);
      EXPECT_EQ(ne, 6);
      EXPECT_EQ(m.elem, start.elem);
      continue;
    }
    ASSERT_EQ(flag, 1);
    EXPECT_EQ(ne, 12);
    for (kint e = 1; e <= ne; ++e) EXPECT_EQ(std::count(m.row(e), m.row(e) + 4, kint{9}), 1) << e;
    fit(m, ne);
    EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  }
}

TEST_F(EdgeSplit, EvaluatedSplitOfAnUnevenShell) {
  TestMesh m = shell(6, 1, 3);
  std::vector<kint> l = ring_list(6);
  double score = 0;
  tet_eval_edge_split(k, 1, 2, 6, l.data(), m.elem.data(), m.coor.data(), 9, 1e30, score);
  ASSERT_LT(score, 123456789.0);

  // The score as reference: not 1 % better, refused.
  kint ne = 6, np = 8, flag = -1;
  double ref = score;
  tet_split_edge(k, 1, 2, 6, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 9, np,
                 m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(ref, score);

  // Capacity refusals: elements, then the vertex.
  for (auto [nemax, npmax] : {std::pair<kint, kint>{11, 9}, {100, 8}}) {
    const TestMesh before = m;
    ref = 1e30;
    tet_split_edge(k, 1, 2, 6, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), nemax, ne, npmax, np,
                   m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(m.elem, before.elem);
    EXPECT_EQ(ne, 6);
    EXPECT_EQ(np, 8);
  }

  TestMesh checked = m;
  std::vector<kint> lc = l;
  kint ne2 = 6, np2 = 8;
  tet_split_edge_checked(k, 1, 2, 6, lc.data(), checked.elem.data(), checked.neig.data(), checked.coor.data(),
                         100, ne2, 9, np2, checked.velem.data(), 0.4, flag, 2 * score, no_hash, no_hash,
                         kint(np2), mark.data(), stamp);
  EXPECT_EQ(flag, 0);  // the placement passes, its worst element is not below 0.4 x the reference
  EXPECT_EQ(ne2, 6);

  ref = 1e30;
  tet_split_edge(k, 1, 2, 6, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 100, ne, 9, np,
                 m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
  ASSERT_EQ(flag, 1);
  EXPECT_NEAR(ref, score, 1e-9 * score);
  EXPECT_EQ(ne, 12);
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  // The new vertex moved towards the ring, below the midpoint z = 1.
  EXPECT_LT(m.coor[3 * 8 + 2], 1.0);

  tet_split_edge_checked(k, 1, 2, 6, lc.data(), checked.elem.data(), checked.neig.data(), checked.coor.data(),
                         100, ne2, 9, np2, checked.velem.data(), 1.0, flag, 2 * score, no_hash, no_hash,
                         kint(np2), mark.data(), stamp);
  EXPECT_EQ(flag, 1);
  fit(checked, ne2);
  EXPECT_EQ(tetra_kit::check_mesh(checked, {.ball = true}), "");
}

TEST_F(EdgeSplit, TheNewVertexIsRelocatedOnlyWhenMovable) {
  // The same split twice: with the new vertex above the first movable one
  // the re-optimisation may move it from the evaluated placement, never to
  // a worse ball.
  auto worst_around = [&](TestMesh &m, kint ne, kint v) {
    double worst = 0;
    for (kint e = 1; e <= ne; ++e) {
      const kint *row = m.row(e);
      if (row[0] == v || row[1] == v || row[2] == v || row[3] == v)
        worst = std::max(worst, tet_element_shape_quality_sorted(k, row, m.coor.data()));
    }
    return worst;
  };
  TestMesh fixed = shell(6, 1, 3), moved = fixed;
  std::vector<kint> lf = ring_list(6), lm = lf;
  kint nef = 6, npf = 8, nem = 6, npm = 8, flag = 0;
  double ref = 1e30;
  tet_split_edge(k, 1, 2, 6, lf.data(), fixed.elem.data(), fixed.neig.data(), fixed.coor.data(), 100, nef, 9,
                 npf, fixed.velem.data(), ref, flag, no_hash, no_hash, kint(9), mark.data(), stamp);
  ASSERT_EQ(flag, 1);
  ref = 1e30;
  tet_split_edge(k, 1, 2, 6, lm.data(), moved.elem.data(), moved.neig.data(), moved.coor.data(), 100, nem, 9,
                 npm, moved.velem.data(), ref, flag, no_hash, no_hash, kint(8), mark.data(), stamp);
  ASSERT_EQ(flag, 1);
  fit(fixed, nef);
  fit(moved, nem);
  EXPECT_EQ(tetra_kit::check_mesh(fixed, {.ball = true}), "");
  EXPECT_EQ(tetra_kit::check_mesh(moved, {.ball = true}), "");
  const std::vector<double> p_fixed(fixed.coor.begin() + 24, fixed.coor.end());
  const std::vector<double> p_moved(moved.coor.begin() + 24, moved.coor.end());
  EXPECT_NE(p_fixed, p_moved);
  EXPECT_LE(worst_around(moved, nem, 9), worst_around(fixed, nef, 9));
}

TEST_F(EdgeSplit, ShellOf256) {
  TestMesh m = shell(256, 1, 3);
  std::vector<kint> l = ring_list(256);
  double score = 0;
  tet_eval_edge_split(k, 1, 2, 256, l.data(), m.elem.data(), m.coor.data(), 259, 1e30, score);
  EXPECT_EQ(score, 123456789.0);
  kint ne = 256, np = 258, flag = -1;
  tet_split_edge_checked(k, 1, 2, 256, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 1000, ne, 259,
                         np, m.velem.data(), 10.0, flag, 1e30, no_hash, no_hash, kint(np), mark.data(),
                         stamp);
  EXPECT_EQ(flag, 0);
  double ref = 1e30;
  tet_split_edge(k, -1, 2, 256, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 1000, ne, 259, np,
                 m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(ne, 512);
  fit(m, ne);
  EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
}

// The midpoint split takes shells up to 511 elements and refuses 512; the
// checked one refuses a split that would pass NEMAX, however close.
TEST_F(EdgeSplit, ShellLimitsAndTheElementCapacity) {
  for (const kint n : {511, 512}) {
    SCOPED_TRACE(n);
    TestMesh m = shell(static_cast<int>(n), 1, 3);
    std::vector<kint> l = ring_list(static_cast<int>(n));
    const TestMesh before = m;
    kint ne = n, np = n + 2, flag = -1;
    double ref = 1e30;
    tet_split_edge(k, 1, 2, n, l.data(), m.elem.data(), m.neig.data(), m.coor.data(), 2 * n, ne, n + 3, np,
                   m.velem.data(), ref, flag, no_hash, no_hash, kint(np), mark.data(), stamp);
    EXPECT_EQ(flag, n < 512 ? 1 : 0);
    EXPECT_EQ(ne, n < 512 ? 2 * n : n);
    if (n == 512) { EXPECT_EQ(m.elem, before.elem); }
  }
  TestMesh m = shell(6, 1, 3);
  std::vector<kint> l = ring_list(6);
  for (const kint nemax : {11, 12}) {
    SCOPED_TRACE(nemax);
    TestMesh c = m;
    std::vector<kint> lc = l;
    kint ne = 6, np = 8, flag = -1;
    tet_split_edge_checked(k, 1, 2, 6, lc.data(), c.elem.data(), c.neig.data(), c.coor.data(), nemax, ne, 9, np,
                           c.velem.data(), 10.0, flag, 1e30, no_hash, no_hash, kint(np), mark.data(), stamp);
    EXPECT_EQ(flag, nemax == 12 ? 1 : 0);
    EXPECT_EQ(ne, nemax == 12 ? 12 : 6);
  }
}

}  // namespace
