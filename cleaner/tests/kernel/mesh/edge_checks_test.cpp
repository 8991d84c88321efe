#include <gtest/gtest.h>

#include <cmath>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Two triangles sharing the edge (0, 0) - (1, 0): apexes P above, Q below.
void kite(Stl_Maillage &mesh, double px, double py, double qx, double qy) {
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {px, py, 0}, {qx, qy, 0}}, {{1, 2, 3}, {2, 1, 4}});
  link_opposite(mesh);
}

TEST(EdgeChecks, CrossingEstimate) {
  struct crossing_case {
    const char *name;
    double px, py, qx, qy;
    double estimate;  // 1e20: not applicable
    double crossX;
  };
  const double far = 2.0;  // the far apex's recorded path length
  const crossing_case cases[] = {
      {"symmetric about the edge", 0.3, 1, 0.7, -1, std::sqrt(2 * (1 + 0.16 / 4)) + far, 0.5},
      {"Q on the edge line", 0.4, 1, 0.6, 0, std::sqrt(1 + 0.04) + far, 0.6},
      {"crossing at 5 %", 0.05, 1, 0.05, -1, 1e20, 0},
      {"crossing at 95 %", 0.95, 1, 0.95, -1, 1e20, 0},
  };
  for (const crossing_case &k : cases) {
    SCOPED_TRACE(k.name);
    Stl_Maillage mesh;
    kite(mesh, k.px, k.py, k.qx, k.qy);
    Stl_Point *q = point(mesh, 4);
    double recorded = far;
    q->workPtr = &recorded;
    Stl_Triangle *t = real_triangles(mesh)[0];
    const int e = edge_from(t, point(mesh, 1), point(mesh, 2));
    double cross[3] = {};
    const double d = Stl_Triedge(t, e).crossingEstimate(cross);
    if (k.estimate >= 1e20) {
      EXPECT_EQ(d, 1e20);
      continue;
    }
    EXPECT_NEAR(d, k.estimate, 1e-6);
    EXPECT_NEAR(cross[0], k.crossX, 1e-6);
    EXPECT_NEAR(cross[1], 0, 1e-6);
    q->workPtr = nullptr;  // no path record
    EXPECT_EQ(Stl_Triedge(t, e).crossingEstimate(nullptr), 1e20);
  }
}

TEST(EdgeChecks, SubstituteAndSnap) {
  Stl_Maillage mesh;
  kite(mesh, 0.5, 1, 0.5, -1);
  Stl_Point *a = point(mesh, 3), *b = point(mesh, 4);
  EXPECT_EQ(a->substituteBy(a), 0);
  const int before = ball_size(b);
  EXPECT_EQ(a->substituteBy(b), 1);
  EXPECT_EQ(a->ball, nullptr);
  EXPECT_EQ(a->y, -1.0f);
  EXPECT_EQ(ball_size(b), before + 1);
  for (Stl_Triangle *t : real_triangles(mesh))
    for (Stl_Point *p : t->vertex) EXPECT_NE(p, a);
  // Snapping: the unfixed point moves; two fixed points stay.
  Stl_Point *o = point(mesh, 1), *e = point(mesh, 2);
  EXPECT_EQ(o->snapTo(o, 1), -1);
  EXPECT_EQ(o->snapTo(e, 0.5), 0);
  e->flags |= kPointFixed;
  EXPECT_EQ(o->snapTo(e, 2), 1);
  EXPECT_EQ(o->x, 1.0f);
  o->x = 0.9f;
  o->flags |= kPointFixed;
  EXPECT_EQ(o->snapTo(e, 2), -1);
  EXPECT_EQ(o->x, 0.9f);
  EXPECT_EQ(e->x, 1.0f);
}

TEST(EdgeChecks, ClearInputPropertiesAndQuadHalves) {
  Stl_Maillage mesh;
  grid(mesh, 1);
  auto t = real_triangles(mesh);
  t[0]->edgeFlags[0] = 0x13, t[0]->edgeFlags[1] = 0x1b, t[0]->edgeTag[0] = 5;
  point(mesh, 1)->flags = kPointCorner | kPointRequired | kPointFixed | kPointKept;
  point(mesh, 1)->tag = 9;
  mesh.clearInputProperties(false, false);
  EXPECT_EQ(t[0]->edgeFlags[0], 0x80);
  EXPECT_EQ(t[0]->edgeFlags[1], 0x88);
  EXPECT_EQ(t[0]->edgeTag[0], 5);
  EXPECT_EQ(point(mesh, 1)->flags, kPointKept);
  EXPECT_EQ(point(mesh, 1)->tag, 9);
  mesh.clearInputProperties(true, true);
  EXPECT_EQ(t[0]->edgeTag[0], 0);
  EXPECT_EQ(point(mesh, 1)->tag, 0);
  // Without negative domains only the count; the second half of an input
  // quadrangle (domain -2) pairs with the triangle right before it.
  mesh.pairQuadHalves();
  EXPECT_EQ(mesh.quadCount, 0);
  EXPECT_EQ(mesh.triangleCount, 2);
  t[0]->flags = 2 * 128 + kTriInput;
  t[1]->flags = -2 * 128 + kTriInput;
  mesh.pairQuadHalves();
  EXPECT_EQ(mesh.quadCount, 1);
  EXPECT_EQ(mesh.triangleCount, 0);
  EXPECT_EQ(t[0]->flags & kTriQuadMask, 4);
  EXPECT_EQ(t[1]->domain(), 2);
  EXPECT_EQ(t[1]->flags & kTriInput, kTriInput);
  const int code = t[1]->flags & kTriQuadMask;
  ASSERT_GE(code, 1);
  EXPECT_EQ(cln_link_triangle(t[1]->neighbour[code - 1]), t[0]);
}

TEST(EdgeChecks, SnapAroundOriginMergesAVertexWithinTolerance) {
  // Two triangles at O whose vertices B and B' lie 0.001 apart (tolerance 0.1).
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.001, 1, 0}, {-1, 1, 0}}, {{1, 2, 3}, {1, 4, 5}});
  link_opposite(mesh);
  Stl_DirEdge cursor;
  cursor.triangle = real_triangles(mesh)[0];
  cursor.edge = 1;  // from vertex 2 (B) to vertex 0 (O): backwards, origin O
  cursor.dir = -1;
  ASSERT_EQ(cursor.origin(), point(mesh, 1));
  EXPECT_GE(mesh.snapAroundOrigin(cursor), 1);
  // One of B and B' is gone, the other is in both triangles.
  Stl_Point *b = point(mesh, 3), *b2 = point(mesh, 4);
  Stl_Point *gone = b->ball ? b2 : b, *kept = b->ball ? b : b2;
  for (Stl_Triangle *t : real_triangles(mesh))
    for (Stl_Point *p : t->vertex) EXPECT_NE(p, gone);
  EXPECT_EQ(gone->ball, nullptr);
  EXPECT_EQ(real_in_ball(kept), 2);
  EXPECT_EQ(gone->x, kept->x);
  EXPECT_SOUND(mesh);
  // Far apart: nothing to do.
  Stl_Maillage apart;
  build(apart, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.5, 1, 0}, {-1, 1, 0}}, {{1, 2, 3}, {1, 4, 5}});
  cursor.triangle = real_triangles(apart)[0];
  EXPECT_EQ(apart.snapAroundOrigin(cursor), 0);
}

}  // namespace
