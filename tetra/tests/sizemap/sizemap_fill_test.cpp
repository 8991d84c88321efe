// The field-point phase of the isotropic size-map mesher piece by piece:
// the edge subdivision's worked examples, the edge table, the shuffle, the
// final renumbering, the seeding measures and the size-consistency report.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/predicates/robust_predicates.h"
#include "tetra/kernel/state/kernel_words.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/sizemap/tet_sizemap_conform.h"
#include "tetra/sizemap/tet_sizemap_field_points.h"
#include "tetra/sizemap/tet_sizemap_finish.h"
#include "tetra/sizemap/tet_sizemap_operators.h"
#include "tetra/sizemap/tet_sizemap_split.h"
#include "tetra/tests/kit/mesh_checker.h"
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

// A background of 3000 thin slabs along x: the bisection between the two
// located ends would need more than 1021 nodes, so the edge falls back to
// its end sizes (the (1, 1.2), D 6 worked example) and its five vertices
// take the seeds S, S, L, L, L of its two different end tetrahedra.
TEST_F(SizemapSplit, TooManyBisectionNodesFallBackToTheEndSizes) {
  const double a[3] = {-0.5, -1, -1}, b[3] = {7, 1, 1};
  tetra_kit::TestMesh slabs = tetra_kit::box_grid(a, b, 3001, 2, 2);
  bg_coor = slabs.coor, bg_elem = slabs.elem, bg_neig = slabs.neig;
  bg_size.assign(static_cast<std::size_t>(slabs.np()), 3.0);  // a bisection would see these
  marks.assign(static_cast<std::size_t>(slabs.np() + 1), 0);
  const kint room = 64;
  xyz.assign(3 * room, 0.0);
  size.assign(room, 0.0);
  seeds.assign(room, 0);
  const double ends[6] = {0.5, 0.1, 0.2, 6.5, 0.1, 0.2};
  std::copy(ends, ends + 6, xyz.begin());
  size[0] = 1, size[1] = 1.2;
  // Start the walks from the slabs holding the ends.
  auto holder = [&](const double *p) {
    const kint cell = static_cast<kint>((p[0] - a[0]) / (b[0] - a[0]) * 3000);
    return 6 * cell + 1;
  };
  seeds[0] = holder(ends), seeds[1] = holder(ends + 3);
  nv = 2;
  const kint m = 1, one = 1, two = 2, ne = slabs.ne(), nvb = slabs.np();
  tet_sizemap_split_long_edges(k, m, 1.45, marks.data(), stamp, &one, &two, xyz.data(), size.data(), nv, room,
                               bg_elem.data(), bg_neig.data(), ne, nvb, bg_coor.data(), bg_size.data(), seeds.data());
  ASSERT_EQ(nv, 7);
  const double s_want[5] = {0.155844, 0.316017, 0.480519, 0.649351, 0.822511};
  const double h_want[5] = {1.031169, 1.063203, 1.096104, 1.129870, 1.164502};
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR((xyz[3 * (i + 2)] - 0.5) / 6, s_want[i], 1e-6) << i;
    EXPECT_NEAR(size[i + 2], h_want[i], 1e-6) << i;
  }
  const kint S = seeds[0], L = seeds[1];
  EXPECT_NE(S, L);
  for (const kint t : {S, L}) EXPECT_GE(t, 1);
  EXPECT_EQ(std::vector<kint>(seeds.begin() + 2, seeds.begin() + 7), (std::vector<kint>{S, S, L, L, L}));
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

// The stop rule of the passes: below the limit only an empty pass ends the
// phase; from the limit (6 after background vertices, else 7) a pass that
// discards a quarter of its proposals, or NV/1800 points, or proposes no
// more than NV/1000, is the last; after the 7th nothing goes on.
TEST(SizemapPasses, TheSeventhPassByItsOwnRule) {
  struct Case {
    kint p, limit, proposed, discarded, nv;
    bool last;
  };
  for (const Case c : {Case{5, 6, 1, 1, 10000, false},     // below the limit
                       Case{5, 6, 0, 0, 10, true},         // nothing proposed
                       Case{6, 6, 3, 0, 2999, false},      // a 7th pass: 3 > 2999/1000, none discarded
                       Case{6, 6, 3, 0, 3000, true},       // 3 <= 3000/1000
                       Case{6, 6, 8, 1, 3600, false},      // 1 < 8/4 and 1 < 3600/1800
                       Case{6, 6, 8, 2, 3600, true},       // 2 >= 8/4
                       Case{6, 6, 100, 2, 3600, true},     // 2 >= 3600/1800
                       Case{6, 6, 100, 1, 3599, true},     // 1 >= 3599/1800
                       Case{6, 7, 3, 3, 100, false},       // the 6th of 7: no rule yet
                       Case{7, 7, 100, 0, 10, true},       // the 7th is always the last
                       Case{7, 6, 100, 0, 10, true}}) {
    SCOPED_TRACE(::testing::Message() << c.p << " " << c.limit << " " << c.proposed << " " << c.discarded << " "
                                      << c.nv);
    EXPECT_EQ(tet_sizemap_last_pass(c.p, c.limit, c.proposed, c.discarded, c.nv), c.last);
  }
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

// Phase A sweeps again only while a sweep finds more than 100 seeds. A
// strip of four elements (vertex 7 seeded) hands seeds back down its vertex
// numbers one sweep at a time; isolated seeded vertices after it bring the
// first sweep's count to 100 or 101. With 100, vertices 1 and 2 are left to
// phase B (its trace names them); with 101 a second sweep seeds vertex 2.
TEST_F(SizemapSeeds, OneHundredSeedsEndTheSweepsOneHundredAndOneGoOn) {
  for (const int first_sweep : {100, 101}) {
    SCOPED_TRACE(first_sweep);
    tetra_kit::TestMesh mesh;
    for (int i = 1; i <= 7; ++i) mesh.add_vertex(0.1 + 0.1 * i, 0.3 + 0.3 * (i % 2), 0.3 + 0.3 * ((i / 2) % 2));
    for (int e = 1; e <= 4; ++e) mesh.add_positive(e, e + 1, e + 2, e + 3);
    const int isolated = first_sweep - 5;  // vertex 7 and the four it reaches
    for (int i = 0; i < isolated; ++i) mesh.add_vertex(0.2 + 0.005 * i, 0.7, 0.15);
    tetra_kit::link_mesh(mesh);
    std::vector<kint> seeds(static_cast<std::size_t>(mesh.np()), 0);
    seeds[6] = 1;
    for (int i = 0; i < isolated; ++i) seeds[static_cast<std::size_t>(7 + i)] = 1;
    kw::IMPRE(k) = -1;
    out.clear();
    seed(mesh, seeds);
    kw::IMPRE(k) = 0;
    std::set<int> left;  // the vertices phase B looked at
    for (std::size_t at = out.find(" chgefi "); at != std::string::npos; at = out.find(" chgefi ", at + 1))
      left.insert(std::atoi(out.c_str() + at + 8));
    const std::set<int> want = first_sweep == 100 ? std::set<int>{1, 2} : std::set<int>{1};
    EXPECT_EQ(left, want) << out;
    // Phase A's seeds hold their vertices; phase B's are approximate (negative).
    for (kint v = 1; v <= mesh.np(); ++v) {
      if (want.count(static_cast<int>(v))) {
        EXPECT_LT(seeds[v - 1], 0) << v;
        continue;
      }
      ASSERT_GT(seeds[v - 1], 0) << v;
      EXPECT_TRUE(holds(seeds[v - 1], mesh.coor.data() + 3 * (v - 1))) << v;
    }
  }
}

}  // namespace

namespace {

// The shell of four elements (x_i, A, B, x_i+1) around the edge A = (0, 0,
// -1), B = (0, 0, 1), its ring a square of half-diagonal 0.5.
struct SizemapConform : tetra_test::SessionTest {
  tetra_kit::TestMesh mesh;
  std::vector<double> sizes, logs;
  std::vector<kint> velem, seeds, ttra;
  kint nv = 6, nt = 4, stamp = 1;
  const kint nv_max = 40, nt_max = 40;

