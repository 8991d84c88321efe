// Edge-length reports of the size-map mesher.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_finish.h"
#include "tetra/sizemap/tet_sizemap_reports.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Arguments are the edge's length, the sizes at its ends and their logarithms. Sizes 1 and 2 over
// length 1 give ln 2 / (2 - 1) = 0.693. At 0.5 % difference the mean of the sizes is used instead,
// 2 / 2.005, which avoids dividing by a vanishing difference. The two formulas differ there by
// only about 2e-6, so the tight comparison is what tells the branches apart.
TEST(SizemapEdgeLength, LogarithmicAboveOnePercent) {
  EXPECT_DOUBLE_EQ(tet_sizemap_edge_length(1.0, 1.0, 2.0, 0.0, std::log(2.0)), std::log(2.0));
  // Plain arithmetic without a call: the squared deviation from the ideal length 1, here for L =
  // ln 2, the same term the final report averages.
  const double l = std::log(2.0);
  EXPECT_NEAR((1 - l) * (1 - l), 0.094159, 1e-6);
  EXPECT_DOUBLE_EQ(tet_sizemap_edge_length(1.0, 1.0, 1.005, 0.0, std::log(1.005)), 2.0 / 2.005);
  EXPECT_NEAR(tet_sizemap_edge_length(1.0, 1.0, 1.02, 0.0, std::log(1.02)), std::log(1.02) / 0.02, 1e-14);
}

// A length exactly on a bound depends on the flag: 0.2, 1/sqrt 2 and 0.9 fall in the lower bin for
// inner edges and in the upper one for boundary edges. ln 2 = 0.693 lies inside bin 3, so both
// agree. 5.0 goes to the last bin either way, and so does a NaN, which therefore still yields a
// valid bin number.
TEST(SizemapEdgeLength, BinsOfTheReports) {
  struct Case {
    double l;
    int inner, boundary;
  };
  for (const Case c : {Case{0.9, 4, 5}, Case{0.7071067811865475, 3, 4}, Case{std::log(2.0), 3, 3}, Case{5.0, 9, 9},
                       Case{0.2, 1, 2}, Case{std::nan(""), 9, 9}}) {
    SCOPED_TRACE(c.l);
    EXPECT_EQ(tet_sizemap_length_bin(c.l, false), c.inner);
    EXPECT_EQ(tet_sizemap_length_bin(c.l, true), c.boundary);
  }
}

// The optimisation's closing count: inverted and flat live elements, by the
// exact sign; deleted elements (first vertex 0 or negative) not counted.
TEST(SizemapInvertedCount, InvertedAndFlatLiveElements) {
  const std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0};
  const std::vector<kint> elem = {1, 2, 3, 4,    // positive
                                  1, 3, 2, 4,    // inverted
                                  1, 2, 3, 5,    // flat
                                  0, 3, 2, 4,    // deleted
                                  -1, 3, 2, 4};  // deleted
  // Each prefix of the list is counted, so the steps show which element adds to the total: it
  // rises at the second and third and stays at 2 over the deleted ones. An empty list gives 0.
  for (kint nt = 0; nt <= 5; ++nt) {
    const kint expected[] = {0, 0, 1, 2, 2, 2};
    EXPECT_EQ(tet_sizemap_count_inverted(elem.data(), nt, xyz.data()), expected[nt]) << nt;
  }
}

struct SizemapReports : tetra_test::SessionTest {
  std::vector<kint> flags, vertex, next, heads;
  kint stamp = 0;

  void SetUp() override {
    SessionTest::SetUp();
    kw::IMPREA(k) = 2;
  }
  // Zeroes the work arrays before a report. They are sized from the vertex count and the edge
  // capacity, so np and cap must be the values then passed to the report.
  void tables(kint np, kint cap) {
    flags.assign(static_cast<std::size_t>(np + 1), 0);
    vertex.assign(static_cast<std::size_t>(5 * cap), 0);
    next.assign(static_cast<std::size_t>(5 * cap), 0);
    heads.assign(static_cast<std::size_t>(2 * np), 0);
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out_lines;
    std::size_t at = 0;
    while (at < out.size()) {
      const std::size_t end = out.find('\n', at);
      out_lines.push_back(out.substr(at, end - at));
      // Must come before the advance: npos + 1 wraps to 0 and the loop would start over for ever.
      // Text ending in a newline adds no empty last line.
      if (end == std::string::npos) break;
      at = end + 1;
    }
    return out_lines;
  }
};

