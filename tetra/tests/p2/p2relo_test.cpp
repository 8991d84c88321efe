// Straightening and disparate-node corrections (p2relo) on the octahedron
// of eight ten-node elements, judged by the kit's own Bernstein check and
// by fresh Jacobian values.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/kit/kernel_record.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;

struct P2Relo : p2_test::P2Octahedron {
  std::vector<double> jac = std::vector<double>(8, 0.0);
  kint changes = -1, status = -1;
  double fresh(kint e) {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, v);
    return v;
  }
  void load() {
    for (kint e = 1; e <= nt; ++e) jac[e - 1] = fresh(e);
  }
  std::string run() {
    load();
    r.m_utvor1.IMPREA = 5;
    const char *mode = "XXXXXX";
    ::testing::internal::CaptureStdout();
    qv::tetra::p2relo(k1, elem.data(), neig.data(), nt, jac.data(), coor.data(), nv, nv, nvfix, nodes.data(), mode,
                      nv, nv, mark.data(), stamp, nv, changes, status);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    EXPECT_STREQ(mode, "NOEUDS");
    for (kint e = 1; e <= nt; ++e) { EXPECT_EQ(jac[e - 1], fresh(e)) << e; }  // kept current
    kint bad = 0;
    for (kint e = 1; e <= nt; ++e) bad += jac[e - 1] <= 0;
    EXPECT_EQ(status, bad);
    return text;
  }
};

TEST_F(P2Relo, NothingToDoPrintsNothing) {
  curve();
  const auto before = coor;
  EXPECT_EQ(run(), "");
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(coor, before);
}

// The spoke node of (centre, 1) lifted 0.37 off its midpoint (the limit is
// 1 / sqrt 8 = 0.354 of the unit spoke) folds the first element holding
// it; one pull by 10 % improves that element and brings the node within
// the limit, so it is pulled no further (and the elements met later leave
// it); the element stays folded, so nothing counts as a correction.
TEST_F(P2Relo, AFarNodeIsPulledWhileItsElementGains) {
  double *x = X(node(1, centre));
  x[2] = 0.37;
  kint first = 0;
  for (kint e = nt; e >= 1; --e)
    for (int j = 0; j < 6; ++j)
      if (nodes[6 * (e - 1) + j] == node(1, centre)) first = e;
  double low = 0, was = 0;
  qv::tetra::p2_jacobian_min_coefficient(k1, first, &nodes[6 * (first - 1)], &elem[4 * (first - 1)], coor.data(), low,
                                         was);
  ASSERT_LE(was, 0);
  run();
  EXPECT_EQ(changes, 0);
  EXPECT_NEAR(x[2], 0.333, 1e-15);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
  double now = 0;
  qv::tetra::p2_jacobian_min_coefficient(k1, first, &nodes[6 * (first - 1)], &elem[4 * (first - 1)], coor.data(), low,
                                         now);
  EXPECT_GT(now, was);
}

// The same node lowered 0.37 instead: the first element holding it lies on
// the side the edge bows away from and stays valid; the node is farther
// than the limit, so that element pulls it once by 10 % towards the
// midpoint, is valid, and counts one correction; 0.333 is within the
// limit, so the elements met later neither pull it nor balance it.
TEST_F(P2Relo, AFarNodeOfAValidElementIsPulledOnceByTenPercent) {
  double *x = X(node(1, centre));
  x[2] = -0.37;
  kint first = 0;
  for (kint e = nt; e >= 1; --e)
    for (int j = 0; j < 6; ++j)
      if (nodes[6 * (e - 1) + j] == node(1, centre)) first = e;
  ASSERT_GT(fresh(first), 0);
  const auto before = coor;
  const std::string text = run();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(x[2], 0.9 * -0.37);
  EXPECT_DOUBLE_EQ(x[0], 0.5);
  EXPECT_DOUBLE_EQ(x[1], 0.0);
  for (kint p = 1; p <= nv; ++p)
    if (p != node(1, centre))
      for (int c = 0; c < 3; ++c) { EXPECT_EQ(X(p)[c], before[3 * (p - 1) + c]) << p; }
  EXPECT_NE(text.find(" -- p2relo, # of corrections  (disparate node)"), std::string::npos) << text;
}

