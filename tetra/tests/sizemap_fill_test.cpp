// The field-point phase of the isotropic size-map mesher piece by piece:
// the edge subdivision's worked examples, the edge table, the shuffle, the
// final renumbering, the seeding measures and the size-consistency report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/sizemap/tet_sizemap_field_points.h"
#include "tetra/sizemap/tet_sizemap_finish.h"
#include "tetra/sizemap/tet_sizemap_split.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// One large background tetrahedron holding every edge of the examples, so
// that both ends share it and the closed forms apply; ALPMJS 1.
struct SizemapSplit : tetra_test::SessionTest {
  std::vector<double> bg_coor = {-1, -1, -1, 30, -1, -1, -1, 30, -1, -1, -1, 30};
  std::vector<kint> bg_elem = {1, 2, 3, 4}, bg_neig = {0, 0, 0, 0};
  std::vector<double> bg_size = {1, 1, 1, 1};
  std::vector<double> xyz, size;
  std::vector<kint> seeds, marks = std::vector<kint>(8, 0);
  kint stamp = 0, nv = 0;

  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_contr4.ALPMJS = 1.0;
  }
  // The edge (0,0,0)-(D,0,0) with sizes ha, hb; room for `room` vertices.
  void split(double d, double ha, double hb, kint room = 64) {
    xyz.assign(static_cast<std::size_t>(3 * room), 0.0);
    size.assign(static_cast<std::size_t>(room), 0.0);
    seeds.assign(static_cast<std::size_t>(room), 0);
    xyz[3] = d;
    size[0] = ha, size[1] = hb;
    seeds[0] = seeds[1] = 1;
    nv = 2;
    const kint m = 1, a = 1, b = 2, ne = 1, nvb = 4;
    tet_sizemap_split_long_edges(k, m, 1.45, marks.data(), stamp, &a, &b, xyz.data(), size.data(), nv, room,
                                 bg_elem.data(), bg_neig.data(), ne, nvb, bg_coor.data(), bg_size.data(),
                                 seeds.data());
  }
  // Parameters along the edge from its smaller-size end.
  std::vector<double> positions(double d, bool from_second = false) const {
    std::vector<double> s;
    for (kint v = 3; v <= nv; ++v) {
      const double x = xyz[static_cast<std::size_t>(3 * (v - 1))] / d;
      s.push_back(from_second ? 1 - x : x);
    }
    return s;
  }
};

TEST_F(SizemapSplit, WorkedExamplesOfTheClosedForms) {
  struct Case {
    double d, ha, hb;
    std::vector<double> s, h;
  };
  const Case cases[] = {
      {2, 1, 1, {0.5}, {1}},
      {3, 1, 4, {0.4}, {2}},
      {6, 1, 1.2, {0.155844, 0.316017, 0.480519, 0.649351, 0.822511}, {1.031169, 1.063203, 1.096104, 1.129870, 1.164502}},
      {10, 1, 8, {0.088947, 0.214737, 0.392631, 0.644212}, {1.515717, 2.297397, 3.482202, 5.278032}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hb);
    split(c.d, c.ha, c.hb);
    ASSERT_EQ(nv, 2 + static_cast<kint>(c.s.size()));
    const std::vector<double> s = positions(c.d);
    for (std::size_t i = 0; i < c.s.size(); ++i) {
      EXPECT_NEAR(s[i], c.s[i], 1e-6) << i;
      EXPECT_NEAR(size[i + 2], c.h[i], 1e-6) << i;
      EXPECT_EQ(seeds[i + 2], 1);
    }
  }
  // The smaller size leads: the same edge given the other way round.
  split(10, 8, 1);
  const std::vector<double> s = positions(10, true);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_NEAR(s[0], 0.088947, 1e-6);
}

