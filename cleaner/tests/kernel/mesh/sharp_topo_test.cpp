#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Records on the free contour of the surface, chained in contour order.
void contour_records(Stl_Maillage &mesh) {
  mesh.collectFreeEdges(0);
  mesh.chainFreeEdgeRecords();
}

std::vector<Stl_SharpChain *> chains(Stl_Maillage &mesh) {
  std::vector<Stl_SharpChain *> out;
  cln_pool_iter it;
  cln_pool_iter_init(&it, &mesh.sharpChains);
  while (auto *c = static_cast<Stl_SharpChain *>(cln_pool_iter_next(&it))) out.push_back(c);
  return out;
}

// A fan of n triangles around the origin: a regular polygon of n sides.
void polygon(Stl_Maillage &mesh, int n) {
  std::vector<point3> pts = {{0, 0, 0}};
  std::vector<tri3> tris;
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    pts.push_back({std::cos(a), std::sin(a), 0});
    tris.push_back({1, i + 2, (i + 1) % n + 2});
  }
  build(mesh, pts, tris);
  link_opposite(mesh);
}

TEST(SharpTopo, SquareBorderCutAtItsCorners) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  contour_records(mesh);
  mesh.createSharpTopo();
  const auto c = chains(mesh);
  EXPECT_EQ(c.size(), 4u);  // one straight side of two records each
  EXPECT_EQ(mesh.sharpNodes.liveCount, 4u);
  for (Stl_SharpChain *chain : c) {
    EXPECT_NE(chain->startNode, chain->endNode);
    EXPECT_EQ(chain->checkEnds(), 0);
    auto *first = reinterpret_cast<Stl_EdgeRecord *>(chain->first & ~std::uint64_t(3));
    EXPECT_EQ(first->chain[0] & 1, 0u);
    const Stl_Triedge s0 = Stl_Triedge::fromLink(first->side[0]), s1 = Stl_Triedge::fromLink(first->side[1]);
    EXPECT_EQ(s0.triangle->edgeWord[s0.edge], reinterpret_cast<std::uintptr_t>(first));
    EXPECT_EQ(s1.triangle->edgeWord[s1.edge], reinterpret_cast<std::uintptr_t>(first) | 1);
    Stl_TopoCursor cursor{first, 0, 0};
    EXPECT_EQ(cursor.peekNextFeature(), chain);
    EXPECT_EQ(cursor.peekNextStartNode(), chain->startNode);
  }
  EXPECT_EQ(mesh.splitChainsAtNodes(), 0);
}

TEST(SharpTopo, GentleLoopIsOneChainOpenedOnce) {
  Stl_Maillage mesh;
  polygon(mesh, 8);  // turns of 45 degrees
  contour_records(mesh);
  mesh.createSharpTopo();
  const auto c = chains(mesh);
  ASSERT_EQ(c.size(), 1u);
  EXPECT_EQ(c[0]->startNode->point(), c[0]->endNode->point());
  Stl_Maillage sharp;
  polygon(sharp, 5);  // turns of 72 degrees
  contour_records(sharp);
  sharp.createSharpTopo();
  EXPECT_EQ(chains(sharp).size(), 5u);
}

TEST(SharpTopo, ChainSplitWhereAnotherEnds) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  contour_records(mesh);
  // A sharp record from the middle of the bottom side to the centre.
  Stl_Point *bottom = point(mesh, 2), *centre = point(mesh, 5);
  for (Stl_Triangle *t : real_triangles(mesh)) {
    const int k = edge_from(t, bottom, centre);
    if (k >= 0) mesh.createEdgeRecord(t, k);
  }
  mesh.createSharpTopo();
  EXPECT_EQ(chains(mesh).size(), 5u);
  EXPECT_EQ(mesh.splitChainsAtNodes(), 1);
  EXPECT_EQ(chains(mesh).size(), 6u);
  EXPECT_EQ(mesh.splitChainsAtNodes(), 0);
}

TEST(SharpTopo, FlagBorderSteps) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  auto t = real_triangles(mesh);
  for (int i : {0, 1}) t[i]->flags |= kTriVisited;  // the square (0, 0)
  Stl_Triedge e(t[0], 0);  // (1,0) -> (1,1): on the region's border
  EXPECT_EQ(e.nextFlagBorder(), 1);
  EXPECT_TRUE(e.triangle == t[0] || e.triangle == t[1]);
  Stl_Triedge inner(t[0], 1);  // the diagonal: both sides marked
  EXPECT_EQ(inner.nextFlagBorder(), 0);
}

}  // namespace
