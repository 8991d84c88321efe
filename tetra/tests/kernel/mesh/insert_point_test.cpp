// The point insertion family on small meshes and on point clouds: the mesh
// checker after every insertion, the empty-sphere property of the result,
// protected faces, coincident points, the array and cavity limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "testing/full_tests.h"
#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_shell.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// A mesh in arrays of NEMAX elements with the insertion's work arrays.
struct Work {
  TestMesh m;
  kint ne = 0, nemax = 0, stamp = 0, start = 1;
  std::vector<double> cent, rad;
  std::vector<kint> mark, list, vlist, vmark, head;
  tetra_kit::HashTables faces{1};

  Work(const TestMesh &mesh, kint capacity, kint extra_points) : m(mesh), ne(mesh.ne()), nemax(capacity) {
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    const kint np = m.np() + extra_points;
    m.velem.resize(np, 0);
    cent.assign(3 * nemax, 0);
    rad.assign(nemax, 0);
    mark.assign(nemax + 1, 0);
    list.assign(nemax + 1, 0);
    vlist.assign(nemax + 1, 0);
    vmark.assign(np + 1, 0);
    head.assign(2 * np + 2, 0);
    faces = tetra_kit::HashTables(3 * np + 3);
    tet_all_circumspheres(0, m.elem.data(), nullptr, ne, nullptr, m.coor.data(), cent.data(), rad.data());
  }
  kint add(double x, double y, double z) {
    const kint v = m.add_vertex(x, y, z);
    return v;
  }
  // The live part as the checker reads it.
  TestMesh live() const {
    TestMesh t = m;
    t.elem.resize(4 * ne);
    t.neig.resize(4 * ne);
    t.velem.resize(t.np());
    return t;
  }
  kint insert(kint k, kint p, TieCount *ties = nullptr) {
    kint result = -9;
    tet_insert_point(k, p, stamp, start, ne, m.coor.data(), m.elem.data(), m.neig.data(), cent.data(), rad.data(),
                     result, list.data(), mark.data(), vlist.data(), vmark.data(), nemax, faces.fent.data(),
                     faces.fhead.data(), static_cast<kint>(faces.fhead.size()), nullptr, head.data(),
                     m.velem.data(), ties);
    if (result == 1) start = ne;
    return result;
  }
  kint live_count() const {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e) n += m.elem[4 * (e - 1)] > 0;
    return n;
  }
  bool holds(kint v) const {
    for (kint e = 1; e <= ne; ++e)
      for (int j = 0; j < 4; ++j)
        if (m.elem[4 * (e - 1)] > 0 && m.elem[4 * (e - 1) + j] == v) return true;
    return false;
  }
};

TestMesh scaled(TestMesh m, double factor) {
  for (double &c : m.coor) c *= factor;
  return m;
}

constexpr double kSide = 65535;

// Random points in [lo, hi] of the working frame's side, added to a mesh.
struct Cloud {
  std::mt19937 random;
  std::uniform_real_distribution<double> unit;
  Cloud(unsigned seed, double lo, double hi) : random(seed), unit(lo, hi) {}
  kint add_to(Work &w) { return w.add(kSide * unit(random), kSide * unit(random), kSide * unit(random)); }
};

// The box of the working frame in arrays of `capacity` elements with room
// for `points` more vertices; the star tolerance 1.
Work working_box(kint k, kint capacity, kint points) {
  tet_sd_record(k).m_etoile.EPSCON = 1;
  return Work(scaled(tetra_kit::box_five(), kSide), capacity, points);
}

// The first element whose circumsphere (as recomputed) strictly holds a
// vertex of a neighbour, within a relative margin; empty when none.
std::string sphere_fault(const Work &w, double margin) {
  const TestMesh &m = w.m;
  for (kint e = 1; e <= w.ne; ++e) {
    const kint *r = m.elem.data() + 4 * (e - 1);
    if (r[0] <= 0) continue;
    double c[3], rad = 0;
    tet_element_circumsphere(0, m.coor.data(), r, c, rad);
    for (int j = 0; j < 4; ++j) {
      const kint n = m.neig[4 * (e - 1) + j];
      if (n == 0) continue;
      for (int i = 0; i < 4; ++i) {
        const kint v = m.elem[4 * (n - 1) + i];
        const double *x = m.coor.data() + 3 * (v - 1);
        const double d = std::hypot(x[0] - c[0], x[1] - c[1], x[2] - c[2]);
        if (d < rad * (1 - margin))
          return "vertex " + std::to_string(v) + " inside the sphere of element " + std::to_string(e);
      }
    }
  }
  return "";
}

