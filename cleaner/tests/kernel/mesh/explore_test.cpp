#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "cleaner/kernel/mesh/explore.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/kernel/mesh/sharp_links.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Free edges with ghosts, their records chained and cut into chains.
void topology(Stl_Maillage &mesh) {
  mesh.collectFreeEdges(0);
  mesh.chainFreeEdgeRecords();
  mesh.createSharpTopo();
}

Stl_Domain *domain(Stl_Maillage &mesh, int position) {
  return static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, position));
}

Stl_SharpChain *first_chain(Stl_Maillage &mesh) {
  return static_cast<Stl_SharpChain *>(cln_pool_item(&mesh.sharpChains, 1));
}

// A grid of n x n unit squares with the squares listed in `holes` left out.
void holed_grid(Stl_Maillage &mesh, int n, const std::vector<std::pair<int, int>> &holes) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) pts.push_back({double(i), double(j), 0});
  const auto id = [n](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      bool hole = false;
      for (auto [hi, hj] : holes) hole = hole || (hi == i && hj == j);
      if (hole) continue;
      tris.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      tris.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  build(mesh, pts, tris);
  link_opposite(mesh);
}

TEST(Explore, SquareContourWalkedChainByChain) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  topology(mesh);
  ASSERT_EQ(mesh.sharpChains.liveCount, 4u);
  Stl_SharpChain *c = first_chain(mesh);
  Stl_ExploreEdge x;
  x.init(static_cast<std::uintptr_t>(c->first), &mesh);
  ASSERT_EQ(x.active, -1);
  EXPECT_EQ(x.sheetCount(), 1);  // a free edge: one real side
  EXPECT_DOUBLE_EQ(x.chainLength(), 2.0);
  double total = 0;
  int turns = 0;
  while (x.active && turns < 10) {
    total += x.chainLength();
    ASSERT_EQ(x.turnToNextChain(), 1);
    ++turns;
  }
  EXPECT_EQ(turns, 4);
  EXPECT_DOUBLE_EQ(total, 8.0);
  // Without a record the turn stops at once.
  Stl_ExploreEdge empty;
  empty.reset();
  EXPECT_EQ(empty.turnToNextChain(), 0);
  EXPECT_EQ(empty.triangle, nullptr);
}

TEST(Explore, InteriorSharpEdgeHasTwoSheetsAndAnOpeningAngle) {
  // Two squares folded at 90 degrees along x = 1: a sharp edge between them.
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {1, 1, 1}},
        {{1, 2, 3}, {1, 3, 4}, {2, 5, 6}, {2, 6, 3}});
  link_opposite(mesh);
  mesh.collectFreeEdges(0);
  Stl_Triangle *t = real_triangles(mesh)[0];
  const int k = edge_from(t, point(mesh, 2), point(mesh, 3));
  ASSERT_GE(k, 0);
  Stl_EdgeRecord *sharp = mesh.createEdgeRecord(t, k);
  mesh.chainFreeEdgeRecords();
  mesh.createSharpTopo();
  Stl_ExploreEdge x;
  x.init(sharp, 0, &mesh);
  ASSERT_EQ(x.active, -1);
  EXPECT_EQ(x.sheetCount(), 2);
  EXPECT_DOUBLE_EQ(x.chainLength(), 1.0);
  EXPECT_NEAR(x.openingAngle(), std::numbers::pi, 1e-12);  // no other chain
  // Turning from one sheet to the other (measured on the opposite vertices'
  // vectors, so the diagonals make it 3/4 pi); the reverse direction gives the rest.
  const double a = x.angle(sharp, 1);
  EXPECT_NEAR(a, 0.75 * std::numbers::pi, 1e-9);
  EXPECT_EQ(x.angle(sharp, 0), 0.0);
  Stl_ExploreEdge y = x;
  y.reverse();
  EXPECT_NEAR(y.angle(sharp, 1), 2 * std::numbers::pi - a, 1e-9);
  // The nodes at the sharp edge's ends list it among their records.
  x.init(sharp, 0, &mesh);
  x.startAtBall();
  int found = 0;
  for (int n = 0; n < 50; ++n) {
    const std::uintptr_t r = x.nextAtNode();
    if (!r) break;
    if (cln_link_triangle(r) == reinterpret_cast<Stl_Triangle *>(sharp)) ++found;
  }
  EXPECT_GE(found, 1);
}

TEST(Explore, NextByAngleOnAFreeEdgeKeepsTheExplorer) {
  Stl_Maillage mesh;
  grid(mesh, 1);
  topology(mesh);
  Stl_ExploreEdge x;
  x.init(static_cast<std::uintptr_t>(first_chain(mesh)->first), &mesh);
  const Stl_ExploreEdge next = x.nextByAngle();
  EXPECT_EQ(x.bestAngle, 10);
  EXPECT_EQ(next.startRecord, x.startRecord);
}

