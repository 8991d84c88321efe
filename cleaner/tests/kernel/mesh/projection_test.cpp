#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/kernel/mesh/projection.h"
#include "cleaner/tests/kit/fixtures.h"

using namespace cln_test;

namespace {

constexpr double kTol = 0.01;

// T = (1, 2, 3) and its neighbour U = (2, 4, 3) across T's edge 0 (U's
// edge 1), U folded up steeply when `folded`; a degenerate triangle D
// (5, 6, 7) with two equal corners apart.
struct Scene {
  Stl_Maillage mesh;
  Stl_Projection walk;
  Stl_Triangle *T = nullptr, *U = nullptr, *D = nullptr;

  explicit Scene(bool folded = false) {
    const point3 four = folded ? point3{0.6, 0.6, 1.0} : point3{1, 1, 0};
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, four, {2, 0, 0}, {3, 0, 0}, {3, 0, 0}},
          {{1, 2, 3}, {2, 4, 3}, {5, 6, 7}});
    link_opposite(mesh);
    const auto tris = real_triangles(mesh);
    T = tris[0], U = tris[1], D = tris[2];
    for (Stl_Triangle *t : tris) cln_tri_update_normal(Stl_Triedge(t, 0));
    walk.mesh = &mesh;
    walk.tolerance = kTol;
    walk.vertexRadius = 1.5 * kTol;
    walk.searchDistance = 0.1;
    walk.cosTolerance = 0.9;
    walk.surfaceEdge = Stl_Triedge(T, 0);
  }
};

struct Walker : ::testing::Test, Scene {};

TEST_F(Walker, LocationCodes) {
  const double out = 2 * kTol / std::sqrt(2.0);  // 2 tolerances beyond edge 0
  struct Case {
    const char *name;
    bool folded;
    point3 p;
    int code;
  };
  const Case cases[] = {
      {"at vertex 1, origin of edge 0", false, {1, 0, 0}, 3},
      {"near vertex 0, origin of edge 2", false, {0.004, 0.005, 0}, 5},
      {"inside", false, {0.2, 0.2, 0}, -1},
      {"on edge 2", false, {0.5, 0, 0}, 2},
      {"within the tolerance outside edge 2", false, {0.5, -0.5 * kTol, 0}, 2},
      {"far beyond edge 1", false, {-0.5, 0.3, 0}, 11},
      {"just beyond edge 0, flat neighbour", false, {0.5 + out, 0.5 + out, 0}, 10},
      {"just beyond edge 0, on the folded neighbour's edge", true, {0.5 + out, 0.5 + out, 0}, 0},
      {"beyond edge 0 by more than 3 tolerances", true, {0.6, 0.6, 0}, 10},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Scene scene(c.folded);
    EXPECT_EQ(scene.walk.locate(c.p.data()), c.code);
    EXPECT_EQ(scene.walk.location, c.code);
    EXPECT_EQ(scene.walk.surfaceEdge.edge, 0);  // the current edge is given back
  }
}

TEST_F(Walker, DegenerateSurfaceTriangleIsInvalid) {
  recorder rec(mesh);
  walk.surfaceEdge = Stl_Triedge(D, 0);
  const double p[3] = {2.5, 0, 0};
  EXPECT_EQ(walk.locate(p), 10);
  EXPECT_GE(rec.count("Invalid"), 1);
  EXPECT_TRUE(rec.said("updateTriedre"));
  walk.surfaceEdge = Stl_Triedge(nullptr, 0);
  EXPECT_EQ(walk.updateTriedre(), 0);  // a missing triangle too
  walk.surfaceEdge = Stl_Triedge(D, 1);
  EXPECT_EQ(walk.updateTriedreKeepNormal(), 0);
}

TEST_F(Walker, FrameOfAnEdgePointsIntoTheTriangle) {
  walk.surfaceEdge = Stl_Triedge(T, 2);  // from (0,0,0) to (1,0,0)
  ASSERT_EQ(walk.updateTriedre(), 1);
  EXPECT_DOUBLE_EQ(walk.edgeLength, 1);
  EXPECT_DOUBLE_EQ(walk.binormal[1], 1);  // towards (0,1,0)
  EXPECT_DOUBLE_EQ(walk.edgeDirection[0], 1);
  EXPECT_DOUBLE_EQ(walk.normal[2], 1);
}

