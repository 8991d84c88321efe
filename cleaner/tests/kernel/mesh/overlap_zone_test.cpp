#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/tests/kit/fixtures.h"

using namespace cln_test;

namespace {

// Two stacked sheets of n x n unit squares: sheet A at z = 0 (triangles
// 0 .. 2n² - 1), sheet B at height h over it, tilted about the x axis by
// `tilt` radians; normals stored.
struct Sheets : ::testing::Test {
  Stl_Maillage mesh;
  std::vector<Stl_Triangle *> tris;
  int n = 6;
  void make(double h, double tilt = 0) {
    std::vector<point3> points;
    std::vector<tri3> faces;
    for (int s = 0; s < 2; ++s) {
      const int base = static_cast<int>(points.size());
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
          points.push_back({double(i), s ? j * std::cos(tilt) : j, s ? h + j * std::sin(tilt) : 0});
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
    for (Stl_Triangle *t : tris) cln_tri_update_normal(Stl_Triedge(t, 0));
  }
  Stl_Triangle *a(int k) { return tris[k]; }
  Stl_Triangle *b(int k) { return tris[2 * n * n + k]; }
  bool anyVisited() {
    for (Stl_Triangle *t : tris)
      if (t->flags & kTriVisited) return true;
    return false;
  }
};

TEST_F(Sheets, ZoneSideAndEdgePlaneIntersection) {
  make(1);
  Stl_Triangle *t = a(0);  // (0,0,0) (1,0,0) (1,1,0)
  EXPECT_EQ(cln_tri_zone_side(*t), -1);
  t->flags |= kTriZoneA;
  EXPECT_EQ(cln_tri_zone_side(*t), 0);
  t->flags |= kTriZoneB;
  EXPECT_EQ(cln_tri_zone_side(*t), 1);
  EXPECT_EQ(Stl_Maillage::triangleDomain(*t), t->flags >> 7);

  struct row {
    const char *what;
    double origin[3], normal[3];
    int edge;
    double expected[3];
  };
  // Edge 0 of t runs from (1,0,0) to (1,1,0), edge 2 from (0,0,0) to (1,0,0).
  const row rows[] = {
      {"edge in the plane: its middle", {0, 0, 0}, {0, 0, 1}, 0, {1, 0.5, 0}},
      {"parallel within 1e-12", {0, 0, 5}, {1e-13, 0, 1}, 0, {1, 0.5, 0}},
      {"crossing at a quarter", {0, 0.25, 0}, {0, 1, 0}, 0, {1, 0.25, 0}},
      {"reached before the start: the start", {0.0, -2, 0}, {0, 1, 0}, 0, {1, 0, 0}},
      {"reached beyond the end: the end", {3, 0, 0}, {1, 0, 0}, 2, {1, 0, 0}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    cln_frame plane{};
    for (int k = 0; k < 3; ++k) plane.P0[k] = r.origin[k], plane.N[k] = r.normal[k];
    double p[3];
    cln_edge_plane_intersection(plane, *t, r.edge, p);
    for (int k = 0; k < 3; ++k) { EXPECT_NEAR(p[k], r.expected[k], 1e-12); }
  }
}

TEST_F(Sheets, ZoneListsAndMarks) {
  make(1);
  Stl_OverlapZone zoneA, zoneB;
  zoneA.start(nullptr, &mesh, 0, 1.0);
  EXPECT_EQ(zoneA.domain, -1);
  EXPECT_EQ(zoneA.scan.triangle, nullptr);
  EXPECT_EQ(zoneA.triangles.liveCount, 0u);

  a(0)->flags |= 3 << 7;  // domain 3
  zoneA.start(a(0), &mesh, 0, -1.0);
  EXPECT_EQ(zoneA.domain, 3);
  EXPECT_EQ(zoneA.sign, -1.0);
  zoneA.addTriangle(a(0));
  zoneA.addTriangle(a(0));
  zoneA.addTriangle(a(1));
  EXPECT_EQ(zoneA.triangles.liveCount, 2u);
  EXPECT_TRUE(a(0)->flags & kTriZoneA);

  zoneB.start(a(0), &mesh, 1, 1.0);  // a triangle of zone A can join zone B too
  zoneB.addTriangle(a(0));
  EXPECT_EQ(zoneB.triangles.liveCount, 1u);
  EXPECT_EQ(a(0)->flags & (kTriZoneA | kTriZoneB), kTriZoneA | kTriZoneB);

  // Restarting empties the list and keeps its chunks.
  zoneB.start(b(0), &mesh, 1, 1.0);
  EXPECT_EQ(zoneB.triangles.liveCount, 0u);
  EXPECT_NE(zoneB.triangles.firstChunk, nullptr);

  // A released triangle still listed keeps its visit mark through clearVisited, not clearMarks.
  a(0)->flags |= kTriVisited;
  a(1)->flags |= kTriVisited;
  Stl_Point *keep[3] = {a(1)->vertex[0], a(1)->vertex[1], a(1)->vertex[2]};
  a(1)->markReleased();
  zoneA.clearVisited();
  EXPECT_FALSE(a(0)->flags & kTriVisited);
  EXPECT_TRUE(a(1)->flags & kTriVisited);
  zoneA.clearMarks();
  EXPECT_EQ(a(1)->flags & (kTriVisited | kTriZoneA | kTriZoneB), 0);
  EXPECT_EQ(a(0)->flags & (kTriZoneA | kTriZoneB), 0);
  for (int k = 0; k < 3; ++k) a(1)->vertex[k] = keep[k];

  Stl_Point *p = point(mesh, 5);
  const std::uint32_t number = p->number();
  cln_point_set_zone_class(p, 7);
  cln_point_set_zone_class(p, 3);
  EXPECT_EQ(cln_point_zone_class(p), 3);
  EXPECT_EQ(p->number(), number);
  for (Stl_OverlapZone *z : {&zoneA, &zoneB}) {
    cln_pool_free(&z->triangles);
    cln_pool_free(&z->second);
  }
}

// The point over the centre of a triangle of sheet B far from the start.
void centroid(const Stl_Triangle *t, double dz, double *out) {
  for (int k = 0; k < 3; ++k) {
    double p[3];
    cln_point_position(t->vertex[k], p);
    for (int c = 0; c < 3; ++c) out[c] = (k ? out[c] : 0) + p[c] / 3;
  }
  out[2] += dz;
}

TEST_F(Sheets, NearestAlignedTriangleWalksToTheFarCorner) {
  make(0.5);
  const int last = 2 * n * n - 1;
  double target[3];
  centroid(b(last), -0.1, target);
  const Stl_Triedge ref(a(last), 0);

  double d = 1e20;
  EXPECT_EQ(mesh.findNearestAlignedTriangle(nullptr, target, d, ref, nullptr, 0.9), nullptr);
  EXPECT_EQ(d, 1e20);

  d = 1e20;
  EXPECT_EQ(mesh.findNearestAlignedTriangle(b(0), target, d, ref, nullptr, 0.9), b(last));
  EXPECT_NEAR(d, 0.1, 1e-6);
  EXPECT_FALSE(anyVisited());

  // A bound below the distance accepts nothing and keeps the bound.
  d = 0.05;
  EXPECT_EQ(mesh.findNearestAlignedTriangle(b(0), target, d, ref, nullptr, 0.9), nullptr);
  EXPECT_EQ(d, 0.05);

  // The reference is never the answer, even with the point on it.
  double onA[3];
  centroid(a(last), 0, onA);
  d = 1e20;
  Stl_Triangle *got = mesh.findNearestAlignedTriangle(a(0), onA, d, ref, nullptr, 0.9);
  ASSERT_NE(got, nullptr);
  EXPECT_NE(got, a(last));
  EXPECT_FALSE(anyVisited());
}

TEST_F(Sheets, NearestAlignedTriangleKeepsToItsZoneAndNormal) {
  make(0.5);
  const int last = 2 * n * n - 1;
  double target[3];
  centroid(b(last), -0.1, target);
  const Stl_Triedge ref(a(last), 0);
  // Sheet B's far corner pair in zone A, the rest of sheet B in zone B.
  for (int k = 0; k < 2 * n * n; ++k) b(k)->flags |= k >= last - 1 ? kTriZoneA : kTriZoneB;
  const int zoneB = 1, zoneA = 0;
  double d = 1e20;
  Stl_Triangle *got = mesh.findNearestAlignedTriangle(b(0), target, d, ref, &zoneB, 0.9);
  ASSERT_NE(got, nullptr);
  EXPECT_TRUE(got->flags & kTriZoneB);
  EXPECT_GT(d, 0.1);
  d = 1e20;
  EXPECT_EQ(mesh.findNearestAlignedTriangle(b(0), target, d, ref, &zoneA, 0.9), b(last));
  EXPECT_FALSE(anyVisited());
}

TEST_F(Sheets, NearestTriangleFacingAwayIsNotTheAnswer) {
  make(0.5, 0.8);  // sheet B tilted by about 46°
  const int last = 2 * n * n - 1;
  double target[3];
  centroid(b(last), 0, target);
  double d = 1e20;
  EXPECT_EQ(mesh.findNearestAlignedTriangle(b(0), target, d, Stl_Triedge(a(0), 0), nullptr, 0.9), nullptr);
  EXPECT_EQ(d, 1e20);
  d = 1e20;
  EXPECT_EQ(mesh.findNearestAlignedTriangle(b(0), target, d, Stl_Triedge(a(0), 0), nullptr, 0.5), b(last));
  EXPECT_FALSE(anyVisited());
}

}  // namespace

namespace {

// Zones A and B started on the pair (a(first), b(first)), linked both ways.
struct Growth : Sheets {
  Stl_OverlapZone zoneA, zoneB;
  void startOn(int first) {
    cln_tri_set_link_code(a(first), b(first), 1);
    cln_tri_set_link_code(b(first), a(first), 1);
    const double sign = cln_tri_normal_dot(a(first), b(first)) > 0 ? 1.0 : -1.0;
    zoneA.start(a(first), &mesh, 0, sign);
    zoneA.addTriangle(a(first));
    zoneB.start(b(first), &mesh, 1, sign);
    zoneB.addTriangle(b(first));
  }
  int inZone(int mark, bool sheetB) {
    int count = 0;
    for (int k = 0; k < 2 * n * n; ++k) count += ((sheetB ? b(k) : a(k))->flags & mark) != 0;
    return count;
  }
  void TearDown() override {
    for (Stl_OverlapZone *z : {&zoneA, &zoneB}) {
      if (z->triangles.initialised()) cln_pool_free(&z->triangles);
      if (z->second.initialised()) cln_pool_free(&z->second);
    }
  }
};

TEST_F(Growth, StackedSheetsGrowIntoEachOther) {
  const double ovDist = 0.2, cosine = std::cos(10 * 3.141592653589793 / 180);
  make(0.5 * ovDist);
  startOn(n);  // a triangle on the first row's far end
  zoneA.grow(zoneB, 1, 0, ovDist, cosine);
  zoneB.grow(zoneA, 0, 0, ovDist, cosine);
  EXPECT_EQ(inZone(kTriZoneA, false), 2 * n * n);
  EXPECT_EQ(inZone(kTriZoneB, true), 2 * n * n);
  EXPECT_EQ(inZone(kTriZoneB, false), 0);
  EXPECT_EQ(inZone(kTriZoneA, true), 0);
  // Every zone triangle has a code-1 partner on the other sheet.
  for (int k = 0; k < 2 * n * n; ++k) {
    for (Stl_Triangle *t : {a(k), b(k)}) {
      ASSERT_EQ(cln_tri_link_code(t), 1);
      const Stl_Triangle *g = cln_link_triangle(t->zoneWord);
      EXPECT_NE(g->flags & (t == a(k) ? kTriZoneB : kTriZoneA), 0);
    }
  }
  EXPECT_EQ(zoneA.absorbSlivers(ovDist, cosine), 0);
  EXPECT_FALSE(anyVisited());
}

TEST_F(Growth, UnmarkedPartnersNeedAcceptUnmarked) {
  const double ovDist = 0.2, cosine = 0.9;
  make(0.5 * ovDist);
  startOn(0);
  zoneA.grow(zoneB, 0, 0, ovDist, cosine);  // only b(0) is in zone B
  EXPECT_EQ(inZone(kTriZoneB, true), 1);
  for (int k = 0; k < 2 * n * n; ++k)
    if (a(k)->flags & kTriZoneA && k != 0) { EXPECT_EQ(cln_link_triangle(a(k)->zoneWord), b(0)); }
}

TEST_F(Growth, SheetsFartherThanTheOverlapDistanceDoNotGrow) {
  make(0.5);
  startOn(0);
  zoneA.grow(zoneB, 1, 0, 0.2, 0.9);
  EXPECT_EQ(inZone(kTriZoneA, false), 1);
  EXPECT_EQ(inZone(kTriZoneB, true), 1);
}

TEST_F(Growth, FoldedNeighbourAndDoublyRecordedPairAreNeverSampled) {
  const double ovDist = 0.2, cosine = 0.9;
  make(0.5 * ovDist);
  // a(7) stored facing down: a fold over each of its neighbours.
  for (float &c : a(7)->normal) c = -c;
  // a(20) and b(20) already share two cut points.
  Stl_PntIntersection records[2] = {};
  records[0].where = cln_make_link(b(20), 0);
  records[1].where = cln_make_link(b(20), 1);
  records[0].next = &records[1];
  a(20)->workLink = &records[0];
  startOn(n);
  zoneA.grow(zoneB, 1, 0, ovDist, cosine);
  EXPECT_EQ(a(7)->flags & kTriZoneA, 0);
  EXPECT_EQ(a(20)->flags & kTriZoneA, 0);
  EXPECT_EQ(inZone(kTriZoneA, false), 2 * n * n - 2);
  a(20)->workLink = nullptr;
}

// A fan about the origin: T1, a sliver N with the angle `corner` at the
// origin, T2; T1 and T2 in the zone.
TEST(OverlapZone, SliverBetweenZoneTrianglesJoinsBelowItsAngle) {
  for (const auto &[cosCorner, joins] : {std::pair{0.95, true}, std::pair{0.89, false}}) {
    SCOPED_TRACE(cosCorner);
    Stl_Maillage mesh;
    const double a2 = 1.0, a3 = a2 + std::acos(cosCorner), a4 = a3 + 1.0;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {std::cos(a2), std::sin(a2), 0}, {std::cos(a3), std::sin(a3), 0},
                 {std::cos(a4), std::sin(a4), 0}},
          {{1, 2, 3}, {1, 3, 4}, {1, 4, 5}});
    link_opposite(mesh);
    const auto tris = real_triangles(mesh);
    Stl_OverlapZone zone;
    zone.start(tris[0], &mesh, 0, 1.0);
    zone.addTriangle(tris[0]);
    zone.addTriangle(tris[2]);
    EXPECT_EQ(zone.absorbSlivers(0, 0), 0);
    EXPECT_EQ((tris[1]->flags & kTriZoneA) != 0, joins);
    EXPECT_EQ(zone.triangles.liveCount, joins ? 3u : 2u);
    cln_pool_free(&zone.triangles);
    cln_pool_free(&zone.second);
  }
}

}  // namespace

