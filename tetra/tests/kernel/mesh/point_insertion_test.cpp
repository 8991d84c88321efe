// Point insertion through a cavity kernel and its link update, on the
// elements that hold the point (inside one element, on a shared face, on an
// edge): the checker after each insertion, the side-face head table left
// zero; and the kernels' failure statuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/mesh/tet_cavity.h"
#include "tetra/kernel/mesh/tet_star_links.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

enum class Pair { split_vo3, restar_vo3, fixed_vob, insert_str4, retriangulate_rcv };
const char *name(Pair p) {
  switch (p) {
    case Pair::split_vo3:
      return "split + mjsvo3";
    case Pair::restar_vo3:
      return "restar + mjsvo3";
    case Pair::fixed_vob:
      return "restar fixed + mjsvob";
    case Pair::insert_str4:
      return "insert + mjstr4_core";
    case Pair::retriangulate_rcv:
      return "retriangulate + mjsrcv";
  }
  return "";
}

TestMesh scaled(TestMesh m, double factor) {
  for (double &c : m.coor) c *= factor;
  return m;
}

struct Insertion : tetra_test::SessionTest {
  std::vector<kint> mark, head, list, vmark, vlist, code, freed;
  std::vector<kint> entries[4];
  std::vector<double> cent, rad;
  kint stamp = 10, vstamp = 1;

  void prepare(const TestMesh &m) {
    mark.assign(m.ne() + 32, 0);
    mark[0] = -100;
    head.assign(2 * m.np() + 8, 0);
    list.assign(64, 0);
    vmark.assign(m.np() + 2, 0);
    vlist.assign(256, 0);
    code.assign(64, 0);
    freed.assign(64, 0);
    for (auto &e : entries) e.assign(256, 0);
    cent.assign(3 * (m.ne() + 32), 0);
    rad.assign(m.ne() + 32, 0);
    tet_sd_record(k).m_etoile.EPSCON = 1e-3;
  }
};

// Inserts the point at (x, y, z) as a new vertex into the cavity `cavity`
// (all protected) with one kernel and its update.
TestMesh insert(Insertion &t, TestMesh m, std::vector<kint> cavity, const double point[3], Pair pair,
                kint &kept, kint &added, kint protected_count = 0) {
  t.prepare(m);
  const kint k = t.k;
  const kint v = m.add_vertex(point[0], point[1], point[2]);
  auto &rec = tet_sd_record(k);
  rec.m_sittes.P1 = point[0];
  rec.m_sittes.P2 = point[1];
  rec.m_sittes.P3 = point[2];
  const kint np = protected_count > 0 ? protected_count : static_cast<kint>(cavity.size());
  kint n = static_cast<kint>(cavity.size());
  std::copy(cavity.begin(), cavity.end(), t.list.begin());
  for (kint e : cavity) t.mark[e] = t.stamp;
  kint ne = m.ne();
  m.elem.resize(m.elem.size() + 4 * 32, 0);
  m.neig.resize(m.neig.size() + 4 * 32, 0);
  kint fail[2] = {0, 0}, bad = 0, status = -9, total = 0;
  kept = added = -1;
  switch (pair) {
    case Pair::split_vo3:
      tet_split_containing_elements(k, t.list.data(), n, np, ne, m.coor.data(), m.elem.data(), m.neig.data(),
                                    t.stamp, t.mark.data(), kept, added, total, status);
      EXPECT_EQ(total, kept + added);
      break;
    case Pair::restar_vo3:
    case Pair::fixed_vob:
      kept = v;
      (pair == Pair::restar_vo3 ? tet_restar_point_cavity : tet_restar_point_cavity_fixed)(
          k, t.list.data(), n, np, ne, m.coor.data(), m.elem.data(), m.neig.data(), t.stamp, t.vstamp,
          t.mark.data(), kept, added, fail, t.vmark.data(), t.vlist.data(), bad, status);
      break;
    case Pair::insert_str4:
      tet_insert_point_in_cavity(k, t.list.data(), np, n, ne, m.coor.data(), v, m.elem.data(), m.neig.data(),
                                 t.stamp, t.mark.data(), kept, added, t.code.data(), t.freed.data());
      status = kept > 0 ? 0 : 1;
      break;
    case Pair::retriangulate_rcv:
      tet_retriangulate_cavity(k, t.list.data(), np, n, ne, m.coor.data(), m.elem.data(), m.neig.data(),
                               t.stamp, t.mark.data(), kept, added, t.code.data());
      status = kept > 0 ? 0 : 1;
      break;
  }
  EXPECT_EQ(status, 0);
  if (status != 0) return m;
  switch (pair) {
    case Pair::split_vo3:
    case Pair::restar_vo3:
      mjsvo3(k, m.elem.data(), m.neig.data(), v, kept, n, t.list.data(), added, m.velem.data(),
             t.head.data());
      for (kint j = 1; j <= kept + added; ++j) m.elem[4 * (t.list[j - 1] - 1)] = v;
      break;
    case Pair::fixed_vob:
      mjsvob(k, m.elem.data(), m.neig.data(), v, kept, n, t.list.data(), added, m.velem.data(),
             t.head.data());
      break;
    case Pair::insert_str4:
      mjstr4_core(k, m.elem.data(), m.neig.data(), v, kept, n, t.list.data(), added, m.velem.data(),
                  t.head.data(), m.coor.data(), t.cent.data(), t.rad.data(), t.entries[0].data(),
                  t.entries[1].data(), t.entries[2].data(), t.entries[3].data());
      break;
    case Pair::retriangulate_rcv:
      mjsrcv(k, m.elem.data(), m.neig.data(), v, kept, n, t.list.data(), added, m.velem.data(), t.head.data(),
             m.coor.data(), t.cent.data(), t.rad.data(), t.entries[0].data(), t.entries[1].data(),
             t.entries[2].data(), t.entries[3].data());
      break;
  }
  EXPECT_FALSE(kw::LERROR(k)) << std::string(kw::NAMERR(k), 8);
  EXPECT_TRUE(std::all_of(t.head.begin(), t.head.end(), [](kint h) { return h == 0; }));
  m.elem.resize(4 * ne);
  m.neig.resize(4 * ne);
  return m;
}