TEST_F(Walker, RecordsCarryTheWholeStampNewestFirst) {
  Stl_Point *p = point(mesh, 1), *q = point(mesh, 2);
  cln_point_set_zone_class(p, 7);
  cln_point_set_zone_class(q, 1);
  walk.stamp = (std::int64_t(1) << 31) + 5;
  walk.addIntersection(Stl_Triedge(T, 2), p, 5, Stl_Triedge(U, 1));
  walk.stamp += 1;
  walk.addIntersection(Stl_Triedge(T, 2), p, 5, Stl_Triedge(U, 1));
  walk.addIntersection(Stl_Triedge(nullptr, 0), q, 1, Stl_Triedge(U, 1));
  const Stl_PntIntersection *r = cln_tri_records(T);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->number, (std::int64_t(1) << 31) + 6);
  ASSERT_NE(r->next, nullptr);
  EXPECT_EQ(r->next->number, (std::int64_t(1) << 31) + 5);
  EXPECT_EQ(r->next->next, nullptr);
  EXPECT_EQ(r->code, 5);
  EXPECT_EQ(r->where, Stl_Triedge(U, 1).tagged());
  EXPECT_EQ(cln_point_zone_class(p), 2);  // class 7 becomes 2
  EXPECT_EQ(cln_point_zone_class(q), 1);  // class 1 stays, nothing recorded without a triangle
  EXPECT_EQ(walk.lastPoint, p);  // the same point twice in a row
  EXPECT_EQ(walk.repeatCount, 1);
  EXPECT_EQ(p->number(), 1u);
}

TEST_F(Walker, BoundaryVertexIsRecordedOnBothSidesOfTheEdge) {
  walk.boundaryEdge = Stl_Triedge(T, 0);  // from point 2 to point 3, U across it
  for (const int direction : {1, -1}) {
    SCOPED_TRACE(direction);
    T->workLink = U->workLink = nullptr;
    walk.direction = direction;
    walk.recordBoundaryVertex(0);
    const Stl_Point *front = direction > 0 ? point(mesh, 3) : point(mesh, 2);
    const int codeT = direction > 0 ? 4 : 3, codeU = direction > 0 ? 4 : 5;
    ASSERT_NE(cln_tri_records(T), nullptr);
    ASSERT_NE(cln_tri_records(U), nullptr);
    EXPECT_EQ(cln_tri_records(T)->point, front);
    EXPECT_EQ(cln_tri_records(T)->code, codeT);
    EXPECT_EQ(cln_tri_records(U)->point, front);
    EXPECT_EQ(cln_tri_records(U)->code, codeU);
    // The codes name the point's own corner on each triangle.
    EXPECT_EQ(T->vertex[kNext[codeT - 3]], front);
    EXPECT_EQ(U->vertex[kNext[codeU - 3]], front);
    walk.recordBoundaryVertex(1);  // the rear vertex, the direction kept
    EXPECT_EQ(cln_tri_records(T)->point, direction > 0 ? point(mesh, 2) : point(mesh, 3));
    EXPECT_EQ(walk.direction, direction);
  }
}

TEST_F(Walker, FixedPointsAreNeverMovedNorMergedAway) {
  Stl_Point *p = point(mesh, 1);
  double projected[3] = {0.1, 0.2, 0.3}, own[3] = {0.4, 0.5, 0.6};
  p->flags |= kPointFixed;
  mesh.movePoint(p, projected, own, 1);
  for (const double *v : {projected, own}) EXPECT_EQ(v[0] + v[1] + v[2], 0);
  EXPECT_EQ(p->x + p->y + p->z, 0);
  p->flags &= static_cast<std::uint8_t>(~kPointFixed);
  const double a[3] = {0.1, 0.2, 0.3}, b[3] = {0.4, 0.5, 0.6};
  std::copy(a, a + 3, projected), std::copy(b, b + 3, own);
  mesh.movePoint(p, projected, own, 1);  // the point goes to the projection
  EXPECT_FLOAT_EQ(p->y, 0.2f);
  EXPECT_EQ(own[1], 0.2);
  std::copy(a, a + 3, projected), std::copy(b, b + 3, own);
  mesh.movePoint(p, projected, own, 0);  // the projection snaps to the point
  EXPECT_FLOAT_EQ(p->y, 0.5f);
  EXPECT_EQ(projected[1], 0.5);

  // Point 4 of U merged into point 3: every triangle of 4 uses 3.
  Stl_Point *three = point(mesh, 3), *four = point(mesh, 4);
  EXPECT_EQ(walk.replaceVertex(four, three), three);
  EXPECT_EQ(four->ball, nullptr);
  EXPECT_EQ(ball_size(three), 3);
  EXPECT_EQ(U->vertex[1], three);
  // A fixed old point takes the new one in instead; two fixed points stay apart.
  Stl_Point *two = point(mesh, 2), *one = point(mesh, 1);
  two->flags |= kPointFixed;
  EXPECT_EQ(walk.replaceVertex(two, one), two);
  EXPECT_EQ(one->ball, nullptr);
  EXPECT_EQ(T->vertex[0], two);
  Stl_Point *five = point(mesh, 5);
  five->flags |= kPointFixed;
  const int before = ball_size(two);
  EXPECT_EQ(walk.replaceVertex(five, two), two);
  EXPECT_EQ(ball_size(two), before);
  EXPECT_EQ(D->vertex[0], five);
}

}  // namespace