  void build(double ha, double hb, double hring) {
    mesh = tetra_kit::TestMesh();
    mesh.add_vertex(0, 0, -1);
    mesh.add_vertex(0, 0, 1);
    mesh.add_vertex(0.5, 0, 0);
    mesh.add_vertex(0, 0.5, 0);
    mesh.add_vertex(-0.5, 0, 0);
    mesh.add_vertex(0, -0.5, 0);
    for (kint i = 0; i < 4; ++i) mesh.add_element(3 + i, 1, 2, 3 + (i + 1) % 4);
    tetra_kit::link_mesh(mesh);
    mesh.coor.resize(3 * nv_max, 0.0);
    mesh.elem.resize(4 * nt_max, 0);
    mesh.neig.resize(4 * nt_max, 0);
    sizes.assign(nv_max, hring);
    sizes[0] = ha, sizes[1] = hb;
    logs.assign(nv_max, 0.0);
    for (kint v = 0; v < nv; ++v) logs[v] = std::log(sizes[v]);
    velem = {1, 1, 1, 2, 3, 4};
    velem.resize(nv_max, 0);
    seeds.assign(nv_max, 0);
    seeds[0] = 7, seeds[1] = 9;
    ttra.assign(2 * (nt_max + 1), 0);
    nv = 6, nt = 4;
    tet_sd_record(k).m_volbd.EPSVOL = 0.001;
  }
  kint split(double lam) {
    std::vector<kint> shell(8, 0);
    kint len = 0;
    const kint a = 1, b = 2, first = 1, cap = 8;
    tet_edge_shell_checked(k, first, a, b, mesh.elem.data(), mesh.neig.data(), len, cap, shell.data());
    EXPECT_EQ(len, 4);
    const double h = 0.5 * (sizes[0] + sizes[1]);
    sizes[nv] = h, logs[nv] = std::log(h);
    double ls = 0;
    kint result = -1;
    tet_sizemap_split_long_edge(k, a, b, len, shell.data(), mesh.elem.data(), mesh.neig.data(), nt_max, nt,
                                mesh.coor.data(), sizes.data(), logs.data(), velem.data(), seeds.data(), nv_max, nv,
                                ls, lam, ttra.data(), stamp, result);
    return result;
  }
  tetra_kit::TestMesh live() const {
    tetra_kit::TestMesh m;
    m.coor.assign(mesh.coor.begin(), mesh.coor.begin() + 3 * nv);
    m.elem.assign(mesh.elem.begin(), mesh.elem.begin() + 4 * nt);
    m.neig.assign(mesh.neig.begin(), mesh.neig.begin() + 4 * nt);
    return m;
  }
};

TEST_F(SizemapConform, ALongEdgeIsSplitAtTheSizeWeightedPoint) {
  // Equal sizes 0.2: lambda 10, the midpoint, every candidate fits.
  build(0.2, 0.2, 0.2);
  ASSERT_EQ(split(10.0), 1);
  EXPECT_EQ(nv, 7);
  EXPECT_EQ(nt, 8);
  EXPECT_DOUBLE_EQ(mesh.coor[3 * 6 + 2], 0.0);
  EXPECT_EQ(seeds[6], 7);  // the seed of A
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(live(), options), "");
  for (kint e = 5; e <= 8; ++e) EXPECT_NE(mesh.elem[4 * (e - 1)], 0) << e;

  // Sizes 0.1 and 0.3: the point three quarters of the way towards B, where
  // the edge A-P would be longer than 0.85 lambda: refused, nothing added.
  build(0.1, 0.3, 0.2);
  const double lam = 2 * std::log(3.0) / 0.2;
  EXPECT_EQ(split(lam), 0);
  EXPECT_NEAR(mesh.coor[3 * 6 + 2], 0.5, 1e-12);
  EXPECT_EQ(nv, 6);
  EXPECT_EQ(nt, 4);
  EXPECT_EQ(tetra_kit::check_mesh(live(), {}), "");
}

TEST_F(SizemapConform, ShortEdgesCollapseOnlyThroughFreeEnds) {
  // The ring vertex 3 moved next to A; the edge A-3 (ends 1, 3) is short.
  build(1, 1, 1);
  kint result = -1;
  const kint a = 3, b = 1, u = 1, all_fixed = 6, none_fixed = 0;
  ttra.assign(2 * (nt_max + 1), 0);
  // Both ends fixed: never collapsed.
  th2coq(k, mesh.elem.data(), mesh.neig.data(), nt_max, nt, a, b, all_fixed, mesh.coor.data(), sizes.data(),
         logs.data(), velem.data(), nv_max, u, ttra.data() + nt_max + 1, stamp, result);
  EXPECT_EQ(result, 0);
  const auto before = mesh.elem;
  // An open shell (the edge on the hull of this mesh): no collapse, no change.
  th2coq(k, mesh.elem.data(), mesh.neig.data(), nt_max, nt, a, b, none_fixed, mesh.coor.data(), sizes.data(),
         logs.data(), velem.data(), nv_max, u, ttra.data() + nt_max + 1, stamp, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(mesh.elem, before);
  EXPECT_EQ(kw::LERROR(k), 0);
}

// A short inner edge A-B between two fans over a square: vertices 1..6 the
// square, the top and the bottom (fixed), A = 7, B = 8.
tetra_kit::TestMesh fans(double gap = 0.05) {
  tetra_kit::TestMesh m;
  m.add_vertex(1, 0, 0);
  m.add_vertex(0, 1, 0);
  m.add_vertex(-1, 0, 0);
  m.add_vertex(0, -1, 0);
  const kint top = m.add_vertex(0, 0, 1), bottom = m.add_vertex(0, 0, -1);
  const kint a = m.add_vertex(0, 0, -gap), b = m.add_vertex(0, 0, gap);
  for (kint i = 0; i < 4; ++i) {
    const kint x = 1 + i, y = 1 + (i + 1) % 4;
    m.add_element(x, a, b, y);
    m.add_element(x, b, top, y);
    m.add_element(x, bottom, a, y);
  }
  tetra_kit::link_mesh(m);
  return m;
}

TEST_F(SizemapConform, ABrokenRingIsReportedAndLeavesTheMeshAsItWas) {
  tetra_kit::TestMesh m = fans();
  const kint ne = m.ne(), np = m.np(), fixed = 6, u = 1, a = 7, b = 8;
  std::vector<double> h(np, 1.0), lh(np, 0.0);
  std::vector<kint> ve(np, 0), marks(ne + 2, 0);
  for (kint e = 1; e <= ne; ++e)
    for (int i = 0; i < 4; ++i) ve[m.elem[4 * (e - 1) + i] - 1] = e;
  tet_sd_record(k).m_volbd.EPSVOL = 0.001;
  // The top element over ring element 1 no longer names it.
  for (int i = 0; i < 4; ++i)
    if (m.neig[4 * 1 + i] == 1) m.neig[4 * 1 + i] = 0;
  const auto elem = m.elem, neig = m.neig;
  const auto coor = m.coor;
  kint result = -1;
  th2coq(k, m.elem.data(), m.neig.data(), ne, ne, a, b, fixed, m.coor.data(), h.data(), lh.data(), ve.data(), np, u,
         marks.data(), stamp, result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(kw::CODERR(k), 9999);
  EXPECT_EQ(kw::LERROR(k), 1);
  EXPECT_TRUE(tet_sd_record(k).m_utvor6.NAMERR == "TH2COQ");
  EXPECT_NE(out.find(" ERROR TH2COQ "), std::string::npos) << out;
  EXPECT_NE(out.find("303"), std::string::npos) << out;
  EXPECT_NE(out.find(" ==> STOP"), std::string::npos) << out;
  EXPECT_EQ(m.elem, elem);
  EXPECT_EQ(m.neig, neig);
  EXPECT_EQ(m.coor, coor);
  kw::LERROR(k) = 0;
  kw::CODERR(k) = 0;
}

// Both ends free: the midpoint merge takes the short edge.
TEST_F(SizemapConform, AShortInnerEdgeMergesAtItsMidpoint) {
  tetra_kit::TestMesh m = fans();
  const kint ne = m.ne(), np = m.np(), fixed = 6, u = 1, a = 7, b = 8;
  std::vector<double> h(np, 1.0), lh(np, 0.0);
  std::vector<kint> ve(np, 0), marks(ne + 2, 0);
  for (kint e = 1; e <= ne; ++e)
    for (int i = 0; i < 4; ++i) ve[m.elem[4 * (e - 1) + i] - 1] = e;
  h[b - 1] = 3;
  lh[b - 1] = std::log(3.0);
  tet_sd_record(k).m_volbd.EPSVOL = 0.001;
  kint result = -1;
  th2coq(k, m.elem.data(), m.neig.data(), ne, ne, a, b, fixed, m.coor.data(), h.data(), lh.data(), ve.data(), np, u,
         marks.data(), stamp, result);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(kw::LERROR(k), 0);
  EXPECT_DOUBLE_EQ(m.coor[3 * (a - 1) + 2], 0.0);
  EXPECT_DOUBLE_EQ(h[a - 1], 2.0);
  EXPECT_EQ(ve[b - 1], 0);
  // The live elements: valid, linked both ways, B gone.
  tetra_kit::TestMesh left;
  left.coor = m.coor;
  for (kint e = 1; e <= ne; ++e) {
    const kint *row = m.elem.data() + 4 * (e - 1);
    if (row[0] == 0) continue;
    for (int i = 0; i < 4; ++i) EXPECT_NE(row[i], b);
    for (int i = 0; i < 4; ++i) {
      const kint n = m.neig[4 * (e - 1) + i];
      if (n <= 0) continue;
      EXPECT_NE(m.elem[4 * (n - 1)], 0) << e;
      const kint *nn = m.neig.data() + 4 * (n - 1);
      EXPECT_TRUE(nn[0] == e || nn[1] == e || nn[2] == e || nn[3] == e) << e << " " << n;
    }
    left.add_element(row[0], row[1], row[2], row[3]);
  }
  EXPECT_EQ(left.ne(), 8);
  tetra_kit::link_mesh(left);
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(left, options), "");
}

TEST_F(SizemapConform, FreeEdgesLongestFirstAndAVertexWithoutElement) {
  auto &c = tet_sd_record(k).m_criedg.CRITER;
  const double given[6] = {4, 0, 9, 1, 0, 16};
  for (int i = 0; i < 6; ++i) c(i + 1) = given[i];
  EXPECT_EQ(tet_sort_free_edges(k), 4);
  const double lengths[4] = {16, 9, 4, 1};
  const kint numbers[4] = {6, 3, 1, 4};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(c(i + 1), lengths[i]);
    EXPECT_EQ(tet_sd_record(k).m_triedg.NUMERO(i + 1), numbers[i]);
  }
  // A vertex in no element: nothing removed.
  build(1, 1, 1);
  velem[2] = 0;
  kint count = -1;
  const kint v = 3, limit = 2, nnp2 = 0, nna = 0;
  std::vector<kint> tcar(2, 0), tca2(2 * nv_max, 0);
  tet_sizemap_remove_edges_at_vertex(k, v, count, limit, tcar.data(), tca2.data(), nnp2, nna, mesh.elem.data(),
                                     mesh.neig.data(), nt_max, nt, mesh.coor.data(), nv_max, velem.data(),
                                     ttra.data(), stamp);
  EXPECT_EQ(count, 0);
}

