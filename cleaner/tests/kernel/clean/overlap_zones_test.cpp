#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Sheet A (z = 0) and sheet B (z = h) of n x n unit squares, triangles
// numbered from 1, every point of class 7; zone A holds sheet A's columns
// below `columnsA`, each linked to the triangle above it, zone B sheet B's
// columns below `columnsB`.
struct ZoneVertices : ::testing::Test {
  static constexpr int n = 6;
  static constexpr double ratio = 0.2;
  Stl_Maillage *meshPtr = nullptr;
  Stl_Bool *bool_ = nullptr;
  std::vector<Stl_Triangle *> tris;
  Stl_OverlapZone *zoneA = nullptr, *zoneB = nullptr;

  void make(double h, int columnsA, int columnsB) {
    clear();
    meshPtr = new Stl_Maillage();
    Stl_Maillage &mesh = *meshPtr;
    std::vector<point3> points;
    std::vector<tri3> faces;
    for (int s = 0; s < 2; ++s) {
      const int base = static_cast<int>(points.size());
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) points.push_back({double(i), double(j), s * h});
      const auto id = [&](int i, int j) { return base + j * (n + 1) + i + 1; };
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          faces.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
          faces.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
        }
    }
    build(mesh, points, faces);
    link_opposite(mesh);
    tris = real_triangles(mesh);
    for (std::size_t k = 0; k < tris.size(); ++k) {
      cln_tri_update_normal(Stl_Triedge(tris[k], 0));
      tris[k]->number = static_cast<int>(k) + 1;
    }
    for (int k = 1; k <= 2 * (n + 1) * (n + 1); ++k) cln_point_set_zone_class(point(mesh, k), 7);
    bool_ = new Stl_Bool(&mesh, ratio, 10, 1.0);
    zoneA = mesh.overlapZones[0];
    zoneB = mesh.overlapZones[1];
    zoneA->start(a(0), &mesh, 0, 1.0);
    zoneB->start(b(0), &mesh, 1, 1.0);
    for (int k = 0; k < 2 * n * n; ++k) {
      const int column = (k % (2 * n)) / 2;
      if (column < columnsA) {
        zoneA->addTriangle(a(k));
        cln_tri_set_link_code(a(k), b(k), 1);
      }
      if (column < columnsB) zoneB->addTriangle(b(k));
    }
  }
  void clear() {
    delete bool_;
    delete meshPtr;
    bool_ = nullptr;
    meshPtr = nullptr;
  }
  void TearDown() override { clear(); }
  Stl_Triangle *a(int k) { return tris[k]; }
  Stl_Triangle *b(int k) { return tris[2 * n * n + k]; }
  Stl_Maillage &mesh() { return *meshPtr; }
  int classOf(int i, int j) { return cln_point_zone_class(point(*meshPtr, j * (n + 1) + i + 1)); }
};

TEST_F(ZoneVertices, ClassesFollowTheDistanceToTheOtherSheet) {
  struct row {
    double h;
    int columnsB, border;
  };
  // The border vertices of zone A are those at x = 3.
  // Heights are stored in single precision: 0.18 stays at or above 0.9 x
  // ratio, while 0.22 falls just below 1.1 x ratio, so the row at 1.1 takes
  // the first single-precision height not below it.
  const double at11 = std::nextafter(static_cast<float>(1.1 * ratio), 1.0f);
  const row rows[] = {{0.85 * ratio, n, 0}, {0.9 * ratio, n, 1}, {1.0 * ratio, n, 1},
                      {at11, n, 3},         {1.2 * ratio, n, 3}, {1.2 * ratio, 2, 4}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.h);
    make(r.h, 3, r.columnsB);
    bool_->classifyZoneVertices(*zoneA, 0);
    for (int j = 1; j < n; ++j) {
      EXPECT_EQ(classOf(3, j), r.border) << j;
      EXPECT_EQ(classOf(1, j), 0) << j;
      EXPECT_EQ(classOf(2, j), 0) << j;
    }
    EXPECT_EQ(classOf(3, 0), 7);  // on the open edge of the mesh
    EXPECT_EQ(classOf(4, 2), 7);  // outside the zone
  }
}