namespace {

TEST_F(Sheets, NearestTriangleDescendsToTheFarCorner) {
  make(0.5);
  const int last = 2 * n * n - 1;
  double target[3];
  centroid(b(last), -0.1, target);
  EXPECT_EQ(mesh.findNearestTriangle(b(0), target, 1e20), b(last));
  EXPECT_EQ(mesh.findNearestTriangle(b(last), target, 1e20), b(last));
  EXPECT_EQ(mesh.findNearestTriangle(b(0), target, 0.05), nullptr);
  EXPECT_EQ(mesh.findNearestTriangle(nullptr, target, 1e20), nullptr);
  Stl_Triangle outside{};
  EXPECT_EQ(mesh.findNearestTriangle(&outside, target, 1e20), nullptr);
  EXPECT_FALSE(anyVisited());
}

// The edge between triangles 0 and 1 of a grid (the diagonal of its first
// square) unlinked, triangle 0 listed as new.
struct unlinked_grid {
  Stl_Maillage mesh;
  std::vector<Stl_Triangle *> tris;
  int e0 = -1, e1 = -1;
  void setUp() {
    grid(mesh, 3);
    tris = real_triangles(mesh);
    for (int e = 0; e < 3; ++e) {
      if (cln_link_triangle(tris[0]->neighbour[e]) == tris[1]) e0 = e;
      if (cln_link_triangle(tris[1]->neighbour[e]) == tris[0]) e1 = e;
    }
    ASSERT_GE(e0, 0);
    ASSERT_GE(e1, 0);
    tris[0]->neighbour[e0] = tris[1]->neighbour[e1] = 0;
    *static_cast<Stl_Triangle **>(cln_pool_alloc(&mesh.remeshList)) = tris[0];
  }
  bool relinked() const {
    return cln_link_triangle(tris[0]->neighbour[e0]) == tris[1] && cln_link_triangle(tris[1]->neighbour[e1]) == tris[0];
  }
};

TEST(NewTriangles, SingleMatchingFreeEdgeIsLinked) {
  unlinked_grid f;
  f.setUp();
  f.mesh.linkNewTriangles();
  EXPECT_TRUE(f.relinked());
  EXPECT_EQ(cln_link_edge(f.tris[0]->neighbour[f.e0]), f.e1);
}

TEST(NewTriangles, EdgesThatMustStayFree) {
  struct row {
    const char *what;
    void (*change)(unlinked_grid &);
  };
  const row rows[] = {
      {"other domain", [](unlinked_grid &f) { f.tris[1]->flags |= 2 << 7; }},
      {"fold edge", [](unlinked_grid &f) { f.tris[0]->edgeWord[f.e0] = 1; }},
      {"edge record on the match", [](unlinked_grid &f) { f.tris[1]->edgeWord[f.e1] = 8; }},
      {"two matches", [](unlinked_grid &f) {
         Stl_Point *v[3] = {f.tris[1]->vertex[0], f.tris[1]->vertex[1], f.tris[1]->vertex[2]};
         Stl_Triangle *copy = f.mesh.newTriangle(v);
         copy->flags = f.tris[1]->flags;
         for (int k = 0; k < 3; ++k) f.mesh.linkVertexItem(v[k], copy, k);
       }},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    unlinked_grid fresh;
    fresh.setUp();
    r.change(fresh);
    fresh.mesh.linkNewTriangles();
    EXPECT_EQ(fresh.tris[0]->neighbour[fresh.e0], 0u);
  }
}

}  // namespace