namespace {

// Sheet B: 8 x 8 unit squares at z = 0, all of it zone B (domain 2).
// Sheet A: 6 x 6 squares of side `step` from `origin`, at height h (domain 1),
// its inner squares (columns and rows 1 to 4) zone A: zone A's boundary runs
// over sheet B, crossing its edges, and has neighbours outside the zone.
struct Stacked {
  static constexpr int nb = 8, na = 6;
  Stl_Maillage mesh;
  std::vector<Stl_Triangle *> sheetA, sheetB;
  std::vector<Stl_Point *> pointsA;
  cln_pool pairs{};
  std::int64_t counter = 0;

  Stacked(double h, point3 origin = {0.55, 0.62, 0}, double step = 1.1, double tilt = 0) {
    std::vector<point3> pts;
    std::vector<tri3> faces;
    append_sheet(pts, faces, nb, {0, 0, 0}, 1);
    const int base = static_cast<int>(pts.size());
    append_sheet(pts, faces, na, {origin[0], origin[1], h}, step, tilt);
    build(mesh, pts, faces);
    link_opposite(mesh);
    const auto tris = real_triangles(mesh);
    for (std::size_t k = 0; k < tris.size(); ++k) {
      Stl_Triangle *t = tris[k];
      cln_tri_update_normal(Stl_Triedge(t, 0));
      if (k < 2u * nb * nb) {
        t->flags = (t->flags & 0x7f) | (2 << 7) | kTriZoneB;
        sheetB.push_back(t);
      } else {
        const int q = static_cast<int>(k) - 2 * nb * nb, i = (q / 2) % na, j = (q / 2) / na;
        t->flags = (t->flags & 0x7f) | (1 << 7);
        if (i >= 1 && i <= 4 && j >= 1 && j <= 4) t->flags |= kTriZoneA;
        sheetA.push_back(t);
      }
    }
    for (int k = 1; k <= static_cast<int>(pts.size()); ++k) cln_point_set_zone_class(point(mesh, k), 7);
    for (int k = base + 1; k <= static_cast<int>(pts.size()); ++k) pointsA.push_back(point(mesh, k));
    Stl_Projection *w = new Stl_Projection();
    w->mesh = &mesh;
    w->tolerance = 0.01;
    w->vertexRadius = 0.015;
    w->searchDistance = 0.1;
    w->cosTolerance = std::cos(10 * 3.14159265358979 / 180);
    mesh.projection = w;
    cln_pool_init(&pairs, sizeof(std::uint64_t), 64);
    *static_cast<std::uint64_t *>(cln_pool_alloc(&pairs)) = 2;
  }
  ~Stacked() { cln_pool_free(&pairs); }

