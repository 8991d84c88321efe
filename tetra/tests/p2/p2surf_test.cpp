// The boundary corner repair on the octahedron of eight ten-node elements:
// the spoke node of vertex 1 drawn towards it inverts vertex 1's corner in
// the four elements around the spoke.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;

struct P2Surf : p2_test::P2Octahedron {
  std::vector<double> jac = std::vector<double>(8, 0.0);
  kint last = -1, total = -1, bad = -1;
  double fresh(kint e) {
    double low = 0, v = 0;
    qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, v);
    return v;
  }
  kint load() {
    kint n = 0;
    for (kint e = 1; e <= nt; ++e) n += (jac[e - 1] = fresh(e)) <= 0 ? 1 : 0;
    return n;
  }
  std::string run(kint count, kint impre = 0, kint imprea = 0) {
    const char *mode = "XXXXXX";
    r.m_utvor1.IMPRE = impre;
    r.m_utvor1.IMPREA = imprea;
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    qv::tetra::p2surf(k1, elem.data(), neig.data(), count, jac.data(), coor.data(), nv, nvfix, nodes.data(), mode,
                      last, total, bad);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPREA = 0;
    r.m_utvor1.IMPRIM = 99;
    EXPECT_STREQ(mode, "NOEUDS");
    return text;
  }
  void fold_vertex_one() {
    double *x = X(node(1, centre));
    x[0] = 0.9;
  }
};

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(P2Surf, NoElementCountsNothing) {
  fold_vertex_one();
  load();
  EXPECT_EQ(run(0, 0, 5), "");
  EXPECT_EQ(last, 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(bad, 0);
}

TEST_F(P2Surf, UnmovableCornersCountedAndReportedWithinTheBudget) {
  // Every point fixed: the four inverted corners at vertex 1 cannot move.
  fold_vertex_one();
  nvfix = nv;
  ASSERT_EQ(load(), 4);
  ASSERT_EQ(invalid(), 4);
  const std::vector<double> saved = coor;
  for (kint imprea : {0, 5}) {
    const std::string text = run(nt, 0, imprea);
    EXPECT_EQ(count_of(text, " ERR 3201, INVALID FACET(S) AROUND "), imprea == 5 ? 4u : 0u) << text;
    EXPECT_EQ(count_of(text, "Warning invalid facets detected"), imprea == 5 ? 1u : 0u) << text;
    EXPECT_EQ(last, 4);  // the unmovable corners: one sweep without a push
    EXPECT_EQ(total, 0);
    EXPECT_EQ(bad, 4);
    EXPECT_EQ(coor, saved);
  }
}

TEST_F(P2Surf, InteriorNodePushedOffTheBoundaryFacet) {
  fold_vertex_one();
  ASSERT_EQ(load(), 4);
  const std::vector<double> saved = coor;
  run(nt);
  EXPECT_EQ(bad, 4);
  EXPECT_EQ(total, last);  // one sweep: no unmovable corner
  // Only the spoke node moved, and the values around it are fresh.
  for (kint p = 1; p <= nv; ++p)
    if (p != node(1, centre))
      for (int c = 0; c < 3; ++c) { EXPECT_EQ(coor[3 * (p - 1) + c], saved[3 * (p - 1) + c]) << p; }
  EXPECT_NE(std::vector<double>(X(node(1, centre)), X(node(1, centre)) + 3),
            std::vector<double>(saved.begin() + 3 * (node(1, centre) - 1), saved.begin() + 3 * node(1, centre)));
  for (kint e = 1; e <= nt; ++e) { EXPECT_DOUBLE_EQ(jac[e - 1], fresh(e)) << e; }
}

TEST_F(P2Surf, CornerAtAFreeVertexIgnored) {
  // The spoke node drawn to the centre inverts the centre's corners only.
  X(node(1, centre))[0] = 0.1;
  ASSERT_EQ(load(), 4);
  const std::vector<double> saved = coor;
  run(nt);
  EXPECT_EQ(coor, saved);
  EXPECT_EQ(bad, 4);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(last, 0);
}

}  // namespace
