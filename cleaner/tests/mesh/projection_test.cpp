/*
 * Tests how Stl_Projection locates a point relative to a surface triangle, builds an edge's frame,
 * records points on triangles and merges points, together with the mesh's movePoint. Scene builds
 * a tiny mesh and sets the walk on it; Walker makes it a fixture, so each test gets a new mesh and
 * may change it freely. Edge e runs from vertex[e + 1] to vertex[e + 2], indices modulo 3. In the
 * expected codes e means on edge e, 3 + e at its origin, 10 + e beyond it and -1 inside.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cleaner/src/collide/pnt_intersection.h"
#include "cleaner/src/mesh/overlap_zone.h"
#include "cleaner/src/mesh/projection.h"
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
    // The fold gives U a unit normal of about (-0.70, -0.70, 0.14) against T's (0, 0, 1): their
    // dot product of 0.14 is far below the walk's cosTolerance of 0.9, while the flat corner gives
    // 1.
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

// The second case lies about 0.0064 from vertex 0, inside the vertexRadius of 0.015, and also
// within the tolerance of edges 1 and 2: the vertex code takes precedence over the edge codes.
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

// D's corners are (2, 0, 0) and twice (3, 0, 0), so the point lies on its span and still gets the
// code for beyond edge 0.
TEST_F(Walker, DegenerateSurfaceTriangleIsInvalid) {
  recorder rec(mesh);
  walk.surfaceEdge = Stl_Triedge(D, 0);
  const double p[3] = {2.5, 0, 0};
  EXPECT_EQ(walk.locate(p), 10);
  EXPECT_GE(rec.count("Invalid"), 1);
  EXPECT_TRUE(rec.said("updateTriedre"));
  walk.surfaceEdge = Stl_Triedge(nullptr, 0);
  EXPECT_EQ(walk.updateTriedre(), 0);  // a missing triangle too
  // Edge 1 runs from point 7 to point 5 and has length 1, where edge 0 has length 0, so here it is
  // the missing area that must make the frame fail.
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
  // 2^31 + 5 does not fit a signed 32-bit integer, so a record that narrowed the stamp would fail
  // the comparisons below.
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
  // The call for q had no triangle and left the repeat state alone, otherwise q would be the last
  // point here.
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
    // With direction 1 the front is point 3, vertex[2] of both triangles and so the origin of edge
    // 1 on each: 3 + 1 = 4 twice. With -1 it is point 2, which is T's vertex[1], giving 3 + 0, but
    // U's vertex[0], giving 3 + 2.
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
  // Point 1 sits at the origin and both arrays held positive values, so a zero sum shows that each
  // was overwritten with the fixed point's position.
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
  // U now has point 3 at two corners and counts once for each; with T's entry that makes 3.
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
  // The second argument comes back whether the points were merged or left apart, so it takes the
  // checks on the ball and on D to show that nothing moved.
  EXPECT_EQ(walk.replaceVertex(five, two), two);
  EXPECT_EQ(ball_size(two), before);
  EXPECT_EQ(D->vertex[0], five);
}

}  // namespace
