// Rays cast through the triangles' shadows must meet every triangle they
// cross, wherever the surface lies, and none that was left out.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "cleaner/kernel/mesh/ray_shadows.h"
#include "cleaner/tests/kit/fixtures.h"

using namespace cln_test;

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

}  // namespace

TEST(RayShadows, EveryCrossedTriangleIsMetAndNoSkippedOne) {
  struct Case {
    const char *name;
    point3 centre;
  };
  // Near the origin, and far off it (the shadows' coordinates then large
  // beside the triangles).
  for (const Case &c : {Case{"at the origin", {0, 0, 0}}, Case{"far off", {3000, -2000, 1000}}}) {
    SCOPED_TRACE(c.name);
    Stl_Maillage mesh;
    icosphere(mesh, 3, false, c.centre);
    const std::vector<Stl_Triangle *> tris = real_triangles(mesh);
    std::vector<char> skip(tris.size(), 0);
    for (std::size_t i = 0; i < skip.size(); i += 5) skip[i] = 1;
    const qv::vec3 directions[] = {{0.5773, 0.6189, 0.5326}, {-0.7071, 0.3017, -0.6394}, {0, 0, 1}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> within(-1.2, 1.2);
    int crossed = 0;
    for (const qv::vec3 &d : directions) {
      cln_ray_shadow shadow;
      ASSERT_TRUE(shadow.build(d, tris, skip));
      // Origins in and around the sphere, and the centres of its triangles.
      std::vector<qv::vec3> origins;
      for (int k = 0; k < 200; ++k)
        origins.push_back(qv::vec3{c.centre[0], c.centre[1], c.centre[2]} +
                          qv::vec3{within(random), within(random), within(random)});
      for (std::size_t i = 0; i < tris.size(); i += 7)
        origins.push_back((at(tris[i]->vertex[0]) + at(tris[i]->vertex[1]) + at(tris[i]->vertex[2])) / 3);
      for (const qv::vec3 &o : origins) {
        std::multiset<std::size_t> met;
        shadow.for_each_met(o, [&](std::size_t i) { met.insert(i); });
        for (std::size_t i = 0; i < tris.size(); ++i) {
          const Stl_Triangle *t = tris[i];
          if (skip[i]) {
            EXPECT_EQ(met.count(i), 0u);
            continue;
          }
          if (!cln_ray_crosses(o, d, at(t->vertex[0]), at(t->vertex[1]), at(t->vertex[2]))) continue;
          ++crossed;
          EXPECT_EQ(met.count(i), 1u) << i;
        }
      }
    }
    EXPECT_GT(crossed, 500);  // the rays do cross the sphere
  }
}