// All six edges of a lone tetrahedron lie on the boundary, so this report, which counts inner
// edges, has nine empty rows and warns of missing edges.
TEST_F(SizemapReports, OneTetrahedronHasNoInnerEdgeAndNoCandidate) {
  tetra_kit::TestMesh t = tetra_kit::unit_right_tetrahedron();
  const kint ne = t.ne(), np = t.np(), cap = 10;
  tables(np, cap);
  std::vector<double> h(4, 1.0), lnh(4, 0.0);
  // Starts at -1 so that the 0 expected below must have been written by the call.
  kint count = -1;
  ahalar(k, t.elem.data(), t.neig.data(), ne, t.coor.data(), h.data(), lnh.data(), cap, np, stamp, flags.data(),
         vertex.data(), next.data(), heads.data(), count);
  EXPECT_EQ(count, 0);
  // The stamp went in as 0: the call advances the caller's variable by two.
  EXPECT_EQ(stamp, 2);
  const auto l = lines();
  int rows = 0;
  for (const std::string &line : l)
    if (line.find("%  ") != std::string::npos) {
      ++rows;
      EXPECT_NE(line.find("  0%         0 "), std::string::npos) << line;
    }
  EXPECT_EQ(rows, 9);
  ASSERT_FALSE(l.empty());
  EXPECT_NE(out.find("     0.00  < L <   0.20     0%         0 "), std::string::npos) << out;
  EXPECT_NE(out.find("     5.00  < L              0%         0 "), std::string::npos) << out;
  EXPECT_NE(out.find(" WARNING AHALAR : MISSING EDGE(S) "), std::string::npos) << out;
  EXPECT_NE(recorder.text().find("INITIAL EDGES QUALITY"), std::string::npos);
}

// The two moved vertices have size 0.5 and lie 0.2 apart, so their edge measures 0.2 / 0.5 = 0.4.
// An edge from one of them to a boundary vertex is longer than 1 and measures over 5, since ln(10)
// / 0.45 is about 5.1 per unit length.
TEST_F(SizemapReports, AShortEdgeBetweenTwoCandidatesDropsItsLargerVertex) {
  // A 4 x 3 x 3 grid whose two inner vertices are pulled 0.2 apart, with
  // sizes that keep every other edge long.
  const double a[3] = {0, 0, 0}, b[3] = {3, 2, 2};
  tetra_kit::TestMesh g = tetra_kit::box_grid(a, b, 4, 3, 3);
  const kint np = g.np(), ne = g.ne(), cap = 1000;
  std::vector<double> h(static_cast<std::size_t>(np), 0.05);
  std::vector<kint> inner;
  for (kint v = 1; v <= np; ++v) {
    double *c = g.coor.data() + 3 * (v - 1);
    if (c[1] == 1.0 && c[2] == 1.0 && (c[0] == 1.0 || c[0] == 2.0)) {
      c[0] = c[0] == 1.0 ? 1.4 : 1.6;
      h[v - 1] = 0.5;
      inner.push_back(v);
    }
  }
  // The coordinates were compared exactly, so this stops the test if the grid no longer puts
  // vertices on 1 and 2.
  ASSERT_EQ(inner.size(), 2u);
  std::vector<double> lnh;
  for (double x : h) lnh.push_back(std::log(x));
  tables(np, cap);
  kint count = 0;
  ahalar(k, g.elem.data(), g.neig.data(), ne, g.coor.data(), h.data(), lnh.data(), cap, np, stamp, flags.data(),
         vertex.data(), next.data(), heads.data(), count);
  ASSERT_EQ(count, 1);
  // On return the front of next holds the remaining candidates, count of them; of the close pair
  // the smaller vertex number stays.
  EXPECT_EQ(next[0], std::min(inner[0], inner[1]));
}

