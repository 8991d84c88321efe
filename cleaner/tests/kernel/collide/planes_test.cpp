#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cleaner/kernel/clean/hole.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/clean/planes.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

namespace {

using namespace cln_test;

constexpr double kPi = 3.14159265358979323846;
constexpr double kCapRatio = 0.2;

struct Flat {
  Stl_Maillage m;
  std::unique_ptr<Stl_Bool> cleaner;
  Flat(const std::vector<point3> &points, const std::vector<tri3> &tris) {
    build(m, points, tris);
    link_opposite(m);
    m.refreshAllNormals();
    m.buildDomains(0);
    m.tolerance = 1e-4;
    m.rebuildPointGrid(1e-4);
    cleaner = std::make_unique<Stl_Bool>(&m, 0.05, 15.0, 0.1);
    cleaner->boolMinSize = 1e-3;
    m.tolerance = 1e-4;
  }
  int detect() { return cleaner->detectPlanes(1e-3, 5, kCapRatio); }
};

// A fan round the origin in z = 0 with rim points at the given angles
// (degrees); closed when the last triangle goes back to the first point.
Flat fan(const std::vector<double> &degrees, bool closed) {
  std::vector<point3> points = {{0, 0, 0}};
  for (double d : degrees) points.push_back({std::cos(d * kPi / 180), std::sin(d * kPi / 180), 0});
  std::vector<tri3> tris;
  const int n = static_cast<int>(degrees.size());
  for (int i = 0; i + 1 < n; ++i) tris.push_back({1, i + 2, i + 3});
  if (closed) tris.push_back({1, n + 1, 2});
  return Flat(points, tris);
}

// The first triangle's angle at the centre is 175 degrees: a cap.
const std::vector<double> kFanAngles = {0, 175, 215, 255, 295, 335};

TEST(Planes, RegionsOfMoreThanFiveTrianglesWithACapAreKept) {
  Flat five = fan(kFanAngles, false);
  EXPECT_EQ(real_triangles(five.m).size(), 5u);
  EXPECT_EQ(five.detect(), 0);
  Flat six = fan(kFanAngles, true);
  EXPECT_EQ(six.detect(), 1);
  // Without the cap (rim evenly spaced) nothing is kept.
  Flat even = fan({0, 60, 120, 180, 240, 300}, true);
  EXPECT_EQ(even.detect(), 0);
  EXPECT_EQ(six.detect(), 1) << "a second detection starts afresh";
}

// A region listing triangles back to back: their normals cancel, so the
// growth gives 0 and no region is kept; either one alone grows.
TEST(Planes, CancellingNormalsAreNoRegion) {
  Flat pair({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 2}});
  const auto tris = real_triangles(pair.m);
  ASSERT_EQ(tris.size(), 2u);
  pair.m.computeEdgeLengthStats();  // the cancelling threshold is relative to the mean edge
  const double cosTol = std::cos(5 * kPi / 180);
  for (const int listed : {1, 2}) {
    Stl_Plane plane;
    plane.init(&pair.m);
    for (int k = 0; k < listed; ++k) plane.add(tris[static_cast<std::size_t>(k)]);
    plane.domain = static_cast<Stl_Domain *>(cln_pool_item(&pair.m.domains, 1));
    ASSERT_NE(plane.domain, nullptr);
    EXPECT_EQ(pair.cleaner->growPlane(plane, 1e-3, cosTol), listed == 1 ? 1 : 0);
    plane.release();
    for (Stl_Triangle *t : tris) t->flags &= ~kTriVisited;  // the region mark
  }
}