TEST_F(SizemapConform, SmoothingMovesOnlyFreeVerticesAndKeepsElementsValid) {
  for (kint first : {kint{9}, kint{7}}) {
    SCOPED_TRACE(first);
    tetra_kit::TestMesh m = fans();
    const kint ne = m.ne(), np = m.np(), t_max = ne;
    std::vector<double> h(np, 0.5), lh(np, std::log(0.5));
    std::vector<kint> ve(np, 0), work(2 * (ne + 1) + 2 * np, 0);
    const auto before = m.coor;
    const double t = 43.75;
    tet_sizemap_smooth_vertices(k, m.elem.data(), m.neig.data(), t_max, ne, m.coor.data(), h.data(), lh.data(), np,
                                first, np, t, ve.data(), work.data(), work.data() + ne + 1, stamp);
    for (kint i = 0; i < 3 * (first - 1) && i < 3 * np; ++i) EXPECT_EQ(m.coor[i], before[i]) << i;
    if (first > np) {
      EXPECT_EQ(m.coor, before);
    }
    tetra_kit::CheckOptions options;
    options.velem = false;
    EXPECT_EQ(tetra_kit::check_mesh(m, options), "");
  }
}

TEST_F(SizemapConform, BadElementsBelowTheThresholdAreOnlyMarked) {
  tetra_kit::TestMesh m = fans();
  kint ne = m.ne(), np = m.np();
  const kint t_max = ne + 20, np_max = np + 20;
  m.elem.resize(4 * t_max, 0);
  m.neig.resize(4 * t_max, 0);
  m.coor.resize(3 * np_max, 0.0);
  std::vector<double> h(np_max, 0.5), lh(np_max, std::log(0.5));
  std::vector<kint> ve(np_max, 0), work(2 * (t_max + 1), 0), sd(np_max, 0);
  for (kint e = 1; e <= ne; ++e)
    for (int i = 0; i < 4; ++i) ve[m.elem[4 * (e - 1) + i] - 1] = e;
  std::vector<kint> tcar(2, 0), tca2(2 * np_max, 0), tcfa(3, 0), tcf2(3 * np_max, 0);
  const auto elem = m.elem;
  const double t = 1e9, ratio = 1;
  const kint nnp2 = 2 * np_max, zero = 0, fixed = 6, swap_first = 0;
  tet_sizemap_treat_bad_elements(k, tcar.data(), tca2.data(), nnp2, zero, tcfa.data(), tcf2.data(), nnp2, zero,
                                 m.elem.data(), m.neig.data(), t_max, ne, m.coor.data(), h.data(), lh.data(), np_max,
                                 np, fixed, swap_first, ve.data(), ratio, sd.data(), t, work.data(), stamp);
  EXPECT_EQ(m.elem, elem);
  EXPECT_EQ(ne, 12);
  // The flat elements around the short edge (aspect far above 1.95) stay
  // unmarked; the fan elements are good and marked done.
  for (kint e = 1; e <= 12; ++e) EXPECT_EQ(work[e] == -100, e % 3 != 1) << e;
}

// The operator pass on the two fans: their flat elements around the short
// inner edge are bad; whatever the pass does, the mesh stays valid, linked
// both ways, with every boundary face of the fans still there.
TEST_F(SizemapConform, TheOperatorPassKeepsTheMeshValid) {
 for (double gap : {0.05, 0.004}) {
  SCOPED_TRACE(gap);
  tetra_kit::TestMesh m = fans(gap);
  kint ne = m.ne(), np = m.np();
  const kint t_max = ne + 200, np_max = np + 50;
  m.elem.resize(4 * t_max, 0);
  m.neig.resize(4 * t_max, 0);
  m.coor.resize(3 * np_max, 0.0);
  std::vector<double> h(np_max, 0.6), lh(np_max, std::log(0.6));
  std::vector<kint> ve(np_max, 0), work(2 * (t_max + 1) + 2 * np_max, 0), sd(np_max, 3);
  for (kint e = 1; e <= ne; ++e)
    for (int i = 0; i < 4; ++i) ve[m.elem[4 * (e - 1) + i] - 1] = e;
  std::vector<kint> tcar(2, 0), tca2(2 * np_max, 0), tcfa(3, 0), tcf2(3 * np_max, 0);
  const double ratio = 1;
  const kint nnp2 = 2 * np_max, zero = 0, fixed = 6;
  tet_sd_record(k).m_volbd.EPSVOL = 0.001;
  tet_sd_record(k).m_compte.FACTOR = 0.99;
  tet_sizemap_optimisation_pass(k, tcar.data(), tca2.data(), nnp2, zero, tcfa.data(), tcf2.data(), nnp2, zero,
                                m.elem.data(), m.neig.data(), t_max, ne, m.coor.data(), h.data(), lh.data(), sd.data(),
                                np_max, np, fixed, ve.data(), ratio, work.data(), stamp);
  EXPECT_EQ(kw::LERROR(k), 0);
  tetra_kit::TestMesh left;
  left.coor.assign(m.coor.begin(), m.coor.begin() + 3 * np);
  for (kint e = 1; e <= ne; ++e) {
    const kint *row = m.elem.data() + 4 * (e - 1);
    if (row[0] <= 0) continue;
    for (int i = 0; i < 4; ++i) {
      const kint n = m.neig[4 * (e - 1) + i];
      if (n <= 0) continue;
      const kint *nn = m.neig.data() + 4 * (n - 1);
      EXPECT_TRUE(nn[0] == e || nn[1] == e || nn[2] == e || nn[3] == e) << e << " " << n;
    }
    left.add_element(row[0], row[1], row[2], row[3]);
  }
  tetra_kit::link_mesh(left);
  tetra_kit::CheckOptions options;
  options.velem = false;
  EXPECT_EQ(tetra_kit::check_mesh(left, options), "");
  // New vertices inherit the seed of an end of their edge.
  for (kint v = 9; v <= np; ++v) EXPECT_EQ(sd[v - 1], 3) << v;
  std::cerr << "elements " << left.ne() << " vertices " << np << "\n";
 }
}

}  // namespace

