// The question "does some side hold three triangles or more", asked by
// several stages of a fix: a remembered "no" must never outlive a change
// of the triangles' points.

#include <gtest/gtest.h>

#include "cleaner/kernel/mesh/inner_sheets.h"
#include "cleaner/tests/kit/fixtures.h"

using namespace cln_test;

TEST(SidesOfThree, ARememberedNoGivesWayToAnyChangeOfPoints) {
  Stl_Maillage mesh;
  // Two triangles on the side 2-3, a third on the side 3-4 only.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}},
        {{1, 2, 3}, {3, 2, 4}, {3, 4, 5}});
  const std::vector<Stl_Triangle *> tris = real_triangles(mesh);
  ASSERT_EQ(tris.size(), 3u);
  EXPECT_FALSE(cln_sides_of_three(mesh, tris));
  EXPECT_FALSE(cln_sides_of_three(mesh, tris));  // the remembered answer

  // The same triangles in another order: the same answer.
  const std::vector<Stl_Triangle *> reversed(tris.rbegin(), tris.rend());
  EXPECT_FALSE(cln_sides_of_three(mesh, reversed));

  // The third triangle put on the side 2-3 (point 4 for point 5): three
  // triangles on one side, with the same count of triangles and points.
  Stl_Point *five = tris[2]->vertex[2], *two = point(mesh, 2);
  ASSERT_EQ(five, point(mesh, 5));
  tris[2]->vertex[1] = two;
  EXPECT_TRUE(cln_sides_of_three(mesh, tris));
  EXPECT_TRUE(cln_sides_of_three(mesh, tris));

  // Put back: no again, and remembered again.
  tris[2]->vertex[1] = point(mesh, 4);
  EXPECT_FALSE(cln_sides_of_three(mesh, tris));
  EXPECT_FALSE(cln_sides_of_three(mesh, tris));

  // A side of three among more triangles than the remembered set.
  std::vector<Stl_Triangle *> more = tris;
  more.push_back(tris[0]);
  EXPECT_TRUE(cln_sides_of_three(mesh, more));
}
