#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

constexpr double kTol = 0.01;

// The triedge of t whose first end is p.
Stl_Triedge from_vertex(Stl_Triangle *t, const Stl_Point *p) {
  for (int i = 0; i < 3; ++i)
    if (t->vertex[kNext[i]] == p) return {t, i};
  return {};
}

bool has_vertex(const Stl_Triangle *t, const Stl_Point *p) {
  return t->vertex[0] == p || t->vertex[1] == p || t->vertex[2] == p;
}

// The triangle of list whose centroid is nearest to c.
Stl_Triangle *nearest(const std::vector<Stl_Triangle *> &list, point3 c) {
  Stl_Triangle *best = nullptr;
  double bestD = 1e30;
  for (Stl_Triangle *t : list) {
    double d = 0;
    for (int k = 0; k < 3; ++k) {
      const double g = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3;
      const double h = (t->vertex[0]->y + t->vertex[1]->y + t->vertex[2]->y) / 3;
      const double z = (t->vertex[0]->z + t->vertex[1]->z + t->vertex[2]->z) / 3;
      const double v = k == 0 ? g : k == 1 ? h : z;
      d += (v - c[k]) * (v - c[k]);
    }
    if (d < bestD) bestD = d, best = t;
  }
  return best;
}

// Four wedges around point `centre` (number c) in a square of half side 1;
// `lift` moves the right wedge's lower far corner (the square's x = +1 side).
// plane "xy": z = 0; plane "xz": y = 0, seen from -y.
void append_fan(std::vector<point3> &pts, std::vector<tri3> &tris, bool xz, point3 centre, double lift = -1) {
  const int c = static_cast<int>(pts.size()) + 1;
  pts.push_back(centre);
  const double corners[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
  for (int k = 0; k < 4; ++k) {
    const double u = corners[k][0], v = k == 0 ? lift : corners[k][1];
    pts.push_back(xz ? point3{u, 0, v} : point3{u, v, 0});
  }
  for (int k = 0; k < 4; ++k) {
    const int a = c + 1 + k, b = c + 1 + (k + 1) % 4;
    tris.push_back(xz ? tri3{c, b, a} : tri3{c, a, b});
  }
}

struct HandlerMesh {
  Stl_Maillage m;
  Stl_Intersection r;
  std::vector<Stl_Triangle *> tris;
  void finish(const std::vector<point3> &pts, const std::vector<tri3> &t) {
    build(m, pts, t);
    link_opposite(m);
    m.refreshAllNormals();
    tris = real_triangles(m);
    r.init(&m, kTol, 0);
    r.tracingState = 1;
    r.lineNumber = 3;
  }
  std::vector<Stl_Triangle *> range(int first, int count) const {
    return {tris.begin() + first, tris.begin() + first + count};
  }
};

// A: four wedges around the origin in z = 0; B: four wedges in y = 0 around
// (gap, 0, 0); they cross along the x axis.
struct TwoFans : HandlerMesh {
  explicit TwoFans(double gap) {
    std::vector<point3> pts;
    std::vector<tri3> t;
    append_fan(pts, t, false, {0, 0, 0});
    append_fan(pts, t, true, {gap, 0, 0});
    finish(pts, t);
  }
  Stl_Point *centreA() { return point(m, 1); }
  Stl_Point *centreB() { return point(m, 6); }
};

TEST(NextPair, VerticesFusedWithinOneAndAHalfEdgeTolerances) {
  for (const double factor : {1.4, 1.6}) {
    TwoFans f(factor * kTol);
    Stl_Triangle *a = nearest(f.range(0, 4), {0, 0.5, 0}), *b = nearest(f.range(4, 4), {0.3, 0, 0.5});
    f.r.setPair(a, b);
    f.r.eventType = 8;
    Stl_Triedge pivot = from_vertex(a, f.centreA()), other = from_vertex(b, f.centreB());
    const Stl_Point *o = f.centreB();
    const float oldB[3] = {o->x, o->y, o->z};
    const int result = f.r.next_Pair_SS(pivot, other);
    Stl_Point *p = f.centreA();
    if (factor > 1.5) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(p->x, 0.f);
      EXPECT_EQ(o->x, oldB[0]);
      EXPECT_EQ(pivot.triangle, a);
      EXPECT_EQ(other.triangle, b);
      for (Stl_Triangle *t : f.range(4, 4)) EXPECT_TRUE(has_vertex(t, o));
      continue;
    }
    // At the midpoint, or its projection on the line of the pair (x = 0 here, within 2 edgeTol).
    EXPECT_LE(std::fabs(p->x - 0.5 * factor * kTol), 0.5 * factor * kTol + 1e-6);
    EXPECT_NEAR(p->y, 0, 1e-6);
    EXPECT_NEAR(p->z, 0, 1e-6);
    for (Stl_Triangle *t : f.range(4, 4)) {
      EXPECT_TRUE(has_vertex(t, p));
      EXPECT_FALSE(has_vertex(t, o));
    }
    // The line goes on along x: A's wedge on the x axis with B's wedge on the same side.
    ASSERT_EQ(result, -1);
    EXPECT_EQ(f.r.curPoint, p);
    const double ay = (pivot.triangle->vertex[0]->x + pivot.triangle->vertex[1]->x + pivot.triangle->vertex[2]->x) / 3;
    const double by = (other.triangle->vertex[0]->x + other.triangle->vertex[1]->x + other.triangle->vertex[2]->x) / 3;
    EXPECT_GT(std::fabs(ay), 0.5);
    EXPECT_GT(std::fabs(by), 0.5);
    EXPECT_GT(ay * by, 0);
    EXPECT_EQ(pivot.origin(), p);
    EXPECT_EQ(other.origin(), p);
    // Recorded with vertex codes on the new pair.
    ASSERT_NE(cln_cut_points(pivot.triangle), nullptr);
    EXPECT_EQ(cln_cut_points(pivot.triangle)->code, pivot.edge + 3);
    EXPECT_EQ(cln_cut_points(other.triangle)->point, p);
  }
}