struct InsertPoint : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_etoile.EPSCON = 1e-9;
  }
};

// The cube's corners are cospherical, so a point inside the central element
// has all five elements in its cavity; a protected face keeps the element
// behind it out.
TEST_F(InsertPoint, BoxCavityStopsAtAProtectedFace) {
  for (bool guard : {false, true}) {
    SCOPED_TRACE(guard ? "face (1, 3, 6) protected" : "no protected face");
    Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
    if (guard) w.faces.add_face(1, 3, 6);  // between the corner element 1 and the centre
    const std::vector<kint> corner(w.m.elem.begin(), w.m.elem.begin() + 4);
    const kint p = w.add(45, 40, 55);
    w.start = 5;
    EXPECT_EQ(w.insert(k, p), 1);
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
    if (!guard) {
      EXPECT_EQ(sphere_fault(w, 1e-9), "");
    }
    EXPECT_EQ(std::equal(corner.begin(), corner.end(), w.m.elem.begin()), guard);
    // The twelve hull faces, with the protected face and the corner element.
    EXPECT_EQ(w.live_count(), guard ? 11 : 12);
  }
}

// A ring of six around the axis, all seven vertices on the unit sphere: a
// protected face between the seed and a ring neighbour, and one between two
// ring elements reached from either side.
TEST_F(InsertPoint, ProtectedFacesAreNeverCrossed) {
  const double a = std::numbers::pi / 6;
  const struct {
    const char *name;
    kint face[3];
    kint kept;  // the element that stays out
  } cases[] = {{"toward the seed's neighbour", {1, 2, 4}, 2}, {"toward the cavity", {1, 2, 6}, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Work w(tetra_kit::bipyramid(6, 1.0), 64, 1);
    w.faces.add_face(c.face[0], c.face[1], c.face[2]);
    const std::vector<kint> row(w.m.row(c.kept), w.m.row(c.kept) + 4);
    const kint p = w.add(0.2 * std::cos(a), 0.2 * std::sin(a), 0.1);
    EXPECT_EQ(w.insert(k, p), 1);
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
    EXPECT_EQ(std::vector<kint>(w.m.row(c.kept), w.m.row(c.kept) + 4), row);
    EXPECT_TRUE(w.holds(p));
  }
}

TEST_F(InsertPoint, APointOnAVertexIsReportedAndChangesNothing) {
  Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
  const std::vector<kint> elem = w.m.elem, neig = w.m.neig;
  const kint p = w.add(100, 0, 0);
  w.start = 5;
  recorder.messages.clear();
  EXPECT_EQ(w.insert(k, p), -2);
  EXPECT_EQ(w.m.elem, elem);
  EXPECT_EQ(w.m.neig, neig);
  EXPECT_EQ(w.ne, 5);
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].integers.at(0), p - 0);
  EXPECT_EQ(kw::CODERR(k), 2103);
  EXPECT_FALSE(kw::LERROR(k));
}

// 2v + NE against NEMAX: the five-element cavity needs NEMAX above 15.
TEST_F(InsertPoint, ShortArraysGiveMinusOne) {
  for (kint nemax : {15, 16}) {
    Work w(scaled(tetra_kit::box_five(), 100), nemax, 1);
    const std::vector<kint> elem = w.m.elem;
    const kint p = w.add(45, 40, 55);
    EXPECT_EQ(w.insert(k, p), nemax == 15 ? -1 : 1);
    if (nemax == 15) {
      EXPECT_EQ(w.m.elem, elem);
    }
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  }
}

// A shell of n cospherical elements around the axis: the point's cavity is
// the whole shell; 8192 elements are too many.
TEST_F(InsertPoint, CavityOf8192ElementsIsGivenUp) {
  for (int n : {8191, 8192}) {
    SCOPED_TRACE(n);
    Work w(tetra_kit::bipyramid(n, 1.0), 4 * n + 8, 1);
    const double a = std::numbers::pi / n;
    const kint p = w.add(1e-5 * std::cos(a), 1e-5 * std::sin(a), 0.1);
    tet_sd_record(k).m_etoile.EPSCON = 1e-18;
    EXPECT_EQ(w.insert(k, p), n == 8191 ? 1 : 0);
    EXPECT_EQ(w.ne, n == 8191 ? 2 * n : n);
    if (n == 8191) {
      EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
    }
  }
}

