// Straightening of invalid ten-node elements on the octahedron of eight
// elements: a spoke node pushed across inverts its elements; the result is
// judged by the kit's own Bernstein check.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;

struct P2Dxyz : p2_test::P2Octahedron {
  kint straightened = -1, status = -1;
  std::string run(kint mode, kint fixed) {
    r.m_utvor1.IMPRE = -1;
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2dxyz(k1, elem.data(), neig.data(), nt, coor.data(), nv, fixed, nodes.data(), "NOEUDS", straightened,
                      status, mode);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPRIM = 99;
    return text;
  }
  double value(kint e) {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, v);
    return v;
  }
  bool at_midpoint(kint e, int j) {
    const double *a = X(elem[4 * (e - 1) + qv::tetra::kP2EdgeEnds[j][0]]);
    const double *b = X(elem[4 * (e - 1) + qv::tetra::kP2EdgeEnds[j][1]]);
    const double *x = X(nodes[6 * (e - 1) + j]);
    for (int c = 0; c < 3; ++c)
      if (x[c] != 0.5 * (a[c] + b[c])) return false;
    return true;
  }
};

TEST_F(P2Dxyz, AValidMeshIsLeftAsItIs) {
  curve();
  ASSERT_EQ(invalid(), 0);
  const auto before = coor;
  EXPECT_EQ(run(2, nvfix), "");
  EXPECT_EQ(coor, before);
  EXPECT_EQ(straightened, 0);
  EXPECT_EQ(status, 0);
}

// Mode 2: the spoke node of (centre, 1) pushed past vertex 2's side inverts
// the four elements around vertex 1. The first has all six nodes put back
// (its straight element positive: value 1); that puts the shared spoke node
// back too, so the other three are valid again when their turn comes and
// are left.
TEST_F(P2Dxyz, ModeTwoStraightensEveryInvalidElement) {
  X(node(1, centre))[0] = -0.6;
  const kint bad = invalid();
  ASSERT_GT(bad, 0);
  std::vector<kint> was_bad;
  for (kint e = 1; e <= nt; ++e)
    if (!(value(e) > 0)) was_bad.push_back(e);
  const std::string text = run(2, nvfix);
  EXPECT_EQ(bad, 4);
  EXPECT_EQ(straightened, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(invalid(), 0);
  const kint first = was_bad.front();
  for (int j = 0; j < 6; ++j) EXPECT_TRUE(at_midpoint(first, j)) << first << " " << j;
  EXPECT_DOUBLE_EQ(value(first), 1.0);
  EXPECT_NE(text.find("-- p2dxyz, # of modifications"), std::string::npos) << text;
}

// The centre moved out past the face (1, 3, 5): that straight element is
// inverted, so straightening leaves it invalid and it is counted.
TEST_F(P2Dxyz, AnInvertedStraightElementStaysCounted) {
  X(centre)[0] = X(centre)[1] = X(centre)[2] = 0.6;
  kint inverted = 0;
  for (kint e = 1; e <= nt; ++e) {
    const kint *v = &elem[4 * (e - 1)];
    inverted += qv::tetra::p2_linear_jacobian(k1, coor.data(), v[0], v[1], v[2], v[3]) <= 0;
  }
  ASSERT_GT(inverted, 0);
  run(2, nvfix);
  EXPECT_EQ(status, inverted);
  EXPECT_GE(straightened, inverted);
}

// Mode 3 with only vertex 1 fixed: in the first invalid element exactly
// the three nodes at vertex 1 go back to their midpoints (the spoke node
// among them, which repairs the other three).
TEST_F(P2Dxyz, ModeThreeOnlyAtTheFixedVertices) {
  double *spoke = X(node(1, centre));
  spoke[0] = -0.6;
  std::vector<kint> was_bad;
  for (kint e = 1; e <= nt; ++e)
    if (!(value(e) > 0)) was_bad.push_back(e);
  ASSERT_FALSE(was_bad.empty());
  const auto before = coor;
  const std::string text = run(3, 1);
  EXPECT_EQ(straightened, 1);
  for (const kint e : {was_bad.front()}) {
    int slot = -1;
    for (int i = 0; i < 4; ++i)
      if (elem[4 * (e - 1) + i] == 1) slot = i;
    ASSERT_GE(slot, 0) << e;
    for (int j = 0; j < 6; ++j) {
      const bool at_fixed = qv::tetra::kP2EdgeEnds[j][0] == slot || qv::tetra::kP2EdgeEnds[j][1] == slot;
      const kint n = nodes[6 * (e - 1) + j];
      if (at_fixed) {
        EXPECT_TRUE(at_midpoint(e, j)) << e << " " << j;
      } else {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(X(n)[c], before[3 * (n - 1) + c]) << e << " " << j;
      }
    }
  }
  // m, status, b on the first line; m, straightened on the second.
  EXPECT_NE(text.find("-- p2dxyz, # of modifications"), std::string::npos) << text;
  EXPECT_EQ(invalid(), status);
}

}  // namespace