// A 10 x 10 square of unit cells in z = 0, each cut into four triangles
// round a point just above its lower side: the lower triangle is a cap.
// Standing on each border edge, a wall triangle reaching z = 1, so that the
// square's border edges have a neighbour outside the region.
Flat capped_grid() {
  std::vector<point3> points;
  std::vector<tri3> tris;
  const int n = 10;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back({double(i), double(j), 0});
  const auto corner = [&](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      points.push_back({i + 0.5, j + 0.03, 0});
      const int c = static_cast<int>(points.size());
      const int a = corner(i, j), b = corner(i + 1, j), d = corner(i + 1, j + 1), e = corner(i, j + 1);
      tris.push_back({a, b, c});
      tris.push_back({b, d, c});
      tris.push_back({d, e, c});
      tris.push_back({e, a, c});
    }
  // The border counter-clockwise seen from +z; each wall runs it backwards.
  std::vector<int> loop;
  for (int i = 0; i < n; ++i) loop.push_back(corner(i, 0));
  for (int j = 0; j < n; ++j) loop.push_back(corner(n, j));
  for (int i = n; i > 0; --i) loop.push_back(corner(i, n));
  for (int j = n; j > 0; --j) loop.push_back(corner(0, j));
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const int a = loop[k], b = loop[(k + 1) % loop.size()];
    const point3 &pa = points[static_cast<std::size_t>(a - 1)], &pb = points[static_cast<std::size_t>(b - 1)];
    points.push_back({0.5 * (pa[0] + pb[0]), 0.5 * (pa[1] + pb[1]), 1});
    tris.push_back({b, a, static_cast<int>(points.size())});
  }
  return Flat(points, tris);
}

bool in_square(const Stl_Triangle *t) { return t->vertex[0]->z == 0 && t->vertex[1]->z == 0 && t->vertex[2]->z == 0; }

int caps(Stl_Maillage &m) {
  int count = 0;
  for (Stl_Triangle *t : real_triangles(m)) {
    if (!in_square(t)) continue;
    double height = 0, ratio = 0, shortest = 0;
    Stl_Triedge x(t, 0);
    if (x.isBadShape(&height, &ratio, &shortest, kCapRatio, 1e-3) && height < 0.8 * shortest) ++count;
  }
  return count;
}

TEST(Planes, AFlatGridOfCapsIsRemeshedWithItsBoundaryKept) {
  Flat g = capped_grid();
  ASSERT_EQ(caps(g.m), 100);
  std::set<std::array<float, 3>> border;
  for (Stl_Triangle *t : real_triangles(g.m))
    for (const Stl_Point *p : t->vertex)
      if (p->z == 0 && (p->x == 0 || p->x == 10 || p->y == 0 || p->y == 10)) border.insert({p->x, p->y, p->z});
  ASSERT_EQ(border.size(), 40u);
  tavrel::pm_state().size_factor = 0.75;
  ASSERT_EQ(g.detect(), 1);
  // A triangle without a domain is given domain 1 when the lists are rebuilt.
  Stl_Triangle *wall = nullptr;
  for (Stl_Triangle *t : real_triangles(g.m))
    if (!in_square(t)) wall = t;
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(wall->domain(), 1);
  wall->flags &= 0x7f;
  EXPECT_EQ(g.cleaner->remeshPlanes(1, 0.5, kCapRatio), 1);
  EXPECT_EQ(tavrel::pm_state().size_factor, 0.75) << "the flat regions' size factor holds for their call only";
  EXPECT_EQ(caps(g.m), 0);
  EXPECT_EQ(wall->domain(), 1);
  std::set<std::array<float, 3>> after;
  double area = 0;
  for (Stl_Triangle *t : real_triangles(g.m)) {
    if (!in_square(t)) continue;
    const Stl_Point *a = t->vertex[0], *b = t->vertex[1], *c = t->vertex[2];
    area += 0.5 * ((b->x - a->x) * (c->y - a->y) - (b->y - a->y) * (c->x - a->x));
    for (const Stl_Point *p : t->vertex)
      if (p->x == 0 || p->x == 10 || p->y == 0 || p->y == 10) after.insert({p->x, p->y, p->z});
  }
  EXPECT_EQ(after, border) << "the boundary points stay where they were";
  EXPECT_NEAR(area, 100, 1e-3) << "the new triangles cover the square, facing up";
  EXPECT_SOUND(g.m);
}