TEST_F(SizemapSplit, MeansSwitchAtOnePointFive) {
  // 1.49 is linear (arithmetic middle size), 1.5 geometric.
  split(3, 1, 1.49);
  ASSERT_EQ(nv, 4);
  const double linear = positions(3)[0];
  EXPECT_NEAR(size[2], 1 + linear * 0.49, 1e-12);
  split(3, 1, 1.5);
  ASSERT_EQ(nv, 4);
  const double r = 1.5, lambda = std::pow(r, 1.0 / 4), mu = std::pow(r, 1.0 / 3);
  EXPECT_NEAR(positions(3)[0], (lambda - 1) / (std::pow(lambda, 3) - 1), 1e-12);
  EXPECT_NEAR(size[2], mu, 1e-12);
}

TEST_F(SizemapSplit, TinySizesAndAFullArray) {
  split(2, 0.01, 1);
  EXPECT_EQ(nv, 2);
  split(2, 0.0100001, 1);
  EXPECT_GT(nv, 2);
  kw::LWARNI(k) = 0;
  split(2, 1, 1, 2);  // no room for the one new vertex
  EXPECT_EQ(nv, 2);
  EXPECT_EQ(kw::CODERR(k), 4000);
  EXPECT_EQ(kw::LWARNI(k), 1);
  kw::LWARNI(k) = 0;
  kw::CODERR(k) = 0;
}

// The unit cube in six tetrahedra as the background: an edge whose end
// lies outside runs the open bisection and takes an element inside.
TEST_F(SizemapSplit, AnEndOutsideTheBackgroundTakesTheMidpointsElement) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  tetra_kit::TestMesh cube = tetra_kit::box_grid(a, b, 2, 2, 2);
  bg_coor = cube.coor, bg_elem = cube.elem, bg_neig = cube.neig;
  bg_size.assign(static_cast<std::size_t>(cube.np()), 0.1);
  marks.assign(16, 0);
  const kint room = 64;
  xyz.assign(3 * room, 0.0);
  size.assign(room, 0.0);
  seeds.assign(room, 0);
  const double ends[6] = {0.2, 0.3, 0.4, 1.6, 0.3, 0.4};
  std::copy(ends, ends + 6, xyz.begin());
  size[0] = size[1] = 0.1;
  seeds[0] = 1;
  nv = 2;
  const kint m = 1, one = 1, two = 2, ne = cube.ne(), nvb = cube.np();
  tet_sizemap_split_long_edges(k, m, 1.45, marks.data(), stamp, &one, &two, xyz.data(), size.data(), nv, room,
                               bg_elem.data(), bg_neig.data(), ne, nvb, bg_coor.data(), bg_size.data(), seeds.data());
  EXPECT_GT(nv, 2);
  EXPECT_GE(seeds[1], 1);
  EXPECT_LE(seeds[1], ne);
}

struct SizemapEdgeTable : tetra_test::SessionTest {};