TEST_F(ZoneVertices, LinksOfPairsListedInTheOtherZoneAreReleased) {
  make(0.1, n, 3);
  cln_index_lists index;
  cln_index_lists_init(&index, static_cast<long>(tris.size()));
  for (int k = 0; k < 2 * n * n; ++k) cln_index_lists_add(&index, a(k), reinterpret_cast<std::uint64_t>(b(k)));
  Stl_OverlapZone empty;
  empty.start(nullptr, meshPtr, 1, 1.0);
  bool_->releaseZoneLinks(index, *zoneA, empty);
  for (int k = 0; k < 2 * n * n; ++k) { EXPECT_EQ(cln_tri_link_code(a(k)), 1); }

  a(1)->number = 0;  // never looked up
  bool_->releaseZoneLinks(index, *zoneA, *zoneB);
  for (int k = 0; k < 2 * n * n; ++k) {
    const int column = (k % (2 * n)) / 2;
    EXPECT_EQ(cln_tri_link_code(a(k)), column < 3 && k != 1 ? 0 : 1) << k;
  }
  cln_index_lists_free(&index);
  cln_pool_free(&empty.triangles);
  cln_pool_free(&empty.second);
}

// The boundary of zone A (columns 0-2 of sheet A) is an 18-edge loop.
TEST_F(ZoneVertices, BoundaryEdgesNearTheOtherSheetGoToTheProjectionList) {
  struct row {
    double h;
    bool partners;
    unsigned long entries;
  };
  const row rows[] = {{0.5 * ratio, true, 1 + 2 * 18}, {1.5 * ratio, true, 1}, {0.5 * ratio, false, 1}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.h);
    make(r.h, 3, n);
    if (!r.partners)
      for (Stl_Triangle *t : tris) cln_tri_set_link_code(t, nullptr, 0);
    zoneA->computeArea(1.2 * ratio, 0.9);
    EXPECT_DOUBLE_EQ(zoneA->area, 2 * 3 * n);  // twice the area of its 36 unit half-squares
    cln_pool list;
    cln_pool_init(&list, sizeof(void *), 1000);
    *static_cast<std::uintptr_t *>(cln_pool_alloc(&list)) = 2;
    testFrontieres(*zoneA, list, ratio, 0.9);
    EXPECT_EQ(list.liveCount, r.entries);
    for (long k = 2; k < static_cast<long>(list.liveCount); k += 2) {  // 1-based, after the leading 2
      const auto edge = *static_cast<std::uintptr_t *>(cln_pool_item(&list, k));
      const auto *other = *static_cast<Stl_Triangle **>(cln_pool_item(&list, k + 1));
      EXPECT_NE(cln_link_triangle(edge)->flags & kTriZoneA, 0);
      EXPECT_NE(other->flags & kTriZoneB, 0);
    }
    for (Stl_Triangle *t : tris) { EXPECT_EQ(t->flags & kTriVisited, 0); }
    cln_pool_free(&list);
  }
}

// The candidate list holds (a(k), b(k)) for every k, a marker record first,
// and one pair of two triangles of sheet A side by side.
TEST_F(ZoneVertices, OverlappingPairsFillTheGraphAndTheDomainPairs) {
  make(0.1, n, n);
  cln_pool candidates{};
  mesh().pPoolTriTest = &candidates;
  cln_pair_record_append(&candidates, 0, reinterpret_cast<void *>(std::uintptr_t(5)), b(0));
  for (int k = 0; k < 2 * n * n; ++k) cln_pair_record_append(&candidates, 1, a(k), b(k));
  cln_pair_record_append(&candidates, 1, a(0), a(1));
  for (int k = 0; k < 2 * n * n; ++k) b(k)->flags = (b(k)->flags & 0x7f) | (2 << 7);  // sheet B is domain 2
  cln_index_lists graph;
  cln_index_lists_init(&graph, static_cast<long>(tris.size()));
  EXPECT_EQ(bool_->collectOverlapPairs(graph), 0);  // 72 pairs x 1e-6 x 1 domain pair
  EXPECT_EQ(bool_->domainPairs->count, 1);
  for (int k = 0; k < 2 * n * n; ++k) {
    EXPECT_EQ(cln_index_lists_find(&graph, a(k), reinterpret_cast<std::uint64_t>(b(k))), 0) << k;
    EXPECT_EQ(cln_index_lists_find(&graph, b(k), reinterpret_cast<std::uint64_t>(a(k))), 0) << k;
  }
  EXPECT_EQ(cln_index_lists_find(&graph, a(0), reinterpret_cast<std::uint64_t>(a(1))), -1);

  // Only the entries joining a triangle of zone A to one of zone B get marked.
  zoneB->clearMarks();  // membership is the mark, not the list
  zoneB->start(b(0), meshPtr, 1, 1.0);
  zoneB->addTriangle(b(0));
  a(0)->flags &= ~kTriZoneA;
  zoneA->testFlagZone(graph);
  EXPECT_EQ(cln_index_lists_find(&graph, a(2), reinterpret_cast<std::uint64_t>(b(2))), 0);
  EXPECT_EQ(cln_index_lists_find(&graph, a(0), reinterpret_cast<std::uint64_t>(b(0))), 0);  // a(0) left zone A
  a(0)->flags |= kTriZoneA;
  zoneA->testFlagZone(graph);
  EXPECT_EQ(cln_index_lists_find(&graph, a(0), reinterpret_cast<std::uint64_t>(b(0))), 1);
  cln_index_lists_free(&graph);
  mesh().pPoolTriTest = nullptr;
  cln_pool_free(&candidates);
}