TEST_F(InsertPoint, SplitInsertionOnAnEdgeSplitsItsShell) {
  const struct {
    const char *name;
    double point[3];
    kint ne;
  } cases[] = {{"on the axis", {0, 0, 0.1}, 12}, {"on a ring face", {0.5, 0, 0.3}, 6 + 2 + 2}, {"inside", {0.3, 0.2, 0.1}, 6 + 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Work w(tetra_kit::bipyramid(6, 0.8), 64, 1);
    const kint p = w.add(c.point[0], c.point[1], c.point[2]);
    kint result = -9;
    tet_insert_point_walk_b(k, p, w.stamp, w.start, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(),
                            w.cent.data(), w.rad.data(), result, w.list.data(), w.mark.data(), w.nemax,
                            w.head.data(), w.m.velem.data());
    EXPECT_EQ(result, 1);
    EXPECT_EQ(w.ne, c.ne);
    EXPECT_TRUE(w.holds(p));
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  }
}

// Point clouds inserted one by one into the box of the working frame, the
// checker after every insertion; random points give a Delaunay mesh. The
// checks grow with the square of the points: smaller clouds unless
// QUORVANE_FULL_TESTS=1.
TEST_F(InsertPoint, PointCloudsGiveValidMeshes) {
  const double side = 65535;
  const int random_points = qv_test::full_or(300, 120), sphere_points = qv_test::full_or(200, 80),
            lattice = qv_test::full_or(12, 7);
  std::mt19937 random(7);
  std::uniform_real_distribution<double> unit(0.1, 0.9);
  auto cloud = [&](const char *kind) {
    std::vector<std::array<double, 3>> points;
    const std::string name = kind;
    if (name == "random") {
      for (int i = 0; i < random_points; ++i)
        points.push_back({side * unit(random), side * unit(random), side * unit(random)});
    } else if (name == "cospherical") {
      for (int i = 0; i < sphere_points; ++i) {
        const double z = 2 * unit(random) - 1, t = 2 * std::numbers::pi * unit(random);
        const double s = std::sqrt(1 - z * z);
        points.push_back({side * (0.5 + 0.3 * s * std::cos(t)), side * (0.5 + 0.3 * s * std::sin(t)),
                          side * (0.5 + 0.3 * z)});
      }
      points.push_back({side / 2, side / 2, side / 2});
    } else {
      // Coplanar points on a lattice: four or more on every circle.
      for (int i = 0; i < lattice; ++i)
        for (int j = 0; j < lattice; ++j) points.push_back({side * (0.2 + 0.05 * i), side * (0.2 + 0.05 * j), side / 2});
    }
    return points;
  };
  for (const char *kind : {"random", "cospherical", "coplanar"}) {
    SCOPED_TRACE(kind);
    const auto points = cloud(kind);
    Work w(scaled(tetra_kit::box_five(), side), 8 * static_cast<kint>(points.size()) + 64,
           static_cast<kint>(points.size()));
    tet_sd_record(k).m_etoile.EPSCON = 1;
    kint inserted = 0;
    for (const auto &x : points) {
      const kint p = w.add(x[0], x[1], x[2]);
      const kint result = w.insert(k, p);
      inserted += result == 1;
      ASSERT_GE(result, 0);
      ASSERT_FALSE(kw::LERROR(k));
      ASSERT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "") << "after point " << p;
    }
    EXPECT_EQ(inserted, static_cast<kint>(points.size()));
    if (std::string(kind) == "random") {
      EXPECT_EQ(sphere_fault(w, 1e-8), "");
    }
  }
}

TEST_F(InsertPoint, ThousandRandomPointsAreDelaunay) {
  Cloud cloud(11, 0.05, 0.95);
  Work w = working_box(k, 9000, 1000);
  for (int i = 0; i < 1000; ++i) {
    const kint p = cloud.add_to(w);
    ASSERT_EQ(w.insert(k, p), 1) << "point " << p;
  }
  EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  EXPECT_EQ(sphere_fault(w, 1e-8), "");
  // A point given twice: reported, the mesh unchanged.
  const std::vector<kint> elem = w.m.elem;
  const double *x = w.m.coor.data() + 3 * (500 - 1);
  const kint twin = w.add(x[0], x[1], x[2]);
  EXPECT_EQ(w.insert(k, twin), -500);
  EXPECT_EQ(w.m.elem, elem);
}

