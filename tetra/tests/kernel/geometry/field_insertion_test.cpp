// The field point insertion kernels (a range of points through the point
// grid, one point from a given element, and the insertion that keeps
// required edges): the mesh checker after every call, the visiting order,
// refusals and the array and cavity limits.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tetra/tests/kit/hash_tables.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_circumsphere.h"
#include "tetra/kernel/mesh/tet_insert.h"
#include "tetra/kernel/mesh/tet_point_grid.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

TestMesh scaled(TestMesh m, double factor) {
  for (double &c : m.coor) c *= factor;
  return m;
}

// A mesh in arrays of NEMAX elements, the kernels' work arrays and a point
// grid of 10 x 10 x 10 cells of width 10 from the origin.
struct Field {
  kint k;
  TestMesh m;
  kint ne = 0, nemax = 0, stamp = 5;  // the callers raise it before each call
  std::vector<double> cent, rad, size;
  std::vector<kint> mark, list, head, shell, ghead, gnext;
  tetra_kit::HashTables faces{1};
  static constexpr kint kLast = 9;

  Field(kint slot, const TestMesh &mesh, kint capacity) : k(slot), m(mesh), ne(mesh.ne()), nemax(capacity) {
    m.elem.resize(4 * nemax, 0);
    m.neig.resize(4 * nemax, 0);
    cent.assign(3 * nemax, 0);
    rad.assign(nemax, 0);
    mark.assign(nemax + 1, 0);
    list.assign(nemax + 1, 0);
    shell.assign(4096, 0);
    size.assign(m.np(), 10);
    tet_all_circumspheres(0, m.elem.data(), nullptr, ne, nullptr, m.coor.data(), cent.data(), rad.data());
    KernelRecord &r = tet_sd_record(k);
    r.m_contr5.BOXES = 10;
    r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
    r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = kLast;
    r.m_farski.NP3S3 = 0;
  }
  kint add(double x, double y, double z, double s) {
    size.push_back(s);
    return m.add_vertex(x, y, z);
  }
  // Every vertex in the grid; the added ones stay out of the map.
  void build_grid() {
    const kint np = m.np();
    m.velem.resize(np, 0);
    head.assign(2 * np + 2, 0);
    ghead.assign((kLast + 1) * (kLast + 1) * (kLast + 1), 0);
    gnext.assign(np, 0);
    std::vector<kint> all(np, 1);
    tet_build_point_grid(k, m.coor.data(), 0, np, ghead.data(), kLast, kLast, kLast, all.data(), gnext.data(),
                         size.data(), np);
  }
  bool in_grid(kint p) const {
    for (kint h : ghead)
      for (kint v = std::abs(h); v != 0; v = gnext[v - 1])
        if (v == p) return true;
    return false;
  }
  kint insert_range(kint first, kint last, double factor) {
    kint result = -9;
    tet_insert_field_point(k, first, last, stamp, ne, m.coor.data(), m.elem.data(), m.neig.data(), cent.data(),
                           rad.data(), size.data(), result, list.data(), mark.data(), nemax, nullptr,
                           faces.fent.data(), faces.fhead.data(), static_cast<kint>(faces.fhead.size()), nullptr,
                           m.velem.data(), head.data(), factor, ghead.data(), kLast, kLast, kLast, nullptr,
                           gnext.data());
    return result;
  }
  kint trian(kint p, kint start) {
    kint result = 0;
    trian4(k, p, stamp, start, ne, m.coor.data(), m.elem.data(), m.neig.data(), cent.data(), rad.data(), result,
           list.data(), mark.data(), nemax, faces.fent.data(), faces.fhead.data(),
           static_cast<kint>(faces.fhead.size()), nullptr, m.velem.data(), head.data());
    return result;
  }
  kint recovery_range(kint first, kint last, double factor, kint &full) {
    kint dropped = -9;
    tet_insert_point_range(k, first, last, stamp, ne, m.coor.data(), m.elem.data(), m.neig.data(), cent.data(),
                           rad.data(), size.data(), dropped, list.data(), mark.data(), nemax, nullptr,
                           faces.fent.data(), faces.fhead.data(), static_cast<kint>(faces.fhead.size()), nullptr,
                           m.velem.data(), head.data(), factor, ghead.data(), kLast, kLast, kLast, nullptr,
                           gnext.data(), full);
    return dropped;
  }
  // Raises the stamp first, as the field-point driver does: the walk takes
  // elements carrying the stamp for visited.
  kint ttian(kint p, kint &start) {
    kint result = -9;
    stamp += 2;
    ttian4(k, p, stamp, start, ne, m.coor.data(), m.elem.data(), m.neig.data(), cent.data(), rad.data(), result,
           list.data(), mark.data(), nemax, faces.fent.data(), faces.fhead.data(),
           static_cast<kint>(faces.fhead.size()), nullptr, m.velem.data(), head.data());
    return result;
  }
  kint live_count() const {
    kint n = 0;
    for (kint e = 1; e <= ne; ++e) n += m.elem[4 * (e - 1)] > 0;
    return n;
  }
  kint insert_keeping(kint p, kint start, const std::vector<kint> &required, kint bound) {
    kint result = -9;
    tet_insert_point_required_edges(k, p, stamp, start, nullptr, ne, m.coor.data(), m.elem.data(), m.neig.data(),
                                    cent.data(), rad.data(), result, list.data(), mark.data(), nullptr,
                                    shell.data(), nemax, required.data(), static_cast<kint>(required.size() / 2),
                                    bound, faces.fent.data(), faces.fhead.data(),
                                    static_cast<kint>(faces.fhead.size()), nullptr, m.velem.data(), head.data());
    return result;
  }
  TestMesh live() const {
    TestMesh t = m;
    t.elem.resize(4 * ne);
    t.neig.resize(4 * ne);
    t.velem.resize(t.np());
    // Holes left by the cavities are not vertices' elements.
    for (kint v = 1; v <= t.np(); ++v)
      if (t.velem[v - 1] < 0) t.velem[v - 1] = 0;
    return t;
  }
  bool holds(kint v) const {
    for (kint e = 1; e <= ne; ++e)
      if (m.elem[4 * (e - 1)] > 0 && std::find(&m.elem[4 * (e - 1)], &m.elem[4 * (e - 1)] + 4, v) != &m.elem[4 * e])
        return true;
    return false;
  }
  bool has_edge(kint a, kint b) const {
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = &m.elem[4 * (e - 1)];
      if (r[0] > 0 && std::find(r, r + 4, a) != r + 4 && std::find(r, r + 4, b) != r + 4) return true;
    }
    return false;
  }
};

