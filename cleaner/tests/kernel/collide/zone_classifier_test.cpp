#include <gtest/gtest.h>

#include <vector>

#include "cleaner/kernel/collide/zone_classifier.h"
#include "cleaner/tests/kit/fixtures.h"

namespace {

using namespace cln_test;

// A cube of half side h around the origin, outward, moved by dx along x.
void append_cube(std::vector<point3> &pts, std::vector<tri3> &tris, double h, double dx = 0) {
  const int base = static_cast<int>(pts.size()) + 1;
  for (int i = 0; i < 8; ++i) pts.push_back({((i & 1) ? h : -h) + dx, (i & 2) ? h : -h, (i & 4) ? h : -h});
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto &q : faces) {
    tris.push_back({base + q[0], base + q[1], base + q[2]});
    tris.push_back({base + q[0], base + q[2], base + q[3]});
  }
}

void set_domain(Stl_Triangle *t, int d) { t->flags = (t->flags & 0x7f) | (d << 7); }

struct Zones {
  Stl_Maillage m;
  std::vector<Stl_Triangle *> tris;
  Stl_ZoneClassifier z;
  Zones(const std::vector<point3> &pts, const std::vector<tri3> &t, const std::vector<int> &domains) {
    build(m, pts, t);
    link_opposite(m);
    m.refreshAllNormals();
    tris = real_triangles(m);
    for (std::size_t k = 0; k < tris.size(); ++k) set_domain(tris[k], domains[k]);
    z.mesh = &m, z.distanceTol = 1e-3, z.cosineTol = 0.99;
  }
};

TEST(ZoneClassifier, NestedCubesOutsideAndInside) {
  // The line through the skewed centroid of a face triangle misses the
  // other triangles' shared edges.
  std::vector<point3> pts;
  std::vector<tri3> t;
  append_cube(pts, t, 1);
  append_cube(pts, t, 0.5);
  std::vector<int> domains(24, 1);
  for (int k = 12; k < 24; ++k) domains[k] = 2;
  Zones z(pts, t, domains);
  EXPECT_EQ(z.z.classifyTriangle(z.tris[0]), 100);   // the outer cube: its inner cube lies behind
  EXPECT_EQ(z.z.classifyTriangle(z.tris[12]), 200);  // the inner cube: one outer face on each side
  recorder rec(z.m);
  EXPECT_EQ(z.z.buildZones(), 2);
  for (int k = 0; k < 24; ++k) EXPECT_EQ(z.tris[k]->flags >> 7, k < 12 ? 101 : 202) << k;
  EXPECT_TRUE(rec.said("Zone  1  nbTri 12"));
  EXPECT_TRUE(rec.said("Zone  2  nbTri 12"));
  for (Stl_Triangle *u : z.tris) EXPECT_EQ(u->flags & 0x10, 0) << "no visit mark left";
  // Classified already: nothing done again.
  EXPECT_EQ(z.z.buildZones(), 0);
  EXPECT_EQ(z.tris[0]->flags >> 7, 101);
}

TEST(ZoneClassifier, LinesMeetingNothingOnceOrACoplanarSheet) {
  // A lone triangle far off a cube: its normal line meets nothing (0, domain
  // unchanged); a cube's triangle whose line meets only the opposite face: 100.
  std::vector<point3> pts = {{10, 10, 0}, {11, 10, 0}, {10, 11, 0}};
  std::vector<tri3> t = {{1, 2, 3}};
  append_cube(pts, t, 1);
  std::vector<int> domains(13, 3);
  Zones z(pts, t, domains);
  EXPECT_EQ(z.z.classifyTriangle(z.tris[0]), 0);
  EXPECT_EQ(z.z.classifyTriangle(z.tris[1]), 100);
  EXPECT_EQ(z.z.buildZones(), 2);
  EXPECT_EQ(z.tris[0]->flags >> 7, 3);
  EXPECT_EQ(z.tris[1]->flags >> 7, 103);

  // A square of another domain lying on the cube's bottom face: the bottom
  // is on another surface, with no crossing ahead (the cube's own top lies
  // behind): 300.
  std::vector<point3> p2;
  std::vector<tri3> t2;
  append_cube(p2, t2, 1);
  const int b = static_cast<int>(p2.size()) + 1;
  p2.insert(p2.end(), {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}});
  t2.push_back({b, b + 1, b + 2});  // facing into the cube
  t2.push_back({b, b + 2, b + 3});
  std::vector<int> d2(14, 1);
  d2[12] = d2[13] = 2;
  Zones c(p2, t2, d2);
  EXPECT_EQ(c.z.classifyTriangle(c.tris[0]), 300);
  // Seen from the square, the cube's top lies ahead: one crossing, 400.
  EXPECT_EQ(c.z.classifyTriangle(c.tris[12]), 400);
}

}  // namespace
