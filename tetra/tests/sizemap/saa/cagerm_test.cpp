// The background metric handed to points: the interpolation's cases and
// the location in the background mesh with its fallbacks and failures.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/sizemap/saa/cagerm.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using Metric = std::array<double, 6>;  // m11, m12, m22, m13, m23, m33

Metric diag(double x, double y, double z) { return {x, 0, y, 0, 0, z}; }

struct Interpolation : tetra_test::SessionTest {
  const Metric m[4] = {diag(1, 1, 1), diag(4, 4, 4), diag(9, 9, 9), diag(16, 16, 16)};
  Metric run(std::array<double, 4> w) {
    const double *ms[4] = {m[0].data(), m[1].data(), m[2].data(), m[3].data()};
    Metric result = diag(-1, -1, -1);
    EXPECT_TRUE(tet_aniso_interpolate_metric(w.data(), ms, result.data(), k));
    return result;
  }
};

TEST_F(Interpolation, CasesAsTable) {
  struct Case {
    const char *name;
    std::array<double, 4> w;
    double want;  // the diagonal of the result (every metric is isotropic)
  };
  const Case cases[] = {
      {"within 0.1 of vertex 3", {0.04, 0.03, 0.9, 0.03}, 9},
      {"within 0.1 of vertex 1, a negative weight", {0.95, 0.06, -0.01, 0.0}, 1},
      // Edge 3-4: the weights 0.5 and 0.47 scaled to sum to 1.
      {"on edge 3-4", {0.02, 0.01, 0.5, 0.47}, std::exp((0.5 * std::log(9.0) + 0.47 * std::log(16.0)) / 0.97)},
      {"on face 1-2-3", {0.3, 0.3, 0.38, 0.02},
       std::exp((0.3 * 0 + 0.3 * std::log(4.0) + 0.38 * std::log(9.0)) / 0.98)},

      {"inside", {0.25, 0.25, 0.25, 0.25}, std::sqrt(std::sqrt(1.0 * 4 * 9 * 16))},
      // |w| sums to 1.4 > 1.001: the negative weight clamped, the rest
      // renormalised (0.5, 0, 0.5, 0.2 -> 0.4167, 0, 0.4167, 0.1667).
      {"clamped", {0.5, -0.2, 0.5, 0.2}, std::exp((0.5 * 0 + 0.5 * std::log(9.0) + 0.2 * std::log(16.0)) / 1.2)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Metric result = run(c.w);
    EXPECT_NEAR(result[0], c.want, 1e-9 * c.want);
    EXPECT_NEAR(result[2], c.want, 1e-9 * c.want);
    EXPECT_NEAR(result[1], 0.0, 1e-9);
  }
}

// A constant field comes back unchanged wherever the point lies, whatever
// the scale of the frame (a working frame of 30,000 units a unit makes the
// eigenvalues about 1e-7).
TEST_F(Interpolation, AConstantFieldStaysConstant) {
  const double c = 1.0 / (2471.0 * 2471.0);
  const Metric field = {3 * c, 0.5 * c, 2 * c, 0.1 * c, 0.2 * c, c};
  const double *ms[4] = {field.data(), field.data(), field.data(), field.data()};
  const std::array<double, 4> places[] = {
      {0.02, 0.01, 0.5, 0.47}, {0.3, 0.3, 0.38, 0.02}, {0.6, 0.3, 0.1, 0.0}, {0.4, 0.35, 0.3, -0.05}};
  for (std::array<double, 4> w : places) {
    Metric result{};
    ASSERT_TRUE(tet_aniso_interpolate_metric(w.data(), ms, result.data(), k));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(result[i], field[i], 1e-9 * c) << w[0] << " " << w[3] << " " << i;
  }
}

// A background of one tetrahedron (0,0,0), (10,0,0), (0,10,0), (0,0,10) with
// one metric a vertex, in a grid of 2 x 2 x 2 cells of 6 units.
struct Cagerm : tetra_test::SessionTest {
  std::vector<double> bg_coor = {0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10};
  std::vector<double> bg_met;
  std::vector<kint> bg_elem = {1, 2, 3, 4}, bg_neigh = {0, 0, 0, 0}, tnew = {1, 1, 1, 1};
  std::vector<kint> tete = std::vector<kint>(8, 0), link = std::vector<kint>(8, 0);
  std::vector<double> coor, met;
  std::vector<kint> elem, tdep, seeds, ttra = std::vector<kint>(4, 0);
  kint stamp = 0;

  void SetUp() override {
    SessionTest::SetUp();
    for (const Metric &m : {diag(1, 1, 1), diag(4, 4, 4), diag(9, 9, 9), diag(16, 16, 16)})
      bg_met.insert(bg_met.end(), m.begin(), m.end());
    auto &r = tet_sd_record(k);
    r.m_contr5.BOXES = 6;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0.0;
    tete[0] = 1;      // cell (0,0,0)
    tete[1] = 2;      // (1,0,0)
    tete[2] = 3;      // (0,1,0)
    tete[4] = 4;      // (0,0,1)
  }
  void point(double x, double y, double z) {
    coor.insert(coor.end(), {x, y, z});
    const Metric none = diag(7, 7, 7);
    met.insert(met.end(), none.begin(), none.end());
    tdep.push_back(0);
    seeds.push_back(0);
  }
  void run(kint first = 1) {
    const kint last = static_cast<kint>(coor.size() / 3), nvb = 4, ntb = 1, l = 1;
    cagerm(k, coor.data(), met.data(), bg_coor.data(), bg_met.data(), first, last, nvb, tdep.data(), tnew.data(),
           elem.empty() ? nullptr : elem.data(), bg_elem.data(), bg_neigh.data(), ntb, tete.data(), l, l, l,
           link.data(), ttra.data(), stamp, seeds.data());
  }
  double m11(kint p) const { return met[6 * (p - 1)]; }
};

TEST_F(Cagerm, PointsGetTheirTetrahedronAndMetric) {
  point(0.2, 0.2, 0.2);  // near vertex 1
  point(5, 0.1, 0.1);    // on the edge 1-2
  point(2, 2, 2);        // inside
  point(-7, 1, 1);       // outside the grid
  run();
  EXPECT_EQ(kw::LERROR(k), 0);
  EXPECT_EQ(seeds[0], 1);
  EXPECT_DOUBLE_EQ(m11(1), 1.0);
  EXPECT_EQ(seeds[1], 1);
  // Weights 0.48 and 0.5 of vertices 1 and 2, scaled to sum to 1.
  EXPECT_NEAR(m11(2), std::pow(4.0, 0.5 / 0.98), 1e-9);
  EXPECT_EQ(seeds[2], 1);
  EXPECT_GT(m11(3), 1.0);
  EXPECT_LT(m11(3), 16.0);
  EXPECT_EQ(seeds[3], -1);  // outside: seed -1, metric kept, no failure
  EXPECT_EQ(m11(4), 7.0);
}

TEST_F(Cagerm, AFailedWalkTakesAnOlderNeighboursTetrahedron) {
  point(1, 1, 1);  // located in the background tetrahedron
  point(9, 9, 9);  // beyond its slanted face: the walk fails
  // The mesh being built: one element holding both points.
  point(0, 0, 0);
  point(1, 0, 0);
  elem = {1, 2, 3, 4};
  tdep = {1, 1, 1, 1};
  run();
  EXPECT_EQ(kw::LERROR(k), 0);
  EXPECT_EQ(seeds[1], 1);  // point 1's tetrahedron, though it does not hold point 2
  // Weights of (9,9,9) clamped: vertex 1's negative weight dropped.
  EXPECT_GT(m11(2), 4.0);
}

TEST_F(Cagerm, EmptyBackgroundGridIsALocationFailure) {
  std::string trace;
  session->units->redirect(KernelUnits::kErrorFile, &trace);
  std::fill(tete.begin(), tete.end(), 0);
  point(1, 1, 1);
  point(2, 2, 2);
  struct Case {
    kint olderr;
    const char *text;
  };
  for (const Case c : {Case{0, "ERR 5303"}, Case{1, "ERR 24100"}}) {
    SCOPED_TRACE(c.text);
    recorder.messages.clear();
    kw::LERROR(k) = 0;
    kw::OLDERRCODES(k) = c.olderr;
    run();
    EXPECT_EQ(kw::LERROR(k), 1);
    EXPECT_EQ(kw::CODERR(k), 0);
    EXPECT_EQ(kw::INDERR(k)[0], 2);
    ASSERT_EQ(recorder.messages.size(), 1u);
    std::string squeezed;
    for (char ch : recorder.text())
      if (ch != ' ' || (!squeezed.empty() && squeezed.back() != ' ')) squeezed += ch;
    EXPECT_NE(squeezed.find(std::string(c.text) + " LOCATION NOT FOUND FOR 2 POINTS"), std::string::npos)
        << recorder.text();
  }
  kw::OLDERRCODES(k) = 0;
  kw::LERROR(k) = 0;
}

TEST_F(Cagerm, ASeedFoundOnlyByTheRingSpanningTheGridIsAFailure) {
  // 4 x 4 x 4 cells, the only registered vertex in the far corner cell.
  tete.assign(64, 0);
  tete[63] = 4;
  point(1, 1, 1);
  const kint last = 1, nvb = 4, ntb = 1, l = 3;
  cagerm(k, coor.data(), met.data(), bg_coor.data(), bg_met.data(), last, last, nvb, tdep.data(), tnew.data(),
         nullptr, bg_elem.data(), bg_neigh.data(), ntb, tete.data(), l, l, l, link.data(), ttra.data(), stamp,
         seeds.data());
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(seeds[0], 4);  // the seed is found all the same
  kw::LERROR(k) = 0;
}

TEST_F(Cagerm, ARingFindsTheNearestVertexAtTheEndsOfItsInnerColumns) {
  // 3 x 3 x 3 cells, the point in cell (0,0,0): the ring of radius 2 (the one
  // spanning the grid, so its vertex is the seed reported) holds vertex 2
  // (10,0,0) in cell (2,0,0), on its side, and vertex 4 (0,0,10) in cell
  // (1,1,2), at an end of a column inside the ring's box: the nearer.
  tete.assign(27, 0);
  tete[2] = 2;
  tete[1 + 3 * (1 + 3 * 2)] = 4;
  point(1, 1, 2);
  const kint last = 1, nvb = 4, ntb = 1, l = 2;
  cagerm(k, coor.data(), met.data(), bg_coor.data(), bg_met.data(), last, last, nvb, tdep.data(), tnew.data(),
         nullptr, bg_elem.data(), bg_neigh.data(), ntb, tete.data(), l, l, l, link.data(), ttra.data(), stamp,
         seeds.data());
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_EQ(seeds[0], 4);
  kw::LERROR(k) = 0;
}

}  // namespace
