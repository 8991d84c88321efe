// The two-corner stage on the octahedron of eight ten-node elements: a spoke
// node pushed so that corners invert, the result judged by the kit's own
// Bernstein check and the Jacobian values compared with fresh ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;

struct P2Dxco : p2_test::P2Octahedron {
  std::vector<double> jac = std::vector<double>(8, 0.0);
  kint touched = -1, corrections = -1;
  double fresh(kint e) {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, v);
    return v;
  }
  kint load() {
    kint bad = 0;
    for (kint e = 1; e <= nt; ++e) bad += (jac[e - 1] = fresh(e)) <= 0 ? 1 : 0;
    return bad;
  }
  void run(kint &status) {
    const char *mode = "XXXXXX";
    const kint size = 63, jm = 2;
    qv::tetra::p2dxco(k1, elem.data(), neig.data(), nt, jac.data(), coor.data(), nv, nv, nvfix, nodes.data(), mode,
                      mark.data(), stamp, size, touched, corrections, status, jm);
    EXPECT_STREQ(mode, "NOEUDS");
  }
};

TEST_F(P2Dxco, StatusZeroOnEntryDoesNothing) {
  X(node(1, centre))[0] = 0.05;
  load();
  const std::vector<double> saved = coor;
  kint status = 0;
  run(status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(corrections, 0);
  EXPECT_EQ(coor, saved);
}

TEST_F(P2Dxco, OneInvertedCornerCountedNotRepaired) {
  // The spoke node to the centre at a tenth of its edge: the centre's corner
  // inverts in the four elements around the spoke, nothing else.
  X(node(1, centre))[0] = 0.1;
  kint status = load();
  ASSERT_EQ(status, 4);
  ASSERT_EQ(invalid(), 4);
  const std::vector<double> saved = coor;
  run(status);
  EXPECT_EQ(status, 4);
  EXPECT_EQ(corrections, 0);
  EXPECT_EQ(coor, saved);
}

TEST_F(P2Dxco, TwoInvertedCornersRepairedWithFreshValues) {
  // The spoke node over the centre and across vertex 1's faces.
  double *x = X(node(1, centre));
  x[0] = 0.05, x[1] = 0.45, x[2] = 0.45;
  kint status = load();
  const kint before = invalid();
  ASSERT_GT(before, 0);
  ASSERT_EQ(status, before);
  const std::vector<double> saved = coor;
  run(status);
  EXPECT_GT(corrections, 0);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(invalid(), 0);
  EXPECT_EQ(status, 0);  // the second pass met none
  // No stale value, and no fixed point moved.
  for (kint e = 1; e <= nt; ++e) EXPECT_DOUBLE_EQ(jac[e - 1], fresh(e)) << e;
  for (kint p = 1; p <= nvfix; ++p)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(coor[3 * (p - 1) + c], saved[3 * (p - 1) + c]) << p;
}

}  // namespace

namespace {

TEST_F(P2Dxco, SwapStageDeclinesAndSaysSoOnlyInTraceMode) {
  X(node(1, centre))[0] = 0.05;
  load();
  const std::vector<double> saved = coor, saved_jac = jac;
  const std::vector<kint> saved_elem = elem, saved_nodes = nodes;
  for (kint impre : {0, -1}) {
    kint changes = 5, status = 5;
    const kint zero = 0;
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2sw23(k1, elem.data(), neig.data(), nt, jac.data(), coor.data(), nv, nv, nvfix, nodes.data(),
                      "NOEUDS", mark.data(), stamp, 10.0, zero, zero, zero, changes, status);
    const std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPRIM = 99;
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(text.find("DO NOT MAKE SWAP 2-3") != std::string::npos, impre < 0) << text;
    EXPECT_EQ(text.find("DO not work from multi-sub-domain") != std::string::npos, impre < 0) << text;
    EXPECT_EQ(coor, saved);
    EXPECT_EQ(jac, saved_jac);
    EXPECT_EQ(elem, saved_elem);
    EXPECT_EQ(nodes, saved_nodes);
  }
}

}  // namespace