// Every (a(k), b(k)) a candidate pair; sheet B in domain `domainB`.
struct Extraction : ZoneVertices {
  cln_pool candidates{};
  // A fresh pair of sheets h apart with their candidate pairs.
  void remake(double h, int domainB) {
    if (meshPtr) mesh().pPoolTriTest = nullptr;  // the list is the test's
    cln_pool_free(&candidates);
    make(h, 0, 0);
    candidatesFor(domainB);
  }
  void candidatesFor(int domainB) {
    for (int k = 0; k < 2 * n * n; ++k) {
      cln_pair_record_append(&candidates, 1, a(k), b(k));
      b(k)->flags = (b(k)->flags & 0x7f) | (domainB << 7);
      cln_tri_set_link_code(a(k), nullptr, 0);
    }
    mesh().pPoolTriTest = &candidates;
  }
  void TearDown() override {
    if (meshPtr) mesh().pPoolTriTest = nullptr;
    cln_pool_free(&candidates);
    ZoneVertices::TearDown();
  }
};

TEST_F(Extraction, OneZonePairCoversTwoStackedSheets) {
  for (const int borders : {0, 1}) {
    SCOPED_TRACE(borders);
    remake(0.5 * ratio, 2);
    EXPECT_EQ(bool_->extractOverlapZones(borders), 1);
    EXPECT_EQ(bool_->ratio, ratio);
    for (Stl_Triangle *t : tris) { EXPECT_EQ(t->flags & (kTriVisited | kTriZoneA | kTriZoneB), 0); }
    // Vertices inside the zones are classified only when the borders are extracted.
    EXPECT_EQ(classOf(3, 3), borders ? 0 : 7);
  }
}

TEST_F(Extraction, PairsInsideOneDomainUseAThirdOfTheRatio) {
  for (const auto &[h, zones] : {std::pair{0.5 * ratio, 0}, std::pair{0.1 * ratio, 1}}) {
    SCOPED_TRACE(h);
    remake(h, 1);
    const double cosine = bool_->angleCos;
    EXPECT_EQ(bool_->extractOverlapZones(0), zones);
    EXPECT_EQ(bool_->ratio, ratio);
    EXPECT_EQ(bool_->angleCos, cosine);  // the run's angle back too
  }
}

TEST_F(Extraction, NoOverlappingPairNoZone) {
  remake(2 * ratio, 2);
  cln_tri_set_link_code(a(3), b(7), 1);
  std::vector<std::uintptr_t> words;
  for (const Stl_Triangle *t : tris) words.push_back(t->zoneWord);
  EXPECT_EQ(bool_->extractOverlapZones(1), 0);
  EXPECT_EQ(cln_link_triangle(a(3)->zoneWord), b(7));
  for (std::size_t k = 0; k < tris.size(); ++k) EXPECT_EQ(tris[k]->zoneWord, words[k]) << k;
  EXPECT_EQ(classOf(3, 3), 7);
}

}  // namespace

