// Insertion of boundary points with spheres measured from the vertices:
// the mesh checker after each insertion, the empty-sphere property,
// boundary facets kept, the face and edge seeds, coincident points and
// the array and cavity limits.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/sizemap/saa/tet_aniso_insert.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

struct Work {
  TestMesh m;
  kint ne = 0, nemax = 0, stamp = 0, start = 1;
  std::vector<kint> mark, list, tdet, colo, cods;
  tetra_kit::HashTables facets{1};

  Work(const TestMesh &mesh, kint capacity, kint extra_points) : m(mesh), ne(mesh.ne()), nemax(capacity) {
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    const kint np = m.np() + extra_points;
    m.velem.resize(np, 0);
    mark.assign(nemax + 1, 0);
    list.assign(nemax + 1, 0);
    tdet.assign(nemax + 1, 0);
    colo.assign(np + 1, 0);
    cods.assign(2 * np + 2, 0);
    facets = tetra_kit::HashTables(3 * np + 3);
  }
  TestMesh live() const {
    TestMesh t = m;
    t.elem.resize(4 * ne);
    t.neig.resize(4 * ne);
    t.velem.resize(t.np());
    return t;
  }
  kint insert(kint k, kint p) {
    kint result = -9;
    const kint nfhead = static_cast<kint>(facets.fhead.size()), nf = facets.nf();
    tet_aniso_insert_boundary_point(k, p, stamp, start, ne, m.coor.data(), m.elem.data(), m.neig.data(), nullptr,
                                    result, list.data(), mark.data(), tdet.data(), colo.data(), nemax,
                                    facets.fent.data(), facets.fhead.data(), nfhead, nf, cods.data(),
                                    m.velem.data());
    if (result == 1) start = ne;
    return result;
  }
  kint live_count() const {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e) n += m.elem[4 * (e - 1)] > 0;
    return n;
  }
};

TestMesh scaled(TestMesh m, double factor) {
  for (double &c : m.coor) c *= factor;
  return m;
}

// An element whose sphere strictly holds a vertex of a neighbour.
std::string sphere_fault(kint k, const Work &w, double margin) {
  for (kint e = 1; e <= w.ne; ++e) {
    const kint *r = w.m.elem.data() + 4 * (e - 1);
    if (r[0] <= 0) continue;
    double c[3], r2 = 0;
    tet_aniso_circumsphere(k, r, w.m.coor.data(), c, r2);
    for (int j = 0; j < 4; ++j) {
      const kint n = w.m.neig[4 * (e - 1) + j];
      if (n == 0) continue;
      for (int i = 0; i < 4; ++i) {
        const double *x = w.m.coor.data() + 3 * (w.m.elem[4 * (n - 1) + i] - 1);
        const double d2 = (x[0] - c[0]) * (x[0] - c[0]) + (x[1] - c[1]) * (x[1] - c[1]) + (x[2] - c[2]) * (x[2] - c[2]);
        if (d2 < r2 * (1 - margin)) return "element " + std::to_string(e);
      }
    }
  }
  return "";
}

struct AnisoInsert : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    kw::MAXERR(k) = 100;
    tet_sd_record(k).m_etoile.EPSCON = 1e-9;
  }
};

TEST_F(AnisoInsert, CircumsphereOfTheCornerElement) {
  const TestMesh m = scaled(tetra_kit::box_five(), 2);
  const kint row[4] = {1, 2, 3, 6};  // corners of a cube of side 2 (its circumsphere is the cube's)
  double c[3], r2 = 0;
  tet_aniso_circumsphere(k, row, m.coor.data(), c, r2);
  EXPECT_NEAR(r2, 3.0, 1e-12);
  for (double x : c) EXPECT_NEAR(x, 1.0, 1e-12);
}

TEST_F(AnisoInsert, ACloudGivesAValidDelaunayMesh) {
  Work w(scaled(tetra_kit::box_five(), 1000), 20000, 1000);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> unit(50, 950);
  kint inserted = 0;
  for (int i = 0; i < 1000; ++i) {
    const kint p = w.m.add_vertex(unit(random), unit(random), unit(random));
    inserted += w.insert(k, p) == 1;
    if (i % 250 == 0) {
      ASSERT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "") << i;
    }
  }
  EXPECT_EQ(inserted, 1000);
  EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  EXPECT_EQ(sphere_fault(k, w, 1e-9), "");
}

// The cube's corners are cospherical: a point of the central element takes
// all five elements, unless a boundary facet keeps a corner element out.
TEST_F(AnisoInsert, ABoundaryFacetStaysOutOfTheCavity) {
  for (bool facet : {false, true}) {
    SCOPED_TRACE(facet ? "face (1, 3, 6) a facet" : "no facet");
    Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
    if (facet) w.facets.add_face(1, 3, 6);
    const std::vector<kint> corner(w.m.elem.begin(), w.m.elem.begin() + 4);
    const kint p = w.m.add_vertex(45, 40, 55);
    w.start = 5;
    EXPECT_EQ(w.insert(k, p), 1);
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
    EXPECT_EQ(std::equal(corner.begin(), corner.end(), w.m.elem.begin()), facet);
    EXPECT_EQ(w.live_count(), facet ? 11 : 12);
  }
}

