// The seven node corrections on the octahedron of eight ten-node elements:
// a valid mesh left alone, fixed elements counted and never moved, a pushed
// centre or spoke node repaired, each result checked by the kit's own
// Bernstein test.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tetra/p2/p2_elements.h"
#include "tetra/tests/p2/p2_octahedron.h"

namespace {

using qv::tetra::kint;

struct Member {
  const char *name;
  bool vertex;
  double step;   // the factor the conversion hands in
  bool repairs;  // every element valid after the pushed point's repair
};

void PrintTo(const Member &m, std::ostream *out) { *out << m.name; }

struct P2NodeCorrections : p2_test::P2Octahedron, ::testing::WithParamInterface<Member> {
  std::vector<double> jac = std::vector<double>(8, 0.0);
  void load() {
    for (kint e = 1; e <= nt; ++e) {
      double low = 0;
      qv::tetra::p2_jacobian_bounds(k1, e, &nodes[6 * (e - 1)], &elem[4 * (e - 1)], coor.data(), low, jac[e - 1]);
    }
  }
  // Runs the member in trace mode; returns what it printed.
  std::string correct(const Member &m, kint &changed, kint &status) {
    const char *mode = "XXXXXX";
    const kint size = 63, spare = 0;
    r.m_utvor1.IMPRE = -1;
    r.m_utvor1.IMPRIM = 6;
    ::testing::internal::CaptureStdout();
    const std::string name = m.name;
    auto *E = elem.data();
    auto *N = neig.data();
    auto *X = coor.data();
    auto *J = jac.data();
    auto *T = nodes.data();
    if (name == "p2baso")
      qv::tetra::p2baso(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, ref.data(), kind.data(), m.step, mark.data(),
                        stamp, size, changed, status);
    else if (name == "p2cnso")
      qv::tetra::p2cnso(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, ref.data(), kind.data(), m.step, mark.data(),
                        stamp, size, changed, status);
    else if (name == "p2paso")
      qv::tetra::p2paso(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, ref.data(), kind.data(), m.step, mark.data(),
                        stamp, size, changed, status);
    else if (name == "p2cofa")
      qv::tetra::p2cofa(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, ref.data(), kind.data(), m.step, changed,
                        status);
    else if (name == "p2eqar")
      qv::tetra::p2eqar(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, ref.data(), kind.data(), m.step, changed,
                        status);
    else if (name == "p2cou1")
      qv::tetra::p2cou1(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, m.step, changed, status);
    else
      qv::tetra::p2cou2(k1, E, N, nt, J, X, nv, spare, nvfix, T, mode, m.step, changed, status);
    std::string text = ::testing::internal::GetCapturedStdout();
    r.m_utvor1.IMPRE = 0;
    r.m_utvor1.IMPRIM = 99;
    EXPECT_EQ(std::strcmp(mode, "NOEUDS"), 0);
    return text;
  }
};

TEST_P(P2NodeCorrections, AValidMeshIsLeftAlone) {
  const Member &m = GetParam();
  curve();
  load();
  const std::vector<double> before = coor;
  kint changed = 7, status = 3;
  EXPECT_EQ(correct(m, changed, status), "");
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(coor, before);
}

// An element whose points are all fixed is counted, never moved.
TEST_P(P2NodeCorrections, FixedPointsNeverMove) {
  const Member &m = GetParam();
  load();
  nvfix = nv;
  jac[2] = -1;  // element 3 held invalid
  const std::vector<double> before = coor;
  kint changed = 7, status = 1;
  EXPECT_EQ(correct(m, changed, status), "");
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(coor, before);
}

// The centre pushed out through a face (its spokes' nodes left) for the
// vertex movers, one spoke's node pushed past the boundary for the
// edge-node movers: the fresh values kept in JAC, no more invalid elements
// than before and none for five of them, the fixed points where they were,
// the count line printed once there were corrections.
TEST_P(P2NodeCorrections, RepairsAPushedPoint) {
  const Member &m = GetParam();
  if (m.vertex) {
    for (int c = 0; c < 3; ++c) X(centre)[c] = 0.36;
  } else {
    X(node(centre, 1))[0] = 1.6;
  }
  load();
  const kint before = invalid();
  ASSERT_GT(before, 0);
  const std::vector<double> start = coor;
  kint status = 0;
  for (double v : jac) status += v <= 0;
  kint changed = 0;
  const std::string text = correct(m, changed, status);
  std::vector<double> kept = jac;
  load();
  EXPECT_EQ(kept, jac);
  EXPECT_LE(invalid(), before);
  kint left = 0;
  for (double v : jac) left += v <= 0;
  EXPECT_EQ(left, invalid());
  EXPECT_EQ(invalid() == 0, m.repairs) << text;
  EXPECT_EQ(status == 0, m.repairs) << text;
  EXPECT_GT(changed, 0);
  EXPECT_EQ(changed > 0, text.find(std::string("-- ") + m.name + ", # of node corrections") != std::string::npos)
      << text;
  for (kint p = 1; p <= 3 * nvfix; ++p) EXPECT_EQ(coor[p - 1], start[p - 1]);
}

TEST(P2NodeCorrectionRules, TheStagnationThresholdGrowsWithThePointCount) {
  struct Case {
    kint nv;
    bool vertex_movers;
    kint threshold;
  };
  for (const Case &c : {Case{10, true, 2}, Case{29999, true, 2}, Case{50000, true, 5}, Case{10, false, 2},
                        Case{250, false, 2}, Case{1000, false, 10}}) {
    EXPECT_EQ(qv::tetra::p2_node_correction_threshold(c.nv, c.vertex_movers), c.threshold) << c.nv;
  }
}

// Against S0 = -1 a step must reach above -0.995; p2cofa's node N4 keeps any
// improvement. The threshold is relative: the same at S0 = -1e-6.
TEST(P2NodeCorrectionRules, AStepIsKeptWhenItLowersTheNegativeSumByHalfAPercent) {
  struct Case {
    double s, s0;
    bool strict, kept;
  };
  for (const Case &c : {Case{-0.996, -1, false, false}, Case{-0.995, -1, false, false}, Case{-0.99, -1, false, true},
                        Case{-0.9999, -1, true, true}, Case{-1, -1, true, false}, Case{-1.01, -1, true, false},
                        Case{-0.996e-6, -1e-6, false, false}, Case{-0.99e-6, -1e-6, false, true},
                        Case{0, -1, false, true}}) {
    EXPECT_EQ(qv::tetra::p2_correction_kept(c.s, c.s0, c.strict), c.kept) << c.s << " against " << c.s0;
  }
}

INSTANTIATE_TEST_SUITE_P(Seven, P2NodeCorrections,
                         ::testing::Values(Member{"p2baso", true, 0.1, true}, Member{"p2cnso", true, 1.0, true},
                                           Member{"p2paso", true, 0.5, false}, Member{"p2cofa", false, 0.001, false},
                                           Member{"p2cou1", false, 1.0, true}, Member{"p2cou2", false, 0.1, true},
                                           Member{"p2eqar", false, 0.01, true}),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
