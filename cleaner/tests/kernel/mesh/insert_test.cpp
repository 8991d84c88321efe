/*
 * Splits an edge of a two-triangle square at a new point and checks the triangles, balls and links
 * around it, or that a refused split changes nothing. The fixture links the two triangles but
 * makes no ghosts; a test that needs them on the free edges calls collectFreeEdges first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// T = (V0, V1, V2), Q = (V2, V1, Z) linked across V1-V2, ghosts on the rest.
struct Split : ::testing::Test {
  Stl_Maillage mesh;
  recorder rec{mesh};
  Stl_Triangle *t = nullptr;
  void SetUp() override {
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {3, 2, 4}});
    link_opposite(mesh);
    mesh.meanLongestEdge = 1.4;
    t = real_triangles(mesh)[0];
  }
  // Numbers start above 100 to keep clear of the fixture's 1 to 4: with four points in the mesh
  // the new one gets 104, and the lookup subtracts one because pointCount has grown by then.
  Stl_Point *add(double x, double y) {
    const double p[3] = {x, y, 0};
    mesh.addNumberedPoint(100 + mesh.pointCount, p);
    return point(mesh, 100 + mesh.pointCount - 1);
  }
};

TEST_F(Split, InnerEdgeGivesFourTriangles) {
  mesh.collectFreeEdges(0);
  Stl_Point *p = add(0.5, 0.5);
  // Each end of the split edge swaps a triangle for its half on either side, so its ball must keep
  // its size.
  const int before1 = ball_size(point(mesh, 2)), before2 = ball_size(point(mesh, 3));
  ASSERT_EQ(mesh.addPointOnTriedge(t, 0, p), 1);
  EXPECT_EQ(ball_size(p), 4);
  EXPECT_EQ(real_in_ball(p), 4);
  EXPECT_EQ(ball_size(point(mesh, 2)), before1);
  EXPECT_EQ(ball_size(point(mesh, 3)), before2);
  EXPECT_EQ(real_triangles(mesh).size(), 4u);
  EXPECT_SOUND(mesh);
}

TEST_F(Split, FreeEdgeSplitsItsGhostToo) {
  mesh.collectFreeEdges(0);
  Stl_Point *p = add(0.5, 0);
  ASSERT_EQ(mesh.addPointOnTriedge(t, 2, p), 1);
  EXPECT_EQ(real_in_ball(p), 2);
  EXPECT_EQ(ball_size(p), 4);  // and the two ghost halves
  EXPECT_EQ(ghosts(mesh).size(), 5u);
  EXPECT_SOUND(mesh);
  mesh.chainFreeEdgeRecords();
  Stl_DirEdge d;
  // The square had four free edges; the split one now counts twice, which gives 5.
  d.set(cln_make_link(t, 2));
  EXPECT_EQ(Stl_DirEdge::contourEdgeCount(d), 5);
}

TEST_F(Split, RefusalsLeaveTheMeshAsItWas) {
  mesh.collectFreeEdges(0);
  const std::size_t live = mesh.triangles.liveCount;
  t->edgeFlags[0] = kEdgeRequired;
  EXPECT_EQ(mesh.addPointOnTriedge(t, 0, add(0.5, 0.5)), 0);
  EXPECT_TRUE(t->edgeFlags[0] & 0x20);
  EXPECT_EQ(rec.count("required"), 1);
  EXPECT_TRUE(rec.said("Edge required"));
  t->edgeFlags[0] = kEdgeInputRequired;
  EXPECT_EQ(mesh.addPointOnTriedge(t, 0, add(0.5, 0.5)), 0);
  // The edge runs from x = 0 to x = 1, so a point at x = 2 is on its line but outside it.
  EXPECT_EQ(mesh.addPointOnTriedge(t, 2, add(2, 0)), 0);  // beyond the end
  EXPECT_EQ(rec.count("addPoint"), 1);
  mesh.tolerance = 1.0001;  // the edge is shorter than the tolerance
  EXPECT_EQ(mesh.addPointOnTriedge(t, 2, add(0.5, 0)), 0);
  EXPECT_EQ(mesh.triangles.liveCount, live);
  EXPECT_SOUND(mesh);
  // Only an edge strictly shorter than the tolerance is refused.
  mesh.tolerance = 1;  // exactly as long as the tolerance: split
  EXPECT_EQ(mesh.addPointOnTriedge(t, 2, add(0.5, 0)), 1);
  EXPECT_SOUND(mesh);
}

TEST_F(Split, NoValidNeighbourRefusesUnchanged) {
  Stl_Point *p = add(0.5, 0);  // edge V0-V1 is free and has no ghost
  std::vector<Stl_Triangle> before;
  // Copies by value, so that the byte comparison below catches a change in any field, links
  // included.
  for (Stl_Triangle *u : real_triangles(mesh)) before.push_back(*u);
  EXPECT_EQ(mesh.addPointOnTriedge(t, 2, p), 0);
  EXPECT_EQ(rec.count("Talloc"), 1);
  EXPECT_EQ(p->ball, nullptr);
  const auto after = real_triangles(mesh);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(std::memcmp(after[i], &before[i], sizeof before[i]), 0);
  EXPECT_SOUND(mesh);
}

TEST_F(Split, PlainSplitLinksBothSides) {
  Stl_Point *p = add(0.5, 0.5);
  Stl_Triangle *q = real_triangles(mesh)[1];
  mesh.splitEdgeAt(t, 0, p);
  const auto all = real_triangles(mesh);
  ASSERT_EQ(all.size(), 4u);
  // The two old triangles keep the half at V1, and the new point replaces V2 in both: corner 2 of
  // T and corner 0 of Q.
  EXPECT_EQ(t->vertex[kPrev[0]], p);
  EXPECT_EQ(q->vertex[kNext[2]], p);
  int links = 0;
  for (Stl_Triangle *u : all)
    for (int k = 0; k < 3; ++k) {
      const Stl_Triedge n = Stl_Triedge::fromLink(u->neighbour[k]);
      if (!n.triangle) continue;
      ++links;
      // A link must lead back to the edge it came from, and the two sides must run in opposite
      // directions.
      EXPECT_EQ(n.triangle->neighbour[n.edge], cln_make_link(u, k));
      EXPECT_EQ(n.origin(), u->vertex[kPrev[k]]);
    }
  EXPECT_EQ(links, 8);  // four inner edges, both sides
}

}  // namespace
