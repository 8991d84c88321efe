/*
 * Leaves open or cuts the neighbour links of small meshes, calls a sewing method of the mesh or of
 * a domain, and checks which sides come back joined. The meshes come from the kit's builders;
 * build and icosphere do not call link_opposite, so a test decides where the open sides lie.
 * unlinked_edges counts the zero links, and EXPECT_SOUND requires the links made to be mutual and
 * to run opposite ways.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// Counts triangle sides, not edges: an inner edge cut open adds 2. A link to a ghost is not zero,
// so it counts as linked.
int unlinked_edges(Stl_Maillage &mesh) {
  int n = 0;
  for (Stl_Triangle *t : real_triangles(mesh))
    for (std::uintptr_t l : t->neighbour) n += l == 0 ? 1 : 0;
  return n;
}

// Unlinks the edge between points a and b on both sides.
void cut(Stl_Maillage &mesh, Stl_Point *a, Stl_Point *b) {
  for (Stl_Triangle *t : real_triangles(mesh)) {
    const int k = edge_from(t, a, b);
    if (k < 0) continue;
    // The link is the way to the other side, so it is read before the slot is cleared.
    const Stl_Triedge n = Stl_Triedge::fromLink(t->neighbour[k]);
    t->neighbour[k] = 0;
    if (n.triangle) n.triangle->neighbour[n.edge] = 0;
  }
}

bool share_triangle(Stl_Maillage &mesh, Stl_Point *a, Stl_Point *c) {
  for (const Stl_BallNode *n = a->ball; n; n = n->next)
    for (Stl_Point *p : n->triangle->vertex)
      if (p == c) return true;
  return false;
}

TEST(Sewing, SlitInASphereIsZippedBack) {
  Stl_Maillage mesh;
  icosphere(mesh, 2);
  link_opposite(mesh);
  Stl_Triangle *t = real_triangles(mesh)[0];
  Stl_Point *a = t->vertex[1], *b = t->vertex[2], *c = nullptr;
  // c shares no triangle with a, so a-b and b-c are not two sides of one triangle. Two edges cut
  // on both sides give the 4 open sides expected below.
  for (const Stl_BallNode *n = b->ball; n && !c; n = n->next)
    for (Stl_Point *p : n->triangle->vertex)
      if (p != a && p != b && !share_triangle(mesh, a, p)) c = p;
  ASSERT_NE(c, nullptr);
  cut(mesh, a, b);
  cut(mesh, b, c);
  EXPECT_EQ(unlinked_edges(mesh), 4);
  mesh.couture1Domaines();
  EXPECT_EQ(unlinked_edges(mesh), 0);
  EXPECT_SOUND(mesh);
}

TEST(Sewing, FoldedSlitStaysOpen) {
  Stl_Maillage mesh;
  // Seen along z, twice the signed area is 1 for the first triangle and -0.4 for the second, so
  // they lie folded over their common side 2-3. Together they have 2 x 3 = 6 open sides.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.3, 0.3, 0.001}}, {{1, 2, 3}, {3, 2, 4}});
  mesh.couture1Domaines();
  EXPECT_EQ(unlinked_edges(mesh), 6);
  mesh.sewManifoldFreeEdges();  // folded: below foldCos
  EXPECT_EQ(cln_link_triangle(real_triangles(mesh)[0]->neighbour[0])->real(), false);
}

TEST(Sewing, ManifoldFreeEdgesJoinedUnlessAsymmetric) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}}, {{1, 2, 3}, {3, 2, 4}, {5, 6, 7}});
  mesh.collectFreeEdges(0);
  auto t = real_triangles(mesh);
  EXPECT_GT(mesh.sewManifoldFreeEdges(), 0);
  EXPECT_EQ(cln_link_triangle(t[0]->neighbour[0]), t[1]);
  // Nine sides less the two joined along 2-3 leave seven.
  EXPECT_EQ(ghosts(mesh).size(), 7u);  // the rest of the border and the lone triangle
  EXPECT_SOUND(mesh);
  // The other side already linked to a third triangle: warned, left alone.
  t[0]->neighbour[0] = 0;
  // Edge 2 of t[1] runs 3 to 2, the partner of edge 0 of t[0]. The link set here has no link back,
  // so EXPECT_SOUND is not repeated afterwards.
  t[1]->neighbour[2] = cln_make_link(t[2], 0);
  EXPECT_GT(mesh.sewManifoldFreeEdges(), 0);
  EXPECT_EQ(rec.count("sym"), 1);
  EXPECT_TRUE(rec.said("bad sym"));
  EXPECT_EQ(t[1]->neighbour[2], cln_make_link(t[2], 0));
}

TEST(Sewing, CoincidentContoursFuseTheirDomains) {
  Stl_Maillage mesh;
  recorder rec(mesh);
  // Has to follow the recorder, whose constructor sets the levels to 9 and 3.
  mesh.setLevels(9, 5);
  icosphere(mesh, 1);
  // Two pieces: the triangles whose centroid lies above z = 0.2 and the others.
  int upper = 0;
  for (Stl_Triangle *t : real_triangles(mesh)) {
    const double z = (t->vertex[0]->z + t->vertex[1]->z + t->vertex[2]->z) / 3;
    // Writes 128 or 256; the plain assignment clears the other flag bits.
    t->flags = (z > 0.2 ? 2 : 1) << 7;
    upper += z > 0.2 ? 1 : 0;
  }
  ASSERT_GT(upper, 4);
  EXPECT_EQ(mesh.linkDomainsAll(1, 1), 2);
  mesh.collectFreeEdges(0);
  ASSERT_FALSE(ghosts(mesh).empty());
  EXPECT_EQ(mesh.fuseDomainsAlongContours(), 1);
  EXPECT_TRUE(rec.said("fusion Dom"));
  EXPECT_EQ(unlinked_edges(mesh), 0);
  std::set<int> numbers;
  for (Stl_Triangle *t : real_triangles(mesh)) numbers.insert(t->domain());
  EXPECT_EQ(numbers.size(), 1u);
  const auto *big = reinterpret_cast<Stl_Domain *>(real_triangles(mesh)[0]->zoneWord);
  EXPECT_TRUE(big->triangleCount == 80u || big->triangleCount == 0u);
  EXPECT_TRUE(ghosts(mesh).empty());
  EXPECT_SOUND(mesh);
}

TEST(Sewing, OpenEdgesOfADomainLinkedTurningANewTriangleOver) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  auto t = real_triangles(mesh);
  Stl_Triangle *inner = t[3];  // square (1, 0), second half: all three edges inside the grid? not all
  // inner has points 2, 6 and 5, and its sides face t[2], t[6] and t[0]. Once turned over it runs
  // the same way as they do along the shared sides, so a sound join needs a change of orientation.
  cln_tri_unlink_neighbours(Stl_Triedge(inner, 0));
  Stl_Triedge(inner, 0).flipOrientation(mesh);
  mesh.buildDomains(0);
  Stl_Domain *d = static_cast<Stl_Domain *>(cln_pool_item(&mesh.domains, 1));
  d->linkOpenEdges();
  int linkedEdges = 0;
  for (std::uintptr_t l : inner->neighbour) linkedEdges += l ? 1 : 0;
  EXPECT_GE(linkedEdges, 2);
  EXPECT_SOUND(mesh);
}

}  // namespace
