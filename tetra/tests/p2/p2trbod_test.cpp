// The sub-facet check and repair at a boundary-face vertex (p2trbod) on one
// ten-node element, judged by the kit's own Bernstein check.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/kit/p2_check.h"

namespace {

using qv::tetra::kint;

// The unit corner element: V1 at the origin, its face (V1, V2, V3) on the
// plane z = 0, the nodes 5..10 at the midpoints. Points up to NVFIX = 7 are
// fixed: the vertices and the face's nodes N1..N3 (N1 on V1-V2, N3 on V1-V3).
struct P2trbod : ::testing::Test {
  static constexpr kint k1 = 1, nvfix = 7;
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor;
  const kint verts[4] = {1, 2, 3, 4}, nodes[6] = {5, 6, 7, 8, 9, 10};
  P2trbod() {
    const double v[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (auto &p : v) coor.insert(coor.end(), {p[0], p[1], p[2]});
    for (auto &e : qv::tetra::kP2EdgeEnds)
      for (int d = 0; d < 3; ++d) coor.push_back(0.5 * (v[e[0]][d] + v[e[1]][d]));
  }
  double *X(kint p) { return coor.data() + 3 * (p - 1); }
  double value() {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, 1, nodes, verts, coor.data(), low, v);
    return v;
  }
  bool valid() {
    tetra_kit::TenNodes t;
    for (int i = 0; i < 10; ++i) std::copy_n(X(i + 1), 3, t[i].begin());
    return tetra_kit::p2_check_element(t).valid;
  }
  std::string run(kint s, kint mode, kint &budget, kint &flag, kint fixed = nvfix) {
    r.m_utvor1.IMPREA = 5;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2trbod(k1, verts, nodes, 1, fixed, coor.data(), "NOEUDS", s, budget, flag, mode);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    return text;
  }
  // N1 pushed up into the element: the sub-facet (V1, N1, N3) folds.
  void fold() { X(5)[2] = 0.6; }
};

TEST_F(P2trbod, AStraightElementOrAWrongVertexChangesNothing) {
  const auto before = coor;
  for (kint s : {0, 1, 2, 3, 4, 5}) {
    kint budget = 5, flag = 7;
    EXPECT_EQ(run(s, 3, budget, flag), "");
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(budget, 5);
  }
  EXPECT_EQ(coor, before);
}

// A folded sub-facet whose side nodes are not both fixed is skipped
// without a line.
TEST_F(P2trbod, ASideNodeNotFixedSkipsTheBlockSilently) {
  fold();
  const auto before = coor;
  kint budget = 5, flag = 7;
  EXPECT_EQ(run(1, 3, budget, flag, 6), "");  // N3 (7) free
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(coor, before);
}

// The folded block at V1 is reported within the budget; mode 3 changes the
// two fixed side nodes only (the swap and the near-swap leave the element
// invalid, the better of them kept, flag 2); a budget of 0 makes the same
// change without a line; mode 2 tries no swap: it straightens the two
// side edges, which makes the element valid.
TEST_F(P2trbod, AFoldedSubFacetIsRepairedByModeAndReportedWithinTheBudget) {
  fold();
  ASSERT_FALSE(valid());
  const auto folded = coor;
  const double was = value();
  kint budget = 1, flag = 0;
  const std::string text = run(1, 3, budget, flag);
  EXPECT_NE(text.find(" ERR 320312 FACET "), std::string::npos) << text;
  EXPECT_EQ(budget, 0);
  EXPECT_EQ(flag, 2);
  EXPECT_GT(value(), was);
  EXPECT_NE(X(5)[2], 0.6);
  for (kint p : {1, 2, 3, 4, 6, 8, 9, 10})
    for (int d = 0; d < 3; ++d) EXPECT_EQ(X(p)[d], folded[3 * (p - 1) + d]) << p;
  const auto repaired = coor;

  coor = folded;
  budget = 0;
  EXPECT_EQ(run(1, 4, budget, flag), "");
  EXPECT_EQ(flag, 2);
  EXPECT_EQ(coor, repaired);

  coor = folded;
  budget = 5;
  run(1, 2, budget, flag);
  EXPECT_EQ(flag, 2);
  EXPECT_TRUE(valid());
  EXPECT_EQ(X(5)[0], 0.5);
  EXPECT_EQ(X(5)[2], 0.0);
  EXPECT_EQ(X(7)[1], 0.5);
}

// The boundary-facet pass in check mode on the same element: its face
// (V1, V2, V3) is all fixed. Without elements one pass; a valid element
// one pass and nothing touched; the folded one repaired by p2trbod (mode 2
// straightens) in the first pass, found valid by the second, the count
// line printed once at verbosity 5.
TEST_F(P2trbod, TheCheckModeOfTheBoundaryFacetPass) {
  auto check = [&](kint nt, kint &touched, kint &passes, kint &invalid) {
    std::vector<kint> map(10, 0);
    const kint mode = 2;
    touched = 0;
    r.m_utvor1.IMPREA = 5;
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2bound(k1, verts, nt, coor.data(), 10, nvfix, nodes, map.data(), "NOEUDS", touched, passes, invalid,
                       mode);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 99;
    return text;
  };
  kint touched = -1, passes = -1, invalid = -1;
  EXPECT_EQ(check(0, touched, passes, invalid), "");
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(check(1, touched, passes, invalid), "");
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(invalid, 0);
  fold();
  const std::string text = check(1, touched, passes, invalid);
  EXPECT_TRUE(valid());
  EXPECT_EQ(touched, 1);
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(invalid, 0);
  EXPECT_NE(text.find("number of touched facets"), std::string::npos) << text;
  EXPECT_NE(text.find(" ERR 320312 FACET "), std::string::npos) << text;
}

}  // namespace