  // The zone A triangle of square (i, j) (lower one), its edge on the given side.
  Stl_Triangle *a(int i, int j, int upper = 0) { return sheetA[static_cast<std::size_t>(2 * (j * na + i) + upper)]; }
  void addPair(const Stl_Triedge &boundary, Stl_Triangle *other) {
    *static_cast<std::uint64_t *>(cln_pool_alloc(&pairs)) = boundary.tagged();
    *static_cast<std::uint64_t *>(cln_pool_alloc(&pairs)) = Stl_Triedge(other, 0).tagged();
  }
  // Sheet B's triangle under (x, y).
  Stl_Triangle *under(double x, double y) {
    const int i = static_cast<int>(x), j = static_cast<int>(y);
    const bool upper = (y - j) > (x - i);
    return sheetB[static_cast<std::size_t>(2 * (j * nb + i) + (upper ? 1 : 0))];
  }
  // Zone A's boundary vertices.
  std::vector<Stl_Point *> boundaryVertices() {
    std::vector<Stl_Point *> out;
    for (int j = 1; j <= 5; ++j)
      for (int i = 1; i <= 5; ++i)
        if (i == 1 || i == 5 || j == 1 || j == 5) out.push_back(pointsA[static_cast<std::size_t>(j * (na + 1) + i)]);
    return out;
  }
};

// The lower boundary edge of zone A: square (1, 1)'s lower triangle, its edge
// along y = const (from corner (i, j) to (i + 1, j)): edge 2 (vertex 0 to 1).
TEST(ProjectionWalk, BoundaryVerticesEndOnTheOtherSheet) {
  Stacked s(0.02);
  Stl_Triangle *t = s.a(1, 1);
  recorder rec(s.mesh);
  s.addPair(Stl_Triedge(t, 2), s.under(t->vertex[0]->x, t->vertex[0]->y));
  const int made = s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter);
  EXPECT_GT(made, 0);
  int onB = 0;
  const std::vector<Stl_Point *> loop = s.boundaryVertices();
  for (Stl_Point *p : loop) onB += p->z == 0.0f;
  EXPECT_EQ(onB, 16);  // the whole loop
  for (Stl_Point *p : s.pointsA) {
    if (std::find(loop.begin(), loop.end(), p) == loop.end()) {
      EXPECT_FLOAT_EQ(p->z, 0.02f);
    }
  }
  EXPECT_EQ(rec.count("loop"), 0);
  EXPECT_GT(s.counter, 0);
  // The pair is projected now: a second call walks nothing.
  EXPECT_EQ(s.mesh.projectFreeBoundaries(s.pairs, 1, 0, &s.counter), 0);
}

// Crossings of zone A's boundary with sheet B's edges: new points on B's
// edge lines (x, y or y - x whole), each made once although the boundary is
// walked both ways (the reverse walk takes the first walk's points).
TEST(ProjectionWalk, CrossingsAreMadeOnceOnTheSurfaceEdges) {
  Stacked s(0.02);
  const int before = s.mesh.pointCount;
  Stl_Triangle *t = s.a(1, 1);
  s.addPair(Stl_Triedge(t, 2), s.under(t->vertex[0]->x, t->vertex[0]->y));
  EXPECT_GT(s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter), 0);
  std::vector<Stl_Point *> made;
  for (int k = before + 1; k <= s.mesh.pointCount; ++k) {
    Stl_Point *p = static_cast<Stl_Point *>(cln_pool_item(&s.mesh.points, k));
    ASSERT_NE(p, nullptr);
    made.push_back(p);
  }
  // Each side of the loop (4.4 long) crosses 4 or 5 vertical, horizontal and diagonal lines.
  EXPECT_GE(made.size(), 32u);
  EXPECT_LE(made.size(), 40u);
  const auto whole = [](double v) { return std::fabs(v - std::round(v)) < 1e-5; };
  for (std::size_t i = 0; i < made.size(); ++i) {
    const Stl_Point *p = made[i];
    EXPECT_EQ(p->z, 0.0f);
    EXPECT_TRUE(whole(p->x) || whole(p->y) || whole(double(p->y) - double(p->x))) << p->x << " " << p->y;
    for (std::size_t j = 0; j < i; ++j)
      EXPECT_GT(std::fabs(p->x - made[j]->x) + std::fabs(p->y - made[j]->y), 1e-3) << "made twice";
  }
}

// Zone A tilted by 20 degrees against a tolerance of 10: no start, no record.
TEST(ProjectionWalk, TiltedPairHasNoStart) {
  Stacked s(0.02, {0.55, 0.62, 0}, 1.1, std::tan(20 * 3.14159265358979 / 180));
  recorder rec(s.mesh);
  Stl_Triangle *t = s.a(1, 1);
  s.addPair(Stl_Triedge(t, 2), s.under(t->vertex[0]->x, t->vertex[0]->y));
  EXPECT_EQ(s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter), 0);
  EXPECT_GE(rec.count("init_proj"), 1);
  EXPECT_TRUE(rec.said("init_Projection1"));
  for (Stl_Triangle *u : real_triangles(s.mesh)) EXPECT_EQ(u->workLink, nullptr);
}