TEST_F(AnisoInsert, PointsOnAFaceOrAnEdgeSeedTheirCavityWithEveryElementHoldingThem) {
  {
    SCOPED_TRACE("on the inner face (1, 3, 6) of the box");
    Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
    const kint p = w.m.add_vertex(200.0 / 3, 100.0 / 3, 100.0 / 3);
    w.start = 3;
    EXPECT_EQ(w.insert(k, p), 1);
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  }
  {
    // The axis of a shell of 6 elements, all seven vertices on one sphere.
    SCOPED_TRACE("on the axis edge of a shell");
    Work w(tetra_kit::bipyramid(6, 1.0), 64, 1);
    const kint p = w.m.add_vertex(0, 0, 0.1);
    EXPECT_EQ(w.insert(k, p), 1);
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
    // Every element of the shell held the point: none of them is left.
    EXPECT_EQ(w.live_count(), 12);
  }
  {
    // On the hull no star holds the point: given up, the mesh as it was.
    SCOPED_TRACE("on a hull face of the box");
    Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
    const std::vector<kint> elem = w.m.elem;
    const kint p = w.m.add_vertex(30, 60, 0);
    EXPECT_EQ(w.insert(k, p), 0);
    EXPECT_EQ(w.m.elem, elem);
  }
}

TEST_F(AnisoInsert, CoincidentPointAndShortArrays) {
  {
    Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
    const std::vector<kint> elem = w.m.elem;
    const kint p = w.m.add_vertex(100, 0, 0);
    EXPECT_EQ(w.insert(k, p), -2);
    EXPECT_EQ(w.m.elem, elem);
    EXPECT_EQ(kw::CODERR(k), 2103);
    kw::CODERR(k) = 0;
  }
  for (kint nemax : {15, 16}) {
    SCOPED_TRACE(nemax);
    Work w(scaled(tetra_kit::box_five(), 100), nemax, 1);
    const std::vector<kint> elem = w.m.elem;
    const kint p = w.m.add_vertex(45, 40, 55);
    EXPECT_EQ(w.insert(k, p), nemax == 15 ? -1 : 1);
    if (nemax == 15) {
      EXPECT_EQ(w.m.elem, elem);
    }
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  }
}

TEST_F(AnisoInsert, TheStarToleranceCanFollowThePointsElement) {
  Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
  const kint p = w.m.add_vertex(45, 40, 55);
  tet_sd_record(k).m_etoile.EPSCON = -1.0;
  EXPECT_EQ(w.insert(k, p), 1);
  // 0.001 times the least squared distance to a corner of the central
  // element (1, 6, 3, 8): corner 1 at the origin, 6650.
  EXPECT_NEAR(tet_sd_record(k).m_etoile.EPSCON, 0.001 * (45 * 45 + 40 * 40 + 55 * 55), 1e-9);
}

// A shell of 8192 cospherical elements around an axis: the cavity is the
// whole shell and is given up.
TEST_F(AnisoInsert, ACavityOf8192ElementsIsGivenUp) {
  const int n = 8192;
  Work w(tetra_kit::bipyramid(n, 1.0), 4 * n + 8, 1);
  const double a = std::numbers::pi / n;
  const kint p = w.m.add_vertex(1e-5 * std::cos(a), 1e-5 * std::sin(a), 0.1);
  tet_sd_record(k).m_etoile.EPSCON = 1e-18;
  const std::vector<kint> elem = w.m.elem;
  EXPECT_EQ(w.insert(k, p), 0);
  EXPECT_EQ(w.m.elem, elem);
}

}  // namespace

namespace {

// Element N = (0,2,0), (2,0,0), (0,0,2), (0,0,0) has its circumsphere
// computed exactly (centre (1,1,1), squared radius 3: the unit vectors
// toward the last vertex are exact); T shares N's slanted face and holds
// the point. On N's sphere the point leaves N out of the cavity, inside it
// N joins.
TEST_F(AnisoInsert, APointExactlyOnACircumsphereIsOutside) {
  struct Case {
    const char *name;
    double p[3];
    bool joins;
  };
  for (const Case c : {Case{"on the sphere", {2, 2, 0}, false}, Case{"inside it", {1.9, 1.9, 0.3}, true}}) {
    SCOPED_TRACE(c.name);
    TestMesh m;
    m.add_vertex(0, 2, 0);
    m.add_vertex(2, 0, 0);
    m.add_vertex(0, 0, 2);
    m.add_vertex(0, 0, 0);
    m.add_vertex(4, 4, -1);
    m.add_element(1, 2, 3, 4);  // N
    m.add_positive(2, 1, 3, 5);  // T
    tetra_kit::link_mesh(m);
    Work w(m, 64, 1);
    double centre[3], r2 = 0;
    tet_aniso_circumsphere(k, w.m.elem.data(), w.m.coor.data(), centre, r2);
    ASSERT_EQ(r2, 3.0);
    const std::vector<kint> n_before(w.m.elem.begin(), w.m.elem.begin() + 4);
    const kint p = w.m.add_vertex(c.p[0], c.p[1], c.p[2]);
    w.start = 2;
    ASSERT_EQ(w.insert(k, p), 1);
    EXPECT_EQ(std::equal(n_before.begin(), n_before.end(), w.m.elem.begin()), !c.joins);
    EXPECT_EQ(tetra_kit::check_mesh(w.live()), "");
  }
}

}  // namespace
