#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/mesh/pair_tests.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

namespace {

using namespace cln_test;

// ---------------------------------------------------------------------------
// The overlap sweep on projected triangles (sorted by X).

TEST(OverlapSweep, IdenticalTrianglesGiveTheirAreaAndExtents) {
  const cln_frame_point t[3] = {{0, 0, 0}, {1, 1.5, 0}, {2, 0, 0}};
  Stl_OverlapAccumulator acc;
  acc.minStep = 0.001;
  int touch = 0;
  EXPECT_NEAR(cln_overlap_sweep(acc, t, t, &touch, 0.1), 1.5, 1e-12);
  EXPECT_NEAR(acc.overlapLength, 2.0, 1e-12);
  EXPECT_NEAR(acc.maxWidth, 1.5, 1e-12);
}

TEST(OverlapSweep, RangesApartAndTouchingAtAnEnd) {
  const double tol = 0.1;
  const cln_frame_point a[3] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}};
  struct Row {
    double bx, by, area;
    int contact;
  } rows[] = {
      {2 + 1.5 * tol, 0, 0, 0},    // more than tol beyond: nothing
      {2 + 0.005 * tol, 0, -1, 4},  // at A's last vertex's Y: a vertex on the other's edge
      {2 + 0.005 * tol, 0.3, 0, 0}, // any other Y: nothing
  };
  for (const Row &r : rows) {
    const cln_frame_point b[3] = {{r.bx, r.by, 0}, {3, r.by + 1, 0}, {3, r.by - 1, 0}};
    Stl_OverlapAccumulator acc;
    acc.minStep = 0.01 * tol;
    acc.contact = 7;
    int touch = 0;
    EXPECT_EQ(cln_overlap_sweep(acc, a, b, &touch, tol), r.area) << r.bx << " " << r.by;
    EXPECT_EQ(acc.contact, r.contact) << r.bx << " " << r.by;
  }
}

TEST(OverlapSweep, PointNearSegmentAnswers) {
  const double p1[3] = {0, 0, 0}, p2[3] = {1, 0, 0};
  struct Row {
    double x, y;
    int answer;
  } rows[] = {{0.5, 0, 3}, {0.5, 0.02, 0}, {0.005, 0, 1}, {0.995, 0, 2}, {0, 0, 0}, {1.005, 0, 2}, {1.5, 0, 0}};
  for (const Row &r : rows) {
    const double p[3] = {r.x, r.y, 0};
    EXPECT_EQ(cln_point_near_segment(p1, p2, p, 0.01), r.answer) << r.x << " " << r.y;
  }
}

// ---------------------------------------------------------------------------
// Pair classes on mesh triangles.

struct PairMesh {
  Stl_Maillage m;
  explicit PairMesh(const std::vector<point3> &points, const std::vector<tri3> &tris, double tolGeom = 0.01) {
    build(m, points, tris);
    link_opposite(m);
    m.refreshAllNormals();
    m.tolerance = tolGeom;
  }
  Stl_Triangle *t(int i) { return real_triangles(m)[static_cast<std::size_t>(i)]; }
};

TEST(PairClass, TableOfContacts) {
  const double tol = 0.1, cosMax = 0.9;
  struct Row {
    const char *what;
    std::vector<point3> b;  // B's three corners; A is the unit right triangle in z = 0
    int expected;
  } rows[] = {
      {"parallel 0.4 tol apart", {{0, 0, 0.04}, {1, 0, 0.04}, {0, 1, 0.04}}, 1},
      {"parallel 3 tol apart", {{0, 0, 0.3}, {1, 0, 0.3}, {0, 1, 0.3}}, 0},
      {"steep crossing", {{0.1, 0.3, -1}, {0.8, 0.3, -1}, {0.4, 0.3, 1}}, 2},
      {"strip shorter than 0.1 tol", {{0.995, -0.5, 0}, {2, -0.5, 0}, {2, 0.5, 0}}, 0},
      {"far apart", {{5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, 0},
  };
  for (const Row &r : rows) {
    PairMesh pm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, r.b[0], r.b[1], r.b[2]}, {{1, 2, 3}, {4, 5, 6}});
    const int c = pm.m.triangleTriangleTest(pm.t(0), pm.t(1), nullptr, tol, cosMax, 1);
    if (r.expected == 0) EXPECT_TRUE(c == 0 || c == 4) << r.what << ": " << c;
    else EXPECT_EQ(c, r.expected) << r.what;
    EXPECT_EQ(pm.m.triangleTriangleTest(pm.t(0), pm.t(0), nullptr, tol, cosMax, 1), 0) << r.what;
  }
}