struct FieldInsertion : tetra_test::SessionTest {
  // The cube of side 100 in five elements and n random points inside.
  Field cube_with_points(kint n, kint capacity, double s = 6) {
    Field f(k, scaled(tetra_kit::box_five(), 100), capacity);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(2, 98);
    for (kint i = 0; i < n; ++i) f.add(unit(random), unit(random), unit(random), s);
    f.build_grid();
    return f;
  }
};

TEST_F(FieldInsertion, RangeInsertsItsPointsAndRefusesTheCrowdedOnes) {
  Field f = cube_with_points(250, 20000);
  const kint last = f.m.np(), first = last - 249;
  const kint refused = f.insert_range(first, last, 1e-6);
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  kint counted = 0;
  for (kint p = first; p <= last; ++p) {
    SCOPED_TRACE(p);
    if (f.size[p - 1] == 0) {
      ++counted;
      EXPECT_EQ(f.m.velem[p - 1], 0);
      EXPECT_FALSE(f.in_grid(p));
      EXPECT_FALSE(f.holds(p));
    } else {
      EXPECT_GT(f.m.velem[p - 1], 0);
      EXPECT_TRUE(f.holds(p));
    }
  }
  EXPECT_EQ(refused, counted);
  kint lost = 0;
  for (kint p = 1; p <= last; ++p) lost += f.size[p - 1] != 0 && !f.holds(p);
  EXPECT_EQ(lost, 0);
  EXPECT_LT(refused, 25);
  const auto &r = tet_sd_record(k).m_refusnik;
  EXPECT_EQ(r.LOCALI + r.DEBORDE + r.DEBORDEM + r.REFUSCAVITE, static_cast<double>(refused));
  EXPECT_GT(r.SOMMETOTAL, 250.0);
}

// A huge star tolerance refuses every cavity: the mesh is left as it was.
TEST_F(FieldInsertion, RefusedCavitiesLeaveTheMeshAlone) {
  Field f = cube_with_points(20, 20000);
  const std::vector<kint> before(f.m.elem.begin(), f.m.elem.begin() + 4 * f.ne);
  const kint first = f.m.np() - 19;
  EXPECT_EQ(f.insert_range(first, f.m.np(), 1e30), 20);
  EXPECT_EQ(tet_sd_record(k).m_refusnik.REFUSCAVITE, 20.0);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), f.m.elem.begin()));
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
}