// A boundary corner right above a vertex of sheet B: the two sheets share it.
TEST(ProjectionWalk, BoundaryVertexOverASurfaceVertexIsShared) {
  Stacked s(0.005, {0.9, 0.9, 0}, 1.1);  // zone A's corner (1, 1) over B's vertex (2, 2)
  Stl_Point *bVertex = point(s.mesh, 2 * (Stacked::nb + 1) + 2 + 1);
  ASSERT_EQ(bVertex->x, 2.0f);
  ASSERT_EQ(bVertex->y, 2.0f);
  Stl_Point *corner = s.pointsA[static_cast<std::size_t>(1 * (Stacked::na + 1) + 1)];
  Stl_Triangle *t = s.a(1, 1);
  s.addPair(Stl_Triedge(t, 2), s.under(2.5, 2.2));
  EXPECT_GT(s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter), 0);
  EXPECT_EQ(bVertex->ball, nullptr);  // merged into the boundary point
  int shared = 0;
  for (Stl_Triangle *u : s.sheetB)
    for (Stl_Point *p : u->vertex) shared += p == corner;
  EXPECT_EQ(shared, 6);  // the whole fan of B's vertex
  EXPECT_EQ(corner->z, 0.0f);
}

// Both the boundary and the surface edges required: one warning per
// crossing, the point on the surface edge.
TEST(ProjectionWalk, RequiredEdgesCrossingOnTheSurfaceEdge) {
  Stacked s(0.02);
  for (Stl_Triangle *u : real_triangles(s.mesh))
    for (auto &f : u->edgeFlags) f |= kEdgeRequired;
  recorder rec(s.mesh);
  const int before = s.mesh.pointCount;
  Stl_Triangle *t = s.a(1, 1);
  s.addPair(Stl_Triedge(t, 2), s.under(t->vertex[0]->x, t->vertex[0]->y));
  EXPECT_GT(s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter), 0);
  const int made = s.mesh.pointCount - before;
  EXPECT_GT(made, 0);
  EXPECT_EQ(rec.count("required"), made);
  EXPECT_TRUE(rec.said("Required edge intersection"));
  for (int k = before + 1; k <= s.mesh.pointCount; ++k)
    EXPECT_EQ(static_cast<Stl_Point *>(cln_pool_item(&s.mesh.points, k))->z, 0.0f);
}

// Zone B only left of x = 4, zone A's vertices of column 3 right on that
// line: where zone A's boundary reaches zone B's, the walk goes on along
// zone B's boundary over zone A, and there the points of zone A that the
// projected line meets move onto it (boundary points staying).
TEST(ProjectionWalk, OnTheOtherZonesBoundaryTheSurfacePointsMoveOntoIt) {
  Stacked s(0.004, {0.7, 0.62, 0}, 1.1);
  for (Stl_Triangle *u : s.sheetB) {
    const double x = (u->vertex[0]->x + u->vertex[1]->x + u->vertex[2]->x) / 3;
    if (x > 4) u->flags &= ~kTriZoneB;
  }
  Stl_Triangle *t = s.a(1, 1);
  s.addPair(Stl_Triedge(t, 2), s.under(t->vertex[0]->x, t->vertex[0]->y));
  EXPECT_GT(s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter), 0);
  int moved = 0;
  for (int j = 2; j <= 4; ++j) {
    const Stl_Point *p = s.pointsA[static_cast<std::size_t>(j * (Stacked::na + 1) + 3)];
    ASSERT_FLOAT_EQ(p->x, 4.0f);
    moved += p->z == 0.0f;
  }
  EXPECT_EQ(moved, 3);
  for (int j = 0; j <= Stacked::nb; ++j) {
    const Stl_Point *b = point(s.mesh, j * (Stacked::nb + 1) + 4 + 1);
    EXPECT_EQ(b->x, 4.0f);  // zone B's boundary points keep their places
    EXPECT_EQ(b->y, float(j));
    EXPECT_EQ(b->z, 0.0f);
  }
}

}  // namespace

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"