TEST_F(SizemapEdgeTable, InnerEdgesOnceAndBoundaryEdgesLeftOut) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  tetra_kit::TestMesh grid = tetra_kit::box_grid(a, b, 3, 3, 3);
  const kint ne = grid.ne(), nv = grid.np(), nv_max = 200;
  std::vector<kint> ttra(static_cast<std::size_t>(ne + 1), 1), cods(2 * nv_max, 0), code1(5 * nv_max),
      code2(5 * nv_max);
  // The boundary hash holds the edge (1, 2) only.
  std::vector<kint> tcar = {1, 0}, tca2(2 * nv_max, 0);
  tca2[3 - 1] = 1;
  tet_sd_record(k).m_areski.NP2S2 = nv;
  kint count = 0;
  const kint s = 1;
  tet_sizemap_edge_table(k, grid.elem.data(), grid.neig.data(), ttra.data(), ne, nv_max, s, count, tcar.data(),
                         tca2.data(), nullptr, nullptr, code1.data(), code2.data(), cods.data());
  std::set<std::pair<kint, kint>> seen;
  for (kint key = 1; key <= 2 * nv; ++key)
    for (kint e = cods[key - 1]; e != 0; e = code2[e - 1]) {
      const std::pair<kint, kint> edge{code1[e - 1], key - code1[e - 1]};
      EXPECT_TRUE(seen.insert(edge).second) << edge.first << " " << edge.second;
    }
  EXPECT_EQ(static_cast<kint>(seen.size()), count);
  EXPECT_EQ(seen.count({1, 2}), 0u);
  EXPECT_GT(count, 0);
  for (kint e = 1; e <= ne; ++e) EXPECT_EQ(ttra[e], 0);

  // No marked element: an empty table.
  std::fill(cods.begin(), cods.end(), 0);
  tet_sizemap_edge_table(k, grid.elem.data(), grid.neig.data(), ttra.data(), ne, nv_max, s, count, tcar.data(),
                         tca2.data(), nullptr, nullptr, code1.data(), code2.data(), cods.data());
  EXPECT_EQ(count, 0);
  // Fewer than two elements: 4004.
  const kint one = 1;
  tet_sizemap_edge_table(k, grid.elem.data(), grid.neig.data(), ttra.data(), one, nv_max, s, count, tcar.data(),
                         tca2.data(), nullptr, nullptr, code1.data(), code2.data(), cods.data());
  EXPECT_EQ(kw::CODERR(k), 4004);
  EXPECT_EQ(kw::LSTOP(k), 1);
  kw::CODERR(k) = 0;
}

TEST_F(SizemapEdgeTable, TheShuffleRepeatsAndNeverDrawsTheLastPosition) {
  std::vector<kint> a(600, 0), b(600, 0);
  const kint first = 11, last = 510;
  tet_sizemap_shuffle_range(k, first, last, a.data());
  tet_sizemap_shuffle_range(k, first, last, b.data());
  EXPECT_EQ(a, b);
  EXPECT_EQ(a[last - 1], last);
  std::vector<kint> sorted(a.begin() + first - 1, a.begin() + last);
  std::sort(sorted.begin(), sorted.end());
  for (kint i = first; i <= last; ++i) EXPECT_EQ(sorted[i - first], i);
  EXPECT_FALSE(std::is_sorted(a.begin() + first - 1, a.begin() + last));
  const kint single = 7;
  tet_sizemap_shuffle_range(k, single, single, a.data());
  EXPECT_EQ(a[6], 7);
}

struct SizemapFinish : tetra_test::SessionTest {};

TEST_F(SizemapFinish, RenumberingKeepsTheBoundaryFirstAndDropsUnusedInnerVertices) {
  // Vertices 1..2 reserved, 3..5 boundary, 6..8 inner (7 unused).
  const kint voffset = 2;
  kint nv = 8, nv_fix = 5;
  std::vector<double> coor(3 * nv), sizes(nv), tco1(3 * nv), tplo(nv);
  for (kint i = 0; i < 3 * nv; ++i) coor[i] = static_cast<double>(i);
  for (kint i = 0; i < nv; ++i) sizes[i] = 10.0 + static_cast<double>(i);
  std::vector<kint> seeds = {0, 0, 31, 32, 33, 34, 35, 36}, tpoi(nv), tsge(nv), tdep(nv, 1);
  // Two elements: inner vertex 8 used before 6; boundary vertex 5 unused.
  std::vector<kint> elem = {8, 3, 4, 6, 3, 6, 8, 4};
  const kint nt = 2, a = 0, b = 0;
  const double coef[6] = {2, 1, 2, 1, 2, 1};
  thtra7(k, elem.data(), nt, nt, tco1.data(), coor.data(), tplo.data(), sizes.data(), tpoi.data(), seeds.data(),
         tsge.data(), tdep.data(), nv_fix, nv, nv, voffset, coef, a, b);
  EXPECT_EQ(nv_fix, 3);
  EXPECT_EQ(nv, 5);  // 3 boundary, 8 -> 4, 6 -> 5, 7 dropped
  EXPECT_EQ(elem, (std::vector<kint>{4, 1, 2, 5, 1, 5, 4, 2}));
  // Old vertex 8 is new 4: x = (21 - 1) / 2, size 17 / 2, seed 36.
  EXPECT_DOUBLE_EQ(coor[9], 10.0);
  EXPECT_DOUBLE_EQ(sizes[3], 8.5);
  EXPECT_EQ(seeds[3], 36);
  EXPECT_EQ(seeds[4], 34);
  // Boundary vertex 5 (old) keeps number 3 though unused.
  EXPECT_DOUBLE_EQ(coor[6], (12.0 - 1) / 2);
}

