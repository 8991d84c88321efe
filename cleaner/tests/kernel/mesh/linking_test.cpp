/*
 * Links triangles across their shared edges into domains and checks the number of domains, the
 * neighbour links and the triangles turned on the way. Triangles are linked by the points they
 * share, so a soup has to be fused first. The cases cover closed spheres, folds, edges of three
 * and four triangles, and a model with too many domains.
 */
#include <gtest/gtest.h>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

bool all_linked(Stl_Maillage &mesh) {
  for (Stl_Triangle *t : real_triangles(mesh))
    for (std::uintptr_t l : t->neighbour)
      if (!l) return false;
  return true;
}

// Positions in the pool start at 1, so the first domain is 1.
Stl_Domain *domain(Stl_Maillage &mesh, int position) {
  return static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, position));
}

TEST(Linking, ClosedSphereOneDomainAllLinked) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "one triangle reversed" : "consistent");
    Stl_Maillage mesh;
    icosphere(mesh, 2);
    if (reversed) {
      Stl_Triangle *t = real_triangles(mesh)[37];
      // One triangle turned against the rest must not cut the sphere in two: linking turns it back
      // and counts it in flippedCount.
      Stl_Triedge(t, 0).flipOrientation(mesh);
    }
    EXPECT_EQ(mesh.linkDomainsAll(1, 0), 1);
    EXPECT_TRUE(all_linked(mesh));
    EXPECT_EQ(domain(mesh, 1)->flippedCount, reversed ? 1 : 0);
    EXPECT_EQ(mesh.selection.liveCount, 0u);
    EXPECT_EQ(real_triangles(mesh)[0]->zoneWord, reinterpret_cast<std::uintptr_t>(domain(mesh, 1)));
    EXPECT_SOUND(mesh);
    mesh.collectFreeEdges(0);
    EXPECT_TRUE(ghosts(mesh).empty());
  }
}

TEST(Linking, SoupFusedThenLinkedIntoTwoSpheres) {
  Stl_Maillage mesh;
  icosphere(mesh, 1, true);
  mesh.beginNumberedDomain(2);  // the second sphere's point numbers start again
  icosphere(mesh, 1, true, {5, 0, 0});
  mesh.ressoudePoints(true, 1e-4);
  EXPECT_EQ(mesh.linkDomainsManifold(1, 0), 2);
  EXPECT_TRUE(all_linked(mesh));
  EXPECT_SOUND(mesh);
}

TEST(Linking, FoldsAreNeverLinked) {
  Stl_Maillage mesh;
  // Point 4 lies just above the first triangle, so the second one folds back over it across edge
  // 2-3. The two stay separate domains.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0.001}}, {{1, 2, 3}, {3, 2, 4}});
  EXPECT_EQ(mesh.linkDomainsAll(1, 0), 2);
  for (Stl_Triangle *t : real_triangles(mesh))
    for (std::uintptr_t l : t->neighbour) EXPECT_EQ(l, 0u);
}

TEST(Linking, EdgeOfThreeWithACopyLinksOneCopy) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{1, 2, 3}, {3, 2, 4}, {3, 2, 4}});
  mesh.linkDomainsAll(1, 0);
  auto t = real_triangles(mesh);
  // The two copies are equal, so either may be the partner.
  const Stl_Triangle *partner = cln_link_triangle(t[0]->neighbour[0]);
  EXPECT_TRUE(partner == t[1] || partner == t[2]);
  EXPECT_SOUND(mesh);
}

TEST(Linking, BackToBackSheetsPairedOnAFourTriangleEdge) {
  Stl_Maillage mesh;
  // T and X one flat sheet, Y and Z another just above it, facing the other way.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, -1, 0}, {0.5, 1, 0.01}, {0.5, -1, 0.01}},
        {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}, {1, 2, 6}});
  auto t = real_triangles(mesh);
  // The first triangle could pair with the second or the third, as both run the shared edge the
  // other way. The flat continuation must win over the sheet 0.01 above, which would make a fold.
  EXPECT_EQ(mesh.linkDomainsAll(1, 0), 2);
  EXPECT_EQ(cln_link_triangle(t[0]->neighbour[2]), t[1]);
  EXPECT_EQ(cln_link_triangle(t[2]->neighbour[2]), t[3]);
  EXPECT_SOUND(mesh);
}

TEST(Linking, TooManyDomainsRaise) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  mesh.setLevels(9, 5);
  // The triangles are 3 apart and share no point, so each becomes a domain of its own.
  const int n = 150001;
  for (int i = 0; i < n; ++i) {
    const double x = 3.0 * i;
    const double p[3][3] = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    for (int k = 0; k < 3; ++k) mesh.addNumberedPoint(3 * i + k + 1, p[k]);
    const int tri[3] = {3 * i + 1, 3 * i + 2, 3 * i + 3};
    mesh.addNumberedTriangleInDomain(tri);
  }
  // Stays empty if nothing is thrown, and the comparison below then fails.
  std::string raised;
  try {
    mesh.linkDomainsAll(1, 0);
  } catch (const cln_error &e) {
    raised = e.text;
  }
  EXPECT_EQ(raised, "early ended process : too complex model OVLOAD_DOMMAX");
  EXPECT_TRUE(rec.said("nb_Domains"));
}

}  // namespace
