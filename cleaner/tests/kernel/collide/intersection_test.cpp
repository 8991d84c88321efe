#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

constexpr double kPi = 3.14159265358979323846;

// A: the right triangle (0,0,0) (1,0,0) (0,1,0); B given by its corners.
struct TracerMesh {
  Stl_Maillage m;
  Stl_Intersection r;
  Stl_Triangle *a = nullptr, *b = nullptr;
  explicit TracerMesh(const std::vector<point3> &other, double tol = 0.01) {
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, other[0], other[1], other[2]}, {{1, 2, 3}, {4, 5, 6}});
    m.refreshAllNormals();
    const std::vector<Stl_Triangle *> t = real_triangles(m);
    a = t[0], b = t[1];
    r.init(&m, tol, 0);
    r.setPair(a, b);
  }
};

TEST(IntersectionRecord, LineOfTwoPlanesOnlyBeyondAboutSixDegrees) {
  for (const auto &[degrees, expected] : {std::pair{5.0, 0}, std::pair{6.0, -1}, std::pair{90.0, -1}}) {
    const double s = std::sin(degrees * kPi / 180), c = std::cos(degrees * kPi / 180);
    // B turned about the line y = 0.3 of A's plane.
    TracerMesh tm({{-1, 0.3 - c, -s}, {2, 0.3 - c, -s}, {0.5, 0.3 + c, s}});
    EXPECT_EQ(tm.r.computeLine(), expected) << degrees;
    if (expected) {
      EXPECT_NEAR(std::fabs(tm.r.lineDir[0]), 1, 1e-6);
      EXPECT_NEAR(tm.r.linePoint[1], 0.3, 1e-5);
      EXPECT_NEAR(tm.r.linePoint[2], 0, 1e-6);
    }
  }
}

TEST(IntersectionRecord, PointClassification) {
  TracerMesh tm({{5, 5, 1}, {6, 5, 1}, {5, 6, 1}});
  const double e = tm.r.edgeTol;
  struct Row {
    double x, y;
    int code;  // on A: edge 0 is (1,0,0)-(0,1,0), edge 1 (0,1,0)-(0,0,0), edge 2 (0,0,0)-(1,0,0)
  } rows[] = {
      {0.3, 0.3, -1},            // inside
      {0.5, 0.5 * e, 2},         // on edge 2
      {0.3, -2 * e, 12},         // beyond edge 2
      {1 + 2 * e, -2 * e, 12},   // beyond edge 2 though on the line of edge 0
      {0.2 * e, 0.2 * e, 5},     // at vertex 0 (next(2)) within edgeTol of both edges
      {-0.5 * e, -0.5 * e, 5},   // beyond both but within vertexTol of the vertex
      {1 + 0.2 * e, 0, 3},       // at vertex 1 (next(0))
  };
  for (const Row &r : rows) {
    const double p[3] = {r.x, r.y, 0};
    const Stl_Triedge before = tm.r.sideA;
    EXPECT_EQ(tm.r.classifyPoint(p), r.code) << r.x << " " << r.y;
    EXPECT_EQ(tm.r.sideA.edge, before.edge);  // the record ends as it began
    // On any triangle, with codes of that triangle.
    const int on = tm.r.classifyPointOn(Stl_Triedge(tm.a, 1), p);
    if (r.code < 10) { EXPECT_EQ(on, r.code) << r.x << " " << r.y; }
  }
}

TEST(IntersectionRecord, PointsFoundOrCreated) {
  TracerMesh tm({{5, 5, 1}, {6, 5, 1}, {5, 6, 1}});
  const long before = static_cast<long>(tm.m.points.liveCount);
  const double x[3] = {0.2, 0.2, 0};
  tm.r.findOrCreatePoint(tm.a, 5, nullptr, 0, x);  // a vertex code: the triangle's own vertex
  EXPECT_EQ(tm.r.curPoint, tm.a->vertex[0]);
  EXPECT_EQ(static_cast<long>(tm.m.points.liveCount), before);
  tm.r.findOrCreatePoint(tm.a, -1, nullptr, 0, x);  // a new point at the position
  ASSERT_NE(tm.r.curPoint, nullptr);
  EXPECT_EQ(static_cast<long>(tm.m.points.liveCount), before + 1);
  EXPECT_EQ(tm.r.curPoint->x, 0.2f);
  EXPECT_EQ(tm.r.curPoint->numberWord, 7u);
}

