// Node-and-vertex relaxation (p2vv21) on the octahedron of eight ten-node
// elements, judged by the kit's own Bernstein check and fresh Jacobian
// values.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;

struct P2vv21 : p2_test::P2Octahedron {
  std::vector<double> jac = std::vector<double>(8, 0.0);
  kint modifications = -1, negatives = -1;
  double fresh(kint e) {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, v);
    return v;
  }
  kint bad() const {
    kint n = 0;
    for (double v : jac) n += v <= 0;
    return n;
  }
  std::string run(kint imprea = 5) {
    for (kint e = 1; e <= nt; ++e) jac[e - 1] = fresh(e);
    r.m_utvor1.IMPREA = imprea;
    const char *mode = "XXXXXX";
    const double deficit = 1.5, energy = 0.9;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2vv21(k1, elem.data(), neig.data(), nt, jac.data(), coor.data(), nv, nv, nvfix, nodes.data(), mode,
                      deficit, energy, mark.data(), stamp, nv, modifications, negatives);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    EXPECT_STREQ(mode, "NOEUDS");
    for (kint e = 1; e <= nt; ++e) EXPECT_EQ(jac[e - 1], fresh(e)) << e;  // kept current
    return text;
  }
  // The invalid counts of the vertex phases' lines, summed.
  static kint vertex_negatives(const std::string &text, kint &lines) {
    std::istringstream in(text);
    std::string line;
    kint sum = 0;
    lines = 0;
    while (std::getline(in, line)) {
      const auto at = line.find(" #<0 ");
      if (line.find("sommet p2vv21") == std::string::npos || at == std::string::npos) continue;
      ++lines;
      sum += std::stoll(line.substr(at + 5));
    }
    return sum;
  }
};

TEST_F(P2vv21, NothingInvalidOneIterationTwoLinesOfZeros) {
  curve();
  const auto before = coor;
  const kint s = stamp;
  const std::string text = run();
  EXPECT_EQ(coor, before);
  EXPECT_EQ(modifications, 0);
  EXPECT_EQ(negatives, 0);
  EXPECT_EQ(stamp, s + 1);
  EXPECT_NE(text.find(" # de correction noeud p2vv21  "), std::string::npos) << text;
  EXPECT_NE(text.find(" # de correction sommet p2vv21 "), std::string::npos) << text;
  kint lines = 0;
  EXPECT_EQ(vertex_negatives(text, lines), 0);
  EXPECT_EQ(lines, 1);
  EXPECT_EQ(run(0), "");  // quiet
}

TEST(P2vv21Rules, TheRepeatThresholdGrowsWithThePointCount) {
  EXPECT_EQ(qv::tetra::p2vv21_threshold(25000), 2);
  EXPECT_EQ(qv::tetra::p2vv21_threshold(35000), 3);
  EXPECT_EQ(qv::tetra::p2vv21_threshold(1000000), 100);
}

// The spoke node of (centre, 1) lifted far off its midpoint folds the
// elements around the spoke; the relaxation draws it back and moves the
// centre, never a fixed point, and leaves fewer invalid elements. The
// stamp word rises by one, and by one for each ball listed: one for every
// invalid element met by a vertex phase (the centre is each one's free
// vertex).
TEST_F(P2vv21, AFoldedSpokeIsRelaxedAndFixedPointsStay) {
  curve();
  X(node(1, centre))[2] = 0.8;
  for (kint e = 1; e <= nt; ++e) jac[e - 1] = fresh(e);
  const kint was = bad();
  ASSERT_GT(was, 0);
  const auto before = coor;
  const kint s = stamp;
  const std::string text = run();
  for (kint p = 1; p <= nvfix; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(X(p)[c], before[3 * (p - 1) + c]) << p;
  EXPECT_GT(modifications, 0);
  EXPECT_LT(X(node(1, centre))[2], 0.8);
  EXPECT_LT(bad(), was);
  EXPECT_EQ(invalid(), bad());
  kint lines = 0;
  EXPECT_EQ(stamp, s + 1 + vertex_negatives(text, lines));
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 31);
}

}  // namespace

namespace {

// The node optimisation's vertex move on the octahedron's centre, pulled off
// its ideal place: with a bound that accepts every valid step the vertex
// moves at most 11 times in one visit; a ball already below the threshold is
// left alone.
struct VertexNodeMove : p2_test::P2Octahedron {
  kint moves = -1, worst_element = 0;
  kint visit(double worst, double threshold, double shrink) {
    const kint ball[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    kint links[3 * 8], nlinks = 0, error = 0;
    qv::tetra::boup4s(k1, centre, elem.data(), nodes.data(), nullptr, ball, nt, links, nlinks, error);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(nlinks, 8);
    qv::tetra::p2_vertex_node_move(k1, elem.data(), nodes.data(), coor.data(), nullptr, centre, ball, nt, links,
                                   nlinks, worst, worst_element, threshold, shrink, mark.data(), stamp, moves);
    return moves;
  }
};

TEST_F(VertexNodeMove, AtMostElevenMovesPerVisit) {
  X(centre)[0] = 0.3, X(centre)[1] = 0.2, X(centre)[2] = -0.1;
  for (kint a = 1; a <= 6; ++a)
    for (int c = 0; c < 3; ++c) X(node(a, centre))[c] = (X(a)[c] + X(centre)[c]) / 2;
  const std::vector<double> start = coor;
  EXPECT_EQ(visit(1e30, 1.1, 1e30), 11);
  // Every element still valid by the kit's check, the centre near the middle.
  for (kint e = 1; e <= nt; ++e) {
    tetra_kit::TenNodes ten;
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 3; ++c) ten[i][c] = X(elem[4 * (e - 1) + i])[c];
    for (int j = 0; j < 6; ++j)
      for (int c = 0; c < 3; ++c) ten[4 + j][c] = X(nodes[6 * (e - 1) + j])[c];
    EXPECT_TRUE(tetra_kit::p2_check_element(ten).valid) << e;
  }
  EXPECT_LT(std::hypot(X(centre)[0], X(centre)[1], X(centre)[2]), 0.01);
  coor = start;
  EXPECT_EQ(visit(1.0, 1.1, 1e30), 0);
  EXPECT_EQ(coor, start);
}

}  // namespace
