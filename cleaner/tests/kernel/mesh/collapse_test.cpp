/*
 * Exercises edge collapse and the repairs around it: merging two points, removing flaps and
 * degenerate pairs, replacing corners that still use a merged point, and scans that report or
 * repair bad triangles. A collapse moves the origin onto the end and leaves a forwarding pointer
 * in the origin's workPtr, which the later corner replacement follows. Most repairs are followed
 * by a check that the mesh is still sound.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// The grid's centre point and a triangle with an edge from it.
Stl_Triangle *edge_from_centre(Stl_Maillage &mesh, int n, int &e) {
  // Points run row by row from 1. For n = 4 this gives 5 * 2 + 2 + 1 = 13, the point (2, 2). Edge
  // k lies opposite corner k and runs from corner kNext[k] to kPrev[k], so matching kNext[k] finds
  // an edge that starts at the centre.
  Stl_Point *c = point(mesh, (n + 1) * (n / 2) + n / 2 + 1);
  for (Stl_Triangle *t : real_triangles(mesh))
    for (int k = 0; k < 3; ++k)
      if (t->vertex[kNext[k]] == c && cln_link_triangle(t->neighbour[k])) {
        e = k;
        return t;
      }
  return nullptr;
}

TEST(Collapse, SupressTMergesTheOriginIntoTheEnd) {
  Stl_Maillage mesh;
  grid(mesh, 4);
  link_opposite(mesh);
  // Gives the border edges ghost neighbours, which the loop below uses to find a border triangle.
  mesh.collectFreeEdges(0);
  // Without a neighbour nothing happens.
  for (Stl_Triangle *t : real_triangles(mesh))
    for (int k = 0; k < 3; ++k)
      if (cln_link_triangle(t->neighbour[k])->ghost()) {
        Stl_Triangle *lone = t;
        const std::uintptr_t keep = lone->neighbour[k];
        // The link is removed only for this call and put back, because the same mesh is collapsed
        // and checked afterwards. The jump leaves both loops after the first border edge.
        lone->neighbour[k] = 0;
        EXPECT_EQ(mesh.supressT(lone, k), nullptr);
        lone->neighbour[k] = keep;
        goto done;
      }
done:
  int e = 0;
  Stl_Triangle *t = edge_from_centre(mesh, 4, e);
  ASSERT_NE(t, nullptr);
  Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
  const std::size_t before = real_triangles(mesh).size();
  EXPECT_NE(mesh.supressT(t, e), nullptr);
  // An interior edge loses the two triangles on its sides.
  EXPECT_EQ(real_triangles(mesh).size(), before - 2);
  EXPECT_EQ(a->x, b->x);
  EXPECT_EQ(a->y, b->y);
  // The origin is no longer used by any triangle, but it takes the position of b and points to it,
  // so a pointer still held to a can be forwarded.
  EXPECT_EQ(a->workPtr, b);
  for (Stl_Triangle *u : real_triangles(mesh))
    for (Stl_Point *p : u->vertex) EXPECT_NE(p, a);
  EXPECT_SOUND(mesh);
}

TEST(Collapse, FlapRemovedPointsKept) {
  Stl_Maillage flap;
  // Two triangles on the same three points, facing opposite ways. An edge matches when its ends
  // appear in reverse order in the other triangle, so all three edges link the pair to itself.
  build(flap, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 2}});
  auto f = real_triangles(flap);
  for (int k = 0; k < 3; ++k)
    for (int j = 0; j < 3; ++j)
      if (f[0]->vertex[kNext[k]] == f[1]->vertex[kPrev[j]] && f[0]->vertex[kPrev[k]] == f[1]->vertex[kNext[j]]) {
        f[0]->neighbour[k] = cln_make_link(f[1], j);
        f[1]->neighbour[j] = cln_make_link(f[0], k);
      }
  EXPECT_EQ(flap.supressEcaille(f[0], 0, false), -1);
  EXPECT_NE(flap.supressT(f[0], 0), nullptr);
  EXPECT_TRUE(real_triangles(flap).empty());
  EXPECT_EQ(flap.points.liveCount, 3u);
}

TEST(Collapse, CostLimitAndForce) {
  Stl_Maillage mesh;
  grid(mesh, 4);
  link_opposite(mesh);
  int e = 0;
  Stl_Triangle *t = edge_from_centre(mesh, 4, e);
  ASSERT_NE(t, nullptr);
  // A 0 as third argument only asks whether the collapse is possible; the 1 further down performs
  // it.
  EXPECT_EQ(mesh.collapseEdge(t, e, 0, 0, -2), 1);  // cheap: possible
  // Marked edges all round both points: both costs reach 250000.
  for (Stl_Triangle *u : real_triangles(mesh))
    for (int k = 0; k < 3; ++k) u->edgeWord[k] = 1;
  EXPECT_EQ(mesh.collapseEdge(t, e, 0, 0, -2), 0);
  // The fourth argument forces the answer to 1 in spite of the cost that has just refused it.
  EXPECT_EQ(mesh.collapseEdge(t, e, 0, 1, -2), 1);
  // The marks come off again so that the real collapse below passes on cost without being forced.
  for (Stl_Triangle *u : real_triangles(mesh))
    for (int k = 0; k < 3; ++k) u->edgeWord[k] = 0;
  const std::size_t before = real_triangles(mesh).size();
  EXPECT_EQ(mesh.collapseEdge(t, e, 1, 0, -2), 1);
  EXPECT_EQ(real_triangles(mesh).size(), before - 2);
  EXPECT_SOUND(mesh);
}

TEST(Collapse, CheckFixReplacesMergedCornersAndNormalCos) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  build(mesh, {}, {});
  auto t = real_triangles(mesh);
  Stl_Point *merged = t[0]->vertex[0], *survivor = t[0]->vertex[1];
  // Sets up by hand the forwarding that a collapse leaves behind.
  merged->workPtr = survivor;
  cln_pool *list = mesh.detectionList(true);
  // One defect record: its length in words, counting itself and the final zero, then one triangle
  // link, then the zero.
  for (std::uint64_t w : {std::uint64_t(3), static_cast<std::uint64_t>(cln_make_link(t[0], 0)), std::uint64_t(0)})
    *static_cast<std::uint64_t *>(cln_pool_alloc(list)) = w;
  // The expected result counts triangle corners, not points, and is taken over the whole mesh
  // before the replacement.
  int using_merged = 0;
  for (Stl_Triangle *u : t)
    for (Stl_Point *p : u->vertex) using_merged += p == merged;
  EXPECT_EQ(mesh.CheckFix_fusionPoints(), using_merged);
  for (Stl_Triangle *u : real_triangles(mesh))
    for (Stl_Point *p : u->vertex) EXPECT_NE(p, merged);
  // Normal cosine: 1 when one normal is over 100 times the other.
  Stl_Maillage pair;
  // The second triangle's normal is 100 x 200 = 20000 times as long as the first's and points the
  // other way. The true cosine would be -1, so the 1.0 shows that the length ratio decides.
  build(pair, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {100, 0, 0}, {0, 200, 0}}, {{1, 2, 3}, {4, 6, 5}});
  auto p = real_triangles(pair);
  EXPECT_EQ(Stl_Triedge(p[0], 0).geometricNormalCos(Stl_Triedge(p[1], 0)), 1.0);
}

TEST(Collapse, DegenerateEdgeLinksTheOuterNeighbours) {
  // A flap on a degenerate edge: T = (a, b, b) and H = (a, b, b) between X
  // and Y, which become neighbours once both are gone.
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}}, {{1, 3, 2}, {1, 2, 2}, {1, 2, 2}, {1, 2, 4}});
  auto t = real_triangles(mesh);
  ASSERT_EQ(t.size(), 4u);
  Stl_Triangle *x = t[0], *tt = t[1], *h = t[2], *y = t[3];
  // Four triangles hold the edge (a, b), so the pairs are stated by hand, and each link is written
  // on both sides.
  const auto join = [](Stl_Triangle *p, int i, Stl_Triangle *q, int j) {
    p->neighbour[i] = cln_make_link(q, j);
    q->neighbour[j] = cln_make_link(p, i);
  };
  join(tt, 2, x, 1);
  join(tt, 1, h, 2);
  join(h, 1, y, 2);
  EXPECT_EQ(mesh.removeDegenerateEdge(Stl_Triedge(tt, 0)), 1);
  EXPECT_EQ(real_triangles(mesh).size(), 2u);
  EXPECT_EQ(x->neighbour[1], cln_make_link(y, 2));
  EXPECT_EQ(y->neighbour[2], cln_make_link(x, 1));
  EXPECT_SOUND(mesh);
}

}  // namespace

namespace {

TEST(Scans, FoldedPairSmallTriangleAndBadShape) {
  {
    Stl_Maillage mesh;
    // The triangles share edge 1-2 and their third points lie on the same side of it, so one is
    // folded over the other.
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.9, 0}}, {{1, 2, 3}, {2, 1, 4}});
    link_opposite(mesh);
    EXPECT_EQ(mesh.scanFoldedPairs(false, std::cos(10 * M_PI / 180)), 1);
    EXPECT_GE(mesh.oldDefects.liveCount, 4u);
  }
  {  // a point moved next to its neighbour: the short edge collapsed with fix
    Stl_Maillage mesh;
    grid(mesh, 4);
    link_opposite(mesh);
    mesh.collectFreeEdges(0);
    Stl_Point *p = point(mesh, 7);  // (1, 1): an interior point
    // This leaves the point 0.01 from its neighbour at (2, 1), well below the 0.05 passed to the
    // scan.
    p->x = 1.99f;
    const std::size_t before = real_triangles(mesh).size();
    EXPECT_GE(mesh.scanSmallTriangles(true, 0.05, -2), 1);
    EXPECT_LT(real_triangles(mesh).size(), before);
    EXPECT_SOUND(mesh);
  }
  {  // a needle is bad; without fix it is recorded
    Stl_Maillage mesh;
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, 0.001, 0}}, {{1, 2, 3}});
    EXPECT_EQ(mesh.scanBadShapes(false, 10, 0.01), 1);
    EXPECT_EQ(mesh.oldDefects.liveCount, 4u);
  }
}

TEST(Scans, StrayTriangleOnAnEdgeOfMany) {
  // 99 triangles fanned round one edge, plus a lone triangle on it: "multi".
  Stl_Maillage mesh;
  recorder r(mesh);
  std::vector<point3> pts = {{0, 0, 0}, {1, 0, 0}};
  std::vector<tri3> tris;
  for (int i = 0; i < 99; ++i) {
    const double a = 2 * M_PI * i / 99;
    pts.push_back({0.5, std::cos(a), std::sin(a)});
    // The point just added has the list's size as its number, 3 for the first triangle. All the
    // triangles share edge 1-2.
    tris.push_back({1, 2, static_cast<int>(pts.size())});
  }
  build(mesh, pts, tris);
  mesh.buildDomains(0);
  // Nothing is deleted with false, yet the finding is still reported.
  EXPECT_EQ(mesh.deleteOvniDomaines(false, std::cos(10 * M_PI / 180)), 0);
  EXPECT_GE(r.count("multi"), 1);
}

}  // namespace