TEST(DomainContours, OneContourPerBorderAndItsLength) {
  struct Case {
    const char *name;
    int n;
    std::vector<std::pair<int, int>> holes;
    int contours;
    double length;
  };
  const std::vector<Case> cases = {
      {"square", 2, {}, 1, 8.0},
      {"one hole", 3, {{1, 1}}, 2, 12.0 + 4.0},
      {"two holes", 5, {{1, 1}, {3, 3}}, 3, 20.0 + 8.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Stl_Maillage mesh;
    holed_grid(mesh, c.n, c.holes);
    topology(mesh);
    ASSERT_EQ(mesh.buildDomains(0), 1u);
    Stl_Domain *d = domain(mesh, 1);
    EXPECT_EQ(d->buildContours(), c.contours);
    EXPECT_TRUE(d->flags & 4);
    double length = 0;
    int records = 0, borders = 0;
    for (Stl_BorderRecord *b = d->contourHead; b; b = b->next) {
      EXPECT_EQ(b->domain, d);
      length += b->contourLength();
      records += b->recordCount;
      ++borders;
    }
    EXPECT_EQ(borders, c.contours);
    EXPECT_DOUBLE_EQ(length, c.length);
    EXPECT_EQ(records, static_cast<int>(c.length));  // unit edges
    // Every record carries the id of its contour.
    cln_pool_iter it;
    cln_pool_iter_init(&it, &mesh.edgeRecords);
    while (auto *r = static_cast<Stl_EdgeRecord *>(cln_pool_iter_next(&it))) {
      EXPECT_GE(r->status, 1);
      EXPECT_LE(r->status, static_cast<int>(mesh.borderRecords.liveCount));
    }
    EXPECT_SOUND(mesh);
  }
}

TEST(DomainContours, ClosedSurfaceHasNone) {
  Stl_Maillage mesh;
  icosphere(mesh, 1);
  link_opposite(mesh);
  topology(mesh);
  ASSERT_EQ(mesh.buildDomains(0), 1u);
  EXPECT_EQ(domain(mesh, 1)->buildContours(), 0);
  EXPECT_FALSE(domain(mesh, 1)->flags & 4);
  EXPECT_EQ(domain(mesh, 1)->contourHead, nullptr);
}

TEST(OverlapZone, RetagWithThePartnerOfTheLastNamed) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  auto t = real_triangles(mesh);
  ASSERT_EQ(t.size(), 8u);
  for (size_t i = 0; i < t.size(); ++i) t[i]->tag = 3;
  t[7]->tag = 7;
  Stl_OverlapZone *zone = cln_overlap_zone_new(&mesh);
  cln_pool_init(&zone->triangles, 8, 16);
  for (int i : {0, 1, 2})
    *static_cast<Stl_Triangle **>(cln_pool_alloc(&zone->triangles)) = t[i];
  t[1]->zoneWord = reinterpret_cast<std::uintptr_t>(t[7]) | 1;
  t[2]->zoneWord = 0;
  zone->retagTriangles();
  EXPECT_EQ(t[0]->tag, 3);    // no partner yet: (3, 0) gives 3
  EXPECT_EQ(t[1]->tag, 123);  // 3 against 7
  EXPECT_EQ(t[2]->tag, 123);  // the last partner's tag carries on
  mesh.overlapZones[0] = zone;  // the mesh frees it
}

}  // namespace

namespace {

TEST(ChainCursors, FollowTogetherSameChainAndOtherEnd) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  topology(mesh);
  Stl_SharpChain *c = first_chain(mesh);
  const Stl_TopoCursor start{cln_link_record(static_cast<std::uintptr_t>(c->first)), static_cast<int>(c->first & 1), 0};
  EXPECT_EQ(start.sameChainAs(start, 1e-9), 1);
  Stl_TopoCursor a = start, b = start, last;
  double length = 0;
  EXPECT_EQ(a.followTogether(b, last, 1e-9, &length), 0);  // walked side by side to the end
  EXPECT_GT(length, 0);
  EXPECT_EQ(start.otherEndNode(), c->endNode->merged ? c->endNode->merged : c->endNode);
  // Another chain of the square parts at once or runs elsewhere.
  Stl_SharpChain *d = static_cast<Stl_SharpChain *>(cln_pool_item(&mesh.sharpChains, 3));
  const Stl_TopoCursor other{cln_link_record(static_cast<std::uintptr_t>(d->first)), static_cast<int>(d->first & 1), 0};
  EXPECT_EQ(start.sameChainAs(other, 1e-9), 0);
  Stl_TopoCursor x = start, y = other;
  EXPECT_NE(x.followTogether(y, last, 1e-9, nullptr), 0);
  EXPECT_EQ(mesh.linkDuplicateChainsFromEnds(1e-6), 0);  // no chain repeats another
}

}  // namespace