namespace {

TEST(Partition, DistinctVerticesEnterTheGridOnceAndSlotsAreNumbered) {
  Stl_Maillage mesh;
  grid(mesh, 3);  // 16 points, 18 triangles
  auto tris = real_triangles(mesh);
  mesh.grid.build({-1, 4, -1, 4, -1, 1, 16}, 0.01);
  tris[4]->markReleased();  // a released slot keeps its number
  for (Stl_Triangle *t : tris) t->number = t == tris[4] ? 99 : 0;
  mesh.upDatePartition(1e-3);
  EXPECT_EQ(mesh.grid.count, 15);  // corner (3, 0) belongs to the released triangle only
  EXPECT_EQ(mesh.grid.tolerance, 1e-3);
  for (std::size_t k = 0; k < tris.size(); ++k)
    EXPECT_EQ(tris[k]->number, k == 4 ? 99 : static_cast<int>(cln_pool_index_of(&mesh.triangles, tris[k])) + 1);

  Stl_Maillage empty;
  empty.grid.build({0, 1, 0, 1, 0, 1, 8}, 0.01);
  empty.upDatePartition(1e-3);
  EXPECT_EQ(empty.grid.count, 0);
}

}  // namespace

namespace {

// Every allocation of the partition update failing in turn: each failure is
// "not enough memory", and the update run again afterwards enters all 16
// points (nothing half-built stands in the way).
TEST(Partition, AllocationFailureIsNotEnoughMemory) {
  for (long n = 0;; ++n) {
    Stl_Maillage mesh;
    grid(mesh, 3);
    mesh.grid.build({-1, 4, -1, 4, -1, 1, 16}, 0.01);
    std::string raised;
    qv_test::fail_allocation_after(n);
    try {
      mesh.upDatePartition(1e-3);
    } catch (const cln_error &e) {
      raised = e.text;
    }
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    if (!failed) {
      EXPECT_EQ(raised, "");
      EXPECT_GT(n, 0) << "the update allocates";
      break;
    }
    EXPECT_EQ(raised, "not enough memory") << n;
    mesh.upDatePartition(1e-3);
    EXPECT_EQ(mesh.grid.count, 16) << n;
  }
}

}  // namespace