namespace {

// The zone marks share their bits with the repaired and defect marks of
// other passes: the zone work neither reads those as zone members nor
// loses them.
TEST_F(Extraction, RepairedAndDefectMarksOutliveTheZoneWork) {
  remake(0.5 * ratio, 2);
  a(7)->flags |= kTriRepaired;
  b(7)->flags |= kTriDefect;
  b(9)->flags |= kTriRepaired | kTriDefect;
  EXPECT_EQ(bool_->extractOverlapZones(1), 1);
  EXPECT_EQ(classOf(3, 3), 0);  // the zones still cover the marked triangles
  for (std::size_t k = 0; k < tris.size(); ++k) {
    const Stl_Triangle *t = tris[k];
    const int want = t == a(7) ? kTriRepaired : t == b(7) ? kTriDefect : t == b(9) ? kTriRepaired | kTriDefect : 0;
    EXPECT_EQ(t->flags & (kTriRepaired | kTriDefect), want) << k;
  }
}

}  // namespace

namespace {

// Sheet B: 8 x 8 unit squares at z = 0 (domain 2). Sheet A (domain 1):
// 6 x 6 squares of side 1.1 from (4.55, 0.62) at z = h, so that only its
// left part lies over sheet B and zone A's boundary runs inside sheet A.
// Every triangle of A over B is a candidate pair with the B triangle under
// its centre. The extraction grows both zones and projects their
// boundaries: zone A's boundary vertices over sheet B end on it.
TEST(ExtractionProjection, ZoneBoundariesAreProjectedOntoTheOtherSheet) {
  constexpr int nb = 8, na = 6;
  constexpr double ratio = 0.2, h = 0.5 * ratio;
  Stl_Maillage mesh;
  std::vector<point3> pts;
  std::vector<tri3> faces;
  append_sheet(pts, faces, nb, {0, 0, 0}, 1);
  const int base = static_cast<int>(pts.size());
  append_sheet(pts, faces, na, {4.55, 0.62, h}, 1.1);
  build(mesh, pts, faces);
  link_opposite(mesh);
  const auto tris = real_triangles(mesh);
  std::vector<Stl_Triangle *> sheetB(tris.begin(), tris.begin() + 2 * nb * nb);
  for (std::size_t k = 0; k < tris.size(); ++k) {
    cln_tri_update_normal(Stl_Triedge(tris[k], 0));
    tris[k]->flags = (tris[k]->flags & 0x7f) | ((k < sheetB.size() ? 2 : 1) << 7);
  }
  for (int k = 1; k <= static_cast<int>(pts.size()); ++k) cln_point_set_zone_class(point(mesh, k), 7);
  Stl_Bool cleaner(&mesh, ratio, 10, 0.01);
  cln_pool candidates{};
  for (std::size_t k = sheetB.size(); k < tris.size(); ++k) {
    const Stl_Triangle *t = tris[k];
    const double x = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3,
                 y = (t->vertex[0]->y + t->vertex[1]->y + t->vertex[2]->y) / 3;
    if (x >= nb - 0.05 || y >= nb - 0.05) continue;
    const int i = static_cast<int>(x), j = static_cast<int>(y);
    cln_pair_record_append(&candidates, 1, tris[k], sheetB[static_cast<std::size_t>(2 * (j * nb + i) + ((y - j) > (x - i)))]);
  }
  mesh.pPoolTriTest = &candidates;
  EXPECT_EQ(cleaner.extractOverlapZones(1), 1);
  EXPECT_GT(mesh.pointIntersections.liveCount, 0u);
  // Some boundary points of one sheet end on the other; points far from
  // both zones' boundaries stay where they were.
  int projected = 0;
  for (int k = 1; k <= static_cast<int>(pts.size()); ++k) {
    const Stl_Point *p = point(mesh, k);
    const bool ofB = k <= base;
    projected += p->z == (ofB ? static_cast<float>(h) : 0.0f);
    if (ofB && p->x < 4) { EXPECT_EQ(p->z, 0.0f); }
    if (!ofB && p->x > 8.5) { EXPECT_FLOAT_EQ(p->z, static_cast<float>(h)); }
  }
  EXPECT_GT(projected, 0);
  for (Stl_Triangle *t : tris) { EXPECT_EQ(t->flags & (kTriVisited | kTriZoneA | kTriZoneB), 0); }
  EXPECT_SOUND(mesh);
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&candidates);
}

}  // namespace