TEST_F(FieldInsertion, PointsOfSizeZeroAreAllRefusedAndLeaveTheGrid) {
  Field f = cube_with_points(120, 20000);
  const kint first = f.m.np() - 119;
  for (kint p = first; p <= f.m.np(); ++p) f.size[p - 1] = 0;
  const kint ne = f.ne;
  EXPECT_EQ(f.insert_range(first, f.m.np(), 1e-6), 120);
  EXPECT_EQ(f.ne, ne);
  for (kint p = first; p <= f.m.np(); ++p) EXPECT_FALSE(f.in_grid(p)) << p;
}

// 250 points go in three interleaved passes: first, first + 3, ..., then
// first + 1, .... Full element arrays stop the range at once (-1): the
// points before the stop in that order were all visited, none after it.
TEST_F(FieldInsertion, FullArraysStopTheInterleavedOrder) {
  Field f = cube_with_points(250, 1500);
  const kint first = f.m.np() - 249, last = f.m.np();
  EXPECT_EQ(f.insert_range(first, last, 1e-6), -1);
  EXPECT_EQ(tet_sd_record(k).m_refusnik.DEBORDEM, 1.0);
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  std::vector<kint> order;
  for (kint pass = 0; pass < 3; ++pass)
    for (kint p = first + pass; p <= last; p += 3) order.push_back(p);
  const auto visited = [&](kint p) { return f.size[p - 1] == 0 || f.m.velem[p - 1] != 0; };
  const auto stop = std::find_if_not(order.begin(), order.end(), visited);
  ASSERT_NE(stop, order.begin());
  ASSERT_NE(stop, order.end());
  EXPECT_TRUE(std::none_of(stop, order.end(), visited));
  // The point that met the full arrays is dropped without being counted.
  EXPECT_EQ(f.size[*(stop - 1) - 1], 0);
}

// The bipyramid of 100 elements with every vertex on one sphere: a point
// inside has all of them in its cavity, which reaches NEMAX / 40.
TEST_F(FieldInsertion, Trian4CavityLimit) {
  for (kint mstop : {0, 1}) {
    SCOPED_TRACE(mstop);
    Field f(k, scaled(tetra_kit::bipyramid(100, 1), 100), 4000);
    const kint p = f.add(60, 30, 10, 5);
    f.build_grid();
    auto &r = tet_sd_record(k);
    r.m_parameters.MSTOP = mstop;
    r.m_utvor1.CODERR = 0;
    r.m_utvor4.LWARNI = false;
    r.m_etoile.EPSCON = 1e-6;
    const std::vector<kint> before(f.m.elem.begin(), f.m.elem.begin() + 4 * f.ne);
    const kint result = f.trian(p, 1);
    EXPECT_EQ(r.m_utvor1.CODERR, 4003);
    EXPECT_TRUE(r.m_utvor4.LWARNI);
    if (mstop == 0) {
      EXPECT_EQ(result, 100);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), f.m.elem.begin()));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(f.holds(p));
      // The cut cavity left an element of the ring as it was.
      kint kept = 0;
      for (kint e = 1; e <= 100; ++e)
        kept += std::equal(before.begin() + 4 * (e - 1), before.begin() + 4 * e, f.m.elem.begin() + 4 * (e - 1));
      EXPECT_GE(kept, 1);
    }
    EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  }
}

TEST_F(FieldInsertion, Trian4RefusesADeletedStartAndFullArrays) {
  Field f(k, scaled(tetra_kit::bipyramid(8, 1), 100), 360);
  const kint p = f.add(60, 30, 10, 5);
  f.build_grid();
  tet_sd_record(k).m_etoile.EPSCON = 1e-6;
  EXPECT_EQ(f.trian(p, 0), 0);
  // Holes up to NE = 350: a cavity of 8 (below 360 / 40) needs 2 x 8 + 350
  // slots.
  f.ne = 350;
  EXPECT_EQ(f.trian(p, 1), -1);
  EXPECT_FALSE(f.holds(p));
}