TEST_F(SizemapFinish, SmallestWeightTiesAndTheSizeConsistency) {
  tetra_kit::TestMesh t = tetra_kit::unit_right_tetrahedron();
  kint index = 0;
  double w = 0;
  const kint one = 1;
  // Weights (3/8, 1/8, 3/8, 1/8) on vertices 1..4: vertices 2 and 4 tie.
  const double p24[3] = {0.125, 0.375, 0.125};
  tet_smallest_barycentric_weight(k, t.elem.data(), one, t.coor.data(), p24, index, w);
  EXPECT_EQ(index, 4);
  // Weights (1/8, 3/8, 1/8, 3/8): vertices 1 and 3 tie.
  const double p13[3] = {0.375, 0.125, 0.375};
  tet_smallest_barycentric_weight(k, t.elem.data(), one, t.coor.data(), p13, index, w);
  EXPECT_EQ(index, 1);
  const kint none = 0;
  tet_smallest_barycentric_weight(k, t.elem.data(), none, t.coor.data(), p13, index, w);
  EXPECT_EQ(index, 0);

  // The mesh is its own background, sizes equal: index 1.
  std::vector<double> h = {1, 2, 3, 4};
  std::vector<kint> marks(8, 0), seeds = {1, 1, 1, 1};
  kint stamp = 1;
  const kint ne = 1, nv = 4;
  phiqua(k, t.elem.data(), t.neig.data(), t.coor.data(), h.data(), ne, nv, ne, nv, t.elem.data(), t.neig.data(),
         t.coor.data(), h.data(), ne, nv, marks.data(), stamp, seeds.data());
  EXPECT_EQ(kw::INDERR(k)[0], 2);
  EXPECT_DOUBLE_EQ(kw::COOERR(k)[5], 1.0);
  // Nothing located: a defined index.
  seeds.assign(4, 0);
  phiqua(k, t.elem.data(), t.neig.data(), t.coor.data(), h.data(), ne, nv, ne, nv, t.elem.data(), t.neig.data(),
         t.coor.data(), h.data(), ne, nv, marks.data(), stamp, seeds.data());
  EXPECT_EQ(kw::INDERR(k)[0], 0);
  EXPECT_DOUBLE_EQ(kw::COOERR(k)[5], -1.0);
}