// The same node 0.2 along the spoke from the centre: its elements are
// folded at the centre corner only (one inverted corner: never
// straightened); each of the four elements holding it nudges it 10 %
// towards vertex 1 while it lies within a third of the centre's end.
TEST_F(P2Relo, ANodeNearOneEndIsBalancedOncePerElement) {
  double *x = X(node(1, centre));
  x[0] = 0.2;
  const auto before = coor;
  double want = 0.2;
  for (int element = 0; element < 4; ++element) {
    const double m = (1 - want) * (1 - want), n = want * want;
    if (n / m <= 0.5) want += 0.1 * (1 - want);
  }
  run();
  EXPECT_NEAR(x[0], want, 1e-15);
  EXPECT_GT(want, 0.4);
  EXPECT_EQ(changes, 0);  // balancing is no correction
  for (kint p = 1; p <= nv; ++p)
    if (p != node(1, centre))
      for (int c = 0; c < 3; ++c) { EXPECT_EQ(X(p)[c], before[3 * (p - 1) + c]) << p; }
  EXPECT_EQ(invalid(), 0);
}

// The octants turned so that the boundary face comes first and the centre
// is V4; the face (1, 3, 5) pulled in past the centre folds its element at
// several corners. The centre follows the bulge: the straightenings are
// kept because they shrink the ball's negative sum (here the whole mesh's:
// it halves), even though one more element ends invalid; fixed points
// never move; JAC stays current.
TEST_F(P2Relo, AnElementUnderAnInwardFaceIsStraightenedTowardsItsBulge) {
  std::vector<kint> elem2(elem.size()), neig2(neig.size()), nodes2(nodes.size());
  static constexpr int turn[4] = {1, 3, 2, 0};
  for (kint e = 0; e < nt; ++e) {
    for (int i = 0; i < 4; ++i) elem2[4 * e + i] = elem[4 * e + turn[i]], neig2[4 * e + i] = neig[4 * e + turn[i]];
    for (int j = 0; j < 6; ++j)
      nodes2[6 * e + j] = node(elem2[4 * e + qv::tetra::kP2EdgeEnds[j][0]], elem2[4 * e + qv::tetra::kP2EdgeEnds[j][1]]);
  }
  elem = elem2, neig = neig2, nodes = nodes2;
  ASSERT_EQ(invalid(), 0);
  for (const auto &[a, b] : {std::pair<kint, kint>{1, 3}, {3, 5}, {1, 5}}) {
    double *x = X(node(a, b));
    for (int c = 0; c < 3; ++c) x[c] *= -0.6;
  }
  const kint bad = invalid();
  ASSERT_GT(bad, 0);
  const auto before = coor;
  auto negative = [&] {
    double sum = 0;
    for (kint e = 1; e <= nt; ++e) sum += std::min(0.0, fresh(e));
    return sum;
  };
  const double was = negative();
  const std::string text = run();
  EXPECT_GT(negative(), 0.99 * was);  // both negative: the magnitude shrinks
  EXPECT_NE(text.find(" -- p2relo, # of redressements"), std::string::npos) << text;
  for (kint p = 1; p <= nvfix; ++p)
    for (int c = 0; c < 3; ++c) { EXPECT_EQ(X(p)[c], before[3 * (p - 1) + c]) << p; }
}