// Points of one sphere: every element between them has (nearly) that
// sphere, so the reach's band holds them all. Past a cavity of 1024
// elements the band is decided by the tie rule, so the new point's ball
// stops growing with the mesh (it was a fan over the whole hull); with the
// run's flag kept, every insertion after the first such cavity is decided so
// at once; with the run's ranks (as the boundary points' insertion keeps
// them), every insertion is, in one order for the whole run. Random points
// of the sphere, and rings of a globe (every quadrangle between two rings
// co-circular) inserted in a shuffled order.
TEST_F(InsertPoint, CosphericalPointsMakeBoundedCavities) {
  enum class Run { alone, flag, ranks };
  const std::pair<bool, Run> cases[] = {
      {false, Run::alone}, {false, Run::flag}, {true, Run::flag}, {false, Run::ranks}, {true, Run::ranks}};
  for (const auto &[rings, run] : cases) {
    SCOPED_TRACE(std::string(rings ? "globe" : "random") +
                 (run == Run::alone ? ", no flag" : run == Run::flag ? ", flag kept" : ", ranks"));
    std::mt19937 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::array<double, 3>> points;
    if (rings) {
      for (int i = 1; i < 40; ++i)
        for (int j = 0; j < 40; ++j) {
          const double theta = std::numbers::pi * i / 40, phi = 2 * std::numbers::pi * j / 40;
          points.push_back({std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)});
        }
      std::shuffle(points.begin(), points.end(), random);
    } else {
      for (int i = 0; i < 1500; ++i) {
        const double z = 2 * unit(random) - 1, t = 2 * std::numbers::pi * unit(random), s = std::sqrt(1 - z * z);
        points.push_back({s * std::cos(t), s * std::sin(t), z});
      }
    }
    const int n = static_cast<int>(points.size()), tail = 500;
    Work w = working_box(k, 12 * n, n);
    TieCount ties;
    std::vector<kint> rank(static_cast<std::size_t>(w.m.np() + n), 0);
    if (run == Run::ranks) {
      ties.rank = rank.data();
      ties.ranked = static_cast<kint>(rank.size());
    }
    double ball = 0;
    std::vector<kint> refused;
    for (int i = 0; i < n; ++i) {
      const auto &x = points[static_cast<std::size_t>(i)];
      const kint p = w.add(kSide * (0.5 + 0.3 * x[0]), kSide * (0.5 + 0.3 * x[1]), kSide * (0.5 + 0.3 * x[2]));
      const kint result = w.insert(k, p, run != Run::alone ? &ties : nullptr);
      ASSERT_GE(result, 0) << "point " << p;
      if (result == 0) refused.push_back(p);
      if (run == Run::ranks) {
        EXPECT_EQ(rank[static_cast<std::size_t>(p - 1)] != 0, result == 1) << "point " << p;
      }
      if (i >= n - tail)
        for (kint e = 1; e <= w.ne; ++e) ball += w.m.elem[4 * (e - 1)] == p;
    }
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
    EXPECT_EQ(sphere_fault(w, 1e-8), "");
    EXPECT_LT(ball / tail, 40.0);
    // The ranks decide every band at once: no cavity grows to the limit.
    EXPECT_EQ(ties.band_cavities > 0, run == Run::flag);
    // Where the band is no exact tie (a nearly flat element's rounded
    // sphere), a cavity the star correction cannot mend is refused, the
    // mesh as it was: a few points, which the boundary insertion's later
    // rounds put in by the split insertion.
    EXPECT_LE(refused.size(), points.size() / 100);
    // One order for the whole run: every cavity is the point's star, none
    // refused (the globe's rings refused 11 of 1,521 by the vertex numbers).
    if (run == Run::ranks) {
      EXPECT_TRUE(refused.empty()) << refused.size() << " refused";
    }
    for (const kint p : refused) {
      kint result = -9;
      tet_insert_point_walk_b(k, p, w.stamp, w.start, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(),
                              w.cent.data(), w.rad.data(), result, w.list.data(), w.mark.data(), w.nemax,
                              w.head.data(), w.m.velem.data());
      EXPECT_EQ(result, 1) << "point " << p;
    }
    EXPECT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "");
  }
}