// The unit cube in six tetrahedra is the background; the meshes seeded are
// made of its vertices and of points near it.
struct SizemapSeeds : tetra_test::SessionTest {
  tetra_kit::TestMesh bg;
  std::vector<kint> visit;
  kint stamp = 0;
  void SetUp() override {
    SessionTest::SetUp();
    const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
    bg = tetra_kit::box_grid(a, b, 2, 2, 2);
  }
  void seed(const tetra_kit::TestMesh &mesh, std::vector<kint> &seeds) {
    const kint nv = mesh.np(), ne = bg.ne(), nt = mesh.ne(), nvb = bg.np();
    std::vector<kint> tdep(static_cast<std::size_t>(nv), 0);
    for (kint e = 1; e <= nt; ++e)
      for (int i = 0; i < 4; ++i) tdep[std::llabs(mesh.elem[4 * (e - 1) + i]) - 1] = e;
    visit.assign(static_cast<std::size_t>(ne + nv + 1), 0);
    const double identity[6] = {1, 0, 1, 0, 1, 0};
    std::vector<double> bg_coor = bg.coor;
    chgefi(k, mesh.elem.data(), mesh.neig.data(), nt, mesh.coor.data(), nv, bg_coor.data(), identity, nvb,
           bg.elem.data(), bg.neig.data(), ne, tdep.data(), visit.data(), stamp, seeds.data());
  }
  bool holds(kint e, const double *x) const {
    double w[4];
    const kint row[4] = {std::llabs(bg.elem[4 * (e - 1)]), bg.elem[4 * (e - 1) + 1], bg.elem[4 * (e - 1) + 2],
                         bg.elem[4 * (e - 1) + 3]};
    const double *p[4];
    for (int i = 0; i < 4; ++i) p[i] = bg.coor.data() + 3 * (row[i] - 1);
    auto vol = [](const double *a, const double *b, const double *c, const double *d) {
      double u[3], v[3], z[3];
      for (int i = 0; i < 3; ++i) u[i] = b[i] - a[i], v[i] = c[i] - a[i], z[i] = d[i] - a[i];
      return u[0] * (v[1] * z[2] - v[2] * z[1]) - u[1] * (v[0] * z[2] - v[2] * z[0]) + u[2] * (v[0] * z[1] - v[1] * z[0]);
    };
    const double t = vol(p[0], p[1], p[2], p[3]);
    w[0] = vol(x, p[1], p[2], p[3]) / t, w[1] = vol(p[0], x, p[2], p[3]) / t;
    w[2] = vol(p[0], p[1], x, p[3]) / t, w[3] = vol(p[0], p[1], p[2], x) / t;
    for (double wi : w)
      if (wi < -1e-9) return false;
    return true;
  }
};

TEST_F(SizemapSeeds, SeedsAreConfirmedHandedOnOrApproximated) {
  // The background itself: one seed handed on to every vertex.
  tetra_kit::TestMesh mesh = bg;
  std::vector<kint> seeds(static_cast<std::size_t>(mesh.np()), 0);
  seeds[0] = 1;
  seed(mesh, seeds);
  for (kint v = 1; v <= mesh.np(); ++v) {
    ASSERT_GT(seeds[v - 1], 0) << v;
    EXPECT_TRUE(holds(seeds[v - 1], mesh.coor.data() + 3 * (v - 1))) << v;
  }
  // No seed at all: nothing to hand on, every seed stays 0.
  std::fill(seeds.begin(), seeds.end(), 0);
  seed(mesh, seeds);
  for (kint s : seeds) EXPECT_EQ(s, 0);

  // A tetrahedron with its apex outside the cube: the apex gets a near
  // (negative) seed, or none when every walk leaves through a face 1.
  int near = 0;
  const double apexes[4][3] = {{0.3, 0.3, 1.5}, {0.3, 0.3, -0.5}, {-0.4, 0.3, 0.25}, {0.3, -0.4, 0.25}};
  for (const auto &apex : apexes) {
    tetra_kit::TestMesh t;
    t.add_vertex(0.2, 0.2, 0.2);
    t.add_vertex(0.8, 0.2, 0.2);
    t.add_vertex(0.2, 0.8, 0.2);
    t.add_vertex(apex[0], apex[1], apex[2]);
    t.add_element(1, 2, 3, 4);
    tetra_kit::link_mesh(t);
    std::vector<kint> s4 = {1, 1, 1, 0};
    seed(t, s4);
    for (int v = 0; v < 3; ++v) EXPECT_TRUE(s4[v] > 0 && holds(s4[v], t.coor.data() + 3 * v)) << v;
    EXPECT_LE(s4[3], 0);
    EXPECT_GE(s4[3], -bg.ne());
    near += s4[3] < 0;
  }
  EXPECT_GT(near, 0);
}

}  // namespace