namespace {

// Sheet B: 8 x 8 unit squares at z = 0 (domain 2); sheet A: 3 x 3 squares
// from (2.3, 2.4) at height h (domain 1), over the middle of B, its free
// boundary closed by ghosts. The log pairs every triangle of A on its
// border with the B triangle under its centre.
struct FreeOverSheet {
  static constexpr int nb = 8, na = 3;
  Stl_Maillage mesh;
  std::vector<Stl_Triangle *> sheetA, sheetB;
  std::vector<Stl_Point *> pointsA;
  cln_pool log{};

  explicit FreeOverSheet(double h) {
    std::vector<point3> pts;
    std::vector<tri3> faces;
    append_sheet(pts, faces, nb, {0, 0, 0}, 1);
    const int base = static_cast<int>(pts.size());
    append_sheet(pts, faces, na, {2.3, 2.4, h}, 1);
    build(mesh, pts, faces);
    link_opposite(mesh);
    const auto tris = real_triangles(mesh);
    for (std::size_t k = 0; k < tris.size(); ++k) {
      cln_tri_update_normal(Stl_Triedge(tris[k], 0));
      const bool ofB = k < 2u * nb * nb;
      tris[k]->flags = (tris[k]->flags & 0x7f) | ((ofB ? 2 : 1) << 7);
      (ofB ? sheetB : sheetA).push_back(tris[k]);
    }
    for (int k = base + 1; k <= static_cast<int>(pts.size()); ++k) pointsA.push_back(point(mesh, k));
    mesh.collectFreeEdges(0);
    cln_pool_init(&log, sizeof(std::uint64_t), 64);
    for (Stl_Triangle *t : sheetA) {
      bool border = false;
      for (int e = 0; e < 3; ++e) {
        const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
        border = border || !n || !n->vertex[0];
      }
      if (!border) continue;
      const double x = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3,
                   y = (t->vertex[0]->y + t->vertex[1]->y + t->vertex[2]->y) / 3;
      const int i = static_cast<int>(x), j = static_cast<int>(y);
      cln_pair_record_append(&log, 7, t, sheetB[static_cast<std::size_t>(2 * (j * nb + i) + ((y - j) > (x - i)))]);
    }
    mesh.defaultsFilter = &log;
  }
  ~FreeOverSheet() {
    mesh.defaultsFilter = nullptr;
    cln_pool_free(&log);
  }
  // The 12 points of A's border.
  int onSheetB() const {
    int n = 0;
    for (int j = 0; j <= na; ++j)
      for (int i = 0; i <= na; ++i)
        if (i == 0 || i == na || j == 0 || j == na) n += pointsA[static_cast<std::size_t>(j * (na + 1) + i)]->z == 0.0f;
    return n;
  }
};

// A start is taken only within 0.2 of the bound of the other surface (a
// border farther than that and than a tenth of its nearer end is refused).
TEST(ProjectionOnDomains, FreeBoundaryNearTheOtherSheetIsProjectedOntoIt) {
  constexpr double bound = 0.1;
  FreeOverSheet s(0.15 * bound);
  Stl_Bool cleaner(&s.mesh, 0.2, 10, 0.01);
  std::int64_t counter = 10;
  EXPECT_EQ(cleaner.projectFreeBoundsOnDomains(&counter, bound), 0);
  EXPECT_GT(counter, 12);
  // The walks end where they meet their own records twice, so a border
  // point or two may be left to a later pass.
  EXPECT_GE(s.onSheetB(), 10);
  for (const std::size_t inner : {5u, 6u, 9u, 10u}) EXPECT_FLOAT_EQ(s.pointsA[inner]->z, static_cast<float>(0.15 * bound));
  int recorded = 0, walked = 0;
  for (Stl_Triangle *t : s.sheetB) recorded += t->workLink != nullptr;
  EXPECT_GT(recorded, 8);  // the triangles of B under the border carry records
  for (Stl_Triangle *t : s.sheetA)
    for (int e = 0; e < 3; ++e) {
      const Stl_Triangle *n = cln_link_triangle(t->neighbour[e]);
      if (n && !n->vertex[0]) walked += (t->edgeFlags[e] & kEdgeWalked) != 0;
    }
  EXPECT_GE(walked, 10);
  FreeOverSheet far(0.5 * bound);
  Stl_Bool farCleaner(&far.mesh, 0.2, 10, 0.01);
  farCleaner.projectFreeBoundsOnDomains(&counter, bound);
  EXPECT_EQ(far.onSheetB(), 0);
}

// The collision pass's projection step: the border is projected, the
// triangles of B it crossed are cut along it and the mesh rebuilt; the
// border points lie on B.
TEST(ProjectionOnDomains, ProjFreeBoundsCutsTheOtherSheetAlongTheBorder) {
  constexpr double bound = 0.1;
  FreeOverSheet s(0.15 * bound);
  const std::size_t before = real_triangles(s.mesh).size();
  s.mesh.rebuildPointGrid(0.002);
  Stl_Bool cleaner(&s.mesh, 0.2, 10, 0.01);
  Stl_BoolParams params(0.01);
  params.distProjBound = bound;
  std::int64_t counter = 10;
  EXPECT_EQ(cleaner.projFreeBounds(0x80000, params, &counter), 0);
  EXPECT_GT(counter, 12);
  const auto after = real_triangles(s.mesh);
  EXPECT_GT(after.size(), before) << "B cut along the projected border";
  // B's own points lie on whole numbers; A's border's x are 2.3 + k.
  std::set<const Stl_Point *> onB;
  for (Stl_Triangle *t : after)
    for (const Stl_Point *p : t->vertex)
      if (p->z == 0.0f && std::fabs(p->x - std::floor(p->x) - 0.3) < 1e-4) onB.insert(p);
  EXPECT_GE(onB.size(), 4u);
}

// A log pairing border triangles of A with triangles of A's own vertex
// fans: nothing is projected on them.
TEST(ProjectionOnDomains, NeighboursInTheFansAreNeverProjectedOn) {
  FreeOverSheet s(0.0);
  cln_pool_reset(&s.log);
  for (std::size_t k = 0; k + 1 < s.sheetA.size(); ++k) cln_pair_record_append(&s.log, 7, s.sheetA[k], s.sheetA[k + 1]);
  Stl_Bool cleaner(&s.mesh, 0.2, 10, 0.01);
  std::int64_t counter = 10;
  cleaner.projectFreeBoundsOnDomains(&counter, 0.1);
  for (Stl_Triangle *t : s.sheetA) EXPECT_EQ(t->workLink, nullptr);
  for (Stl_Triangle *t : s.sheetB) EXPECT_EQ(t->workLink, nullptr);
}

TEST(ProjectionOnDomains, ZeroBoundMovesNothingOffTheSurface) {
  FreeOverSheet s(0.05);
  Stl_Bool cleaner(&s.mesh, 0.2, 10, 0.01);
  std::int64_t counter = 10;
  cleaner.projectFreeBoundsOnDomains(&counter, 0);
  EXPECT_EQ(s.onSheetB(), 0);
  for (Stl_Triangle *t : s.sheetB) EXPECT_EQ(t->workLink, nullptr);
}

TEST(ProjectionOnDomains, RecordsOnceAStampAndNeverOfTheProbe) {
  Scene scene;
  Stl_Projection &w = scene.walk;
  w.walkState = 0;
  EXPECT_EQ(w.newPoint(), &w.scratchPoint);  // a probe while the walk is new
  w.recordIntersection(Stl_Triedge(scene.T, 0), point(scene.mesh, 1), 3);
  EXPECT_EQ(scene.T->workLink, nullptr);  // nothing recorded while new
  w.walkState = 1;
  w.stamp = 40;
  w.recordIntersection(Stl_Triedge(scene.T, 0), point(scene.mesh, 1), 3);
  w.recordIntersection(Stl_Triedge(scene.T, 1), point(scene.mesh, 2), 4);
  ASSERT_NE(cln_tri_records(scene.T), nullptr);
  EXPECT_EQ(cln_tri_records(scene.T)->next, nullptr);  // one record a stamp
  EXPECT_EQ(cln_tri_records(scene.T)->point, point(scene.mesh, 1));
  Stl_Point *fresh = w.newPoint();
  EXPECT_NE(fresh, &w.scratchPoint);
  EXPECT_TRUE(scene.mesh.points.inRange(fresh));
  // A boundary point made while the walk is new is still a point of the mesh.
  w.walkState = 0;
  w.point[0] = 0.25, w.point[1] = 0.25, w.point[2] = 0;
  w.createBoundaryPoint(scene.T, 2);
  EXPECT_NE(w.currentPoint, &w.scratchPoint);
  EXPECT_TRUE(scene.mesh.points.inRange(w.currentPoint));
}

TEST(ProjectionOnDomains, SegmentRelationAndDistance) {
  Scene scene;
  // T's edge 2 runs (0,0,0) -> (1,0,0); U's edge 0 runs (1,1,0) -> (0,1,0) is parallel.
  EXPECT_EQ(cln_segment_relation(Stl_Triedge(scene.T, 2), Stl_Triedge(scene.U, 0)).parallel, 1);
  // T's edge 2 against T's edge 0 ((1,0,0) -> (0,1,0)): they meet at (1,0,0).
  const cln_segment_rel r = cln_segment_relation(Stl_Triedge(scene.T, 2), Stl_Triedge(scene.T, 0));
  EXPECT_EQ(r.parallel, 0);
  EXPECT_NEAR(r.a, 1, 1e-12);
  EXPECT_NEAR(r.b, 0, 1e-12);
  EXPECT_NEAR(r.overshoot, 0, 1e-12);
  const double a[3] = {0, 0, 0}, b[3] = {2, 0, 0}, p[3] = {1, 1, 0}, q[3] = {3, 0, 0};
  EXPECT_DOUBLE_EQ(cln_distance_to_segment(a, b, p), 1);
  EXPECT_DOUBLE_EQ(cln_distance_to_segment(a, b, q), 1);
  EXPECT_DOUBLE_EQ(cln_distance_to_segment(a, a, q), 3);
}

}  // namespace