namespace {

// Records pushed by hand on the stacked sheets' triangles.
TEST_F(ZoneVertices, TrianglesJoinedThroughRecordsAreNoNewCouple) {
  make(0.1, 0, 0);
  Stl_Maillage &m = mesh();
  const auto push = [&](Stl_Triangle *on, Stl_Triangle *other, std::int64_t id, int code) {
    auto *r = static_cast<Stl_PntIntersection *>(cln_pool_alloc(&m.pointIntersections));
    *r = Stl_PntIntersection{static_cast<Stl_PntIntersection *>(on->workLink), on->vertex[0],
                             Stl_Triedge(other, 0).tagged(), id, static_cast<std::int16_t>(code)};
    on->workLink = r;
  };
  EXPECT_EQ(cln_is_new_couple(a(0), b(0), m), -1);  // no record at all
  push(a(0), b(5), 7, -1);
  push(b(0), b(9), 8, -1);
  EXPECT_EQ(cln_is_new_couple(a(0), b(0), m), -1);  // records, but of other points and triangles
  push(b(0), b(9), 7, -1);
  EXPECT_EQ(cln_is_new_couple(a(0), b(0), m), 0);  // one point id on both
  push(a(3), b(0), 9, -1);
  EXPECT_EQ(cln_is_new_couple(a(3), b(0), m), 0);  // a record of a(3) naming b(0)
  // A record on a neighbour of a(7) (in its vertex fans) naming b(7).
  Stl_Triangle *side = cln_link_triangle(a(7)->neighbour[0]);
  ASSERT_NE(side, nullptr);
  push(side, b(7), 11, -1);
  EXPECT_EQ(cln_is_new_couple(a(7), b(7), m), 0);
  for (Stl_Triangle *t : tris) t->workLink = nullptr;
}

TEST_F(ZoneVertices, CommonTriangleOfARow) {
  make(0.1, 0, 0);
  Stl_Triangle *t = a(0);
  Stl_Triangle *nb = cln_link_triangle(t->neighbour[0]);
  const int k = cln_link_edge(t->neighbour[0]);
  ASSERT_NE(nb, nullptr);
  // m: nb's neighbour across another edge, nb across m's edge j.
  const int other = k == 0 ? 1 : 0;
  Stl_Triangle *m = cln_link_triangle(nb->neighbour[other]);
  const int j = cln_link_edge(nb->neighbour[other]);
  ASSERT_NE(m, nullptr);
  const Stl_Triedge same[2] = {{t, 0}, {t, 2}}, toB[2] = {{t, 0}, {nb, other}}, toA[2] = {{nb, other}, {t, 0}},
                    both[2] = {{t, 0}, {m, j}}, apart[2] = {{a(0), 1}, {a(20), 1}};
  EXPECT_EQ(cln_common_triangle(same), t);
  EXPECT_EQ(cln_common_triangle(toB), nb);   // B is A's neighbour across i
  EXPECT_EQ(cln_common_triangle(toA), nb);   // A is B's neighbour across j
  EXPECT_EQ(cln_common_triangle(both), nb);  // the same neighbour across both
  EXPECT_EQ(cln_common_triangle(apart), nullptr);
}

}  // namespace