// The recovery road's one-point insertion. Two elements sharing the face
// (2, 3, 4); the point (25, 25, 25) is inside the first and, by the stored
// sphere of the second, exactly on it (distance 50 = (30, 40, 0)): it joins
// the cavity (six elements), not when the sphere is a little smaller
// (five), and never across a recovered face.
TEST_F(FieldInsertion, Ttian4TakesANeighbourOnItsSphereButNeverAcrossARecoveredFace) {
  struct Case {
    const char *name;
    double radius;
    bool face_recovered;
    kint live;
  } cases[] = {{"on the sphere", 50, false, 6},
               {"just outside it", 49.999, false, 5},
               {"across a recovered face", 50, true, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Field f(k, scaled(tetra_kit::two_tetrahedra(), 100), 64);
    const kint p = f.add(25, 25, 25, 5);
    f.build_grid();
    f.faces = tetra_kit::HashTables(40);
    if (c.face_recovered) f.faces.add_face(2, 3, 4);
    f.cent[3] = 55, f.cent[4] = 65, f.cent[5] = 25, f.rad[1] = c.radius;
    tet_sd_record(k).m_etoile.EPSCON = 1e-6;
    kint start = 1;
    EXPECT_EQ(f.ttian(p, start), 1);
    EXPECT_EQ(f.live_count(), c.live);
    EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  }
}

// A start element of 0 gives 0 at once; a deleted one gives way to the
// nearest live element below it; full arrays give -1.
TEST_F(FieldInsertion, Ttian4StartElementsAndFullArrays) {
  Field f = cube_with_points(2, 400);
  const kint a = f.m.np() - 1, b = f.m.np();
  tet_sd_record(k).m_etoile.EPSCON = 1e-6;
  kint start = 0;
  EXPECT_EQ(f.ttian(a, start), 0);
  EXPECT_EQ(start, 0);
  start = 1;
  ASSERT_EQ(f.ttian(a, start), 1);
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  kint hole = 0;
  for (kint e = 2; e <= f.ne && hole == 0; ++e)
    if (f.m.elem[4 * (e - 1)] == 0 && f.m.elem[4 * (e - 2)] > 0) hole = e;
  ASSERT_GT(hole, 0) << "the insertion left no hole above a live element";
  // Holes up to NE = 398: a cavity of u elements (31 u below 400) needs
  // 2 u + 398 slots.
  start = hole;
  const kint ne = f.ne;
  f.ne = 398;
  EXPECT_EQ(f.ttian(b, start), -1);
  EXPECT_EQ(start, hole - 1);
  EXPECT_FALSE(f.holds(b));
  f.ne = ne;
  start = hole;
  EXPECT_EQ(f.ttian(b, start), 1);
  EXPECT_TRUE(f.holds(b));
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
}

// Every vertex of the bipyramid on one sphere: the point's cavity is all
// 100 elements, and 31 x 100 >= 3000: 4003 with the cavity's size and the
// mesh unchanged, or, with the memory stop, a cavity cut to 3000 / 31 - 1.
TEST_F(FieldInsertion, Ttian4OversizedCavity) {
  for (kint mstop : {0, 1}) {
    SCOPED_TRACE(mstop);
    Field f(k, scaled(tetra_kit::bipyramid(100, 1), 100), 3000);
    const kint p = f.add(60, 30, 10, 5);
    f.build_grid();
    auto &r = tet_sd_record(k);
    r.m_parameters.MSTOP = mstop;
    r.m_utvor1.CODERR = 0;
    r.m_utvor4.LWARNI = false;
    r.m_etoile.EPSCON = 1e-6;
    const std::vector<kint> before(f.m.elem.begin(), f.m.elem.begin() + 4 * f.ne);
    kint start = 1;
    const kint result = f.ttian(p, start);
    EXPECT_EQ(r.m_utvor1.CODERR, 4003);
    EXPECT_TRUE(r.m_utvor4.LWARNI);
    if (mstop == 0) {
      EXPECT_EQ(result, 100);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), f.m.elem.begin()));
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_TRUE(f.holds(p));
    }
    EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  }
}

// 150 points go in two interleaved passes: first, first + 2, ..., then
// first + 1, .... Point first + 1 is put on first + 148 and first + 3 on
// first + 4: of each pair the one of the first pass goes in, the other is
// dropped and counted.
TEST_F(FieldInsertion, PointRangeVisitsInInterleavedPasses) {
  Field f = cube_with_points(150, 20000, 1);
  const kint first = f.m.np() - 149, last = f.m.np();
  for (const auto &[copy, of] : {std::pair{first + 1, first + 148}, std::pair{first + 3, first + 4}}) {
    std::copy_n(&f.m.coor[3 * (of - 1)], 3, &f.m.coor[3 * (copy - 1)]);
  }
  f.build_grid();
  kint full = -9;
  const kint dropped = f.recovery_range(first, last, 1e-6, full);
  EXPECT_EQ(full, 0);
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  for (kint p : {first + 148, first + 4}) EXPECT_TRUE(f.holds(p)) << p;
  for (kint p : {first + 1, first + 3}) {
    EXPECT_FALSE(f.holds(p)) << p;
    EXPECT_EQ(f.size[p - 1], 0) << p;
    EXPECT_FALSE(f.in_grid(p)) << p;
  }
  kint counted = 0;
  for (kint p = first; p <= last; ++p) counted += f.size[p - 1] == 0;
  EXPECT_EQ(dropped, counted);
}