// B folded under A about their common side: linked neighbours (B met
// around a vertex of A) touch only along that side, so no secant class;
// the same triangles through separate points and without links are secant.
TEST(PairClass, NeighboursAlongTheirSideAreNotSecant) {
  for (bool adjacent : {true, false}) {
    PairMesh pm(adjacent ? std::vector<point3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, -0.3}}
                         : std::vector<point3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, -0.3}, {1, 0, 0}, {0, 0, 0}},
                adjacent ? std::vector<tri3>{{1, 2, 3}, {2, 1, 4}} : std::vector<tri3>{{1, 2, 3}, {5, 6, 4}});
    const int c = pm.m.triangleTriangleTest(pm.t(0), pm.t(1), nullptr, 0.1, 0.9, 1);
    if (adjacent) EXPECT_NE(c, 2);
    else EXPECT_EQ(c, 2);
  }
}

TEST(PairClass, PenetrationDepthOfACrossing) {
  PairMesh pm({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {0.2, 0.5, -1}, {1.2, 0.5, -1}, {0.6, 0.5, 1}}, {{1, 2, 3}, {4, 5, 6}});
  double depth = 0;
  EXPECT_EQ(pm.m.triangleTriangleTest(pm.t(0), pm.t(1), &depth, 0.1, 0.9, 1), 2);
  EXPECT_GT(depth, 0);
  EXPECT_LT(depth, 10 * 0.1);
  PairMesh far({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{1, 2, 3}, {4, 5, 6}});
  EXPECT_EQ(far.m.triangleTriangleTest(far.t(0), far.t(1), &depth, 0.1, 0.9, 1), 0);
  EXPECT_EQ(depth, 1.0);  // 10 tol when they do not overlap
}

// A and B sharing an edge through separate points 1e-5 apart: B's corners
// opposite the edge on the far side (consistent) or on A's side (folded).
TEST(LocalPairTest, SharedEdgeConsistentOrFolded) {
  const double e = 1e-5, tol = 0.1, cosMax = 0.9;
  for (bool folded : {false, true}) {
    PairMesh pm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + e, 0, 0}, {e, 0, 0}, {0.5, folded ? 0.8 : -0.8, 0}},
                {{1, 2, 3}, {4, 5, 6}});
    Stl_Triangle *a = pm.t(0), *b = pm.t(1);
    EXPECT_EQ(pm.m.localPairTest(a, b, tol, cosMax), folded ? 1 : -1);
    // Vertex 1 of A (after the shared vertex 0) took its match's exact coordinates.
    EXPECT_EQ(a->vertex[1]->x, b->vertex[0]->x);
  }
}

TEST(LocalPairTest, ACheckKeepsEveryCoordinate) {
  const double e = 1e-5;
  PairMesh pm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1 + e, 0, 0}, {e, 0, 0}, {0.5, 0.8, 0}}, {{1, 2, 3}, {4, 5, 6}});
  pm.m.noCoordinateWrites = true;
  std::vector<float> before;
  for (Stl_Triangle *t : real_triangles(pm.m))
    for (Stl_Point *p : t->vertex) before.insert(before.end(), {p->x, p->y, p->z});
  EXPECT_EQ(pm.m.localPairTest(pm.t(0), pm.t(1), 0.1, 0.9), 1);
  std::vector<float> after;
  for (Stl_Triangle *t : real_triangles(pm.m))
    for (Stl_Point *p : t->vertex) after.insert(after.end(), {p->x, p->y, p->z});
  EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(float)));
}

TEST(LocalPairTest, SharedVertexContactOrNot) {
  const double tol = 0.1, cosMax = 0.9;
  // B shares A's corner (0, 0, 0) through its own point; folded back over A
  // (lying in A's plane, inside A's corner) it touches, turned away it does not.
  for (bool touching : {false, true}) {
    const double y = touching ? 0.3 : -0.3;
    PairMesh pm({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0.3, y, 0}, {0.6, 2 * y, 0.5}}, {{1, 2, 3}, {4, 6, 5}});
    const int c = pm.m.localPairTest(pm.t(0), pm.t(1), tol, cosMax);
    if (touching) EXPECT_GT(c, 0);
    else EXPECT_EQ(c, -1);
  }
}