TEST_F(Insertion, EveryKernelWithItsUpdateOnTheContainingElements) {
  const double third = 100.0 / 3;
  const TestMesh tet = scaled(tetra_kit::unit_right_tetrahedron(), 100);
  const TestMesh two = scaled(tetra_kit::two_tetrahedra(), 100);
  const TestMesh shell = scaled(tetra_kit::bipyramid(5, 0.8), 100);
  const TestMesh box = scaled(tetra_kit::box_five(), 100);
  const struct {
    const char *name;
    const TestMesh &mesh;
    std::vector<kint> cavity;
    double point[3];
    kint kept, added, live;
  } cases[] = {
      {"inside the unit element", tet, {1}, {20, 20, 20}, 1, 3, 4},
      {"on the shared face", two, {1, 2}, {third, third, third}, 2, 4, 6},
      {"on the edge of a bipyramid", shell, {1, 2, 3, 4, 5}, {0, 0, 0}, 5, 5, 10},
      // The central element has no boundary face: its slot is freed.
      {"the whole box from its centre", box, {3, 1, 2, 4, 5}, {50, 50, 50}, 4, 8, 12},
  };
  for (const auto &c : cases)
    for (Pair pair :
         {Pair::split_vo3, Pair::restar_vo3, Pair::fixed_vob, Pair::insert_str4, Pair::retriangulate_rcv}) {
      SCOPED_TRACE(std::string(c.name) + ", " + name(pair));
      kint kept = 0, added = 0;
      const TestMesh m = insert(*this, c.mesh, c.cavity, c.point, pair, kept, added);
      EXPECT_EQ(kept, c.kept);
      EXPECT_EQ(added, c.added);
      EXPECT_EQ(std::count_if(m.elem.begin(), m.elem.end(),
                              [&m](const kint &x) { return (&x - m.elem.data()) % 4 == 0 && x > 0; }),
                c.live);
      EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
      if (pair == Pair::split_vo3 && c.cavity.size() == 1) {
        EXPECT_EQ(std::vector<kint>(list.begin() + 1, list.begin() + 4), (std::vector<kint>{2, 3, 4}));
      }
    }
}

// An unprotected element apart from the rest of the cavity (and seen from
// behind) is taken out: MARK := S - 1, the insertion goes on without it.
TEST_F(Insertion, ElementsOutOfSightAreTakenOut) {
  const TestMesh shell = scaled(tetra_kit::bipyramid(5, 0.8), 100);
  const double point[3] = {40, 20, 0};
  for (Pair pair : {Pair::restar_vo3, Pair::fixed_vob, Pair::insert_str4, Pair::retriangulate_rcv}) {
    SCOPED_TRACE(name(pair));
    kint kept = 0, added = 0;
    const TestMesh m = insert(*this, shell, {1, 3}, point, pair, kept, added, 1);
    EXPECT_EQ(mark[3], stamp - 1);
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(added, 3);
    EXPECT_EQ(tetra_kit::check_mesh(m, {.ball = true}), "");
  }
}