// Unlike the initial report, this one counts the boundary edges too, hence six edges and no
// warning for a single tetrahedron.
TEST_F(SizemapReports, FinalReportKeepsItsSummaryInTheRecord) {
  tetra_kit::TestMesh t = tetra_kit::unit_right_tetrahedron();
  const kint ne = t.ne(), np = t.np(), cap = 10;
  tables(np, cap);
  std::vector<double> h(4, 1.0), lnh(4, 0.0);
  kint va = 0, vb = 0;
  qhalar(k, nullptr, nullptr, t.elem.data(), t.neig.data(), ne, t.coor.data(), h.data(), lnh.data(), cap, np, stamp,
         flags.data(), vertex.data(), next.data(), heads.data(), va, vb);
  const KernelRecord &r = tet_sd_record(k);
  EXPECT_EQ(r.m_utvor8.ILATR, 6);
  EXPECT_DOUBLE_EQ(r.m_utvor8.ARMIN, 0.7071067811865475);
  // An edge of sqrt(2) enters by its inverse, 0.7071, with deviation 0.0858; the three edges of
  // length 1 add nothing. The mean over six edges leaves 1 - 3 * 0.0858 / 6 = 0.957.
  const double dev = (1 - 0.7071067811865475) * (1 - 0.7071067811865475);
  EXPECT_NEAR(r.m_utvor8.EFINDE, 1.0 - 3 * dev / 6, 1e-12);
  EXPECT_EQ(va, 1);
  EXPECT_EQ(vb, 2);
  EXPECT_NE(recorder.text().find("FINAL EDGES QUALITY"), std::string::npos);
  EXPECT_EQ(recorder.text().find("ADMISSIBLE"), std::string::npos);
  // Three edges of L = 1 and three of sqrt(2): bins 5 and 7, nothing missing.
  EXPECT_NE(out.find("     0.90  < L <   1.11    50%         3 ******************"), std::string::npos) << out;
  EXPECT_EQ(out.find("MISSING"), std::string::npos);
}

// Both edges have length 1 between sizes 1 and 2, so both would measure ln 2 = 0.693 and share a
// row. A count of 1 there shows that edge (2,3) was left out.
TEST_F(SizemapReports, BoundaryReportMeasuresOnlyTheTableEdgesWithinTheBoundary) {
  std::vector<double> xyz = {0, 0, 0, 1, 0, 0, 1, 1, 0};
  std::vector<double> h = {1.0, 2.0, 1.0};
  // Edges (1,2) and (2,3), chained by vertex sum; vertex 3 beyond NP2S2.
  std::vector<kint> entries = {1, 0, 2, 0};
  // The head of a chain sits at the vertex sum minus one: edge (1,2) at index 2, edge (2,3) at
  // index 4. Each head is the 1-based number of a pair in entries, which stores one vertex and the
  // next link, 0 ending the chain; the other vertex is the sum less the stored one.
  std::vector<kint> hd(6, 0);
  hd[2] = 1;
  hd[4] = 2;
  KernelRecord &r = tet_sd_record(k);
  r.m_areski.NP2S2 = 2;
  r.m_areski.NNP2 = 6;
  const kint n_heads = 6;
  shatar(k, entries.data(), hd.data(), n_heads, h.data(), xyz.data());
  EXPECT_NE(recorder.text().find("BOUNDARY EDGE LENGTHS"), std::string::npos) << recorder.text();
  EXPECT_NE(out.find("  0.50  < L <   0.71   100%         1 "), std::string::npos) << out;
  // No edge within the boundary: nothing printed.
  recorder.messages.clear();
  out.clear();
  // Now vertex 2 is beyond the limit as well, which rules out edge (1,2) too.
  r.m_areski.NP2S2 = 1;
  shatar(k, entries.data(), hd.data(), n_heads, h.data(), xyz.data());
  EXPECT_TRUE(recorder.messages.empty());
  EXPECT_TRUE(out.empty());
}

}  // namespace