namespace {

// The optimisation driver on the two fans, as a table: mode 4 only makes
// the element count positive (banners still printed when verbose); a quiet
// run prints nothing; a broken ring met by the first conformity pass
// returns at once, without the completion banner, the mesh as it was.
TEST_F(SizemapConform, TheOptimisationDriverAsATable) {
  struct Case {
    const char *name;
    kint mode, imprea;
    bool broken;
  };
  for (const Case c : {Case{"mode 4", 4, 5, false}, Case{"quiet", 0, 0, false}, Case{"verbose", 0, 5, false},
                       Case{"broken ring", 0, 5, true}}) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    tetra_kit::TestMesh m = fans();
    kint ne = m.ne(), np = m.np();
    const kint t_max = ne + 200, np_max = np + 50;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    // Size 1 everywhere: the inner edge (0.1 long) is to be collapsed.
    std::vector<double> h(np_max, 1.0), lh(np_max, 0.0);
    std::vector<kint> ve(np_max, 0), work(2 * (t_max + 1) + 2 * np_max, 0), sd(np_max, 3);
    for (kint e = 1; e <= ne; ++e)
      for (int i = 0; i < 4; ++i) ve[m.elem[4 * (e - 1) + i] - 1] = e;
    if (c.broken)
      for (int i = 0; i < 4; ++i)
        if (m.neig[4 * 1 + i] == 1) m.neig[4 * 1 + i] = 0;
    const auto elem = m.elem, neig = m.neig;
    const auto coor = m.coor;
    std::vector<kint> tcar(2, 0), tca2(2 * np_max, 0), tcfa(3, 0), tcf2(3 * np_max, 0);
    double ratio = 1;
    const kint nnp2 = 2 * np_max, zero = 0, fixed = 6, repeats = 1, swap_first = 0;
    kw::IMPREA(k) = c.imprea;
    kw::IMPRE(k) = 0;
    kw::LERROR(k) = 0;
    kint count = c.mode == 4 ? -ne : ne;
    tet_sizemap_optimise(k, repeats, c.mode, tcar.data(), tca2.data(), nnp2, zero, tcfa.data(), tcf2.data(), nnp2,
                         zero, ve.data(), fixed, m.elem.data(), m.neig.data(), t_max, count, m.coor.data(), h.data(),
                         lh.data(), np_max, np, work.data(), ratio, sd.data(), swap_first);
    const std::string text = recorder.text();
    const bool opened = text.find("PHASE 4 : OPTIMIZATION") != std::string::npos;
    const bool closed = text.find("PHASE 4 COMPLETED") != std::string::npos;
    EXPECT_EQ(opened, c.imprea > 4) << text;
    EXPECT_EQ(closed, c.imprea > 4 && !c.broken) << text;
    if (c.imprea == 0) {
      EXPECT_TRUE(recorder.messages.empty()) << text;
    }
    if (c.mode == 4 || c.broken) {
      EXPECT_EQ(count, ne);
      EXPECT_EQ(m.elem, elem);
      EXPECT_EQ(m.coor, coor);
    }
    if (c.broken) {
      EXPECT_EQ(kw::LERROR(k), 1);
      EXPECT_EQ(kw::CODERR(k), 9999);
      EXPECT_EQ(m.neig, neig);
    } else {
      EXPECT_EQ(kw::LERROR(k), 0);
      tetra_kit::TestMesh left;
      left.coor.assign(m.coor.begin(), m.coor.begin() + 3 * np);
      for (kint e = 1; e <= count; ++e) {
        const kint *row = m.elem.data() + 4 * (e - 1);
        if (row[0] > 0) left.add_element(row[0], row[1], row[2], row[3]);
      }
      tetra_kit::link_mesh(left);
      tetra_kit::CheckOptions options;
      options.velem = false;
      EXPECT_EQ(tetra_kit::check_mesh(left, options), "");
      if (c.mode != 4) {
        // The short inner edge is gone.
        bool short_edge = false;
        for (kint e = 1; e <= count; ++e) {
          const kint *row = m.elem.data() + 4 * (e - 1);
          if (row[0] <= 0) continue;
          int ends = 0;
          for (int i = 0; i < 4; ++i) ends += row[i] == 7 || row[i] == 8;
          short_edge = short_edge || ends == 2;
        }
        EXPECT_FALSE(short_edge);
      }
    }
    kw::LERROR(k) = 0;
    kw::CODERR(k) = 0;
    kw::IMPREA(k) = 0;
  }
}

}  // namespace

namespace {

// The conformity sweep on the shell of four (edge A-B of length 2, the
// other edges sqrt 2): with sizes 1 its size-map length is exactly 2 and it
// stays; with sizes
// slightly below it is split once, its four new elements numbered after the
// old ones, when it is the elements' first edge; when their first edge is
// a well-sized one (A to the ring) and their shape measure is below
// 52.08, the elements are passed over; elements whose six edges are all
// boundary edges are never changed. Nothing is printed outside trace mode.
TEST_F(SizemapConform, ConformityAtTheLimitAndJustPastIt) {
  struct Case {
    double h;
    bool edge_first, split, all_boundary = false;
  };
  for (const Case c : {Case{1.0, true, false}, Case{0.999, true, true}, Case{0.999, false, false},
                       Case{0.999, true, false, true}}) {
    SCOPED_TRACE(::testing::Message() << c.h << " " << c.edge_first << " " << c.all_boundary);
    build(c.h, c.h, c.h);
    // The ring widened to a half-diagonal of 1: a midpoint split then
    // makes edges of about 1 (at 0.5 it would make too short ones).
    for (kint x = 3; x <= 6; ++x)
      for (int d = 0; d < 2; ++d) mesh.coor[3 * (x - 1) + d] *= 2;
    if (c.edge_first)
      for (kint el = 1; el <= nt; ++el) {
        // (x, A, B, y) as (A, B, x, y): the same orientation.
        kint *v = &mesh.elem[4 * (el - 1)], *n = &mesh.neig[4 * (el - 1)];
        const kint v2[4] = {v[1], v[2], v[0], v[3]}, n2[4] = {n[1], n[2], n[0], n[3]};
        std::copy(v2, v2 + 4, v);
        std::copy(n2, n2 + 4, n);
      }
    double qs = 0;
    tet_element_edge_quality(k, mesh.elem.data(), mesh.coor.data(), qs);
    EXPECT_LT(qs, 52.083333333333336);
    recorder.messages.clear();
    std::vector<kint> tcar(2, 0), tca2(2 * nv_max, 0);
    if (c.all_boundary) {
      // The boundary-edge hash: entry j holds the lower end and the next
      // entry of the chain headed at a + b.
      tcar.assign(2 * 16, 0);
      kint j = 0;
      for (kint el = 1; el <= nt; ++el)
        for (int x = 0; x < 4; ++x)
          for (int y = x + 1; y < 4; ++y) {
            const kint a = mesh.elem[4 * (el - 1) + x], b = mesh.elem[4 * (el - 1) + y];
            const kint lo = std::min(a, b), hi = std::max(a, b);
            bool known = false;
            for (kint i = tca2[lo + hi - 1]; i != 0 && !known; i = tcar[2 * i - 1]) known = tcar[2 * i - 2] == lo;
            if (known) continue;
            ++j;
            tcar[2 * j - 2] = lo, tcar[2 * j - 1] = tca2[lo + hi - 1], tca2[lo + hi - 1] = j;
          }
      tet_sd_record(k).m_areski.NP2S2 = nv_max;
    }
    const kint nnp2 = 2 * nv_max, zero = 0, fixed = 0;
    const double ratio = 1, e = 2.0;
    kw::IMPRE(k) = 0;
    kw::IMPREA(k) = 5;
    tet_sizemap_conform_edge_lengths(k, tcar.data(), tca2.data(), nnp2, zero, mesh.elem.data(), mesh.neig.data(),
                                     nt_max, nt, mesh.coor.data(), sizes.data(), logs.data(), nv_max, nv, fixed,
                                     velem.data(), ratio, seeds.data(), e, ttra.data(), stamp);
    kw::IMPREA(k) = 0;
    EXPECT_EQ(kw::LERROR(k), 0);
    EXPECT_TRUE(recorder.messages.empty()) << recorder.text();
    EXPECT_EQ(nv, c.split ? 7 : 6);
    EXPECT_EQ(nt, c.split ? 8 : 4);
    if (c.split) {
      for (kint el = 5; el <= 8; ++el) EXPECT_NE(mesh.elem[4 * (el - 1)], 0) << el;
      EXPECT_NEAR(mesh.coor[3 * 6 + 2], 0.0, 1e-12);
    }
    tetra_kit::CheckOptions options;
    options.velem = false;
    EXPECT_EQ(tetra_kit::check_mesh(live(), options), "");
  }
}

}  // namespace

namespace {

// A vertex inserted on an edge takes the first positive seed of its ends.
TEST(SizemapEdgeSeed, ANewVertexOnAnEdgeTakesAPositiveEndSeed) {
  struct Case {
    kint a, b, seed;
  };
  for (const Case c : {Case{0, 7, 7}, Case{-2, 7, 7}, Case{3, 7, 3}, Case{0, -2, 0}, Case{-1, -2, 0}})
    EXPECT_EQ(tet_sizemap_edge_seed(c.a, c.b), c.seed) << c.a << " " << c.b;
}

}  // namespace

