// Reports of how a mesh follows an anisotropic metric: edge lengths in the
// metric and element qualities, on hand-built tetrahedra.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/sizemap/saa/tet_aniso_reports.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using Metric = std::array<double, 6>;  // m11, m12, m22, m13, m23, m33

Metric iso(double s) { return {s, 0, s, 0, 0, s}; }

struct Mesh {
  std::vector<double> xyz, met;
  std::vector<kint> elem, neigh;
  void vertex(double x, double y, double z, const Metric &m) {
    xyz.insert(xyz.end(), {x, y, z});
    met.insert(met.end(), m.begin(), m.end());
  }
  kint np() const { return static_cast<kint>(xyz.size() / 3); }
  kint ne() const { return static_cast<kint>(elem.size() / 4); }
};

// The corner tetrahedron (three unit edges, three of sqrt 2) in one metric.
Mesh corner(const Metric &m) {
  Mesh mesh;
  mesh.vertex(0, 0, 0, m);
  mesh.vertex(1, 0, 0, m);
  mesh.vertex(0, 1, 0, m);
  mesh.vertex(0, 0, 1, m);
  mesh.elem = {1, 2, 3, 4};
  mesh.neigh = {0, 0, 0, 0};
  return mesh;
}

struct AnisoReports : tetra_test::SessionTest {
  kint va = -1, vb = -1;
  void run_qaalar(const Mesh &m) {
    const kint np = m.np(), npmax = np + 2;
    std::vector<kint> code(5 * npmax + 1), code2(5 * npmax + 1), cods(2 * npmax + 1), ttra(m.ne() + 2);
    kint stamp = -2000000, ntca2 = 0, nba = 0, nemax = m.ne();
    qaalar(k, nullptr, nullptr, ntca2, nba, m.elem.data(), m.neigh.data(), nemax, m.ne(), m.xyz.data(),
           m.met.data(), npmax, np, stamp, ttra.data(), code.data(), code2.data(), cods.data(), va, vb);
    EXPECT_EQ(stamp, -1999999);
  }
};

TEST(AnisoEdgeLength, UnitLengthInTheMetricAndItsBin) {
  struct Case {
    const char *name;
    double length;
    Metric a, b;
    double want;
  };
  const Case cases[] = {
      {"unit edge, identity", 1.0, iso(1), iso(1), 1.0},
      {"half edge, 4 I at both ends", 0.5, iso(4), iso(4), 1.0},
      {"the metric across the edge only", 2.0, Metric{0.25, 0, 9, 0, 0, 9}, Metric{0.25, 0, 9, 0, 0, 9}, 1.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const double xyz[6] = {0, 0, 0, c.length, 0, 0};
    double met[12];
    std::copy(c.a.begin(), c.a.end(), met);
    std::copy(c.b.begin(), c.b.end(), met + 6);
    const double l = tet_aniso_edge_length(xyz, met, 1, 2);
    EXPECT_NEAR(l, c.want, 1e-15);
    EXPECT_EQ(tet_aniso_length_bin(l), 5);
  }
  // Different end metrics: Simpson's rule over the ends and their mean.
  const double xyz[6] = {0, 0, 0, 1, 0, 0};
  const double met[12] = {1, 0, 1, 0, 0, 1, 9, 0, 9, 0, 0, 9};
  EXPECT_NEAR(tet_aniso_edge_length(xyz, met, 1, 2), (1.0 + 4.0 * std::sqrt(5.0) + 3.0) / 6.0, 1e-15);
}

TEST(AnisoEdgeLength, BinBoundsAsTable) {
  const double r = 0.7071067811865475, s = 1.4142135623730951;
  const std::pair<double, int> rows[] = {{0.2, 1}, {0.21, 2}, {0.5, 2}, {0.6, 3}, {r, 4},  {0.9, 4},
                                         {1.0, 5}, {1.111, 5}, {1.2, 6}, {s, 6},  {2.0, 7}, {5.0, 8},
                                         {5.1, 9}, {NAN, 9}};
  for (const auto &[l, bin] : rows) EXPECT_EQ(tet_aniso_length_bin(l), bin) << l;
}

TEST_F(AnisoReports, QaalarSummaryAndRows) {
  // Identity: three unit edges and three of sqrt 2, all good, none short.
  run_qaalar(corner(iso(1)));
  EXPECT_EQ(va, 1);
  EXPECT_EQ(vb, 2);
  EXPECT_NE(recorder.text().find(" -- FINAL EDGES QUALITY"), std::string::npos) << recorder.text();
  EXPECT_NE(out.find(" 50%"), std::string::npos) << out;  // bins 5 and 6, three edges each
  EXPECT_EQ(out.find("MISSING"), std::string::npos);

  // Vertices 3 and 4 in 0.04 I: their edge (0.28) is the shortest, 1-3 and
  // 1-4 short too (0.68), 1-2, 2-3 and 2-4 good.
  out.clear();
  recorder.messages.clear();
  Mesh m = corner(iso(1));
  for (int v = 2; v < 4; ++v)
    for (int c = 0; c < 6; ++c) m.met[6 * v + c] = iso(0.04)[c];
  run_qaalar(m);
  EXPECT_EQ(va, 3);
  EXPECT_EQ(vb, 4);
  EXPECT_EQ(kw::INDERR(k)[0], 50);  // the good share of 18001, the last summary
  EXPECT_EQ(kw::INDERR(k)[1], 3);
  EXPECT_NE(recorder.text().find("MINIMUM EDGE"), std::string::npos);
}

TEST_F(AnisoReports, EmptyMeshPrintsEveryBinAndTheMissingEdgeWarning) {
  Mesh empty = corner(iso(1));
  empty.elem.clear();
  empty.neigh.clear();
  run_qaalar(empty);
  EXPECT_EQ(va, 1);
  EXPECT_EQ(vb, 2);
  int rows = 0;
  for (std::size_t at = out.find("%"); at != std::string::npos; at = out.find("%", at + 1)) ++rows;
  EXPECT_EQ(rows, 9) << out;
  EXPECT_NE(out.find(" WARNING QAALAR : MISSING EDGE(S) "), std::string::npos) << out;
  const std::size_t at = out.find("MISSING EDGE(S)");
  std::string tail = out.substr(at + 16);
  tail.erase(0, tail.find_first_not_of(' '));
  EXPECT_EQ(tail.substr(0, 1), "0");
  EXPECT_NE(tail.find('1'), std::string::npos);
}

TEST_F(AnisoReports, QualityOfTheRegularElementIsOne) {
  const double h = std::sqrt(3.0) / 2.0, z = std::sqrt(2.0 / 3.0);
  const double xyz[12] = {0, 0, 0, 1, 0, 0, 0.5, h, 0, 0.5, h / 3.0, z};
  double met[24];
  for (int i = 0; i < 4; ++i) std::copy_n(iso(1).begin(), 6, met + 6 * i);
  AnisoEdgeVectors edges;
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < 3; ++c) edges.e[i][c] = xyz[3 * (i + 1) + c] - xyz[c];
  const kint elem[4] = {1, 2, 3, 4};
  const double v6 = z * h;  // six times the volume
  double q = 0;
  tet_aniso_histogram_quality(k, elem, v6, met, edges, q);
  EXPECT_NEAR(q, 1.0, 1e-12);
  // The same element stretched by 2 along x under diag(1/4, 1, 1) too.
  for (int i = 0; i < 4; ++i) met[6 * i] = 0.25;
  for (auto &e : edges.e) e[0] *= 2.0;
  tet_aniso_histogram_quality(k, elem, 2.0 * v6, met, edges, q);
  EXPECT_NEAR(q, 1.0, 1e-12);
}