// A mesher that fails: the region stays as it was.
// A 150 x 150 square of unit cells in z = 0 with every cell of odd row and
// column left open: 5,625 holes of 4 edges and the outer loop, 23,100
// boundary points, past the 20,000 the result can hold. One cell is cut
// round a point just above its lower side (a cap), so the region is kept;
// its remeshing is refused like a failed run and the region stays.
TEST(Planes, ABoundaryPastTheResultCapacityIsRefused) {
  const int n = 150;
  std::vector<point3> points;
  std::vector<tri3> tris;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) points.push_back({double(i), double(j), 0});
  const auto corner = [&](int i, int j) { return j * (n + 1) + i + 1; };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      if (i % 2 == 1 && j % 2 == 1) continue;
      const int a = corner(i, j), b = corner(i + 1, j), d = corner(i + 1, j + 1), e = corner(i, j + 1);
      if (i == 0 && j == 0) {
        points.push_back({0.5, 0.03, 0});
        const int c = static_cast<int>(points.size());
        for (const tri3 &t : std::vector<tri3>{{a, b, c}, {b, d, c}, {d, e, c}, {e, a, c}}) tris.push_back(t);
        continue;
      }
      tris.push_back({a, b, d});
      tris.push_back({a, d, e});
    }
  Flat g(points, tris);
  recorder said(g.m);
  const std::size_t before = real_triangles(g.m).size();
  ASSERT_EQ(g.detect(), 1);
  EXPECT_EQ(g.cleaner->remeshPlanes(1, 0.5, kCapRatio), 0);
  EXPECT_EQ(said.count("tavrelP"), 1);
  EXPECT_EQ(real_triangles(g.m).size(), before);
  EXPECT_EQ(caps(g.m), 1);
}

tavrel::word failing(tavrel::pm_patch *, tavrel::word, tavrel::word, tavrel::surface_eval, tavrel::word,
                     tavrel::pm_patch_mesh *) {
  tavrel::pm_set_error_code(1001);
  return 0;
}

TEST(Planes, AMesherFailureLeavesTheRegion) {
  Flat g = capped_grid();
  recorder said(g.m);
  const auto before = real_triangles(g.m);
  const cln_patch_mesher_fn saved = cln_patch_mesher;
  cln_patch_mesher = failing;
  ASSERT_EQ(g.detect(), 1);
  EXPECT_EQ(g.cleaner->remeshPlanes(1, 0.5, kCapRatio), 0);
  cln_patch_mesher = saved;
  EXPECT_TRUE(said.said("tavrel remeshPlane ier: "));
  EXPECT_EQ(real_triangles(g.m), before);
}

TEST(Planes, LongBoundaryEdgesAreSplitAtEqualFractions) {
  // The grid's border edges have length 1: with maxLen 1 none is split,
  // with 0.4 each gets two points, at 1/3 and 2/3.
  for (const double maxLen : {1.0, 0.4}) {
    SCOPED_TRACE(maxLen);
    Flat g = capped_grid();
    ASSERT_EQ(g.detect(), 1);
    const int made = g.cleaner->splitPlaneContours(maxLen);
    std::set<float> bottom;
    for (Stl_Triangle *t : real_triangles(g.m))
      for (const Stl_Point *p : t->vertex)
        if (p->y == 0 && p->z == 0) bottom.insert(p->x);
    if (maxLen == 1.0) {
      EXPECT_EQ(made, 0);
      EXPECT_EQ(bottom.size(), 11u);
    } else {
      EXPECT_EQ(made, 40 + 80);  // 40 edges split, 80 points
      EXPECT_EQ(bottom.size(), 31u);
      EXPECT_EQ(bottom.count(static_cast<float>(1.0 / 3)), 1u);
      EXPECT_EQ(bottom.count(static_cast<float>(2.0 / 3)), 1u);
    }
    EXPECT_SOUND(g.m);
  }
}

}  // namespace
