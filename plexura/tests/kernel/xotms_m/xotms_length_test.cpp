// Lengths in the size field, the edge length reports and the P1 shape
// quality of the 2D patch mesher, against lengths and shapes worked out by hand.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "plexura/kernel/xotms_m/xotms_length.h"

namespace xotms_test {
namespace {

struct Lengths : PatchMesher {
  void SetUp() override {
    PatchMesher::SetUp();
    small_settings();
    xotms_alloc_mesh_arrays(w);
    ASSERT_EQ(w->error.status, 0);
  }
  // Vertex i at (u, v) with the isotropic size h.
  void vertex(int i, double u, double v, double h) {
    xotms_vertex &p = w->msh.vx[i];
    p = {};
    p.u = u, p.v = v, p.h = h;
    p.m11 = p.m22 = 1 / (h * h);
    p.mdet = 1 / (h * h);
    p.coef = 1;
  }
  // Samples at the two ends of an edge with sizes hA, hB.
  void two_samples(double hA, double hB) {
    xoqms_msh &m = w->msh;
    m.tabm_last = 1;
    m.tabm[0] = {};
    m.tabm[0].t = 0, m.tabm[0].m11 = m.tabm[0].m22 = 1 / (hA * hA), m.tabm[0].h = hA;
    m.tabm[1] = {};
    m.tabm[1].t = 1, m.tabm[1].m11 = m.tabm[1].m22 = 1 / (hB * hB), m.tabm[1].h = hB;
  }
  double tabg_t(int k) const { return w->msh.tabg[k].values[0]; }
  double tabg_s(int k) const { return w->msh.tabg[k].values[1]; }
};

TEST_F(Lengths, ShortEdgeIsTheSumOfItsHalfSpeeds) {
  vertex(1, 0, 0, 1), vertex(2, 0.3, 0.4, 1);  // length 0.5 = LSS
  EXPECT_DOUBLE_EQ(xotms_edge_length(w, 1, 2), 0.5);
  EXPECT_EQ(w->msh.tabg_count, 1);
  EXPECT_EQ(tabg_t(0), 0);
  EXPECT_EQ(tabg_s(0), 0);
  EXPECT_EQ(tabg_t(1), 1);
  EXPECT_DOUBLE_EQ(tabg_s(1), 0.5);
}

TEST_F(Lengths, GradedEdgesMatchTheirIntegrals) {
  // Size 1 + t along an edge of Euclidean length 10: length 10 ln 2; size
  // 2^t (geometric): 10 / (2 ln 2). A constant size: the plain length.
  struct Case {
    int law;
    double hB, expected;
  };
  for (const Case c : {Case{0, 2, 10 * std::log(2.0)}, Case{1, 2, 10 / (2 * std::log(2.0))}, Case{1, 1, 10}}) {
    w->xo2d.metric_interpol = c.law;
    vertex(1, 0, 0, 1), vertex(2, 6, 8, c.hB);
    const double L = xotms_edge_length(w, 1, 2);
    EXPECT_NEAR(L, c.expected, 2e-3 * c.expected) << c.law << " " << c.hB;
    for (int k = 1; k <= w->msh.tabg_count; ++k) ASSERT_GT(tabg_t(k), tabg_t(k - 1));
    two_samples(1, c.hB);
    const double B[2] = {6, 8};
    EXPECT_NEAR(xotms_sampled_length(w, &w->msh.vx[1], B), c.expected, 2e-3 * c.expected);
  }
}

TEST_F(Lengths, SubdivisionTakesThePieceNearestToOne) {
  struct Case {
    double length;
    int pieces;
  };
  for (const Case c : {Case{0.9, 1}, Case{2.4, 2}, Case{2.5, 3}, Case{2.6, 3}, Case{7.3, 7}}) {
    two_samples(1, 1);
    w->msh.tabm1[1].t = -7;  // left untouched by a single piece
    const double A[2] = {0, 0}, B[2] = {c.length, 0};
    xotms_subdivide_edge(w, A, B, 1, 1);
    EXPECT_EQ(w->msh.edge_segments, c.pieces) << c.length;
    if (c.pieces == 1) {
      EXPECT_EQ(w->msh.tabm1[1].t, -7);
      continue;
    }
    for (int j = 0; j <= c.pieces; ++j) EXPECT_NEAR(w->msh.tabm1[j].t, double(j) / c.pieces, 1e-9) << c.length;
    EXPECT_NEAR(w->msh.tabm1[1].m11, 1, 1e-12);
  }
  EXPECT_EQ(w->msh.points_edges, 5);
  EXPECT_EQ(w->msh.points_max, 7);
}

TEST_F(Lengths, SubdivisionOfAGradedEdgeGivesEqualMetricPieces) {
  two_samples(0.1, 1);  // sizes 0.1 to 1 over 5 units: length 5 ln 10 / 0.9
  const double A[2] = {0, 0}, B[2] = {5, 0};
  xotms_subdivide_edge(w, A, B, 0.1, 1);
  const int n = w->msh.edge_segments;
  ASSERT_GT(n, 5);
  // The piece between consecutive points measures S / n by the integral of 1 / h.
  const double S = 5 * std::log(10.0) / 0.9;
  auto measure = [](double t0, double t1) { return 5 / 0.9 * std::log((0.1 + 0.9 * t1) / (0.1 + 0.9 * t0)); };
  for (int j = 1; j <= n; ++j) EXPECT_NEAR(measure(w->msh.tabm1[j - 1].t, w->msh.tabm1[j].t), S / n, 0.02) << j;
}

TEST_F(Lengths, PointAtLengthBeyondTheEndLiesOnTheLine) {
  vertex(1, 0, 0, 1);
  two_samples(1, 1);
  const double B[2] = {2, 0};
  double out[2];
  xotms_point_at_length(w, &w->msh.vx[1], B, out, 3);  // lambda / S = 1.5
  EXPECT_NEAR(out[0], 3, 1e-12);
  EXPECT_NEAR(out[1], 0, 1e-12);
  xotms_point_at_length(w, &w->msh.vx[1], B, out, 0.5);
  EXPECT_NEAR(out[0], 0.5, 1e-9);
}

TEST_F(Lengths, FullGraduationTableKeepsTheTotal) {
  // LSS 0 refines down to the tolerance: far more entries than the table holds.
  w->xo2d.LSS = 0;
  vertex(1, 0, 0, 1), vertex(2, 30, 40, 1);
  EXPECT_NEAR(xotms_edge_length(w, 1, 2), 50, 1e-9);
  EXPECT_LT(w->msh.tabg_count, w->msh.tabg.capacity);
  two_samples(1, 1);
  const double A[2] = {0, 0}, B[2] = {50, 0};
  xotms_subdivide_edge(w, A, B, 1, 1);
  EXPECT_EQ(w->msh.edge_segments, w->msh.tabm1.capacity - 1);  // cut to the point table
}

// ---- Reports ----

struct Reports : Lengths {
  // Triangle t of reference 1 on vertices a, b, c, no neighbours.
  void triangle(int t, int a, int b, int c) {
    xotms_simplex &s = w->msh.sx[t];
    s = {};
    s.vertices[0] = a, s.vertices[1] = b, s.vertices[2] = c;
    s.ref = 1;
  }
  // Counts of the 21 length bins as printed.
  std::vector<int> bins() const {
    std::vector<int> out;
    const std::string t = text();
    for (std::size_t at = t.find("<= L"); at != std::string::npos; at = t.find("<= L", at + 1)) {
      const std::size_t arrow = t.find("-->", at);
      out.push_back(std::stoi(t.substr(arrow + 3)));
    }
    return out;
  }
};

TEST_F(Reports, LengthsLandInTheirBins) {
  xoqms_msh &m = w->msh;
  // Flat triangles measure any three lengths: 0.5, 1, 1.5 and 2, 20, 22 (nv counts the box corners).
  vertex(1, 0, 0, 1), vertex(2, 0.5, 0, 1), vertex(3, 1.5, 0, 1);
  vertex(4, 0, 5, 1), vertex(5, 2, 5, 1), vertex(6, 22, 5, 1);
  for (int i = 7; i <= 10; ++i) vertex(i, 0, 0, 1);
  m.nbv = 0, m.nv = 10, m.nt = 2, m.nsd = 1;
  triangle(1, 1, 2, 3), triangle(2, 4, 5, 6);
  recorder.messages.clear();
  xotms_report_edges_length(w, 3, 0);
  EXPECT_TRUE(said("      Length edge <= 0.5 --> 1\n"));
  EXPECT_TRUE(said("      Length edge >= 2.0 --> 3\n"));
  std::vector<int> expected(21, 0);
  expected[5] = expected[10] = expected[13] = expected[15] = expected[19] = expected[20] = 1;
  EXPECT_EQ(bins(), expected);
  EXPECT_DOUBLE_EQ(m.length_qmin, 1 / 22.0);
  EXPECT_DOUBLE_EQ(m.vx[1].coef, 0.5);
  EXPECT_DOUBLE_EQ(m.vx[3].coef, 1 / 1.5);
  EXPECT_DOUBLE_EQ(m.vx[6].coef, 1 / 22.0);
  // The same stamp again skips every edge it set.
  recorder.messages.clear();
  xotms_report_edges_length(w, 3, 0);
  EXPECT_EQ(text(), "      ---------- EDGES LENGTH ----------\n");
}

TEST_F(Reports, EmptyPatchPrintsOnlyItsBanner) {
  w->msh.nt = 0;
  w->msh.length_qavg = w->msh.length_qmin = 5;
  recorder.messages.clear();
  xotms_report_edges_length(w, 4, 1);
  EXPECT_EQ(text(), "      ---------- EDGES LENGTH ----------\n");
  EXPECT_EQ(w->msh.length_qmin, 0);
  EXPECT_EQ(w->msh.length_qavg, 0);
  EXPECT_EQ(std::fopen("x.0.0.a.bb", "r"), nullptr);
}

TEST_F(Reports, SolutionFileLeavesOutTheBoxCorners) {
  xoqms_msh &m = w->msh;
  vertex(1, 0, 0, 1), vertex(2, 2, 0, 1), vertex(3, 0, 1, 1);
  for (int i = 4; i <= 7; ++i) vertex(i, 0, 0, 1);
  vertex(8, 0.5, 0.5, 1);
  m.nbv = 3, m.nv = 8, m.nt = 1, m.nsd = 1;
  triangle(1, 1, 2, 3);
  xotms_report_edges_length(w, 4, 1);
  EXPECT_EQ(xoshare_test::read_text("x.0.0.a.bb"), "3 1 4 2\n0.500000\n0.447214\n0.447214\n1.000000\n");
}

// ---- Shape quality ----

TEST_F(Reports, ShapeQualityOfKnownTriangles) {
  xoqms_msh &m = w->msh;
  vertex(1, 0, 0, 1), vertex(2, 1, 0, 1), vertex(3, 0.5, std::sqrt(3.0) / 2, 1), vertex(4, 0.5, 0.01, 1);
  m.nt = 3;
  triangle(1, 1, 2, 3);  // equilateral
  triangle(2, 1, 2, 4);  // flat
  triangle(3, 2, 1, 3);  // inverted
  w->xo2d.verb = 50;
  recorder.messages.clear();
  const double qmin = xotms_p1_mesh_quality(w, 0);
  EXPECT_NEAR(m.sx[1].quality * 3.464102, 1, 1e-6);
  EXPECT_EQ(m.sx[3].quality, 0);
  EXPECT_EQ(qmin, 0);
  EXPECT_TRUE(said("      quality min --> 0.000000  3 (2 1 3)\n"));
  const std::string measured = text();
  const double avg = m.shape_qavg;
  recorder.messages.clear();
  EXPECT_EQ(xotms_p1_mesh_quality(w, 1), qmin);
  EXPECT_EQ(text(), measured);
  EXPECT_EQ(m.shape_qavg, avg);
  // The equilateral one alone lands in bin 9 or 10; bin 10 is not printed.
  triangle(2, 1, 2, 3), triangle(3, 1, 2, 3);
  recorder.messages.clear();
  EXPECT_NEAR(xotms_p1_mesh_quality(w, 0), 1, 1e-6);
  EXPECT_NEAR(m.shape_qmin, 1, 1e-6);
  // Every slot free: 1, the fields left; no triangle: 0.
  for (int t = 1; t <= 3; ++t) m.sx[t].state = -1;
  m.shape_qmin = 7;
  EXPECT_EQ(xotms_p1_mesh_quality(w, 0), 1.0);
  EXPECT_EQ(m.shape_qmin, 7);
  m.nt = 0;
  EXPECT_EQ(xotms_p1_mesh_quality(w, 0), 0.0);
}

TEST_F(Reports, NonFiniteQualityIndexesNoBin) {
  xoqms_msh &m = w->msh;
  vertex(1, 0, 0, 1), vertex(2, 1, 0, 1), vertex(3, 0.5, 1, 1);
  m.nt = 1;
  triangle(1, 1, 2, 3);
  m.sx[1].quality = std::nan("");
  w->xo2d.verb = 50;
  xotms_p1_mesh_quality(w, 1);  // ASan and UBSan watch the bins
  m.sx[1].quality = 1e300;
  xotms_p1_mesh_quality(w, 1);
  SUCCEED();
}

}  // namespace
}  // namespace xotms_test