TEST(ConfirmPointOnEdge, InsideAnEdgeButNeverAtItsEnds) {
  // B's edge from (0,0,0) to (2,0,0); A's first corner at its middle or next to its start.
  for (double x : {1.0, 0.001}) {
    PairMesh pm({{0, 0, 0}, {2, 0, 0}, {1, 2, 0}, {x, 0, 0}, {x + 0.5, -1, 0}, {x - 0.5, -1, 0}},
                {{1, 2, 3}, {4, 6, 5}});
    Stl_Triedge a(pm.t(1), 0), b(pm.t(0), 0);
    const int r = pm.m.confirmPointOnEdge(a, b, 0);
    EXPECT_EQ(r, x == 1.0 ? 3 : 0) << x;
    if (r == 3) {
      EXPECT_EQ(a.triangle->vertex[kNext[a.edge]]->x, 1.0f);
      EXPECT_EQ(b.triangle->vertex[b.edge]->y, 2.0f);  // the edge opposite (1, 2)
    }
  }
}

// ---------------------------------------------------------------------------
// Duplicate triangles.

struct Duplicates {
  Stl_Bool b{0.1, 10, 1e-4};
  Stl_Maillage &m = *b.mesh;
  // A square cut in two, with the triangle (1, 2, 3) given `copies` more times.
  explicit Duplicates(std::vector<tri3> copies) {
    std::vector<tri3> tris = {{1, 2, 3}, {1, 3, 4}};
    tris.insert(tris.end(), copies.begin(), copies.end());
    build(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, tris);
    link_opposite(m);
    m.refreshAllNormals();
  }
  int live() { return static_cast<int>(real_triangles(m).size()); }
};

TEST(FixMultipleEdges, OneOfEachDuplicateGoes) {
  struct Row {
    std::vector<tri3> copies;
    int removed;
  } rows[] = {{{{1, 2, 3}}, 1}, {{{2, 1, 3}}, 1}, {{{1, 2, 3}, {3, 2, 1}}, 2}, {{}, 0}};
  for (const Row &r : rows) {
    Duplicates d(r.copies);
    const int before = d.live();
    EXPECT_EQ(d.b.fixMultipleEdges(0), r.removed);
    EXPECT_EQ(d.live(), before - r.removed);
    EXPECT_EQ(d.b.fixMultipleEdges(0), 0);
  }
}

TEST(FixMultipleEdges, RequiredMarksChooseAndARequiredTriangleStays) {
  {
    // The copy carries a required edge (score 2): it is the one removed.
    Duplicates d({{1, 2, 3}});
    Stl_Triangle *copy = real_triangles(d.m)[2];
    copy->edgeFlags[1] |= kEdgeRequired;
    EXPECT_EQ(d.b.fixMultipleEdges(0), 1);
    EXPECT_FALSE(copy->real());
  }
  {
    // The one chosen for removal is a required triangle: reported, marked 0x40, kept.
    Duplicates d({{1, 2, 3}});
    recorder rec(d.m);
    Stl_Triangle *copy = real_triangles(d.m)[2];
    cln_tri_mark_required(copy);
    EXPECT_EQ(d.b.fixMultipleEdges(0), 0);
    EXPECT_TRUE(copy->real());
    EXPECT_TRUE(copy->edgeFlags[0] & 0x40);
    EXPECT_TRUE(rec.said("required triangle to delete"));
  }
}

TEST(FixMultipleEdges, TheUnlinkFlagDecidesTheNeighboursLinks) {
  for (int unlink : {0, 1}) {
    Duplicates d({});
    // An unlinked copy of (1, 3, 4): the linked original, met first, is the one removed.
    Stl_Triangle *first = real_triangles(d.m)[0], *original = real_triangles(d.m)[1];
    const int n[3] = {1, 3, 4};
    d.m.addNumberedTriangleInDomain(n);
    const int k = edge_from(first, point(d.m, 3), point(d.m, 1));
    ASSERT_EQ(cln_link_triangle(first->neighbour[k]), original);
    EXPECT_EQ(d.b.fixMultipleEdges(unlink), 1);
    EXPECT_FALSE(original->real());
    EXPECT_EQ(cln_link_triangle(first->neighbour[k]), unlink ? nullptr : original);
  }
}