// E: one triangle in z = 0 left of the y axis, its edge on the y axis free;
// the pivot fan of four wedges in y = 0 around the origin, on that edge.
struct EdgeFan : HandlerMesh {
  Stl_Triangle *e = nullptr;
  EdgeFan() {
    std::vector<point3> pts = {{0, -1, 0}, {0, 1, 0}, {-1, 0, 0}};
    std::vector<tri3> t = {{1, 2, 3}};
    append_fan(pts, t, true, {0, 0, 0});
    finish(pts, t);
    e = tris[0];
  }
  Stl_Point *centre() { return point(m, 4); }
  Stl_Triangle *left() { return nearest(range(1, 4), {-0.6, 0, 0}); }
};

TEST(NextPair, VertexOnAFreeEdgeSearchesTheExistingSide) {
  EdgeFan f;
  recorder rec(f.m);
  Stl_Triangle *start = nearest(f.range(1, 4), {0, 0, 0.6});
  f.r.setPair(f.e, start);
  f.r.eventType = 7;
  const int k = edge_from(f.e, point(f.m, 1), point(f.m, 2));
  ASSERT_GE(k, 0);
  Stl_Triedge pivot = from_vertex(start, f.centre()), edge(f.e, k);
  ASSERT_EQ(f.r.next_Pair_SB_New(pivot, edge), -1);
  EXPECT_TRUE(rec.said("Stl_Intersection::next_Pair_SB_New"));
  EXPECT_TRUE(rec.said("decoupe_TriSym null"));
  EXPECT_GE(rec.count("Tnull"), 2);
  EXPECT_EQ(pivot.triangle, f.left());
  EXPECT_EQ(edge.triangle, f.e);
  EXPECT_EQ(cln_cut_points(f.e)->code, k);
  EXPECT_EQ(cln_cut_points(pivot.triangle)->code, pivot.edge + 3);
  EXPECT_EQ(cln_cut_points(start)->point, f.centre());
}