// A full element array drops the point that met it without counting it,
// says so through FULL and goes on: points dropped before and after it
// are all counted, so the caller cannot mistake them for room (the counter
// is never the complement of itself).
TEST_F(FieldInsertion, PointRangeReportsAFullArrayByItsOwnFlag) {
  Field f = cube_with_points(250, 1500);
  const kint first = f.m.np() - 249, last = f.m.np();
  for (kint p = first; p < first + 6; ++p) f.size[p - 1] = 0;
  kint full = -9;
  const kint dropped = f.recovery_range(first, last, 1e-6, full);
  EXPECT_EQ(full, 1);
  EXPECT_GE(dropped, 6);
  EXPECT_GE(tet_sd_record(k).m_refusnik.DEBORDEM, 1.0);
  EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
  kint zero = 0, in = 0;
  for (kint p = first; p <= last; ++p) {
    zero += f.size[p - 1] == 0;
    in += f.holds(p);
    if (f.size[p - 1] == 0) {
      EXPECT_FALSE(f.holds(p)) << p;
    }
  }
  EXPECT_EQ(zero + in, 250);
  EXPECT_EQ(static_cast<double>(zero - dropped), tet_sd_record(k).m_refusnik.DEBORDEM);
}

// The six elements around the axis (1, 2); the edge is required.
TEST_F(FieldInsertion, GuardRefusesTheCandidateThatClosesARequiredEdgesShell) {
  Field f(k, scaled(tetra_kit::bipyramid(6, 1), 100), 64);
  const std::vector<kint> required = {2, 1};
  const kint s = 77;
  struct Case {
    kint in_cavity;
    kint bound;
    kint verdict;
  } cases[] = {{5, 10, -1}, {4, 10, 0}, {5, 1, 0}};
  for (const Case &c : cases) {
    std::fill(f.mark.begin(), f.mark.end(), 0);
    for (kint e = 1; e <= c.in_cavity; ++e) f.mark[e] = s;
    kint verdict = 9;
    tet_cavity_guard_required_edges(k, 6, f.ne, f.m.elem.data(), f.m.neig.data(), s, f.mark.data(),
                                    f.shell.data(), required.data(), 1, c.bound, verdict);
    EXPECT_EQ(verdict, c.verdict) << c.in_cavity << " in the cavity, bound " << c.bound;
  }
}

TEST_F(FieldInsertion, RequiredEdgeSurvivesAnInsertionWhoseSphereHoldsItsWholeShell) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "edge required" : "no required edge");
    Field f(k, scaled(tetra_kit::bipyramid(8, 1), 100), 400);
    const kint p = f.add(20, 10, 5, 5);
    f.build_grid();
    tet_sd_record(k).m_etoile.EPSCON = 1e-6;
    const std::vector<kint> required = keep ? std::vector<kint>{1, 2} : std::vector<kint>{};
    EXPECT_EQ(f.insert_keeping(p, 1, required, 10), 1);
    EXPECT_EQ(tetra_kit::check_mesh(f.live()), "");
    EXPECT_EQ(f.has_edge(1, 2), keep);
  }
}

TEST_F(FieldInsertion, RequiredEdgeInsertionFailuresLeaveTheMesh) {
  Field f(k, scaled(tetra_kit::bipyramid(8, 1), 100), 400);
  const kint p = f.add(20, 10, 5, 5);
  f.build_grid();
  const std::vector<kint> required = {1, 2};
  const std::vector<kint> before(f.m.elem.begin(), f.m.elem.begin() + 4 * f.ne);
  const kint ne = f.ne;
  tet_sd_record(k).m_etoile.EPSCON = 1e30;
  EXPECT_EQ(f.insert_keeping(p, 1, required, 10), 0);
  EXPECT_EQ(f.ne, ne);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), f.m.elem.begin()));
  tet_sd_record(k).m_etoile.EPSCON = 1e-6;
  f.m.elem[0] = 0;
  EXPECT_EQ(f.insert_keeping(p, 1, required, 10), 0);
  f.m.elem[0] = before[0];
  // Seven elements in the cavity: 31 x 7 >= 200 refuses, 2 x 7 + NE >= 220
  // is -1.
  f.nemax = 200;
  EXPECT_EQ(f.insert_keeping(p, 2, required, 10), 0);
  f.nemax = 220;
  f.ne = 210;
  EXPECT_EQ(f.insert_keeping(p, 2, required, 10), -1);
  f.ne = ne;
  EXPECT_TRUE(std::equal(before.begin(), before.end(), f.m.elem.begin()));
}

}  // namespace