TEST(IntersectionRecord, EdgeEdgePoints) {
  // Parallel edges: the mean of their four ends.
  TracerMesh tm({{0, 0.2, 1}, {1, 0.2, 1}, {0.5, 0.2, 2}});
  double out[3];
  // A's edge 2 runs (0,0,0)-(1,0,0); B's edge 2 runs (0,0.2,1)-(1,0.2,1).
  tm.r.edgeEdgePoint(Stl_Triedge(tm.a, 2), Stl_Triedge(tm.b, 2), out);
  EXPECT_NEAR(out[0], 0.5, 1e-9);
  EXPECT_NEAR(out[1], 0.1, 1e-7);
  EXPECT_NEAR(out[2], 0.5, 1e-9);
  // Skew edges: the midpoint of their closest approach.
  TracerMesh skew({{0.5, -1, 0.2}, {0.5, 1, 0.2}, {3, 3, 3}});
  skew.r.edgeEdgePoint(Stl_Triedge(skew.a, 2), Stl_Triedge(skew.b, 2), out);
  EXPECT_NEAR(out[0], 0.5, 1e-7);
  EXPECT_NEAR(out[1], 0, 1e-7);
  EXPECT_NEAR(out[2], 0.1, 1e-7);
}

TEST(IntersectionRecord, ReversingStepKeepsTheDirection) {
  TracerMesh tm({{5, 5, 1}, {6, 5, 1}, {5, 6, 1}});
  Stl_Point *p = tm.a->vertex[0], *q = tm.a->vertex[1];
  tm.r.secondLastPoint = p, tm.r.lastPoint = q;  // (0,0,0) then (1,0,0)
  const double first[3] = {2, 0, 0};
  EXPECT_EQ(tm.r.trackDirection(first), 0);  // the first direction is remembered
  EXPECT_EQ(tm.r.lastDirRef, tm.r.lastDir);
  const double back[3] = {1 - 0.95, std::sqrt(1 - 0.95 * 0.95), 0};
  EXPECT_NEAR(tm.r.trackDirection(back), -0.95, 1e-6);
  EXPECT_EQ(tm.r.lastDir[0], 1.0);  // unchanged
  const double turn[3] = {1, 1, 0};
  EXPECT_NEAR(tm.r.trackDirection(turn), 0, 1e-12);
  EXPECT_NEAR(tm.r.lastDir[1], 1, 1e-12);  // taken
}

TEST(IntersectionRecord, SwapSidesExchangesThePreviousCodes) {
  TracerMesh tm({{5, 5, 1}, {6, 5, 1}, {5, 6, 1}});
  tm.r.codeA = 1, tm.r.prevCodeA = 2, tm.r.codeB = 4, tm.r.prevCodeB = 5;
  tm.r.swapSides();
  EXPECT_EQ(tm.r.sideA.triangle, tm.b);
  EXPECT_EQ(tm.r.codeA, 5);
  EXPECT_EQ(tm.r.prevCodeA, 5);
  EXPECT_EQ(tm.r.codeB, 2);
  EXPECT_EQ(tm.r.prevCodeB, 2);
}

}  // namespace

