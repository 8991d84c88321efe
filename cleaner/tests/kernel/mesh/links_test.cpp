/*
 * Checks how mesh triangles are joined across shared edges: pairing two edges, counting and
 * listing the triangles on an edge, finding duplicates, turning triangles over and reading
 * domains. The tests build small meshes from points and 1-based vertex triples, then wrap a
 * triangle and an edge index in an Stl_Triedge. Edge k lies opposite vertex k and runs from vertex
 * kNext[k] to vertex kPrev[k]: in (1, 2, 3), edge 0 runs 2 -> 3 and edge 2 runs 1 -> 2. A
 * neighbour word of 0 means no link; a link can also lead to a ghost, for which real() is false.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Two triangles on the edge 2-3: (1, 2, 3) and (3, 2, 4), consistently oriented.
void pair(Stl_Maillage &mesh, double apexZ = 0) {
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, apexZ}}, {{1, 2, 3}, {3, 2, 4}});
}

// linkWith writes just the caller's side, so a full link takes two calls, one from each triangle.
// When both edges run the same way it writes nothing and the neighbour words stay 0.
TEST(Links, LinkWithNeedsEdgesRunningOppositeWays) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {2, 3, 4}});
  auto t = real_triangles(mesh);
  const Stl_Triedge a(t[0], 0), b(t[1], 2);  // both run 2 -> 3
  a.linkWith(b);
  b.linkWith(a);
  EXPECT_EQ(t[0]->neighbour[0], 0u);
  EXPECT_EQ(t[1]->neighbour[2], 0u);

  Stl_Maillage good;
  pair(good);
  t = real_triangles(good);
  const Stl_Triedge c(t[0], 0), d(t[1], 2);  // 2 -> 3 and 3 -> 2
  c.linkWith(d);
  EXPECT_EQ(t[0]->neighbour[0], d.tagged());
  EXPECT_EQ(t[1]->neighbour[2], 0u);  // one side only
  d.linkWith(c);
  EXPECT_SOUND(good);
}

TEST(Links, FanCountsAndLists) {
  Stl_Maillage mesh;
  // Three triangles on the edge 1-2, plus an isolated one.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
        {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}, {6, 7, 8}});
  auto t = real_triangles(mesh);
  EXPECT_EQ(Stl_Triedge(t[3], 0).fanCount(0), 1);
  EXPECT_EQ(Stl_Triedge(t[0], 2).fanCount(0), 3);
  EXPECT_EQ(Stl_Triedge(t[0], 2).fanCountAll(), 3);
  // The starting triangle counts even outside the domain asked for, hence 1 and not 0.
  EXPECT_EQ(Stl_Triedge(t[0], 2).fanCount(5), 1);  // no other triangle in domain 5
  Stl_Triedge fan[8];
  // Room for two cannot hold this fan of three: the answer drops to 1 with just the starting
  // triangle, not a list cut at two.
  EXPECT_EQ(Stl_Triedge(t[0], 2).collectFan(fan, 2, 0), 1);
  EXPECT_EQ(fan[0].triangle, t[0]);
  ASSERT_EQ(Stl_Triedge(t[0], 2).collectFanAll(fan, 8), 3);
  for (int i = 1; i < 3; ++i) {
    const Stl_Triangle *u = fan[i].triangle;
    const int j = fan[i].edge;
    const bool joins = (u->vertex[kNext[j]] == t[0]->vertex[0] && u->vertex[kPrev[j]] == t[0]->vertex[1]) ||
                       (u->vertex[kNext[j]] == t[0]->vertex[1] && u->vertex[kPrev[j]] == t[0]->vertex[0]);
    EXPECT_TRUE(joins);
  }
  Stl_Triangle empty{};
  EXPECT_EQ(Stl_Triedge(&empty, 0).fanCount(0), 0);
  EXPECT_EQ(Stl_Triedge(nullptr, 0).fanCount(0), 0);
}

// The one-walk count with its first other triangle answers as the count
// and the list do: on edges of one, two and three triangles, and round a
// point of 40 triangles, whose ball is past the one walk's reach.
TEST(Links, FanCountWithFirstMatchesCountAndList) {
  Stl_Maillage mesh;
  std::vector<point3> points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}};
  std::vector<tri3> tris = {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}, {6, 7, 8}};
  // Eight points come before, so the centre is number 9 and the ring 10 to 49. The modulo closes
  // the ring with the triangle (9, 49, 10); spokes carry two triangles, rim edges one.
  const int centre = static_cast<int>(points.size()) + 1, ring = 40;
  points.push_back({10, 0, 0});
  for (int i = 0; i < ring; ++i)
    points.push_back({10 + std::cos(2 * M_PI * i / ring), std::sin(2 * M_PI * i / ring), 0});
  for (int i = 0; i < ring; ++i) tris.push_back({centre, centre + 1 + i, centre + 1 + (i + 1) % ring});
  build(mesh, points, tris);
  for (Stl_Triangle *t : real_triangles(mesh))
    for (int k = 0; k < 3; ++k) {
      const Stl_Triedge te(t, k);
      Stl_Triedge first, fan[3];
      const int m = te.fanCountWithFirst(first);
      EXPECT_EQ(m, te.fanCountAll());
      const int n = te.collectFanAll(fan, 3);
      EXPECT_EQ(first.triangle, n > 1 ? fan[1].triangle : nullptr);
      if (n > 1) {
        EXPECT_EQ(first.edge, fan[1].edge);
      }
    }
}

TEST(Links, NonManifoldEdgesLoseLinksGhostLinksStay) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}});
  auto t = real_triangles(mesh);
  Stl_Triedge(t[0], 2).linkWith(Stl_Triedge(t[1], 2));
  Stl_Triedge(t[1], 2).linkWith(Stl_Triedge(t[0], 2));
  // This has to follow the two linkWith calls: edge 1-2 is then no longer free on t[0] and t[1]
  // but still is on t[2], so one edge carries both real and ghost links.
  mesh.collectFreeEdges(0);  // ghosts on every edge but the linked one
  const std::uintptr_t ghostLink = t[2]->neighbour[2];
  ASSERT_NE(ghostLink, 0u);
  ASSERT_FALSE(cln_link_triangle(ghostLink)->real());
  mesh.unlinkNonManifoldEdges();
  EXPECT_EQ(t[0]->neighbour[2], 0u);
  EXPECT_EQ(t[1]->neighbour[2], 0u);
  EXPECT_EQ(t[2]->neighbour[2], ghostLink);
}

TEST(Links, DihedralCosineCorrectsOrientation) {
  Stl_Maillage flat, folded, turned;
  pair(flat);
  auto t = real_triangles(flat);
  EXPECT_NEAR(Stl_Triedge(t[0], 0).dihedralCos(Stl_Triedge(t[1], 2)), 1, 1e-12);
  EXPECT_NEAR(Stl_Triedge(t[0], 0).normalCos(Stl_Triedge(t[1], 2)), 1, 1e-12);
  // The second triangle listed the other way round: same plane, same answer.
  build(turned, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {2, 3, 4}});
  t = real_triangles(turned);
  // Both triangles run 2 -> 3 along the shared edge, so the second normal points down and
  // normalCos gives -1; dihedralCos changes the sign for edges running the same way.
  EXPECT_NEAR(Stl_Triedge(t[0], 0).dihedralCos(Stl_Triedge(t[1], 2)), 1, 1e-12);
  EXPECT_NEAR(Stl_Triedge(t[0], 0).normalCos(Stl_Triedge(t[1], 2)), -1, 1e-12);
  // Folded back onto the first triangle.
  build(folded, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.2, 0.2, 0}}, {{1, 2, 3}, {3, 2, 4}});
  t = real_triangles(folded);
  EXPECT_NEAR(Stl_Triedge(t[0], 0).dihedralCos(Stl_Triedge(t[1], 2)), -1, 1e-12);
}

TEST(Links, DuplicateFoundInAnyVertexOrder) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {3, 2, 4}, {2, 1, 3}});
  auto t = real_triangles(mesh);
  int domain = 0;
  Stl_BallNode *node = nullptr;
  // The domain argument is input and result: 0 accepts the duplicate in domain 1 and is
  // overwritten with that number, while a miss, as with 7 below, leaves it alone.
  EXPECT_EQ(Stl_Triedge(t[0], 0).findDuplicateTriangle(domain, &node), t[2]);
  EXPECT_EQ(domain, 1);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->triangle, t[2]);
  domain = 7;
  EXPECT_EQ(Stl_Triedge(t[0], 0).findDuplicateTriangle(domain), nullptr);
  EXPECT_EQ(domain, 7);
  domain = 0;
  EXPECT_EQ(Stl_Triedge(t[1], 0).findDuplicateTriangle(domain), nullptr);
}

TEST(Links, MatchNeighbourTurnsOverThroughTheBalls) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {2, 3, 4}});
  auto t = real_triangles(mesh);
  Stl_Triedge out;
  // The return value tells how the matching edge ran before any turning: -1 for the same way, 1
  // for opposite ways. The second call therefore still answers -1 although it turns t[1] over, and
  // the third answers 1.
  EXPECT_EQ(Stl_Triedge(t[0], 0).matchNeighbour(out, 0, 0, &mesh), -1);
  EXPECT_EQ(t[1]->vertex[0], point(mesh, 2));  // nothing turned without allowFlip
  EXPECT_EQ(Stl_Triedge(t[0], 0).matchNeighbour(out, 0, -1, &mesh), -1);
  ASSERT_EQ(out.triangle, t[1]);
  EXPECT_EQ(out.origin(), point(mesh, 3));
  EXPECT_EQ(out.end(), point(mesh, 2));
  EXPECT_SOUND(mesh);  // the balls follow the turned-over vertices
  EXPECT_EQ(Stl_Triedge(t[0], 0).matchNeighbour(out, 0, 0, &mesh), 1);
  EXPECT_EQ(mesh.relinkTriangles(0), 1);
  EXPECT_EQ(cln_link_triangle(t[0]->neighbour[0]), t[1]);
}

TEST(Links, DomainOfReadsTheRenumberingTable) {
  Stl_Maillage mesh;
  std::int32_t map[3] = {40, 50, 60};
  mesh.domainMap = map;
  mesh.domainMapSize = 3;
  Stl_Triangle t{};
  t.flags = 2 << 7;
  // The domain sits above the low seven bits of flags and the table is read 1-based: domain 2
  // gives map[1] = 50. Domains 4 and -1 have no entry and come back unchanged.
  EXPECT_EQ(mesh.domainOf(&t), 50);
  t.flags = 4 << 7;
  EXPECT_EQ(mesh.domainOf(&t), 4);
  t.flags = -1 * 128;
  EXPECT_EQ(mesh.domainOf(&t), -1);
  // The array map is destroyed before mesh, so the mesh lets go of it before its destructor runs.
  mesh.domainMap = nullptr;
  mesh.domainMapSize = 0;
}

TEST(Links, RefreshAllNormalsNumbersAndOrients) {
  Stl_Maillage mesh;
  pair(mesh);
  for (Stl_Triangle *t : real_triangles(mesh)) t->normal[0] = t->normal[1] = t->normal[2] = 0;
  mesh.refreshAllNormals();
  int position = 0;
  for (Stl_Triangle *t : real_triangles(mesh)) {
    EXPECT_EQ(t->number, ++position);
    EXPECT_FLOAT_EQ(t->normal[2], 1.0f);
  }
}

}  // namespace
