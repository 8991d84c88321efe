/*
 * Builds a linked unit cube, then flips or damages it to exercise three checks: signed volume with
 * its bounding box, coordinate range, and triangles that hold a marker in place of a corner.
 * Damage is written straight into the mesh's points and triangles, and a recorder collects
 * messages, so both return values and reports are compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/tests/kit/fixtures.h"
#include "surface_io.h"

namespace {

using namespace cln_test;

// The cube's corner indices start at 0 while build numbers points from 1, hence the + 1. Swapping
// the last two corners turns a triangle over, which flips the sign of the volume.
void unit_cube(Stl_Maillage &mesh, bool reversed) {
  const qv_surfaces::Surface cube = qv_surfaces::cube();
  std::vector<point3> points(cube.xyz.begin(), cube.xyz.end());
  std::vector<tri3> tris;
  for (const auto &t : cube.triangles)
    tris.push_back(reversed ? tri3{t[0] + 1, t[2] + 1, t[1] + 1} : tri3{t[0] + 1, t[1] + 1, t[2] + 1});
  build(mesh, points, tris);
  link_opposite(mesh);
}

TEST(AutomaticChecks, VolumeOfATriangleListIsSignedByOrientation) {
  for (const bool reversed : {false, true}) {
    Stl_Maillage mesh;
    unit_cube(mesh, reversed);
    cln_pool list{};
    cln_pool_init(&list, sizeof(Stl_Triangle *), 16);
    for (Stl_Triangle *t : real_triangles(mesh)) *static_cast<Stl_Triangle **>(cln_pool_alloc(&list)) = t;
    cln_box_count box{};
    EXPECT_NEAR(cln_triangles_volume(&mesh, &list, &box), reversed ? -1 : 1, 1e-12);
    EXPECT_EQ(box.xmin, 0);
    EXPECT_EQ(box.zmax, 1);
    // Corners are counted per triangle, 12 x 3, so shared points count again.
    EXPECT_EQ(box.count, 36);
    cln_pool_free(&list);
  }
}

TEST(AutomaticChecks, PointsFarOrNotANumberAreBad) {
  Stl_Maillage mesh;
  unit_cube(mesh, false);
  recorder rec(mesh);
  Stl_Point *p = point(mesh, 2);
  const float x = p->x;
  struct Case {
    float x;
    int bad;
  } cases[] = {{9e19f, 0}, {1e20f, 1}, {-1e20f, 1}, {std::numeric_limits<float>::quiet_NaN(), 1}};
  // 9e19 still passes; 1e20 of either sign and NaN do not. Those three cases give the three
  // "coord" messages counted at the end.
  for (const Case &c : cases) {
    p->x = c.x;
    EXPECT_EQ(mesh.checkPointCoordinates(), c.bad) << c.x;
  }
  p->x = x;
  EXPECT_EQ(mesh.checkPointCoordinates(), 0);
  EXPECT_TRUE(rec.said("!!!!!bad Point Coordinates"));
  EXPECT_EQ(rec.count("coord"), 3);
}

TEST(AutomaticChecks, InvalidTrianglesCountedAndClearedOnlyWhenAsked) {
  Stl_Maillage mesh;
  unit_cube(mesh, false);
  recorder rec(mesh);
  EXPECT_EQ(checDeallocInvalidTri(&mesh, 0), 0);
  Stl_Triangle *t = real_triangles(mesh)[4];
  Stl_Point *v0 = t->vertex[0];
  // A marker in slot 0 makes the triangle invalid; the real pointer was saved to be put back last.
  t->vertex[0] = reinterpret_cast<Stl_Point *>(kFirstMarker);
  EXPECT_EQ(checDeallocInvalidTri(&mesh, 0), 1);
  EXPECT_NE(t->vertex[1], nullptr) << "counting changes nothing";
  EXPECT_EQ(rec.count("Tinv"), 1);
  EXPECT_EQ(checDeallocInvalidTri(&mesh, 1), 1);
  EXPECT_EQ(t->vertex[1], nullptr);
  EXPECT_EQ(checDeallocInvalidTri(&mesh, 0), 0) << "cleared, no longer looked at";
  t->vertex[0] = v0;
}

}  // namespace