TEST(NextPair, ExitsBehindTheLastDirection) {
  // SB refuses an exit at cosine -0.7 with the last direction.
  {
    EdgeFan f;
    Stl_Triangle *start = nearest(f.range(1, 4), {0, 0, 0.6});
    f.r.setPair(f.e, start);
    f.r.eventType = 7;
    f.r.lastDir[0] = 0.7, f.r.lastDir[1] = std::sqrt(1 - 0.49);
    f.r.lastDirRef = f.r.lastDir;
    Stl_Triedge pivot = from_vertex(start, f.centre()), edge(f.e, edge_from(f.e, point(f.m, 1), point(f.m, 2)));
    const Stl_Triedge before = pivot;
    EXPECT_EQ(f.r.next_Pair_SB_New(pivot, edge), 0);
    EXPECT_EQ(pivot.triangle, before.triangle);
    EXPECT_EQ(pivot.edge, before.edge);
  }
  // SF refuses only below -0.9: the face under the whole fan, the right wedge lifted off its plane.
  for (const double c : {-0.7, -0.95}) {
    HandlerMesh f;
    std::vector<point3> pts = {{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}};
    std::vector<tri3> t = {{1, 2, 3}};
    append_fan(pts, t, true, {0, 0, 0}, 0.5);
    f.finish(pts, t);
    Stl_Triangle *face = f.tris[0], *left = nearest(f.range(1, 4), {-0.6, 0, 0});
    Stl_Triangle *start = nearest(f.range(1, 4), {0, 0, 0.6});
    f.r.setPair(face, start);
    f.r.eventType = 2;
    f.r.lastDir[0] = -c, f.r.lastDir[2] = -std::sqrt(1 - c * c);  // cosine c with the exit along -x
    f.r.lastDirRef = f.r.lastDir;
    Stl_Triedge pivot = from_vertex(start, point(f.m, 4)), fc(face, 0);
    EXPECT_EQ(f.r.next_Pair_SF(pivot, fc), -1);
    EXPECT_EQ(pivot.triangle == left, c > -0.9) << c;
    EXPECT_EQ(fc.triangle, face);
    EXPECT_EQ(cln_cut_points(face)->code, -1);
  }
}

TEST(NextPair, FaceWithNoCandidateStillSucceeds) {
  // The pivot fan entirely above the face's plane: nothing found, the pair stays.
  HandlerMesh f;
  std::vector<point3> pts = {{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}};
  f.finish(pts, {{1, 2, 3}, {4, 5, 6}});
  Stl_Triedge pivot = from_vertex(f.tris[1], point(f.m, 4)), face(f.tris[0], 0);
  f.r.setPair(f.tris[0], f.tris[1]);
  f.r.eventType = 2;
  f.r.lastDir[2] = 1;  // every exit is behind
  f.r.lastDirRef = f.r.lastDir;
  const Stl_Triedge before = pivot;
  EXPECT_EQ(f.r.next_Pair_SF(pivot, face), -1);
  EXPECT_EQ(pivot.triangle, before.triangle);
  EXPECT_EQ(pivot.edge, before.edge);
  EXPECT_EQ(cln_cut_points(f.tris[0])->code, -1);
}

TEST(NextPair, ExclusionListHasRoomChecksAndCountsWhileTracing) {
  EdgeFan f;
  Stl_Triangle *left = f.left();
  for (int k = 0; k < Stl_Intersection::kExcludedPairs; ++k) EXPECT_TRUE(f.r.excludePair(f.tris[1], f.tris[2]));
  EXPECT_FALSE(f.r.excludePair(left, f.e));  // a ninth pair is not added
  EXPECT_EQ(f.r.excludedCount, Stl_Intersection::kExcludedPairs);
  EXPECT_EQ(f.r.isExcludedPair(left, f.e), 0);
  f.r.clearExcluded();
  f.r.excludePair(left, f.e);
  EXPECT_EQ(f.r.isExcludedPair(f.e, left), -1);  // either order
  // The fan search skips the excluded pair while tracing only.
  const Stl_Triedge pivot = from_vertex(left, f.centre());
  const Stl_Triedge edge(f.e, edge_from(f.e, point(f.m, 1), point(f.m, 2)));
  f.r.eventType = 7;
  for (const std::uint32_t state : {1u, 0u}) {
    f.r.tracingState = state;
    f.r.bestScore = 1e20;
    f.r.bestFirst = {};
    EXPECT_EQ(f.r.isExcludedPair(left, f.e), state ? -1 : 0);
    const double score = f.r.next_fanPairSB(pivot, edge);
    if (state) {
      EXPECT_EQ(score, 1e20);
    } else {
      EXPECT_EQ(f.r.bestFirst.triangle, left);
    }
  }
}