// One element: the face (1, 2, 3) with its fixed edge nodes 4..6 each
// shifted by the same offset off their midpoints, the free top 7 over
// vertex 1, the straight nodes 8..10 of the edges at the top.
struct P2ReloOneElement : ::testing::Test {
  qv::tetra::KernelRecord &r = tetra_kit::quiet_record_one();
  std::vector<double> coor = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<kint> elem{1, 2, 3, 7}, neig{0, 0, 0, 0}, nodes{4, 5, 6, 8, 9, 10}, mark = std::vector<kint>(8, 0);
  std::vector<double> jac = std::vector<double>(1);
  kint stamp = 0;
  static constexpr kint nv = 10, nvfix = 6, nt = 1;
  void build(const double (&offset)[3]) {
    for (const auto &[a, b] : {std::pair<int, int>{0, 1}, {1, 2}, {0, 2}})
      for (int c = 0; c < 3; ++c) coor.push_back((coor[3 * a + c] + coor[3 * b + c]) / 2 + offset[c]);
    coor.insert(coor.end(), {0, 0, 1, 0, 0, 0.5, 0.5, 0, 0.5, 0, 0.5, 0.5});
  }
  double fresh() {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(1, 1, nodes.data(), elem.data(), coor.data(), low, v);
    return v;
  }
  int inverted_corners() {
    int n = 0;
    for (kint c = 1; c <= 4; ++c) {
      double value = 0;
      qv::tetra::p2_corner_jacobian(1, 1, nodes.data(), elem.data(), "NOEUDS", coor.data(), c, value);
      n += value <= 0;
    }
    return n;
  }
  // Runs p2relo at verbosity 5; the straightenings its line reports (0
  // without a line).
  kint straightened(kint &changes, kint &status) {
    jac[0] = fresh();
    r.m_utvor1.IMPREA = 5;
    const char *mode = "XXXXXX";
    ::testing::internal::CaptureStdout();
    qv::tetra::p2relo(1, elem.data(), neig.data(), nt, jac.data(), coor.data(), nv, nv, nvfix, nodes.data(), mode, nv,
                      nv, mark.data(), stamp, nv, changes, status);
    const std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPREA = 0;
    const std::string head = " -- p2relo, # of redressements";
    const auto at = text.find(head);
    kint total = 0;
    if (at != std::string::npos) std::istringstream(text.substr(at + head.size())) >> total;
    return total;
  }
};

// The offset 0.6 x 0.6 in the face's plane and 0.3 above it: two corners
// inverted, and every move of the top by half the bulge (the offset)
// shrinks the negative value without making the element valid. Each sweep
// straightens once, so the sweeps stop at five while a sixth would still
// straighten: a second call, which starts where a sixth sweep would, does.
TEST_F(P2ReloOneElement, AtMostFiveSweeps) {
  const double bulge[3] = {0.6, 0.6, 0.3};
  build(bulge);
  ASSERT_LE(fresh(), 0);
  ASSERT_EQ(inverted_corners(), 2);
  const auto input = coor;
  kint changes = -1, status = -1;
  EXPECT_EQ(straightened(changes, status), 5);
  EXPECT_EQ(changes, 5);
  EXPECT_EQ(status, 1);
  const double top[3] = {coor[18], coor[19], coor[20]};
  const double start[3] = {0, 0, 1};
  for (int c = 0; c < 3; ++c) { EXPECT_NEAR(top[c], start[c] + 5 * 0.5 * bulge[c], 1e-12) << c; }
  EXPECT_GE(straightened(changes, status), 1);  // what a sixth sweep would have made
  EXPECT_GT(coor[18], top[0]);
  for (int i = 0; i < 3 * nvfix; ++i) { EXPECT_EQ(coor[i], input[i]) << i; }  // fixed points stay
}

// The offset 0.3 along the first edge, in the face's plane: the corner at
// vertex 2 alone inverted; the element is invalid and meets every other
// condition, yet the top never moves.
TEST_F(P2ReloOneElement, OneInvertedCornerIsNeverStraightened) {
  build({0.3, 0, 0});
  ASSERT_LE(fresh(), 0);
  ASSERT_EQ(inverted_corners(), 1);
  const auto input = coor;
  kint changes = -1, status = -1;
  EXPECT_EQ(straightened(changes, status), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(coor, input);
}

}  // namespace