namespace {

// The pass's rules, each at its limits.
TEST(SizemapRules, LimitsOfTheOperatorPassAndTheDriver) {
  EXPECT_EQ(tet_sizemap_sweep_stride(500000), 2);
  EXPECT_EQ(tet_sizemap_sweep_stride(500001), 4);
  EXPECT_TRUE(tet_sizemap_longest_edge_sweeps_end(10, 3000));
  EXPECT_FALSE(tet_sizemap_longest_edge_sweeps_end(11, 3000));
  EXPECT_TRUE(tet_sizemap_longest_edge_sweeps_end(12, 3960));  // 3960 / 330 = 12
  EXPECT_FALSE(tet_sizemap_longest_edge_sweeps_end(13, 3960));
  for (const double q : {1.0, 1.1, 2.0, 7.0}) {
    SCOPED_TRACE(q);
    EXPECT_EQ(tet_sizemap_split_tolerance(7.5 * q, q), 1.05);
    EXPECT_EQ(tet_sizemap_split_tolerance(15 * q, q), 1.15);
    EXPECT_EQ(tet_sizemap_split_tolerance(15.01 * q, q), 1.4);
  }
  // 250 free vertices from 7 (7..256): stride 2; 50: stride 1.
  EXPECT_EQ(tet_sizemap_smoothing_stride(7, 256), 2);
  EXPECT_EQ(tet_sizemap_smoothing_stride(7, 56), 1);
  EXPECT_EQ(tet_sizemap_bad_element_threshold(20), 4.0);
  EXPECT_EQ(tet_sizemap_bad_element_threshold(1.1), 2.0);
}

// A boundary-edge hash of the given edges (entry: lower end, next entry;
// chains headed at a + b) and a boundary-face hash of the given faces
// (entry: lowest, highest, next; chains headed at a + b + c).
struct Hashes {
  std::vector<kint> tcar, tca2, tcfa, tcf2;
  Hashes(kint np, const std::vector<std::array<kint, 2>> &edges, const std::vector<std::array<kint, 3>> &faces = {})
      : tcar(2 * edges.size() + 2, 0), tca2(2 * np + 2, 0), tcfa(3 * faces.size() + 3, 0), tcf2(3 * np + 3, 0) {
    kint j = 0;
    for (const auto &e : edges) {
      ++j;
      tcar[2 * j - 2] = std::min(e[0], e[1]), tcar[2 * j - 1] = tca2[e[0] + e[1] - 1], tca2[e[0] + e[1] - 1] = j;
    }
    j = 0;
    for (const auto &f : faces) {
      ++j;
      const kint s = f[0] + f[1] + f[2];
      tcfa[3 * j - 3] = std::min({f[0], f[1], f[2]}), tcfa[3 * j - 2] = std::max({f[0], f[1], f[2]});
      tcfa[3 * j - 1] = tcf2[s - 1], tcf2[s - 1] = j;
    }
  }
};

std::vector<kint> velem_of(const tetra_kit::TestMesh &m, kint np) {
  std::vector<kint> ve(static_cast<std::size_t>(np), 0);
  for (kint e = 1; e <= m.ne(); ++e)
    for (int i = 0; i < 4; ++i)
      if (m.elem[4 * (e - 1)] > 0) ve[m.elem[4 * (e - 1) + i] - 1] = e;
  return ve;
}

// The live elements of M (first NE rows), relinked, for the kit's checker.
std::string check_live(const tetra_kit::TestMesh &m, kint ne, kint np) {
  tetra_kit::TestMesh left;
  left.coor.assign(m.coor.begin(), m.coor.begin() + 3 * np);
  for (kint e = 1; e <= ne; ++e) {
    const kint *row = m.elem.data() + 4 * (e - 1);
    if (row[0] > 0) left.add_element(row[0], row[1], row[2], row[3]);
  }
  tetra_kit::link_mesh(left);
  tetra_kit::CheckOptions options;
  options.velem = false;
  return tetra_kit::check_mesh(left, options);
}

bool holds_vertex(const tetra_kit::TestMesh &m, kint ne, kint v) {
  for (kint e = 1; e <= ne; ++e) {
    const kint *row = m.elem.data() + 4 * (e - 1);
    if (row[0] > 0 && (row[0] == v || row[1] == v || row[2] == v || row[3] == v)) return true;
  }
  return false;
}

long count_text(const qv_test::MessageRecorder &recorder, const char *text) {
  return std::count_if(recorder.messages.begin(), recorder.messages.end(), [&](const qv_test::RecordedMessage &x) {
    return x.description.find(text) != std::string::npos;
  });
}

// The conformity sweep at the collapse limit (e = 2) on the fans, the
// short inner edge A-B exactly half the size: a size-map length of 0.5 is
// left, one just below is collapsed; every hull edge is a boundary edge,
// so the inner edges alone decide. In trace mode a sweep that changed
// something reports its counts.
TEST_F(SizemapConform, HalfTheSizeIsNotCollapsedJustBelowIs) {
  for (const double stretch : {1.0, 1.001}) {
    SCOPED_TRACE(stretch);
    tetra_kit::TestMesh m = fans(0.14);
    kint ne = m.ne(), np = m.np();
    const kint t_max = ne + 20, np_max = np + 20, fixed = 6;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    const double l = qv::dist3(&m.coor[3 * 6], &m.coor[3 * 7]);
    std::vector<double> h(np_max, 2 * l * stretch), lh(np_max, std::log(2 * l * stretch));
    ASSERT_EQ(2 * l / (h[6] + h[7]) == 0.5, stretch == 1.0);
    std::vector<kint> ve = velem_of(m, np_max), work(2 * (t_max + 1), 0), sd(np_max, 1);
    std::vector<std::array<kint, 2>> hull;
    for (kint i = 1; i <= 4; ++i) hull.push_back({i, i % 4 + 1}), hull.push_back({i, 5}), hull.push_back({i, 6});
    Hashes hash(np_max, hull);
    tet_sd_record(k).m_areski.NP2S2 = fixed;
    double qs = 0;
    tet_element_edge_quality(k, m.elem.data(), m.coor.data(), qs);
    EXPECT_GE(qs, 52.083333333333336);  // not passed over by the quick test
    recorder.messages.clear();
    kw::IMPRE(k) = -1;
    const kint nnp2 = 2 * np_max, zero = 0;
    const double ratio = 1, e = 2.0;
    tet_sizemap_conform_edge_lengths(k, hash.tcar.data(), hash.tca2.data(), nnp2, zero, m.elem.data(),
                                     m.neig.data(), t_max, ne, m.coor.data(), h.data(), lh.data(), np_max, np, fixed,
                                     ve.data(), ratio, sd.data(), e, work.data(), stamp);
    kw::IMPRE(k) = 0;
    EXPECT_EQ(kw::LERROR(k), 0);
    const bool collapsed = !holds_vertex(m, ne, 7) || !holds_vertex(m, ne, 8);
    EXPECT_EQ(collapsed, stretch > 1.0);
    EXPECT_EQ(count_text(recorder, "EDGE COLLAPSING"), collapsed ? 1 : 0) << recorder.text();
    EXPECT_EQ(check_live(m, ne, np), "");
  }
}

// The collapses as a table on the fans (vertices 1-4 the square, 5 the
// top, 6 the bottom, A = 7, B = 8; vertices up to 6 fixed): with only one
// end free, that end goes onto the fixed one, which keeps its place; the
// free vertex 8 is not moved onto the top when the top is a boundary
// vertex and a ball element of 8 already has three boundary vertices (7
// counted one: the merged element would have four); three after the
// merge are allowed; a
// midpoint merge whose ball would get a six-fold volume of at most 0.01
// (the fans shrunk tenfold) falls back to merging A into B.
TEST_F(SizemapConform, CollapsesAsATable) {
  struct Case {
    const char *name;
    kint a, b, np2s2;
    double scale;
    kint removed;  // 0: refused
  };
  for (const Case c : {Case{"only A free", 8, 5, 0, 1.0, 8}, Case{"only B free", 5, 8, 0, 1.0, 8},
                       Case{"onto a boundary vertex", 8, 5, 7, 1.0, 0},
                       Case{"the merged element with three", 8, 5, 6, 1.0, 8},
                       Case{"onto an inner-range vertex", 8, 5, 4, 1.0, 8},
                       Case{"midpoint", 7, 8, 0, 1.0, 8}, Case{"midpoint too flat", 7, 8, 0, 0.1, 7}}) {
    SCOPED_TRACE(c.name);
    tetra_kit::TestMesh m = fans();
    for (double &x : m.coor) x *= c.scale;
    const kint ne = m.ne(), np = m.np(), fixed = 6;
    std::vector<double> h(np, 1.0), lh(np, 0.0);
    h[7] = 3, lh[7] = std::log(3.0);
    std::vector<kint> ve = velem_of(m, np), marks(ne + 2, 0);
    tet_sd_record(k).m_volbd.EPSVOL = 0.001 * c.scale * c.scale * c.scale;
    tet_sd_record(k).m_areski.NP2S2 = c.np2s2;
    const auto elem = m.elem;
    const auto coor = m.coor;
    const kint u = c.a == 7 || c.b == 7 ? 1 : 2;  // an element holding the edge
    kint result = -1;
    th2coq(k, m.elem.data(), m.neig.data(), ne, ne, c.a, c.b, fixed, m.coor.data(), h.data(), lh.data(), ve.data(),
           np, u, marks.data(), stamp, result);
    EXPECT_EQ(kw::LERROR(k), 0);
    EXPECT_EQ(result, c.removed != 0);
    if (c.removed == 0) {
      EXPECT_EQ(m.elem, elem);
      EXPECT_EQ(m.coor, coor);
      continue;
    }
    const kint kept = c.removed == c.a ? c.b : c.a;
    EXPECT_FALSE(holds_vertex(m, ne, c.removed));
    EXPECT_TRUE(holds_vertex(m, ne, kept));
    EXPECT_EQ(ve[c.removed - 1], 0);
    const bool midpoint = std::string(c.name) == "midpoint";
    for (int d = 0; d < 3; ++d) {
      const double was = coor[3 * (kept - 1) + d];
      const double mid = 0.5 * (coor[3 * 6 + d] + coor[3 * 7 + d]);
      EXPECT_EQ(m.coor[3 * (kept - 1) + d], midpoint ? mid : was) << d;
    }
    EXPECT_EQ(h[kept - 1], midpoint ? 2.0 : kept == 8 ? 3.0 : 1.0);
    EXPECT_EQ(check_live(m, ne, np), "");
  }
  tet_sd_record(k).m_areski.NP2S2 = 0;
}

// The shell of N elements around the edge A-B, its ring a regular N-gon:
// 200 collapse (the whole shell goes), 512 are more than a collapse takes
// (its balls, gathered first, hold the ring whole and overflow as well).
TEST_F(SizemapConform, ARingOf512IsNotCollapsed) {
  for (const kint n : {kint{200}, kint{512}}) {
    SCOPED_TRACE(n);
    tetra_kit::TestMesh m;
    m.add_vertex(0, 0, -0.1);
    m.add_vertex(0, 0, 0.1);
    for (kint i = 0; i < n; ++i) {
      const double t = 2 * M_PI * static_cast<double>(i) / static_cast<double>(n);
      m.add_vertex(std::cos(t), std::sin(t), 0);
    }
    for (kint i = 0; i < n; ++i) m.add_element(3 + i, 1, 2, 3 + (i + 1) % n);
    tetra_kit::link_mesh(m);
    ASSERT_EQ(check_live(m, n, m.np()), "");
    const kint np = m.np(), fixed = 0, u = 1;
    std::vector<double> h(np, 1.0), lh(np, 0.0);
    std::vector<kint> ve = velem_of(m, np), marks(n + 2, 0);
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
    const auto elem = m.elem;
    for (const bool general : {false, true}) {
      kint result = -1;
      if (general)
        th2coq(k, m.elem.data(), m.neig.data(), n, n, 1, 2, fixed, m.coor.data(), h.data(), lh.data(), ve.data(), np,
               u, marks.data(), stamp, result);
      else
        thecoq(k, m.elem.data(), m.neig.data(), n, n, 1, 2, fixed, m.coor.data(), h.data(), lh.data(), ve.data(), np,
               u, marks.data(), stamp, result);
      EXPECT_EQ(kw::LERROR(k), 0);
      EXPECT_EQ(result, n < 512 ? 1 : 0) << general;
      if (n < 512) {
        for (kint e = 1; e <= n; ++e) EXPECT_EQ(m.elem[4 * (e - 1)], 0) << e;
        m.elem = elem;
        tetra_kit::link_mesh(m);
        ve = velem_of(m, np);
      } else {
        EXPECT_EQ(m.elem, elem);
      }
    }
  }
}

// The driver's repeat count: each operator pass ends with one smoothing
// report in trace mode; 0 repeats run only the two later passes, 7 run
// three more, like 3.
TEST_F(SizemapConform, RepeatCountOfTheOperatorPasses) {
  std::vector<long> reports;
  for (const kint repeats : {kint{0}, kint{1}, kint{3}, kint{7}}) {
    SCOPED_TRACE(repeats);
    recorder.messages.clear();
    tetra_kit::TestMesh m = fans();
    kint ne = m.ne(), np = m.np();
    const kint t_max = ne + 200, np_max = np + 50;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    std::vector<double> h(np_max, 1.0), lh(np_max, 0.0);
    std::vector<kint> ve = velem_of(m, np_max), work(2 * (t_max + 1) + 2 * np_max, 0), sd(np_max, 3);
    Hashes hash(np_max, {});
    double ratio = 2;
    const kint nnp2 = 2 * np_max, zero = 0, fixed = 6, mode = 0, swap_first = 0;
    kw::IMPRE(k) = -1;
    kw::IMPREA(k) = 0;
    kw::LERROR(k) = 0;
    tet_sizemap_optimise(k, repeats, mode, hash.tcar.data(), hash.tca2.data(), nnp2, zero, hash.tcfa.data(),
                         hash.tcf2.data(), nnp2, zero, ve.data(), fixed, m.elem.data(), m.neig.data(), t_max, ne,
                         m.coor.data(), h.data(), lh.data(), np_max, np, work.data(), ratio, sd.data(), swap_first);
    kw::IMPRE(k) = 0;
    EXPECT_EQ(kw::LERROR(k), 0);
    reports.push_back(count_text(recorder, "TIMES : COMPLETED"));
    EXPECT_EQ(check_live(m, ne, np), "");
  }
  EXPECT_EQ(reports[1] - reports[0], 1);
  EXPECT_EQ(reports[2] - reports[0], 3);
  EXPECT_EQ(reports[3] - reports[0], 3);
}

// A cap (its fourth vertex just above the middle of the opposite face) on
// a well-shaped neighbour: the treatment flips the pair into three
// elements, unless the shared face is a boundary face; the new element is
// not visited.
TEST_F(SizemapConform, ACapOnABoundaryFaceIsLeftAlone) {
  for (const bool boundary : {false, true}) {
    SCOPED_TRACE(boundary);
    tetra_kit::TestMesh m;
    m.add_vertex(0, 0, 0);
    m.add_vertex(1, 0, 0);
    m.add_vertex(0, 1, 0);
    m.add_vertex(1.0 / 3, 1.0 / 3, 5e-5);  // flat by the classifier's 0.001 lmin^3
    m.add_vertex(1.0 / 3, 1.0 / 3, -0.7);
    m.add_element(1, 2, 3, 4);
    m.add_element(1, 3, 2, 5);
    tetra_kit::link_mesh(m);
    kint ne = m.ne(), np = m.np();
    const kint t_max = 40, np_max = 20;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    std::vector<double> h(np_max, 1.0), lh(np_max, 0.0);
    std::vector<kint> ve = velem_of(m, np_max), work(2 * (t_max + 1), 0), sd(np_max, 0);
    Hashes hash(np_max, {}, boundary ? std::vector<std::array<kint, 3>>{{1, 2, 3}} : std::vector<std::array<kint, 3>>{});
    tet_sd_record(k).m_areski.NP2S2 = 5;
    tet_sd_record(k).m_farski.NNP3 = 3 * np_max;
    tet_sd_record(k).m_volbd.EPSVOL = 1e-6;
    const auto elem = m.elem;
    const double ratio = 1, t = 5;
    const kint nnp2 = 2 * np_max, zero = 0, fixed = 5, swap_first = 0;
    tet_sizemap_treat_bad_elements(k, hash.tcar.data(), hash.tca2.data(), nnp2, zero, hash.tcfa.data(),
                                   hash.tcf2.data(), nnp2, zero, m.elem.data(), m.neig.data(), t_max, ne,
                                   m.coor.data(), h.data(), lh.data(), np_max, np, fixed, swap_first, ve.data(), ratio,
                                   sd.data(), t, work.data(), stamp);
    EXPECT_EQ(ne, boundary ? 2 : 3);
    if (boundary) {
      EXPECT_EQ(m.elem, elem);
    } else {
      // The element made by the flip is good (a visit would mark it
      // done) but not visited by the pass: its mark is untouched.
      EXPECT_LT(0.2041242 * tet_element_shape_quality(k, &m.elem[8], m.coor.data()), 1.95);
      EXPECT_EQ(work[3], 0);
    }
    EXPECT_EQ(check_live(m, ne, np), "");
  }
  tet_sd_record(k).m_areski.NP2S2 = 0;
}

}  // namespace