namespace {

std::vector<std::string> g_steps;

void keep_step(const std::int32_t *text, int, Stl_Report *) {
  std::string s;
  for (; *text; ++text) s += static_cast<char>(*text);
  g_steps.push_back(s);
}

int steps_saying(const std::string &part) {
  int n = 0;
  for (const std::string &s : g_steps) n += s.find(part) != std::string::npos;
  return n;
}

// Two stacked sheets of 23 x 23 squares, 1,058 overlapping pairs of one
// domain pair: load 0, one count sent at the 1,000th pair; the extraction
// grows one zone pair, sent with its two domains.
TEST(OverlapPairs, AThousandPairsOfOneDomainPairLoadNothing) {
  constexpr int n = 23;
  std::vector<point3> points;
  std::vector<tri3> faces;
  append_sheet(points, faces, n, {0, 0, 0}, 1);
  append_sheet(points, faces, n, {0, 0, 0.1}, 1);
  Stl_Maillage mesh;
  build(mesh, points, faces);
  link_opposite(mesh);
  std::vector<Stl_Triangle *> tris = real_triangles(mesh);
  const int half = 2 * n * n;
  ASSERT_EQ(static_cast<int>(tris.size()), 2 * half);
  for (std::size_t k = 0; k < tris.size(); ++k) cln_tri_update_normal(Stl_Triedge(tris[k], 0));
  cln_pool candidates{};
  for (int k = 0; k < half; ++k) {
    tris[half + k]->flags = (tris[half + k]->flags & 0x7f) | (2 << 7);
    cln_pair_record_append(&candidates, 1, tris[k], tris[half + k]);
  }
  mesh.pPoolTriTest = &candidates;
  g_steps.clear();
  Stl_Report::install(&mesh, keep_step, [](const char *, Stl_Report *) {}, nullptr, nullptr, nullptr);
  mesh.setLevels(9, 3);
  {
    Stl_Bool cleaner(&mesh, 0.2, 10, 1.0);
    cln_index_lists graph;
    cln_index_lists_init(&graph, static_cast<long>(mesh.triangles.highWater));
    EXPECT_EQ(cleaner.collectOverlapPairs(graph), 0);
    cln_index_lists_free(&graph);
    EXPECT_EQ(steps_saying("items_pairs"), 1);
    EXPECT_EQ(steps_saying(" items_pairs 1000"), 1);
    g_steps.clear();
    EXPECT_EQ(cleaner.extractOverlapZones(0), 1);
    EXPECT_EQ(steps_saying("overlap Zone 1   obj 1  obj 2"), 1) << (g_steps.empty() ? "" : g_steps.back());
    EXPECT_EQ(steps_saying("overlap Zone 2"), 0);
  }
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&candidates);
}

}  // namespace

namespace {

// 400 triangles stacked under 400 others, each in a domain of its own, every
// lower one paired with every upper one: each overlapping pair is a new
// domain pair, so the load pairs x 1e-6 x domain pairs first exceeds 20,000
// at pair 141,425 (141,424^2 x 1e-6 is 20,000.7): the run ends there, the
// graph freed on the way (the leak check sees it).
TEST(OverlapPairs, TheLoadLimitEndsTheRunAtTheFirstPairPastIt) {
  constexpr int side = 400;
  std::vector<point3> points;
  std::vector<tri3> faces;
  for (int s = 0; s < 2; ++s)
    for (int k = 0; k < side; ++k) {
      const int base = static_cast<int>(points.size());
      points.push_back({0, 0, 0.1 * s});
      points.push_back({1, 0, 0.1 * s});
      points.push_back({0, 1, 0.1 * s});
      faces.push_back({base + 1, base + 2, base + 3});
    }
  Stl_Maillage mesh;
  build(mesh, points, faces);
  std::vector<Stl_Triangle *> tris = real_triangles(mesh);
  ASSERT_EQ(static_cast<int>(tris.size()), 2 * side);
  for (std::size_t k = 0; k < tris.size(); ++k) {
    cln_tri_update_normal(Stl_Triedge(tris[k], 0));
    tris[k]->flags = (tris[k]->flags & 0x7f) | static_cast<int>((k + 1) << 7);
  }
  cln_pool candidates{};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j) cln_pair_record_append(&candidates, 1, tris[i], tris[side + j]);
  mesh.pPoolTriTest = &candidates;
  recorder rec(mesh);
  std::string raised;
  {
    Stl_Bool cleaner(&mesh, 0.2, 10, 1.0);
    try {
      cleaner.extractOverlapZones(0);
    } catch (const cln_error &e) {
      raised = e.text;
    }
  }
  EXPECT_EQ(raised, "early ended process : too complex model OVLOAD_LOADMAX");
  EXPECT_TRUE(rec.said("nb_ov_DomPair 141425 items_pairs 141425 "));
  mesh.pPoolTriTest = nullptr;
  cln_pool_free(&candidates);
}

}  // namespace

