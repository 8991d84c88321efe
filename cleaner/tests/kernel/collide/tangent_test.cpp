#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/overlap_zone.h"
#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

// Two triangles of two domains hinged on one edge and folded back to back
// (facing away from each other, `lift` apart at their far corner), the
// edge's other neighbour a removed triangle: within the overlap distance
// they are linked to each other and gathered in the first zone; lifted
// beyond it they are not.
TEST(TangentContacts, BackToBackTrianglesAlongAnOpenEdgeAreLinked) {
  for (const double lift : {0.001, 0.05}) {
    SCOPED_TRACE(lift);
    Stl_Maillage m;
    build(m, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, lift}}, {{1, 3, 2}, {1, 2, 4}});
    m.refreshAllNormals();
    Stl_Bool cleaner(&m, 0.05, 15.0, 0.1);
    cleaner.overlapDistance = 0.01;
    cleaner.overlapCos = 0.9659;
    const auto tris = real_triangles(m);
    Stl_Triangle *a = tris[0], *b = tris[1];
    b->flags = (b->flags & 0x7f) | (2 << 7);
    a->flags = (a->flags & 0x7f) | (1 << 7);
    // A's hinge edge (from (0,1,0) to the origin) is edge 1; its neighbour was removed.
    Stl_Point *v[3] = {point(m, 1), point(m, 2), point(m, 3)};
    Stl_Triangle *removed = m.newTriangle(v);
    removed->markReleased();
    a->neighbour[1] = cln_make_link(removed, 0);
    cln_pool_init(&m.remeshList, sizeof(Stl_Triangle *), 16);
    *static_cast<Stl_Triangle **>(cln_pool_alloc(&m.remeshList)) = a;
    EXPECT_EQ(cleaner.detectTriTangent(), 0);
    const bool linked = lift < 0.01;
    EXPECT_EQ(cln_tri_link_code(a), linked ? 1 : 0);
    EXPECT_EQ(cln_tri_link_code(b), linked ? 1 : 0);
    if (linked) {
      EXPECT_EQ(cln_zone_partner(a), b);
      EXPECT_EQ(cln_zone_partner(b), a);
    }
    EXPECT_EQ(m.overlapZones[0]->triangles.liveCount, linked ? 2u : 0u);
    a->neighbour[1] = 0;
  }
}

}  // namespace