namespace {

// A sliver (1, 2, 4, 3): the square's diagonals 1-2 at height 0 and 3-4 at
// 1e-4, between a top (5) over its upper faces and a bottom (6) under its
// lower ones. Its two opposite edges, 1-2 and 3-4, have closed shells of
// three.
tetra_kit::TestMesh sliver_between_two_caps() {
  tetra_kit::TestMesh m;
  m.add_vertex(1, 0, 0);
  m.add_vertex(-1, 0, 0);
  m.add_vertex(0, 1, 1e-4);
  m.add_vertex(0, -1, 1e-4);
  m.add_vertex(0, 0, 1);
  m.add_vertex(0, 0, -1);
  m.add_element(1, 2, 4, 3);
  m.add_element(5, 1, 3, 4);
  m.add_element(5, 2, 4, 3);
  m.add_element(6, 1, 2, 3);
  m.add_element(6, 2, 1, 4);
  for (kint e = 1; e <= m.ne(); ++e) {
    kint *r = &m.elem[4 * (e - 1)];
    const double *x[4];
    for (int i = 0; i < 4; ++i) x[i] = &m.coor[3 * (r[i] - 1)];
    if (qv::orient3d_sign(x[0], x[1], x[2], x[3]) < 0) std::swap(r[2], r[3]);
  }
  tetra_kit::link_mesh(m);
  return m;
}

// A needle A-B-1-2 on the outer face (A, 1, 2) of a shell of three
// around A-C (A = 4 above, C = 5 below the small triangle 1-2-3), B 0.02
// from A: A-B is its very short edge. The shell (normalised aspect 3.6)
// is worse than the two elements its removal gives (1.2), and the first
// element of A's ball is one of the shell's.
tetra_kit::TestMesh needle_on_a_shell() {
  tetra_kit::TestMesh m;
  for (int i = 0; i < 3; ++i) m.add_vertex(0.5 * std::cos(2.0944 * i), 0.5 * std::sin(2.0944 * i), 0);
  m.add_vertex(0, 0, 1);
  m.add_vertex(0, 0, -1);
  // B off A along the outer normal of (A, 1, 2).
  const double n[3] = {0.5 * std::cos(1.0472), 0.5 * std::sin(1.0472), 0.25};
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  m.add_vertex(0.02 * n[0] / l, 0.02 * n[1] / l, 1 + 0.02 * n[2] / l);
  m.add_element(4, 1, 2, 6);
  for (kint i = 1; i <= 3; ++i) m.add_element(4, 5, i, 1 + i % 3);
  for (kint e = 1; e <= m.ne(); ++e) {
    kint *r = &m.elem[4 * (e - 1)];
    const double *x[4];
    for (int i = 0; i < 4; ++i) x[i] = &m.coor[3 * (r[i] - 1)];
    if (qv::orient3d_sign(x[0], x[1], x[2], x[3]) < 0) std::swap(r[2], r[3]);
  }
  tetra_kit::link_mesh(m);
  return m;
}

// The bad-element treatment as a table, the worst element first: a sliver
// loses an opposite edge unless both are boundary edges; an element with a
// very short edge between two fixed vertices is left without the
// swap-first flag and, with it, has the edges around its ends swapped;
// one between free vertices is collapsed.
TEST_F(SizemapConform, BadElementCases) {
  enum Shape { kSliver, kFans, kNeedle };
  struct Case {
    const char *name;
    Shape shape;
    kint fixed, swap_first;
    bool boundary_pair, changed;
  };
  for (const Case c : {Case{"sliver", kSliver, 6, 0, false, true},
                       Case{"sliver on two boundary edges", kSliver, 6, 0, true, false},
                       Case{"short edge, fixed ends", kFans, 8, 0, false, false},
                       Case{"short edge, free ends", kFans, 6, 0, false, true},
                       Case{"needle, fixed ends", kNeedle, 6, 0, false, false},
                       Case{"needle, fixed ends, swaps first", kNeedle, 6, -1, false, true}}) {
    SCOPED_TRACE(c.name);
    tetra_kit::TestMesh m = c.shape == kSliver ? sliver_between_two_caps()
                            : c.shape == kFans ? fans(0.02)
                                               : needle_on_a_shell();
    kint ne = m.ne(), np = m.np();
    const kint t_max = ne + 40, np_max = np + 20;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    std::vector<double> h(np_max, 1.0), lh(np_max, 0.0);
    std::vector<kint> ve = velem_of(m, np_max), work(2 * (t_max + 1), 0), sd(np_max, 0);
    std::vector<std::array<kint, 2>> edges;
    if (c.boundary_pair) edges = {{1, 2}, {3, 4}};
    Hashes hash(np_max, edges);
    tet_sd_record(k).m_areski.NP2S2 = 6;
    tet_sd_record(k).m_farski.NNP3 = 3 * np_max;
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
    tet_sd_record(k).m_compte.FACTOR = 0.99;
    tet_sd_record(k).m_compte.REFUS = 0.1;
    const auto elem = m.elem;
    const double ratio = 1, t = 10;  // only the worst elements are treated
    const kint nnp2 = 2 * np_max, zero = 0;
    tet_sizemap_treat_bad_elements(k, hash.tcar.data(), hash.tca2.data(), nnp2, zero, hash.tcfa.data(),
                                   hash.tcf2.data(), nnp2, zero, m.elem.data(), m.neig.data(), t_max, ne,
                                   m.coor.data(), h.data(), lh.data(), np_max, np, c.fixed, c.swap_first, ve.data(),
                                   ratio, sd.data(), t, work.data(), stamp);
    EXPECT_EQ(kw::LERROR(k), 0);
    EXPECT_EQ(m.elem != elem, c.changed);
    EXPECT_EQ(check_live(m, ne, np), "");
    if (c.boundary_pair) {
      EXPECT_EQ(np, 6);  // no vertex on either boundary edge
    }
    if (c.shape == kNeedle && c.changed) {
      EXPECT_EQ(ne, 4);  // three around A-C became two, the needle stays
      EXPECT_EQ(np, 6);
      EXPECT_EQ(std::vector<kint>(m.elem.begin(), m.elem.begin() + 4), std::vector<kint>(elem.begin(), elem.begin() + 4));
    }
  }
  tet_sd_record(k).m_areski.NP2S2 = 0;
}

}  // namespace