TEST_F(AnisoReports, HistogramsLeaveOutFlatElementsAndUnmeasurableOnes) {
  kw::IMPREA(k) = 5;
  kw::MAXERR(k) = 10;  // the kernel's limit of element reports
  Mesh m = corner(iso(1));
  // A second element, flat: its fourth vertex in the plane of the first three.
  m.vertex(0.3, 0.3, 0, iso(1));
  m.elem.insert(m.elem.end(), {1, 2, 3, 5});
  // A third whose metric has no square root of its determinant.
  m.vertex(0, 0, -1, Metric{1, 0, -5, 0, 0, 1});
  m.elem.insert(m.elem.end(), {1, 3, 2, 6});
  tet_aniso_quality_histogram(k, m.elem.data(), m.ne(), m.xyz.data(), m.met.data());
  int flat = 0;
  for (const auto &message : recorder.messages) flat += message.description.find("WITH VERTICES") != std::string::npos;
  EXPECT_EQ(flat, 1) << recorder.text();
  EXPECT_EQ(kw::CODERR(k), 9000);
  EXPECT_EQ(kw::INDERR(k)[0], 1);  // 9002: one element above 1, the corner one
  // The inner histogram measures no element here: every vertex is a
  // boundary vertex.
  recorder.messages.clear();
  kw::CODERR(k) = 0;
  const kint nbv = 6;
  tet_aniso_inner_quality_histogram(k, m.elem.data(), m.ne(), nbv, m.xyz.data(), m.met.data());
  EXPECT_EQ(kw::INDERR(k)[0], 0);
  EXPECT_EQ(kw::CODERR(k), 0);
  kw::IMPREA(k) = 0;
}

TEST_F(AnisoReports, PaiquaSpeaksOnlyInDebugMode) {
  const kint ne = 0;
  kw::IMPRE(k) = 3;
  paiqua(k, nullptr, nullptr, nullptr, nullptr, ne);
  EXPECT_EQ(out, "");
  kw::IMPRE(k) = -3;
  paiqua(k, nullptr, nullptr, nullptr, nullptr, ne);
  EXPECT_EQ(out, " paiqua, subroutine a ecrire\n");
  kw::IMPRE(k) = 0;
}

}  // namespace