// Restar failures: a nearly flat face (-1), a protected element behind the
// point (1), a vertex inside the cavity (-2).
TEST_F(Insertion, RestarStatusesNameTheirCulprits) {
  // Two tetrahedra and an outer element 3 on the face (2, 3, 5) of element
  // 2; the point in the plane of that face.
  TestMesh m = scaled(tetra_kit::two_tetrahedra(), 100);
  const kint outer = m.add_vertex(150, 150, -100);
  m.add_positive(2, 3, 5, outer);
  tetra_kit::link_mesh(m);
  ASSERT_EQ(tetra_kit::check_mesh(m), "");
  const double flat[3] = {500.0 / 9, 500.0 / 9, 200.0 / 9};
  const double behind[3] = {100, 100, 100};
  struct Case {
    const char *name;
    const double *point;
    std::vector<kint> cavity;
    kint np, status, fail1, fail2;
  } cases[] = {
      {"nearly flat face", flat, {1, 2}, 1, -1, 3, 2},
      {"protected element behind", behind, {1}, 1, 1, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prepare(m);
    TestMesh w = m;
    const kint v = w.add_vertex(c.point[0], c.point[1], c.point[2]);
    vmark.assign(w.np() + 2, 0);
    kint n = static_cast<kint>(c.cavity.size()), ne = w.ne(), kept = v, added = 0, bad = -1, status = -9;
    kint fail[2] = {-1, -1};
    std::copy(c.cavity.begin(), c.cavity.end(), list.begin());
    for (kint e : c.cavity) mark[e] = stamp;
    tet_restar_point_cavity(k, list.data(), n, c.np, ne, w.coor.data(), w.elem.data(), w.neig.data(), stamp,
                            vstamp, mark.data(), kept, added, fail, vmark.data(), vlist.data(), bad, status);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(fail[0], c.fail1);
    EXPECT_EQ(fail[1], c.fail2);
    EXPECT_EQ(ne, w.ne());
    EXPECT_EQ(w.elem, m.elem);
  }

  // The unit element split at its centroid 5: a point near 5 with the whole
  // ball as cavity would swallow vertex 5.
  TestMesh ball = scaled(tetra_kit::unit_right_tetrahedron(), 100);
  const kint centre = ball.add_vertex(25, 25, 25);
  ball.elem = {1, 2, 3, centre, 1, 2, centre, 4, 1, centre, 3, 4, centre, 2, 3, 4};
  tetra_kit::link_mesh(ball);
  ASSERT_EQ(tetra_kit::check_mesh(ball), "");
  prepare(ball);
  const kint v = ball.add_vertex(26, 24, 25);
  vmark.assign(ball.np() + 2, 0);
  const std::vector<kint> cavity{1, 2, 3, 4};
  std::copy(cavity.begin(), cavity.end(), list.begin());
  for (kint e : cavity) mark[e] = stamp;
  kint n = 4, ne = 4, kept = v, added = 0, bad = -1, status = -9;
  kint fail[2] = {0, 0};
  tet_restar_point_cavity(k, list.data(), n, 1, ne, ball.coor.data(), ball.elem.data(), ball.neig.data(),
                          stamp, vstamp, mark.data(), kept, added, fail, vmark.data(), vlist.data(), bad,
                          status);
  EXPECT_EQ(status, -2);
  EXPECT_EQ(bad, list[3]);
  // The re-insertion of vertex 5 itself accepts it, half the first
  // element's orientation value as threshold.
  ++stamp;
  ++vstamp;
  for (kint e : cavity) mark[e] = stamp;
  std::copy(cavity.begin(), cavity.end(), list.begin());
  n = 4;
  tet_restar_vertex_cavity(k, centre, list.data(), n, 4, ne, ball.coor.data(), ball.elem.data(),
                           ball.neig.data(), stamp, vstamp, mark.data(), kept, added, fail, vmark.data(),
                           vlist.data(), bad, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(tet_sd_record(k).m_etoile.EPSCON, 0.5 * 250000);
}

// Cavities and stars beyond the record's tables are refused before any
// change: the kernels give up, the link updates fail with their names.
TEST_F(Insertion, TablesTooSmallAreRefusedUntouched) {
  TestMesh m = scaled(tetra_kit::unit_right_tetrahedron(), 100);
  prepare(m);
  const kint too_long = 73729;
  std::vector<kint> big(too_long + 8, 1);
  kint n = too_long, ne = 1, kept = 5, added = 0, bad = 0, status = -9, total = 0;
  kint fail[2] = {-1, -1};
  tet_sd_record(k).m_etoile.EPSCON = 7;
  tet_restar_vertex_cavity(k, 1, big.data(), n, 1, ne, m.coor.data(), m.elem.data(), m.neig.data(), stamp,
                           vstamp, mark.data(), kept, added, fail, vmark.data(), vlist.data(), bad, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(tet_sd_record(k).m_etoile.EPSCON, 7);
  EXPECT_EQ(n, too_long);
  EXPECT_EQ(ne, 1);
  status = -9;
  tet_split_containing_elements(k, big.data(), n, 1, ne, m.coor.data(), m.elem.data(), m.neig.data(), stamp,
                                mark.data(), kept, added, total, status);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(ne, 1);

  const TestMesh before = m;
  for (auto update : {mjsvo3, mjsvob}) {
    kw::LERROR(k) = false;
    update(k, m.elem.data(), m.neig.data(), 5, 20000, 20000, big.data(), 5000, m.velem.data(), head.data());
    EXPECT_TRUE(kw::LERROR(k));
    EXPECT_EQ(kw::CODERR(k), 9999);
    EXPECT_EQ(m.elem, before.elem);
    EXPECT_EQ(m.velem, before.velem);
  }
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "MJSVOB  ");
}

// A new-slot element whose outer neighbour does not name its replaced
// element: the update stops with its name.
TEST_F(Insertion, BrokenBackLinkStopsTheUpdate) {
  TestMesh m = scaled(tetra_kit::two_tetrahedra(), 100);
  prepare(m);
  const kint v = m.add_vertex(20, 20, 20);
  m.elem.resize(m.elem.size() + 16, 0);
  m.neig.resize(m.neig.size() + 16, 0);
  // Element 3 in a new slot claims to replace element 1, across a face
  // whose outer neighbour 2 names element 1 nowhere once spoiled.
  m.elem[8] = 1;
  m.elem[9] = 2;
  m.elem[10] = 3;
  m.elem[11] = 4;
  m.neig[8] = 2;
  std::replace(m.neig.begin() + 4, m.neig.begin() + 8, kint{1}, kint{0});
  list[0] = 0;
  list[1] = 3;
  mjsvo3(k, m.elem.data(), m.neig.data(), v, 0, 1, list.data(), 1, m.velem.data(), head.data());
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(std::string(kw::NAMERR(k), 8), "MJSVO3  ");
}


// The side faces of stars (the point joined to a bipyramid of n ring
// vertices, or to its upper half, open along the ring) linked across each
// base edge. Stars small enough for the update's own key table and one too
// large for it, in turns and each twice: a head or a pending face left over
// from an earlier update would show.
TEST(StarLinks, StarsLinkEveryBaseEdgeInTurn) {
  const struct {
    kint ring;
    bool closed;
  } stars[] = {{8, false}, {8, true}, {150, true}, {5, false}, {5, true}, {150, false}, {8, true}};
  for (const auto &star : stars) {
    const kint ring = star.ring;
    // Vertex 1 the point, 2 and 3 the apices, the ring from 4 on.
    const kint np = ring + 3, ne = star.closed ? 2 * ring : ring;
    std::vector<kint> elem;
    for (kint i = 0; i < ring; ++i) {
      const kint a = 4 + i, b = 4 + (i + 1) % ring;
      elem.insert(elem.end(), {1, 2, a, b});
      if (star.closed) elem.insert(elem.end(), {1, 3, b, a});
    }
    // The element holding each directed base edge (u2 u3, u3 u4, u4 u2).
    std::vector<kint> owner((np + 1) * (np + 1), 0);
    auto at = [&](kint a, kint b) -> kint & { return owner[a * (np + 1) + b]; };
    for (kint e = 1; e <= ne; ++e) {
      const kint *r = elem.data() + 4 * (e - 1);
      at(r[1], r[2]) = at(r[2], r[3]) = at(r[3], r[1]) = e;
    }
    std::vector<kint> head(2 * np + 2, 0);
    std::vector<std::vector<kint>> entries(4, std::vector<kint>(3 * ne, 0));
    for (int twice = 0; twice < 2; ++twice) {
      std::vector<kint> neig(4 * ne, 0);
      const kint used = tet_link_star_range(elem.data(), neig.data(), 1, ne, head.data(),
                                            {entries[0].data(), entries[1].data(), entries[2].data(),
                                             entries[3].data()});
      // One entry per base edge; the ring's stay pending on an open star.
      EXPECT_EQ(used, star.closed ? 3 * ring : 2 * ring) << ring;
      EXPECT_TRUE(std::all_of(head.begin(), head.end(), [](kint h) { return h == 0; })) << ring;
      for (kint e = 1; e <= ne; ++e) {
        const kint *r = elem.data() + 4 * (e - 1), *n = neig.data() + 4 * (e - 1);
        // Slot j's side face holds the base edge opposite vertex j.
        EXPECT_EQ(n[1], at(r[3], r[2])) << ring << " element " << e;
        EXPECT_EQ(n[2], at(r[1], r[3])) << ring << " element " << e;
        EXPECT_EQ(n[3], at(r[2], r[1])) << ring << " element " << e;
      }
    }
  }
}

}  // namespace