namespace {

// A square cut in two along (1, 3), linked, with a tracer record over it.
struct RecordMesh {
  Stl_Bool cleaner{0.1, 10, 1e-4};
  Stl_Maillage &m = *cleaner.mesh;
  Stl_Intersection r;
  Stl_Triangle *t = nullptr, *u = nullptr;
  RecordMesh() {
    build(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
    link_opposite(m);
    m.refreshAllNormals();
    t = real_triangles(m)[0], u = real_triangles(m)[1];
    r.init(&m, 0.01, 0);
    r.curPoint = point(m, 1);
  }
  int records(const Stl_Triangle *x) {
    int n = 0;
    for (Stl_PntIntersection *p = cln_cut_points(x); p; p = p->next) ++n;
    return n;
  }
  // A record of step `number` on both triangles.
  void shared(int number) {
    r.lineNumber = number;
    r.decoupe_Tri(t, 0, -1);
    r.decoupe_Tri(u, 0, -1);
  }
};

TEST(CutPoints, OneRecordPerTriangleAndStep) {
  RecordMesh rm;
  rm.r.lineNumber = 5;
  Stl_PntIntersection *first = rm.r.decoupe_Tri(rm.t, 1, 1);
  EXPECT_EQ(rm.r.decoupe_Tri(rm.t, 2, 2), first);
  EXPECT_EQ(rm.records(rm.t), 1);
  EXPECT_EQ(first->code, 1);
  EXPECT_EQ(first->point, point(rm.m, 1));
  rm.r.lineNumber = 6;
  EXPECT_NE(rm.r.decoupe_Tri(rm.t, 2, 2), first);  // a new step, a new record, newest first
  EXPECT_EQ(cln_cut_points(rm.t)->next, first);
}

TEST(CutPoints, AcrossAnEdgeTheCodeIsSeenFromTheNeighbour) {
  RecordMesh rm;
  recorder rec(rm.m);
  rm.r.lineNumber = 3;
  // The shared edge (1, 3) as an edge of t, and as one of u.
  const int k = edge_from(rm.t, point(rm.m, 1), point(rm.m, 3)) >= 0 ? edge_from(rm.t, point(rm.m, 1), point(rm.m, 3))
                                                                     : edge_from(rm.t, point(rm.m, 3), point(rm.m, 1));
  ASSERT_GE(k, 0);
  const std::uintptr_t link = rm.t->neighbour[k];
  ASSERT_EQ(cln_link_triangle(link), rm.u);
  const int b = cln_link_edge(link);
  Stl_PntIntersection *onEdge = rm.r.decoupe_TriSym(rm.t, k, k);
  ASSERT_NE(onEdge, nullptr);
  EXPECT_EQ(onEdge->code, b);
  // A vertex code: the first end of t's edge k is, on u, the first end of u's edge next(b).
  rm.r.lineNumber = 4;
  Stl_PntIntersection *atVertex = rm.r.decoupe_TriSym(rm.t, k, k + 3);
  ASSERT_NE(atVertex, nullptr);
  EXPECT_EQ(atVertex->code, kNext[b] + 3);
  EXPECT_EQ(rm.u->vertex[kNext[kNext[b]]], rm.t->vertex[kNext[k]]);
  // Across a free edge: the warning, nothing added.
  const int free = (k + 1) % 3;
  ASSERT_EQ(rm.t->neighbour[free], 0u);
  const int before = rm.records(rm.t) + rm.records(rm.u);
  EXPECT_EQ(rm.r.decoupe_TriSym(rm.t, free, free), nullptr);
  EXPECT_EQ(rm.records(rm.t) + rm.records(rm.u), before);
  EXPECT_EQ(rec.count("Tnull"), 1);
  EXPECT_TRUE(rec.said("decoupe_TriSym null"));
}

TEST(CutPoints, SharedStepsDecideTheStart) {
  {
    RecordMesh rm;  // steps 7 and 8: a traced segment
    rm.shared(7), rm.shared(8);
    EXPECT_EQ(rm.m.countSharedSteps(rm.t, rm.u), 2);
    EXPECT_EQ(rm.cleaner.isValidStart1(rm.t, rm.u), 0);
  }
  {
    RecordMesh rm;  // steps 7 and 12: points, no segment
    rm.shared(7), rm.shared(12);
    EXPECT_EQ(rm.m.countSharedSteps(rm.t, rm.u), 1);
    EXPECT_EQ(rm.cleaner.isValidStart1(rm.t, rm.u), -1);
  }
  RecordMesh rm;
  EXPECT_EQ(rm.m.countSharedSteps(rm.t, rm.u), 0);
  EXPECT_EQ(rm.cleaner.isValidStart1(rm.t, rm.u), -1);
}

TEST(CutPoints, UntracedPairLooksOnlyAboveTheBase) {
  RecordMesh rm;
  rm.shared(7);
  rm.r.lineNumber = 20;
  rm.r.numberBase = 7;  // step 7 belongs to an earlier computation
  EXPECT_EQ(rm.r.isUntracedPair(rm.t, rm.u), -1);
  rm.r.numberBase = 6;
  EXPECT_EQ(rm.r.isUntracedPair(rm.t, rm.u), 0);
  EXPECT_EQ(rm.r.isUntracedPair(rm.t, nullptr), 0);
}

TEST(CutPoints, TablesAndPointFusion) {
  RecordMesh rm;
  rm.shared(7), rm.shared(9);
  Stl_PntIntersection *table[8] = {};
  EXPECT_EQ(makeTable_prevIntersection(rm.m, rm.t, rm.u, table, 8), 2);
  EXPECT_EQ(table[0]->number, 9);
  EXPECT_EQ(findRecordInTable(rm.u, 0, table, 2), 3);
  // Two points 0.01 apart with tol 0.004: out of tol; with 0.006 the unrequired one moves.
  recorder rec(rm.m);
  Stl_Point *p = point(rm.m, 1), *q = point(rm.m, 2);
  q->x = 0.01f, q->y = 0, q->z = 0;
  EXPECT_EQ(rm.m.fusePoints(p, q, 0.004), 0);
  EXPECT_TRUE(rec.said("fuse points out of tol"));
  p->flags |= kPointRequired;
  EXPECT_EQ(rm.m.fusePoints(p, q, 0.006), 1);
  EXPECT_EQ(q->x, 0.0f);
  EXPECT_EQ(p->x, 0.0f);
}

}  // namespace

namespace {

// The unit right triangle in z = 0 with points of its own for segments and isolated points.
struct ImprintMesh {
  Stl_Bool cleaner{0.1, 10, 1e-4};
  Stl_Maillage &m = *cleaner.mesh;
  Stl_Intersection r;
  Stl_Triangle *t = nullptr;
  explicit ImprintMesh(const std::vector<point3> &extra) {
    std::vector<point3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    pts.insert(pts.end(), extra.begin(), extra.end());
    build(m, pts, {{1, 2, 3}});
    m.refreshAllNormals();
    t = real_triangles(m)[0];
    r.init(&m, 0.01, 0);
  }
  Stl_Segment *segment(int a, int b) {
    if (!m.segments.initialised()) cln_pool_init(&m.segments, sizeof(Stl_Segment), 16);
    auto *s = cln_pool_new<Stl_Segment>(&m.segments);
    std::memset(s, 0, sizeof *s);
    s->point[0] = point(m, a), s->point[1] = point(m, b);
    s->number = static_cast<std::int32_t>(m.segments.liveCount);
    return s;
  }
  int records(const Stl_Triangle *x) {
    int n = 0;
    for (Stl_PntIntersection *p = cln_cut_points(x); p; p = p->next) ++n;
    return n;
  }
  int onSegment(const Stl_Segment *s) {
    int n = 0;
    for (auto *p = reinterpret_cast<Stl_PntIntersection *>(s->work2); p; p = p->next) ++n;
    return n;
  }
};

TEST(Imprint, SegmentInThePlaneWithBothEndsInsideRecordsBothOnce) {
  ImprintMesh im({{0.2, 0.2, 0.001}, {0.4, 0.3, -0.001}});
  Stl_Segment *s = im.segment(4, 5);
  EXPECT_EQ(im.r.imprintSegment(s, im.t, 0.01), 2);
  EXPECT_EQ(im.records(im.t), 2);
  EXPECT_EQ(im.onSegment(s), 0);  // not cut further
  EXPECT_EQ(im.r.imprintSegment(s, im.t, 0.01), -1);  // listed twice: treated once
  EXPECT_EQ(im.records(im.t), 2);
}

TEST(Imprint, CrossingSegmentsAndTheirEnds) {
  {
    // Through the face: a new point on the segment, one record inside.
    ImprintMesh im({{0.2, 0.2, 1}, {0.2, 0.2, -1}});
    Stl_Segment *s = im.segment(4, 5);
    EXPECT_EQ(im.r.imprintSegment(s, im.t, 0.01), 0);
    ASSERT_EQ(im.records(im.t), 1);
    EXPECT_EQ(cln_cut_points(im.t)->code, -1);
    EXPECT_EQ(im.onSegment(s), 1);
    EXPECT_NEAR(cln_cut_points(im.t)->point->z, 0, 1e-6);
  }
  {
    // An end within tol of the crossing is used itself.
    ImprintMesh im({{0.2, 0.2, 0.005}, {0.2, 0.2, -1}});
    Stl_Segment *s = im.segment(4, 5);
    im.r.imprintSegment(s, im.t, 0.01);
    ASSERT_EQ(im.records(im.t), 1);
    EXPECT_EQ(cln_cut_points(im.t)->point, point(im.m, 4));
  }
  for (bool required : {false, true}) {
    // A vertex met by the crossing within tol moves onto it, required or not.
    ImprintMesh im({{1.004, 0.003, 1}, {1.004, 0.003, -1}});
    Stl_Point *v = point(im.m, 2);
    if (required) v->flags |= kPointRequired;
    Stl_Segment *s = im.segment(4, 5);
    im.r.imprintSegment(s, im.t, 0.01);
    EXPECT_EQ(v->x, 1.004f);
    EXPECT_EQ(v->y, 0.003f);
    EXPECT_EQ(im.onSegment(s), 1);
  }
}

TEST(Imprint, IsolatedPointsAtVertices) {
  {
    // At a required vertex: the point moves onto it, the vertex stays.
    ImprintMesh im({{1.003, 0.002, 0.001}});
    Stl_Point *v = point(im.m, 2), *p = point(im.m, 4);
    v->flags |= kPointRequired;
    EXPECT_EQ(im.r.imprintPoint(p, im.t, 0.01), 1);
    EXPECT_EQ(v->x, 1.0f);
    EXPECT_EQ(p->x, 1.0f);
    EXPECT_EQ(p->z, 0.0f);
    EXPECT_EQ(im.r.imprintPoint(p, im.t, 0.01), -1);  // treated once
  }
  {
    // Recorded at a vertex it lies 2 tol or more from: the warning, the record still pushed.
    ImprintMesh im({{0.5, 0.5, 0}});
    recorder rec(im.m);
    Stl_Point *p = point(im.m, 4);
    EXPECT_EQ(im.r.recordPointOnTriangle(im.t, p, 3, 0.01), 1);
    EXPECT_TRUE(rec.said("fuse points out of tol"));
    EXPECT_EQ(im.records(im.t), 1);
    EXPECT_EQ(p->x, 0.5f);
    EXPECT_EQ(im.r.recordPointOnTriangle(im.t, p, 10, 0.01), 0);
  }
}

}  // namespace