#include "alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"

namespace {

// Every allocation of the pass failing in turn: a failure inside one pair
// is the "1intersection" warning and the pass goes on with the next pair;
// one before the pairs leaves the pass; nothing leaks, nothing crashes.
TEST(ProjectionOnDomains, AllocationFailuresInAPairAreWarnedAndPassedOver) {
  int warned = 0;
  const int failed = qv_test::for_each_allocation_failure(
      [&] {
        std::unique_ptr<FreeOverSheet> s;
        std::unique_ptr<recorder> rec;
        std::unique_ptr<Stl_Bool> cleaner;
        {
          qv_test::allocation_failures_held hold;
          s = std::make_unique<FreeOverSheet>(0.015);
          rec = std::make_unique<recorder>(s->mesh);
          cleaner = std::make_unique<Stl_Bool>(&s->mesh, 0.2, 10, 0.01);
        }
        std::int64_t counter = 10;
        try {
          EXPECT_EQ(cleaner->projectFreeBoundsOnDomains(&counter, 0.1), 0);
        } catch (const cln_error &) {
        }
        warned += rec->count("intersection") > 0;
        qv_test::allocation_failures_held hold;
        cleaner.reset();
        rec.reset();
        s.reset();
      },
      [] {});
  EXPECT_GT(failed, 0);
  EXPECT_GT(warned, 0);
}

}  // namespace