namespace {

// The operator pass on the fans at four quality scales: below 1.5 the
// ball-improvement cycle runs first, and the scale changes nothing else
// between 1 and 2 (the split thresholds stay at their floors), so 1 and
// 1.4 give one mesh, 1.5 and 2 another.
TEST_F(SizemapConform, BallImprovementBelowOnePointFive) {
  std::vector<std::vector<double>> coor;
  std::vector<std::vector<kint>> elem;
  for (const double ratio : {1.0, 1.4, 1.5, 2.0}) {
    SCOPED_TRACE(ratio);
    tetra_kit::TestMesh m = fans(0.05);
    kint ne = m.ne(), np = m.np();
    const kint t_max = ne + 200, np_max = np + 50;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    std::vector<double> h(np_max, 0.6), lh(np_max, std::log(0.6));
    std::vector<kint> ve = velem_of(m, np_max), work(2 * (t_max + 1) + 2 * np_max, 0), sd(np_max, 3);
    Hashes hash(np_max, {});
    const kint nnp2 = 2 * np_max, zero = 0, fixed = 6;
    tet_sd_record(k).m_volbd.EPSVOL = 0.001;
    tet_sd_record(k).m_compte.FACTOR = 0.99;
    kint s = 1;
    tet_sizemap_optimisation_pass(k, hash.tcar.data(), hash.tca2.data(), nnp2, zero, hash.tcfa.data(),
                                  hash.tcf2.data(), nnp2, zero, m.elem.data(), m.neig.data(), t_max, ne,
                                  m.coor.data(), h.data(), lh.data(), sd.data(), np_max, np, fixed, ve.data(), ratio,
                                  work.data(), s);
    EXPECT_EQ(check_live(m, ne, np), "");
    coor.push_back(m.coor);
    elem.push_back(m.elem);
  }
  EXPECT_EQ(coor[0], coor[1]);
  EXPECT_EQ(elem[0], elem[1]);
  EXPECT_EQ(coor[2], coor[3]);
  EXPECT_EQ(elem[2], elem[3]);
  EXPECT_TRUE(coor[1] != coor[2] || elem[1] != elem[2]);
}

}  // namespace

namespace {

// The shell of four around A-B (A = 10 below, B = 11 above the square
// ring), a fan to the top (5) over B, and under A one element per quadrant,
// each to a bottom vertex of its own (6..9). Raised towards the ring's
// side, the first bottom vertex puts the plane of its outer face across
// the axis just above A: moving A up to the midpoint flattens that element,
// the worst of both balls, so the midpoint merge is refused (M2 > 0.99 M);
// A onto B would flatten it as well, and B goes onto A instead, A keeping
// its place and size. With that vertex low the midpoint merge is taken.
TEST_F(SizemapConform, AMidpointMergeThatDoesNotHelpFallsBack) {
  for (const bool raised : {false, true}) {
    SCOPED_TRACE(raised);
    tetra_kit::TestMesh m;
    const double ring[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (const auto &x : ring) m.add_vertex(x[0], x[1], 0);
    m.add_vertex(0, 0, 1);
    if (raised)
      m.add_vertex(0.55, 0.55, -0.2);
    else
      m.add_vertex(0.5, 0.5, -1);
    m.add_vertex(-0.5, 0.5, -1);
    m.add_vertex(-0.5, -0.5, -1);
    m.add_vertex(0.5, -0.5, -1);
    const kint a = m.add_vertex(0, 0, -0.3), b = m.add_vertex(0, 0, 0.3), fixed = 9;
    for (kint i = 0; i < 4; ++i) {
      const kint x = 1 + i, y = 1 + (i + 1) % 4;
      m.add_element(x, a, b, y);
      m.add_element(x, b, 5, y);
      m.add_element(x, 6 + i, a, y);
    }
    tetra_kit::link_mesh(m);
    const kint ne = m.ne(), np = m.np(), u = 1;
    ASSERT_EQ(check_live(m, ne, np), "");
    std::vector<double> h(np, 1.0), lh(np, 0.0);
    h[b - 1] = 3, lh[b - 1] = std::log(3.0);
    std::vector<kint> ve = velem_of(m, np), marks(ne + 2, 0);
    tet_sd_record(k).m_volbd.EPSVOL = 0.001;
    tet_sd_record(k).m_areski.NP2S2 = 0;
    const auto coor = m.coor;
    kint result = -1;
    th2coq(k, m.elem.data(), m.neig.data(), ne, ne, a, b, fixed, m.coor.data(), h.data(), lh.data(), ve.data(), np, u,
           marks.data(), stamp, result);
    ASSERT_EQ(result, 1);
    EXPECT_EQ(kw::LERROR(k), 0);
    EXPECT_EQ(holds_vertex(m, ne, b), false);
    EXPECT_EQ(m.coor[3 * (a - 1) + 2], raised ? -0.3 : 0.0);
    EXPECT_EQ(h[a - 1], raised ? 1.0 : 2.0);
    EXPECT_EQ(check_live(m, ne, np), "");
  }
}

}  // namespace

namespace {

// The shell of four around A-B with sizes 0.01 on the axis and 10 on the
// ring, behind PADDING deleted rows: A-B is 200 long in the size map, the
// ring edges short, so every split of the axis edge is accepted and leaves
// halves to split again. Each conformity call returns its sweeps with cuts
// (trace mode reports them), the cuts of its last sweep and the element
// count.
struct AxisShell {
  tetra_kit::TestMesh m;
  kint ne = 0, np = 0, t_max = 0;
  static constexpr kint np_max = 500, fixed = 6;
  std::vector<double> h = std::vector<double>(np_max, 10.0), lh = std::vector<double>(np_max, std::log(10.0));
  std::vector<kint> ve, work, sd = std::vector<kint>(np_max, 1);
  Hashes hash{np_max, {}};