// A deleted start element is replaced by the nearest live one below it (or
// above it when there is none below), written back.
TEST_F(InsertPoint, DeletedStartElementsAreReplaced) {
  for (kint deleted : {1, 3}) {
    Work w(scaled(tetra_kit::box_five(), 100), 64, 1);
    tetra_kit::delete_element(w.m, deleted);
    w.start = deleted;
    const kint p = w.add(99, 99, 99);  // not reached: the walk has no way
    kint result = -9;
    tet_insert_point(k, p, w.stamp, w.start, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(),
                     w.cent.data(), w.rad.data(), result, w.list.data(), w.mark.data(), w.vlist.data(),
                     w.vmark.data(), w.nemax, nullptr, nullptr, 0, nullptr, w.head.data(), w.m.velem.data());
    EXPECT_EQ(w.start, 2);
  }
}

// The other members: the fixed-threshold insertion, the sized one and the
// re-insertion of a vertex into its ball.
TEST_F(InsertPoint, VariantsKeepTheMeshValid) {
  Cloud cloud(3, 0.1, 0.9);
  Work w = working_box(k, 4000, 400);
  std::vector<double> size(w.m.np() + 400, 1000.0);
  for (int i = 0; i < 300; ++i) {
    const kint p = cloud.add_to(w);
    kint result = -9;
    if (i % 2 == 0) {
      tet_insert_point_walk_a(k, p, w.stamp, w.start, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(),
                              w.cent.data(), w.rad.data(), result, w.list.data(), w.mark.data(), w.vlist.data(),
                              w.vmark.data(), w.nemax, nullptr, w.head.data(), w.m.velem.data());
    } else {
      size[p - 1] = -1;
      tet_insert_point_sized(k, p, w.stamp, w.start, w.ne, w.m.coor.data(), size.data(), w.m.elem.data(),
                             w.m.neig.data(), w.cent.data(), w.rad.data(), result, w.list.data(), w.mark.data(),
                             w.vlist.data(), w.vmark.data(), w.nemax, nullptr, nullptr, 0, nullptr, w.head.data(),
                             w.m.velem.data());
      EXPECT_NEAR(size[p - 1], 1050.0, 1e-6);
      size[p - 1] = 1000.0;
    }
    ASSERT_EQ(result, 1) << "point " << p;
    w.start = w.ne;
    ASSERT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "") << "after point " << p;
  }
}

// Split insertions leave a mesh far from Delaunay; re-inserting a vertex
// into its ball then grows the ball and re-triangulates it.
TEST_F(InsertPoint, ReinsertionIntoTheBallRepairsSplits) {
  Cloud cloud(5, 0.1, 0.9);
  Work w = working_box(k, 4000, 60);
  for (int i = 0; i < 60; ++i) {
    const kint p = cloud.add_to(w);
    kint result = -9;
    tet_insert_point_walk_b(k, p, w.stamp, w.start, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(),
                            w.cent.data(), w.rad.data(), result, w.list.data(), w.mark.data(), w.nemax,
                            w.head.data(), w.m.velem.data());
    ASSERT_EQ(result, 1);
  }
  std::vector<kint> ball(w.nemax + 1);
  kint changed = 0;
  for (kint v = 9; v <= w.m.np(); ++v) {
    kint n = 0;
    boulem(k, w.m.elem.data(), w.m.neig.data(), v, w.m.velem[v - 1], ball.data(), n, w.nemax, w.mark.data(),
           w.stamp);
    ASSERT_GT(n, 0);
    kint result = -9;
    tet_insert_point_trian(k, v, w.stamp, w.ne, w.m.coor.data(), w.m.elem.data(), w.m.neig.data(), w.cent.data(),
                           w.rad.data(), result, ball.data(), n, w.mark.data(), w.nemax, nullptr, nullptr, 0,
                           nullptr, w.m.velem.data(), w.head.data());
    ASSERT_GE(result, 0);
    changed += result;
    ASSERT_FALSE(kw::LERROR(k));
    ASSERT_EQ(tetra_kit::check_mesh(w.live(), {.ball = true}), "") << "after vertex " << v;
    EXPECT_TRUE(w.holds(v));
  }
  EXPECT_GT(changed, 0);
  EXPECT_TRUE(std::all_of(w.head.begin(), w.head.end(), [](kint h) { return h == 0; }));
}

}  // namespace