namespace {

// A lone zone triangle T (corners (0,0), (1,0), (0,1)) over a triangle of
// the other sheet 0.05 below whose right side runs along x = c: of the 21
// samples of T's edge along y = 0, those with x - c below 0.194 are within
// the distance 0.2. c = -0.12 leaves 2 near samples (x = 0, 0.05): the edge
// is not listed; c = -0.07 leaves 3: it is.
TEST(ZoneBorders, ThreeNearSamplesOfTwentyOneListAnEdgeTwoDoNot) {
  for (const auto &[c, listed] : {std::pair{-0.12, false}, std::pair{-0.07, true}}) {
    SCOPED_TRACE(c);
    Stl_Maillage mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {c - 1, -0.5, -0.05}, {c, -0.5, -0.05}, {c, 0.5, -0.05}},
          {{1, 2, 3}, {4, 5, 6}});
    const auto tris = real_triangles(mesh);
    for (Stl_Triangle *t : tris) cln_tri_update_normal(Stl_Triedge(t, 0));
    Stl_Triangle *T = tris[0], *S = tris[1];
    cln_tri_set_link_code(T, S, 1);
    Stl_OverlapZone zone;
    zone.start(T, &mesh, 0, 1.0);
    zone.addTriangle(T);
    cln_pool list;
    cln_pool_init(&list, sizeof(void *), 64);
    *static_cast<std::uintptr_t *>(cln_pool_alloc(&list)) = 2;
    testFrontieres(zone, list, 0.2, 0.9);
    const int bottom = edge_from(T, point(mesh, 1), point(mesh, 2));
    ASSERT_GE(bottom, 0);
    bool found = false;
    for (long k = 2; k < static_cast<long>(list.liveCount); k += 2) {
      const auto edge = *static_cast<std::uintptr_t *>(cln_pool_item(&list, k));
      found = found || (cln_link_triangle(edge) == T && cln_link_edge(edge) == bottom);
    }
    EXPECT_EQ(found, listed) << list.liveCount;
    cln_pool_free(&list);
    cln_pool_free(&zone.triangles);
    cln_pool_free(&zone.second);
  }
}

}  // namespace

// Two unit cubes as two domains, the second marked as cut from domain 1
// for zone 3: the lookups find it by that pair only.
TEST(ZoneDomains, FoundByZoneAndSourceOnly) {
  const std::vector<tri3> cube = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                                  {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
  std::vector<point3> points;
  std::vector<tri3> faces;
  for (int c = 0; c < 2; ++c) {
    for (const point3 &p : std::vector<point3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                                                {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})
      points.push_back({p[0] + 3 * c, p[1], p[2]});
    for (tri3 t : cube) faces.push_back({t[0] + 8 * c, t[1] + 8 * c, t[2] + 8 * c});
  }
  Stl_Maillage mesh;
  build(mesh, points, faces);
  link_opposite(mesh);
  ASSERT_EQ(mesh.buildDomains(0), 2u);
  Stl_Bool cleaner(&mesh, 0.2, 10, 0.01);
  Stl_Domain *d = static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, 2));
  d->zoneIndex = 3, d->sourceDomain = 1;

  struct row {
    int source, zone, target, found;
  };
  for (const row &r : {row{1, 3, 0, 1}, row{1, 3, 5, 1}, row{1, 2, 0, 0}, row{2, 3, 0, 0}, row{0, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << r.source << " " << r.zone << " " << r.target);
    cln_box_count box{};
    int m = -1;
    double volume = 7;
    EXPECT_EQ(cleaner.findZoneDomainBox(r.source, r.zone, &box, &m, &volume), r.found);
    cln_pool out{};
    int n = -1;
    EXPECT_EQ(cleaner.findZoneDomainList(r.source, r.zone, &out, r.target, &n), r.found);
    if (r.found) {
      EXPECT_EQ(n, 12);
      EXPECT_EQ(m, 12);
      EXPECT_EQ(box.count, 36);
      EXPECT_DOUBLE_EQ(box.xmin, 3);
      EXPECT_DOUBLE_EQ(box.xmax, 4);
      EXPECT_DOUBLE_EQ(box.zmax, 1);
      EXPECT_NEAR(std::fabs(volume), 1, 1e-12);
      cln_pool_iter it;
      cln_pool_iter_init(&it, &out);
      while (auto *e = static_cast<Stl_Triangle **>(cln_pool_iter_next(&it))) {
        EXPECT_GE((*e)->vertex[0]->x, 3);
        EXPECT_EQ((*e)->domain(), r.target ? r.target : 2);
      }
    } else {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(m, -1);
      EXPECT_EQ(volume, 7);
      EXPECT_FALSE(out.initialised());
    }
    cln_pool_free(&out);
  }
}