  explicit AxisShell(kint padding) {
    m.add_vertex(0, 0, -1);
    m.add_vertex(0, 0, 1);
    m.add_vertex(0.5, 0, 0);
    m.add_vertex(0, 0.5, 0);
    m.add_vertex(-0.5, 0, 0);
    m.add_vertex(0, -0.5, 0);
    for (kint i = 0; i < 4; ++i) m.add_element(3 + i, 1, 2, 3 + (i + 1) % 4);
    tetra_kit::link_mesh(m);
    ne = m.ne() + padding, np = m.np(), t_max = ne + 2000;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    h[0] = h[1] = 0.01, lh[0] = lh[1] = std::log(0.01);
    ve = velem_of(m, np_max);
    work.assign(2 * (t_max + 1), 0);
  }
  long conform(SizemapConform &t, kint &cuts) {
    const kint k = t.k;
    tet_sd_record(k).m_areski.NP2S2 = 0;
    tet_sd_record(k).m_volbd.EPSVOL = 1e-6;
    const kint nnp2 = 2 * np_max, zero = 0;
    const double ratio = 1, e = 2.0;
    t.recorder.messages.clear();
    kw::IMPRE(k) = -1;
    tet_sizemap_conform_edge_lengths(k, hash.tcar.data(), hash.tca2.data(), nnp2, zero, m.elem.data(), m.neig.data(),
                                     t_max, ne, m.coor.data(), h.data(), lh.data(), np_max, np, fixed, ve.data(), ratio,
                                     sd.data(), e, work.data(), t.stamp);
    kw::IMPRE(k) = 0;
    EXPECT_EQ(kw::LERROR(k), 0);
    cuts = kw::INDERR(k)[1];
    return count_text(t.recorder, "EDGE CUT");
  }
};

// Sweep 1 splits, and the halves it appends are split by sweep 2; no
// third sweep runs, though a second call finds its first sweep splitting
// still.
TEST_F(SizemapConform, TwoSweepsAtMostThoughMoreIsLeft) {
  AxisShell shell(0);
  kint cuts = 0;
  EXPECT_EQ(shell.conform(*this, cuts), 2);  // both sweeps cut, none after
  const kint after_first = shell.np;
  EXPECT_EQ(shell.conform(*this, cuts), 2);
  EXPECT_GT(shell.np, after_first);
  EXPECT_EQ(check_live(shell.m, shell.ne, shell.np), "");
}

// A first sweep of C cuts leaves the element count N = 4 + P + 4 C; a
// second sweep runs only when C > N / 1000.
TEST_F(SizemapConform, ASecondSweepOnlyAfterMoreThanAThousandthChanged) {
  kint c = 0, c2 = 0;
  AxisShell far(20000);
  ASSERT_EQ(far.conform(*this, c), 1);  // far more than a thousandth: one sweep
  ASSERT_GE(c, 2);
  const kint exact = 1000 * c - 4 - 4 * c;
  AxisShell at_limit(exact);
  EXPECT_EQ(at_limit.conform(*this, c2), 1);
  EXPECT_EQ(c2, c);
  EXPECT_EQ(at_limit.ne / 1000, c);
  AxisShell past(exact - 1000);
  EXPECT_EQ(past.conform(*this, c2), 2);
}

}  // namespace

namespace {

// N needles around the axis A-B (A = 1 below, B = 2 further above a ring of
// radius 0.15, so that the split point moves off the midpoint), behind PADDING deleted rows, the element capacity ROOM above the
// count: every element is very bad, and A-B, the only inner edge, has a
// shell longer than the removals' limit of 6, so nothing is removed and
// only an insertion can change the mesh.
struct Needles {
  tetra_kit::TestMesh m;
  kint ne = 0, np = 0, t_max = 0, np_max = 0;
  std::vector<double> h, lh;
  std::vector<kint> ve, work, sd;
  Hashes hash{1, {}};

  Needles(kint n, kint padding, kint room) {
    m.add_vertex(0, 0, -1);
    m.add_vertex(0, 0, 1.5);
    for (kint i = 0; i < n; ++i) {
      const double t = 2 * 3.141592653589793 * static_cast<double>(i) / static_cast<double>(n);
      m.add_vertex(0.15 * std::cos(t), 0.15 * std::sin(t), 0);
    }
    for (kint i = 0; i < n; ++i) m.add_element(3 + i, 1, 2, 3 + (i + 1) % n);
    tetra_kit::link_mesh(m);
    ne = m.ne() + padding, np = m.np(), t_max = ne + room, np_max = np + 40;
    m.elem.resize(4 * t_max, 0);
    m.neig.resize(4 * t_max, 0);
    m.coor.resize(3 * np_max, 0.0);
    h.assign(np_max, 1.0), lh.assign(np_max, 0.0);
    ve = velem_of(m, np_max);
    work.assign(2 * (t_max + 1), 0);
    sd.assign(np_max, 5);
    hash = Hashes(np_max, {});
  }
  // Sweep S over the elements present; the vertex count after it.
  kint sweep(const kint &k, kint s, kint &stamp) {
    tet_sd_record(k).m_areski.NP2S2 = 0;
    tet_sd_record(k).m_volbd.EPSVOL = 1e-9;
    tet_sd_record(k).m_compte.FACTOR = 0.99;
    const double ratio = 1;
    const kint nnp2 = 2 * np_max, zero = 0, fixed = np, top = ne;
    const SizemapPassLimits limits = tet_sizemap_pass_limits(np, fixed, np_max, t_max, ratio);
    tet_sizemap_element_sweep(k, s, top, limits, hash.tcar.data(), hash.tca2.data(), nnp2, zero, m.elem.data(),
                              m.neig.data(), t_max, ne, m.coor.data(), h.data(), lh.data(), sd.data(), np_max, np,
                              fixed, ve.data(), ratio, work.data(), stamp);
    EXPECT_EQ(kw::LERROR(k), 0);
    return np;
  }
};

// Sweeps 1 to 3 leave the needles as they are; the fourth splits the axis.
TEST_F(SizemapConform, OnlyTheFourthElementSweepInserts) {
  Needles needles(9, 0, 200);
  const auto elem = needles.m.elem;
  for (kint s = 1; s <= 3; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(needles.sweep(k, s, stamp), 11);
    EXPECT_EQ(needles.m.elem, elem);
  }
  EXPECT_EQ(needles.sweep(k, 4, stamp), 12);
  EXPECT_GE(needles.ne, 18);
  EXPECT_EQ(needles.sd[11], 5);  // the seed of an end of the split edge
  EXPECT_EQ(check_live(needles.m, needles.ne, needles.np), "");
}

// A split needs the element count plus its shell below the capacity - 10:
// with the count 20 below the capacity, a shell of 12 is refused and one
// of 9 is split.
TEST_F(SizemapConform, ASplitChecksItsOwnRoom) {
  for (const kint n : {kint{9}, kint{12}}) {
    SCOPED_TRACE(n);
    Needles needles(n, 30, 20);
    const kint np = needles.np;
    EXPECT_EQ(needles.sweep(k, 4, stamp), n == 9 ? np + 1 : np);
    EXPECT_EQ(check_live(needles.m, needles.ne, needles.np), "");
  }
}

}  // namespace
namespace {

// One smoothing cycle on the fans at the step F: A (vertex 7) and B (8)
// free with the size 5, the bottom 1, the rest 0.5, so A is pulled down;
// returns A's move along z and the checker's verdict on the mesh after it.
std::pair<double, std::string> smooth_once(const kint &k, kint &stamp, double gap, double f) {
  tetra_kit::TestMesh m = fans(gap);
  const kint ne = m.ne(), np = m.np(), first = 7;
  std::vector<double> h(np, 0.5), lh(np);
  h[5] = 1, h[6] = h[7] = 5;
  for (kint i = 0; i < np; ++i) lh[i] = std::log(h[i]);
  std::vector<kint> ve(np, 0), work(2 * (ne + 1) + 2 * np, 0);
  const double z = m.coor[3 * 6 + 2], t = 43.75;
  EXPECT_EQ(tet_sizemap_smooth_vertices_steps(k, m.elem.data(), m.neig.data(), ne, ne, m.coor.data(), h.data(),
                                              lh.data(), np, first, np, t, ve.data(), work.data(),
                                              work.data() + ne + 1, stamp, f, 1),
            1);
  return {m.coor[3 * 6 + 2] - z, check_live(m, ne, np)};
}

// With the gap 0.1 the full step would take A past the worst element's
// bound: the move is refused and A stays; the next cycle's half step is
// kept. With the gap 0.05 both are kept, the half step moving A exactly
// half as far.
TEST_F(SizemapConform, ARefusedMoveIsTriedWithHalfTheStep) {
  const auto full = smooth_once(k, stamp, 0.1, 0.5), half = smooth_once(k, stamp, 0.1, 0.25);
  EXPECT_EQ(full.first, 0.0);
  EXPECT_LT(half.first, -0.1);
  EXPECT_EQ(full.second, "");
  EXPECT_EQ(half.second, "");
  const auto wide = smooth_once(k, stamp, 0.05, 0.5), narrow = smooth_once(k, stamp, 0.05, 0.25);
  EXPECT_LT(wide.first, -0.1);
  EXPECT_NEAR(wide.first, 2 * narrow.first, 1e-12);
  EXPECT_EQ(narrow.second, "");
}

}  // namespace
