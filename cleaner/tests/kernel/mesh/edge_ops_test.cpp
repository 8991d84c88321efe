/*
 * Builds small hand-numbered meshes and checks operations on one side of a triangle: swapping a
 * shared edge, judging whether a swap helps, measuring shape, spreading edge properties and
 * stepping round a vertex. A Stl_Triedge pairs a triangle with an edge index k, edge k lying
 * opposite vertex k, and some calls move that index as well as change the mesh. The swap tests
 * start from the two triangles made by quad.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Every record in use is named back by the edge words of its sides.
void expect_records_attached(Stl_Maillage &mesh) {
  // An edge word holds the record's address with the side number, 0 or 1, in the low bit.
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.edgeRecords);
  while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
    if (r->status != 0) continue;
    for (int side = 0; side < 2; ++side) {
      const Stl_Triedge s = Stl_Triedge::fromLink(r->side[side]);
      if (!s.triangle) continue;
      EXPECT_EQ(s.triangle->edgeWord[s.edge], reinterpret_cast<std::uintptr_t>(r) | std::uintptr_t(side));
    }
  }
}

// T = (V0, V1, V2) and Q = (V2, V1, Z) on the edge V1-V2, edge 0 of T.
void quad(Stl_Maillage &mesh, point3 z = {1, 1, 0}) {
  // Q runs along the shared edge against T's direction, so with the default Z both face up; the
  // edge is number 2 in Q, opposite Z.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, z}, {{1, 2, 3}, {3, 2, 4}});
  link_opposite(mesh);
}

TEST(EdgeOps, SwapFlipsTheSharedEdge) {
  Stl_Maillage mesh;
  quad(mesh);
  // The border records must exist before the swap: outer edges V2-V0 and V1-Z change triangle, and
  // their records have to follow.
  mesh.collectFreeEdges(0);
  auto t = real_triangles(mesh);
  Stl_Triangle *T = t[0], *Q = t[1];
  T->edgeTag[0] = 0, T->edgeTag[2] = 7;  // the outer edge V0-V1 keeps its tag
  Stl_Triedge te(T, 0);
  ASSERT_EQ(te.isSwapUseful(), -1);
  te.swapEdge(&mesh);
  Stl_Point *v0 = point(mesh, 1), *v1 = point(mesh, 2), *v2 = point(mesh, 3), *z = point(mesh, 4);
  EXPECT_EQ(T->vertex[0], v0);
  EXPECT_EQ(T->vertex[1], v1);
  EXPECT_EQ(T->vertex[2], z);
  // With Z at index 1, shift is 2 and (0 + 3 - 2) % 3 = 1 finds it.
  const int shift = Q->vertex[0] == z ? 0 : Q->vertex[1] == z ? 2 : 1;  // Q is (Z, V2, V0) up to rotation
  EXPECT_EQ(Q->vertex[(0 + 3 - shift) % 3], z);
  EXPECT_EQ(Q->vertex[(1 + 3 - shift) % 3], v2);
  EXPECT_EQ(Q->vertex[(2 + 3 - shift) % 3], v0);
  EXPECT_EQ(te.triangle, T);
  // The cursor follows the new diagonal V0-Z, which lies opposite V1 in T, hence edge 1.
  EXPECT_EQ(te.edge, 1);
  EXPECT_EQ(cln_link_triangle(T->neighbour[1]), Q);
  EXPECT_EQ(T->edgeTag[1], 0);
  EXPECT_EQ(T->edgeFlags[1], 0);
  EXPECT_EQ(T->edgeTag[2], 7);
  for (Stl_Triangle *u : {T, Q}) EXPECT_FLOAT_EQ(u->normal[2], 1.0f);
  EXPECT_SOUND(mesh);
  expect_records_attached(mesh);
  // Same apex on both sides: nothing happens.
  Stl_Maillage same;
  // Both triangles use the same three points, so the new diagonal would join a vertex to itself.
  build(same, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {3, 2, 1}});
  link_opposite(same);
  auto s = real_triangles(same);
  Stl_Triedge(s[0], 0).swapEdge(&same);
  EXPECT_EQ(s[0]->vertex[2], point(same, 3));
  EXPECT_SOUND(same);
}

TEST(EdgeOps, SwapUsefulTable) {
  struct row {
    const char *what;
    point3 z;
    int tag, flags, otherTag;
    bool third;
    int useful;
  };
  // With Z at (0.2, 0.2), Q is folded under T and faces down, and the swap leaves both facing up.
  // At (2, -0.5) the line V0-Z meets that of V1-V2 at (1.33, -0.33), beyond V1. At (5, 5) the
  // diagonal would grow from 1.41 to 7.07.
  const row rows[] = {
      {"convex square", {1, 1, 0}, 0, 0, 0, false, -1},
      {"tagged edge", {1, 1, 0}, 5, 0, 0, false, 0},
      {"ridge", {1, 1, 0}, 0, 0x01, 0, false, 0},
      {"input edge", {1, 1, 0}, 0, 0x02, 0, false, 0},
      {"required edge", {1, 1, 0}, 0, 0x10, 0, false, 0},
      {"marks lifted by 0x80", {1, 1, 0}, 3, 0x80 | 0x10, 0, false, -1},
      {"different tags", {1, 1, 0}, 0, 0, 4, false, 0},
      {"fan of three", {1, 1, 0}, 0, 0, 0, true, 0},
      {"folded pair", {0.2, 0.2, 0}, 0, 0, 0, false, -1},
      {"not convex", {2, -0.5, 0}, 0, 0, 0, false, 0},
      {"thin diagonal not better", {5, 5, 0}, 0, 0, 0, false, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    Stl_Maillage mesh;
    quad(mesh, r.z);
    if (r.third) {
      const double p[3] = {0.5, 0.5, 1};
      mesh.addNumberedPoint(5, p);
      const int tri[3] = {2, 3, 5};
      mesh.addNumberedTriangleInDomain(tri);
    }
    auto t = real_triangles(mesh);
    // The edge marks go on T's side alone; otherTag is the tag of triangle Q itself, not of an
    // edge.
    t[0]->edgeTag[0] = r.tag;
    t[0]->edgeFlags[0] = static_cast<std::uint8_t>(r.flags);
    t[1]->tag = r.otherTag;
    EXPECT_EQ(Stl_Triedge(t[0], 0).isSwapUseful(), r.useful);
  }
}

TEST(EdgeOps, ShapeMeasures) {
  struct row {
    const char *what;
    point3 c;
    double ratioMin, heightMin;
    bool bad;
    double ratio;
    int longest;
  };
  const double h = std::sqrt(3.0) / 2;
  // The ratio is height over longest edge, divided by h so that an equilateral triangle gives 1.
  // The sliver gives 0.1 / 0.866 = 0.115, below 0.2. In the second row the height 0.866 is under
  // 1, which is enough to be bad.
  const row rows[] = {
      {"equilateral", {0.5, h, 0}, 0.2, 0, false, 1, -1},
      {"equilateral under a height threshold", {0.5, h, 0}, 0.2, 1, true, 1, -1},
      {"sliver", {0.5, 0.1, 0}, 0.2, 0, true, 0.1 / h, 2},
      {"not measured: longest edge within 1e-4 of the height threshold", {0.5, 0.1, 0}, 0.2, 1e4, false, -7, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    Stl_Maillage mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, r.c}, {{1, 2, 3}});
    Stl_Triedge te(real_triangles(mesh)[0], 0);
    // No real measure is -7, so a ratio still at -7 shows that it was not written.
    double height = -7, ratio = -7, shortest = -7;
    EXPECT_EQ(te.isBadShape(&height, &ratio, &shortest, r.ratioMin, r.heightMin), r.bad);
    EXPECT_NEAR(ratio, r.ratio, 1e-6);
    if (r.longest >= 0) {
      EXPECT_EQ(te.edge, r.longest);  // float ties of the equilateral are not checked
    }
  }
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}, {0, 0, 0}, {1e-11, 0, 0}, {0, 1e-11, 0}}, {{1, 2, 3}, {4, 5, 6}});
  auto t = real_triangles(mesh);
  EXPECT_NEAR(Stl_Triedge(t[0], 1).shapeQuality(), 1, 1e-6);
  // This is a right triangle with legs of 1e-11, so the 0 comes from its size, not its shape.
  EXPECT_EQ(Stl_Triedge(t[1], 0).shapeQuality(), 0);
  Stl_Triedge corner(t[0], 2);
  EXPECT_NEAR(corner.cornerCos(), 0.5, 1e-6);
  double foot[3], s;
  const double p[3] = {2, 3, 0};
  // The foot is (2, 0, 0), past the edge's end at x = 1, so s = 2 shows that it is not clamped to
  // the edge.
  EXPECT_NEAR(corner.projectPoint(p, foot, &s), 3, 1e-6);
  EXPECT_NEAR(s, 2, 1e-6);
  double dir[3] = {0, 0, -2}, out[3] = {9, 9, 9};
  const double above[3] = {0.3, 0.2, 4};
  cln_tri_update_normal(corner);
  // The direction has length 2, yet the result is the distance 4, not 2 steps.
  EXPECT_NEAR(corner.projectOnPlane(dir, above, out), 4, 1e-6);
  EXPECT_NEAR(out[2], 0, 1e-6);
  double sideways[3] = {1, 0, 0}, untouched[3] = {9, 9, 9};
  // A direction parallel to the plane never meets it: 1e10 comes back and the output point stays
  // as it was.
  EXPECT_EQ(corner.projectOnPlane(sideways, above, untouched), 1e10);
  EXPECT_EQ(untouched[0], 9);
}

TEST(EdgeOps, PropagateAlongTheFan) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}});
  auto t = real_triangles(mesh);
  t[0]->edgeTag[2] = 4;
  t[0]->edgeFlags[2] = kEdgeRidge;
  Stl_Triedge(t[0], 2).propagateEdgeProperties();
  for (int i : {1, 2}) {
    EXPECT_EQ(t[i]->edgeTag[2], 4);
    EXPECT_EQ(t[i]->edgeFlags[2], kEdgeRidge);
  }
  // The call starts from t[0] again, but t[1] now takes tag 8 from t[2] in place of its 4.
  t[2]->edgeFlags[2] |= kEdgeInputRequired;  // an input edge is the source
  t[2]->edgeTag[2] = 8;
  Stl_Triedge(t[0], 2).propagateEdgeProperties();
  for (int i : {1, 2}) EXPECT_TRUE(t[i]->edgeFlags[2] & kEdgeRequired);
  EXPECT_FALSE(t[0]->edgeFlags[2] & kEdgeRequired);  // entry 0 gains nothing
  EXPECT_EQ(t[1]->edgeTag[2], 8);
  EXPECT_TRUE(t[1]->edgeFlags[2] & kEdgeInputRequired);
}

TEST(EdgeOps, FanMarksAndStepCounts) {
  Stl_Maillage mesh;
  grid(mesh, 4);
  auto t = real_triangles(mesh);
  for (Stl_Triangle *u : t) u->flags |= kTriVisited;
  Stl_Triangle *centre = t[2 * (4 * 1 + 1)];  // square (1, 1)
  cln_tri_clear_fan_marks(centre);
  int cleared = 0;
  for (Stl_Triangle *u : t) cleared += (u->flags & kTriVisited) ? 0 : 1;
  // An inner vertex has six triangles, so more than six cleared means that more than one corner's
  // fan was visited.
  EXPECT_GT(cleared, 6);
  EXPECT_TRUE(t.back()->flags & kTriVisited);
  // Around the inner point (1, 1): six triangles; around a corner: an open fan.
  Stl_Point *inner = point(mesh, 1 * 5 + 1 + 1);
  Stl_VertexFan fan{};
  // Edge kPrev[index] starts at the vertex itself, whereas edge index would lie opposite it.
  fan.startAt(cln_make_link(inner->ball->triangle, kPrev[inner->ball->index]));
  EXPECT_EQ(fan.countSteps(), 6);
  Stl_Point *corner = point(mesh, 1);
  fan.startAt(cln_make_link(corner->ball->triangle, kPrev[corner->ball->index]));
  EXPECT_LT(fan.countSteps(), 2);
}

}  // namespace
