#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

constexpr double kTol = 0.01;

struct EventMesh {
  Stl_Maillage m;
  Stl_Intersection r;
  std::vector<Stl_Triangle *> t;
  EventMesh(const std::vector<point3> &pts, const std::vector<tri3> &tris) {
    build(m, pts, tris);
    link_opposite(m);
    m.refreshAllNormals();
    t = real_triangles(m);
    r.init(&m, kTol, 0);
    r.lineNumber = 5;
  }
  // sideA = (A, 0), sideB = B's edge from point a to point b.
  void pair(Stl_Triangle *a, Stl_Triangle *b, int from, int to) {
    r.setPair(a, b);
    r.sideB.edge = edge_from(b, point(m, from), point(m, to));
    ASSERT_GE(r.sideB.edge, 0);
  }
};

// A: a large triangle in z = 0; B: a vertical triangle whose edge 4-5 goes
// through A's face at (0, 0, 0) (`below` under the plane); points 7 and 8
// are loose, near the crossing and 0.5 from it.
EventMesh face_crossing(double below = -1) {
  return EventMesh({{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, {0, 0, below}, {0, 0, 1}, {1, 0, 0.5}, {0.0005, 0, 0}, {-0.5, 0, 0}},
                   {{1, 2, 3}, {4, 5, 6}});
}

TEST(TracerEvents, FaceCrossingRecordsBothSidesAndStepsAcrossB) {
  EventMesh e = face_crossing();
  recorder rec(e.m);
  e.pair(e.t[0], e.t[1], 4, 5);
  EXPECT_EQ(e.r.bool_intersection(), 1);
  EXPECT_EQ(e.r.codeA, -1);
  ASSERT_NE(e.r.curPoint, nullptr);
  EXPECT_NEAR(e.r.curPoint->z, 0, 1e-6);
  EXPECT_EQ(cln_cut_points(e.t[0])->code, -1);
  EXPECT_EQ(cln_cut_points(e.t[1])->point, e.r.curPoint);
  EXPECT_EQ(e.r.sideB.triangle, nullptr);  // B's edge is free: nothing beyond
  EXPECT_TRUE(rec.said("Stl_Intersection::decoupe_Tri"));
}

TEST(TracerEvents, FaceCrossingNearTheLastPointOrTurningBackIsRefused) {
  {
    EventMesh e = face_crossing();
    e.pair(e.t[0], e.t[1], 4, 5);
    e.r.lastPoint = point(e.m, 7);  // within 0.1 edgeTol of the crossing
    EXPECT_EQ(e.r.bool_intersection(), 0);
    EXPECT_EQ(cln_cut_points(e.t[0]), nullptr);
  }
  {
    EventMesh e = face_crossing();
    e.pair(e.t[0], e.t[1], 4, 5);
    // The last step went along -x; the crossing lies at +x of the last point.
    e.r.lastPoint = point(e.m, 8), e.r.secondLastPoint = point(e.m, 7);
    e.r.lastDir[0] = -1;
    e.r.lastDirRef = e.r.lastDir;
    EXPECT_EQ(e.r.bool_intersection(), 0);
    EXPECT_EQ(cln_cut_points(e.t[0]), nullptr);
  }
}

TEST(TracerEvents, CrossingWithinVertexTolOfAnEndIsTheVertex) {
  // The end 4 lies 1.001 edgeTol under A's plane, its edge straight up: the
  // crossing is within vertexTol of it, the vertex event runs (inside A: SF).
  EventMesh e = face_crossing(-1.001 * kTol);
  e.pair(e.t[0], e.t[1], 4, 5);
  EXPECT_EQ(e.r.bool_intersection(), 2);
  EXPECT_EQ(e.r.snapped, -1);
  EXPECT_EQ(e.r.eventType, 2u);
  EXPECT_NEAR(point(e.m, 4)->z, 0, 1e-6);  // the vertex went onto A's plane
  EXPECT_EQ(cln_cut_points(e.t[0])->code, -1);
}

TEST(TracerEvents, AnEndJustOffThePlaneButBeyondADoesNotHideItsCrossing) {
  // B's end 4 lies half an edgeTol under A's plane but 2 edgeTol beyond A's
  // edge 1-2; its edge rises slowly and crosses A's plane well inside A
  // (y = -1.616). The crossing is the event, not the vertex beyond A.
  EventMesh e({{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, {0, -2 - 2 * kTol, -0.5 * kTol}, {0, 0, 2 * kTol}, {0.5, -1, 1}},
              {{1, 2, 3}, {4, 5, 6}});
  e.pair(e.t[0], e.t[1], 4, 5);
  ASSERT_EQ(e.r.bool_intersection(), 1);
  ASSERT_NE(e.r.curPoint, nullptr);
  EXPECT_NEAR(e.r.curPoint->y, -1.616, 1e-3);
  EXPECT_NEAR(e.r.curPoint->z, 0, 1e-6);
  EXPECT_NEAR(point(e.m, 4)->z, -0.5 * kTol, 1e-9);  // the vertex stays where it is
}

TEST(TracerEvents, VertexEventRefusesThePointTwoStepsBack) {
  for (const bool back : {true, false}) {
    EventMesh e = face_crossing(0);  // vertex 4 on A's plane, inside A
    e.pair(e.t[0], e.t[1], 4, 5);
    if (back) e.r.secondLastPoint = point(e.m, 4);
    EXPECT_EQ(e.r.bool_intersection(), back ? 0 : 2);
  }
}

// A: two triangles in z = 0 sharing the y axis edge; B: two in y = 0 sharing
// the z axis edge; edge 7-8 of B crosses edge 1-2 of A at the origin.
EventMesh edge_edge() {
  return EventMesh({{0, -1, 0}, {0, 1, 0}, {-1, 0.5, 0}, {1, -0.5, 0}, {0, 0, -1}, {0, 0, 1}, {-1, 0, 0.3}, {1, 0, -0.3}},
                   {{1, 2, 3}, {2, 1, 4}, {5, 6, 7}, {6, 5, 8}});
}

TEST(TracerEvents, EdgeEdgeCrossingAtThePreviousPointsEdgesOnlyFromTheSecondAttempt) {
  for (const int attempt : {1, 2}) {
    EventMesh e = edge_edge();
    Stl_Triangle *a = e.t[0], *b = e.t[2];
    e.pair(a, b, 5, 6);
    const int c = edge_from(a, point(e.m, 1), point(e.m, 2));
    // The previous point already lay on both edges.
    e.r.lineNumber = 4;
    e.r.curPoint = point(e.m, 1);
    e.r.decoupe_Tri(a, c, c);
    e.r.decoupe_Tri(b, e.r.sideB.edge, e.r.sideB.edge);
    e.r.lineNumber = 5;
    e.r.attempt = attempt;
    const int result = e.r.bool_intersection();
    if (attempt == 1) {
      EXPECT_EQ(result, 0);
      continue;
    }
    EXPECT_EQ(result, 4);
    EXPECT_EQ(e.r.eventType, 4u);
    ASSERT_NE(e.r.curPoint, nullptr);
    EXPECT_NEAR(e.r.curPoint->x, 0, 1e-6);
    EXPECT_NEAR(e.r.curPoint->z, 0, 1e-6);
    // Recorded on all four triangles round the crossing.
    for (Stl_Triangle *t : e.t) {
      ASSERT_NE(cln_cut_points(t), nullptr);
      EXPECT_EQ(cln_cut_points(t)->number, 5);
    }
  }
}

TEST(TracerEvents, AStartOnAPairAlreadyTracedThroughGivesTwelve) {
  // Two triangles of different surfaces sharing the points 1 and 2, unlinked.
  for (const int second : {8, 12}) {
    EventMesh e({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, -0.5, 0.6}}, {{1, 2, 3}, {2, 1, 4}});
    for (Stl_Triangle *t : e.t)
      for (auto &n : t->neighbour) n = 0;
    for (const int step : {7, second}) {
      e.r.lineNumber = step;
      e.r.curPoint = point(e.m, 1);
      e.r.decoupe_Tri(e.t[0], 0, -1);
      e.r.decoupe_Tri(e.t[1], 0, -1);
    }
    e.r.lineNumber = 20;
    const int result = e.r.start_IntersectionPoint(e.t[0], e.t[1]);
    EXPECT_EQ(result == 12, second == 8) << result;
  }
}

TEST(TracerEvents, StartFindsTheFirstPointOfACrossingPair) {
  EventMesh e = face_crossing();
  EXPECT_EQ(e.r.start_IntersectionPoint(e.t[0], e.t[1]), 1);
  EXPECT_EQ(e.r.tracingState, 0u);
  ASSERT_NE(e.r.curPoint, nullptr);
  EXPECT_NEAR(e.r.curPoint->z, 0, 1e-6);
  // Dead or missing triangles start nothing.
  EXPECT_EQ(e.r.start_IntersectionPoint(e.t[0], nullptr), 0);
}

}  // namespace