TEST(NextPair, ValidNextPairs) {
  TwoFans f(0);
  const std::vector<Stl_Triangle *> a = f.range(0, 4), b = f.range(4, 4);
  f.r.setPair(a[0], b[0]);
  EXPECT_EQ(f.r.isValidNextPair(a[0], 0, b[0], 0), 0);  // the current pair, either order
  EXPECT_EQ(f.r.isValidNextPair(b[0], 0, a[0], 0), 0);
  EXPECT_EQ(f.r.isValidNextPair(nullptr, 0, b[1], 0), 0);
  EXPECT_EQ(f.r.isValidNextPair(a[1], 0, b[1], 0), -1);
  // Back to the previous step's start pair.
  f.r.prevStepStartA = {a[1], 0};
  f.r.prevStepStartB = {b[1], 0};
  EXPECT_EQ(f.r.isValidNextPair(a[1], 0, b[1], 0), 0);
  EXPECT_EQ(f.r.isValidNextPair(b[1], 0, a[1], 0), 0);
  EXPECT_EQ(f.r.isValidNextPair(a[1], 0, b[2], 0), -1);
  // Q's newest record on the edge towards that start triangle.
  int k = 0;
  while (cln_link_triangle(b[2]->neighbour[k]) != b[1]) ++k;
  f.r.curPoint = f.centreB();
  f.r.decoupe_Tri(b[2], k, k);
  EXPECT_EQ(f.r.isValidNextPair(a[1], 0, b[2], 0), 0);
  // Stepping back through the edge the line came from.
  f.r.prevStepStartA = f.r.prevStepStartB = {};
  f.r.sideA.edge = 1;
  f.r.prevCodeA = 1, f.r.prevCodeB = 0;
  Stl_Triangle *back = cln_link_triangle(a[0]->neighbour[1]);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(f.r.isValidNextPair(back, 0, b[0], 0), 0);
  EXPECT_EQ(f.r.isValidNextPair(b[0], 0, back, 0), 0);
}

TEST(NextPair, DispatchFollowsTheEventTable) {
  // Types without a handler give 0 and move nothing.
  for (const std::uint32_t type : {0u, 12u, 13u}) {
    TwoFans f(0);
    f.r.setPair(f.tris[0], f.tris[4]);
    f.r.eventType = type;
    EXPECT_EQ(f.r.dispatchEvent(), 0) << type;
    EXPECT_EQ(f.r.sideA.triangle, f.tris[0]);
    EXPECT_EQ(f.r.sideB.triangle, f.tris[4]);
  }
  // 1 steps side B across its edge, 4 both sides; the codes are the edges reached.
  for (const std::uint32_t type : {1u, 4u}) {
    TwoFans f(0);
    f.r.setPair(f.tris[0], f.tris[4]);
    f.r.sideA.edge = edge_from(f.tris[0], f.centreA(), point(f.m, 2));
    f.r.sideB.edge = edge_from(f.tris[4], f.centreB(), point(f.m, 8));
    ASSERT_GE(f.r.sideA.edge, 0);
    ASSERT_GE(f.r.sideB.edge, 0);
    const Stl_Triedge a = Stl_Triedge::fromLink(f.tris[0]->neighbour[f.r.sideA.edge]);
    const Stl_Triedge b = Stl_Triedge::fromLink(f.tris[4]->neighbour[f.r.sideB.edge]);
    f.r.eventType = type;
    EXPECT_EQ(f.r.dispatchEvent(), 0);
    EXPECT_EQ(f.r.sideB.triangle, b.triangle);
    EXPECT_EQ(f.r.codeB, b.edge);
    EXPECT_EQ(f.r.sideA.triangle, type == 4 ? a.triangle : f.tris[0]);
    if (type == 4) {
      EXPECT_EQ(f.r.codeA, a.edge);
    }
  }
  // 2: a vertex of B inside A, through SF (which never fails).
  {
    HandlerMesh f;
    f.finish({{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}}, {{1, 2, 3}, {4, 5, 6}});
    f.r.sideA = Stl_Triedge(f.tris[0], 0);
    f.r.sideB = from_vertex(f.tris[1], point(f.m, 4));
    f.r.eventType = 2;
    EXPECT_EQ(f.r.dispatchEvent(), 2);
    EXPECT_EQ(f.r.codeA, -1);
    EXPECT_EQ(f.r.codeB, f.r.sideB.edge + 3);
    EXPECT_EQ(cln_cut_points(f.tris[0])->code, -1);
  }
  // 8: two coinciding vertices through SS; 1.6 edge tolerances apart SS fails and so does the dispatch.
  for (const double factor : {0.5, 1.6}) {
    TwoFans f(factor * kTol);
    Stl_Triangle *a = nearest(f.range(0, 4), {0, 0.5, 0}), *b = nearest(f.range(4, 4), {0.3, 0, 0.5});
    f.r.setPair(a, b);
    f.r.sideA = from_vertex(a, f.centreA());
    f.r.sideB = from_vertex(b, f.centreB());
    f.r.eventType = 8;
    const int got = f.r.dispatchEvent();
    EXPECT_EQ(got, factor < 1.5 ? 8 : 0) << factor;
    if (got) {
      EXPECT_EQ(f.r.codeA, f.r.sideA.edge + 3);
      EXPECT_EQ(f.r.codeB, f.r.sideB.edge + 3);
    }
  }
}

}  // namespace
