/*
 * Splits meshes into domains, the connected pieces of a surface, and checks their numbers, counts,
 * measures and flags. A triangle carries its domain number in the upper bits of its flags, while
 * the domain record holds the list of triangles, so builds, refloods and dissolves must keep the
 * two in step. Pieces are joined either across shared edges or along neighbour links, depending on
 * the call. The last test covers the number bits, axis rotation and renumbering.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <set>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

const std::vector<tri3> kCube = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                                 {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};

// Unit cubes side by side along x, each with its own points.
void cubes(Stl_Maillage &mesh, int count) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int c = 0; c < count; ++c) {
    // Cubes are 2 apart and share no points: the second starts at x = 3 with point 9.
    const double x = 3.0 * c;
    for (const point3 &p : std::vector<point3>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})
      pts.push_back({p[0] + x, p[1], p[2]});
    for (tri3 t : kCube) tris.push_back({t[0] + 8 * c, t[1] + 8 * c, t[2] + 8 * c});
  }
  build(mesh, pts, tris);
  link_opposite(mesh);
}

// Positions start at 1, and after a fresh build they match the domain numbers.
Stl_Domain *domain(Stl_Maillage &mesh, int position) {
  return static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, position));
}

TEST(Domains, SeparateClosedPiecesAndAnOpenDisc) {
  Stl_Maillage mesh;
  cubes(mesh, 2);
  EXPECT_EQ(mesh.buildDomains(0), 2u);
  auto t = real_triangles(mesh);
  EXPECT_EQ(t.front()->domain(), 1);
  EXPECT_EQ(t.back()->domain(), 2);
  for (int d : {1, 2}) {
    EXPECT_EQ(domain(mesh, d)->triangleCount, 12u);
    EXPECT_FALSE(domain(mesh, d)->flags & 4);
    // The box comes first because the volume takes its reference height from it.
    domain(mesh, d)->computeBox();
    EXPECT_NEAR(domain(mesh, d)->computeVolume(), 1, 1e-12);
    EXPECT_NEAR(domain(mesh, d)->computeArea(), 6, 1e-12);
    // On a closed surface the area vectors of the triangles cancel out.
    EXPECT_NEAR(std::hypot(domain(mesh, d)->areaVector[0], domain(mesh, d)->areaVector[1], domain(mesh, d)->areaVector[2]), 0, 1e-12);
  }
  Stl_Domain *first = domain(mesh, 1);
  // With no box points the reference height falls back to 0. The volume of a closed surface does
  // not depend on that height, so the result must stay 1.
  first->boxPointCount = 0;  // the reference height at 0
  EXPECT_NEAR(first->computeVolume(), 1, 1e-12);

  Stl_Maillage disc;
  grid(disc, 3);
  disc.collectFreeEdges(0);
  EXPECT_EQ(disc.buildDomains(0), 1u);
  // Flag 4 marks a domain with a free edge; the closed cubes above lack it.
  EXPECT_TRUE(domain(disc, 1)->flags & 4);
  EXPECT_EQ(domain(disc, 1)->hasFreeEdge(), 1);
  EXPECT_NEAR(domain(disc, 1)->computeArea(), 9, 1e-9);
  // All the triangles face +z, so the area vector is as long as the area, 3 x 3 = 9.
  EXPECT_NEAR(domain(disc, 1)->areaVector[2], 9, 1e-9);
  for (Stl_Triangle *g : ghosts(disc)) EXPECT_EQ(g->domain(), -1);
  // Through the links the ghosts join the disc.
  EXPECT_EQ(disc.buildDomainsByLinks(), 1);
  // 3 x 3 squares give 18 triangles, and four sides of 3 edges give 12 ghosts.
  EXPECT_EQ(domain(disc, 1)->triangleCount, 18u + 12u);
}

TEST(Domains, MarkedAndNonManifoldEdgesSeparate) {
  Stl_Maillage mesh;
  grid(mesh, 1);  // two triangles across a diagonal
  auto t = real_triangles(mesh);
  t[0]->edgeWord[1] = t[1]->edgeWord[2] = 3;  // a bare code marks the diagonal
  EXPECT_EQ(mesh.buildDomains(0), 2u);
  Stl_Maillage fin;
  // Three triangles share edge 1-2, so the edge alone does not tell which two belong together.
  // With argument 0 each becomes its own domain; with 1 the linked pair counts as one.
  build(fin, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}});
  auto f = real_triangles(fin);
  Stl_Triedge(f[0], 2).linkWith(Stl_Triedge(f[1], 2));
  Stl_Triedge(f[1], 2).linkWith(Stl_Triedge(f[0], 2));
  EXPECT_EQ(fin.buildDomains(0), 3u);
  EXPECT_EQ(fin.buildDomains(1), 2u);  // across the link
}

TEST(Domains, RefloodKeepsTheBiggerNumberAndNumbersNewRecordsAboveTheHighest) {
  Stl_Maillage mesh;
  // A 4 x 1 strip whose last square is linked to the rest only after the build.
  grid(mesh, 4);
  auto t = real_triangles(mesh);
  // The pointer difference serves as the triangle's index, which needs the 32 triangles to lie
  // next to each other in the pool. A row of the grid holds 8, so this cuts the links between the
  // first row and the rest. The loop visits both sides, so both directions are cleared.
  for (Stl_Triangle *u : t)
    for (int k = 0; k < 3; ++k)
      if (Stl_Triangle *n = cln_link_triangle(u->neighbour[k]); n && ((u - t[0]) < 8) != ((n - t[0]) < 8))
        u->neighbour[k] = 0;
  const unsigned made = mesh.buildDomains(1);
  ASSERT_EQ(made, 2u);
  EXPECT_EQ(domain(mesh, 1)->triangleCount, 8u);
  EXPECT_EQ(domain(mesh, 2)->triangleCount, 24u);
  link_opposite(mesh);  // sewn together
  // The result is 2 although one domain now holds everything: number 2 survives and record 1
  // stays, empty, ready to be reused.
  EXPECT_EQ(mesh.refloodDomains(1), 2);
  EXPECT_EQ(domain(mesh, 2)->triangleCount, 32u);
  EXPECT_EQ(domain(mesh, 1)->triangleCount, 0u);
  for (Stl_Triangle *u : t) EXPECT_EQ(u->domain(), 2);
  // Cut into three pieces: the empty record is reused, then a new one numbered 3.
  for (Stl_Triangle *u : t)
    for (int k = 0; k < 3; ++k)
      if (Stl_Triangle *n = cln_link_triangle(u->neighbour[k]);
          n && ((u - t[0]) / 8) != ((n - t[0]) / 8) && ((u - t[0]) < 16) != ((n - t[0]) < 16))
        u->neighbour[k] = 0;
  // The loop above cut between triangles 15 and 16, this one cuts between 7 and 8, leaving pieces
  // of 8, 8 and 16.
  for (Stl_Triangle *u : t)
    for (int k = 0; k < 3; ++k)
      if (Stl_Triangle *n = cln_link_triangle(u->neighbour[k]); n && ((u - t[0]) < 8) != ((n - t[0]) < 8))
        u->neighbour[k] = 0;
  EXPECT_EQ(mesh.refloodDomains(1), 3);
  std::set<int> numbers;
  for (Stl_Triangle *u : t) numbers.insert(u->domain());
  EXPECT_EQ(numbers, (std::set<int>{1, 2, 3}));
}

TEST(Domains, DuplicateTable) {
  struct row {
    const char *what;
    int copies, domainA, domainB;
    int expected;
  };
  const row rows[] = {
      {"all copied in domain 7", 2, 7, 7, 7},
      {"one missing", 1, 7, 7, 0},
      {"copies over two domains", 2, 7, 8, 0},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    Stl_Maillage mesh;
    // Triangle 3 repeats the first with its corners reversed, and the optional fourth repeats the
    // second with its corners rotated, so a copy is recognised by its points whatever their order.
    std::vector<tri3> tris = {{1, 2, 3}, {3, 2, 4}, {2, 1, 3}};
    if (r.copies == 2) tris.push_back({2, 4, 3});
    build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, tris);
    auto t = real_triangles(mesh);
    // The domain number starts at bit 7 of the flags. It is set directly, without a domain record
    // for 7 or 8.
    t[2]->flags = r.domainA << 7;
    if (r.copies == 2) t[3]->flags = r.domainB << 7;
    Stl_Domain *d = mesh.newDomain(1, -1);
    // The domain lists only the two originals. The call returns the number of the one domain that
    // holds a copy of each, or 0.
    for (int i : {0, 1}) *static_cast<Stl_Triangle **>(cln_pool_alloc(&d->triangles)) = t[i];
    EXPECT_EQ(d->duplicateDomain(), r.expected);
  }
}

TEST(Domains, SmallMeasuresAndDissolve) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  Stl_Domain *d = mesh.newDomain(1, -1);
  Stl_Triangle *t = real_triangles(mesh)[0];
  // The triangle has no neighbours, so the flood stops at once, with its second argument stored as
  // the zone word. The missing links also mark the domain open.
  EXPECT_EQ(d->floodByLinks(t, 5), 1u);
  EXPECT_TRUE(d->flags & 4);
  EXPECT_EQ(t->zoneWord, 5u);
  EXPECT_EQ(d->classifyBorder(), 2);
  EXPECT_EQ(d->firstFreeEdge(), cln_make_link(t, 0));
  EXPECT_EQ(d->countRealTriangles(), 1);
  // The flood leaves its visit marks on the triangles until they are cleared here.
  d->clearMarks();
  EXPECT_FALSE(t->flags & kTriVisited);
  mesh.collectFreeEdges(0);
  d->dissolve();
  // Dissolving has to cut both directions: the triangle's links to its ghosts and the ghosts'
  // links back. The domain's own list is released as well.
  for (int k = 0; k < 3; ++k) EXPECT_EQ(t->neighbour[k], 0u);
  for (Stl_Triangle *g : ghosts(mesh)) EXPECT_NE(g->neighbour[0], cln_make_link(t, 0));
  EXPECT_FALSE(d->triangles.initialised());
}

}  // namespace

namespace {

TEST(Services, DomainBitsRotationAndRenumbering) {
  Stl_Triangle t{};
  // Bit 7 alone is domain 1. The flags are signed, so setting the top bit gives a negative number.
  t.flags = 0x80;
  EXPECT_EQ(cln_tri_domain(&t), 1);
  t.flags = static_cast<std::int32_t>(0x80000000u);
  EXPECT_LT(cln_tri_domain(&t), 0);

  Stl_Maillage mesh;
  icosphere(mesh, 1);
  // Normals and the box are computed before turning, because the test expects the rotation to
  // carry both along with the points.
  mesh.refreshAllNormals();
  mesh.buildUsedPointsGrid(0.1);
  std::vector<std::array<float, 6>> before;
  for (Stl_Triangle *u : real_triangles(mesh))
    before.push_back({u->vertex[0]->x, u->vertex[0]->y, u->vertex[0]->z, u->normal[0], u->normal[1], u->normal[2]});
  const double box[3] = {mesh.usedPointsBox->xmin, mesh.usedPointsBox->ymin, mesh.usedPointsBox->zmin};
  mesh.rotateAxes();
  // One turn moves z to x and x to y, so three turns restore the start. Coordinates only change
  // places and are never recomputed, which is why the comparison below can be bit for bit.
  EXPECT_EQ(mesh.usedPointsBox->xmin, box[2]);
  EXPECT_EQ(mesh.usedPointsBox->ymin, box[0]);
  mesh.rotateAxes();
  mesh.rotateAxes();
  std::size_t i = 0;
  for (Stl_Triangle *u : real_triangles(mesh)) {
    const std::array<float, 6> now = {u->vertex[0]->x, u->vertex[0]->y, u->vertex[0]->z, u->normal[0], u->normal[1], u->normal[2]};
    EXPECT_EQ(std::memcmp(now.data(), before[i++].data(), sizeof now), 0);
  }
  EXPECT_EQ(mesh.usedPointsBox->zmin, box[2]);

  // Domain -2 with the visit bit set. Multiplying by 128 puts the number above the seven low bits,
  // so clearing the mark leaves it alone.
  for (Stl_Triangle *u : real_triangles(mesh)) u->flags = (-2 * 128) | kTriVisited;
  mesh.clearVisitMarks();
  EXPECT_FALSE(real_triangles(mesh)[0]->flags & kTriVisited);
  mesh.normalizeDomainNumbers();
  // The only number in use, -2, is mapped to 1.
  EXPECT_EQ(real_triangles(mesh)[0]->domain(), 1);
  EXPECT_EQ(mesh.domainMapSize, 1001);
  link_opposite(mesh);
  mesh.buildDomains(0);
  mesh.normalizeDomainNumbers();
  EXPECT_EQ(mesh.domainOf(real_triangles(mesh)[5]), 1);
  mesh.freeDomainTables();
  EXPECT_EQ(mesh.domainMap, nullptr);
  // A second call must be harmless, since the first one left the map pointer null.
  mesh.freeDomainTables();
}

}  // namespace