TEST(FixMultipleEdges, RepeatedTrianglesAreThinnedToAPairBeforeTheLinks) {
  // (1, 2, 3) five times, both ways round; the fourth copy is required.
  Duplicates d({{3, 2, 1}, {1, 2, 3}, {2, 3, 1}, {1, 3, 2}});
  const std::vector<Stl_Triangle *> t = real_triangles(d.m);
  cln_tri_mark_required(t[4]);
  for (Stl_Triangle *u : t) cln_tri_unlink_neighbours(Stl_Triedge(u, 0));
  d.m.rebuildVertexBalls(false);
  EXPECT_EQ(d.b.thinRepeatedTriangles(), 2);
  for (int i : {0, 1, 2, 4}) EXPECT_TRUE(t[static_cast<std::size_t>(i)]->real()) << i;
  for (int i : {3, 5}) EXPECT_FALSE(t[static_cast<std::size_t>(i)]->real()) << i;
  // The balls hold the live triangles only.
  for (Stl_BallNode *n = point(d.m, 1)->ball; n; n = n->next) EXPECT_TRUE(n->triangle->real());
  EXPECT_EQ(d.b.thinRepeatedTriangles(), 0);
}

// Two unit cubes side by side along x, welded: with `face` they share the
// face x = 1 (given twice, once each way), else only the edge x = 1, y = 1,
// z in [0, 1] (the second cube moved up y by 1).
void two_cubes(Stl_Maillage &m, bool face) {
  const qv_surfaces::Surface c = qv_surfaces::cube();
  std::vector<point3> points;
  std::vector<tri3> tris;
  for (const auto &p : c.xyz) points.push_back({p[0], p[1], p[2]});
  std::vector<int> number(c.xyz.size());
  for (std::size_t i = 0; i < c.xyz.size(); ++i) {
    const point3 q = {c.xyz[i][0] + 1, c.xyz[i][1] + (face ? 0 : 1), c.xyz[i][2]};
    number[i] = 0;
    for (std::size_t j = 0; j < points.size(); ++j)
      if (points[j] == q) number[i] = static_cast<int>(j) + 1;
    if (!number[i]) {
      points.push_back(q);
      number[i] = static_cast<int>(points.size());
    }
  }
  for (const auto &t : c.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  for (const auto &t : c.triangles) tris.push_back({number[t[0]], number[t[1]], number[t[2]]});
  build(m, points, tris);
}

TEST(ContactFaces, TheSharedFaceOfTwoBoxesGoesBothWays) {
  for (bool face : {true, false}) {
    SCOPED_TRACE(face);
    Stl_Maillage m;
    two_cubes(m, face);
    m.triangleCount = 24;
    EXPECT_EQ(cln_remove_contact_faces(m), face ? 4 : 0);
    const std::vector<Stl_Triangle *> left = real_triangles(m);
    EXPECT_EQ(left.size(), face ? 20u : 24u);
    for (const Stl_Triangle *t : left) EXPECT_FALSE(face && t->vertex[0]->x == 1 && t->vertex[1]->x == 1 && t->vertex[2]->x == 1);
  }
}

// A new triangle beside two dead ones is linked (code 1) to the triangle lying
// tangent on its edge; one whose vertex carries a state bit, or with one dead
// neighbour only, is left alone.
TEST(LinkTouchingOpenTriangles, NewTriangleBesideDeadOnesLinksToItsTangentNeighbour) {
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    Stl_Bool b{0.1, 10, 1e-4};
    Stl_Maillage &m = *b.mesh;
    b.overlapCos = 0.9659;
    // 1 the new triangle, 2 tangent on its edge (1, 2), 3 and 4 to die.
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.6, 0.001}, {0.5, -1, 0}, {-1, 0.5, 0}},
          {{1, 2, 3}, {1, 2, 4}, {2, 1, 5}, {1, 3, 6}});
    m.refreshAllNormals();
    std::vector<Stl_Triangle *> t = real_triangles(m);
    Stl_Triangle *fresh = t[0], *tangent = t[1];
    fresh->neighbour[2] = cln_make_link(t[2], 2);
    fresh->neighbour[1] = variant == 2 ? 0 : cln_make_link(t[3], 1);
    m.deleteTriangle(t[2]);
    m.deleteTriangle(t[3]);
    if (variant == 1) fresh->vertex[2]->numberWord |= 0x10000000u;
    *static_cast<std::uintptr_t *>(cln_pool_alloc(&m.remeshList)) = reinterpret_cast<std::uintptr_t>(fresh);
    const int expected = variant == 0 ? 1 : 0;
    EXPECT_EQ(b.linkTouchingOpenTriangles(), expected);
    EXPECT_EQ(cln_tri_link_code(fresh), expected);
    EXPECT_EQ(cln_tri_link_code(tangent), expected);
    if (expected) {
      EXPECT_EQ(cln_link_triangle(fresh->zoneWord), tangent);
      EXPECT_EQ(cln_link_triangle(tangent->zoneWord), fresh);
    }
  }
}

}  // namespace