namespace {

// A walk that stops moving: sheet B's vertex (3, 2) fixed and brought just
// above zone A's lower boundary (y = 1.72), 0.008 short of its vertex at
// x = 2.75, with a vertex radius below the tolerance. The front vertex is
// then neither at that vertex nor on an edge, and passing the vertex moves
// nothing: every step returns without a new stamp until the loop guard ends
// the walk.
TEST(ProjectionWalk, AWalkThatStopsMovingIsEndedAsALoop) {
  Stacked s(0.02);
  s.mesh.projection->vertexRadius = 0.005;
  Stl_Point *v = point(s.mesh, 2 * (Stacked::nb + 1) + 3 + 1);
  ASSERT_EQ(v->x, 3.0f);
  ASSERT_EQ(v->y, 2.0f);
  v->x = 2.742f;
  v->y = 1.721f;
  v->flags |= kPointFixed;
  recorder rec(s.mesh);
  Stl_Triangle *t = s.a(1, 1);
  s.addPair(Stl_Triedge(t, 2), s.under(t->vertex[0]->x, t->vertex[0]->y));
  s.mesh.projectFreeBoundaries(s.pairs, 1, 1, &s.counter);
  EXPECT_GE(rec.count("loop"), 1);
  EXPECT_TRUE(rec.said("Projection->nextPoint() loop"));
  EXPECT_EQ(v->x, 2.742f);
  EXPECT_EQ(v->y, 1.721f);
}

}  // namespace
