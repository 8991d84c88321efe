// Point location and the edge and face lookups on the five-tetrahedron cube
// (central tetrahedron 3 = (1, 6, 3, 8), corner tetrahedra 1, 2, 4, 5).

#include <algorithm>
#include <limits>

#include "skarven/tests/skv_fixture.h"
#include "skarven/kernel/skv_locate.h"

using skv_test::KernelTest;

namespace {

struct LocateTest : KernelTest {
  qv::int_array *list = nullptr;
  void SetUp() override {
    KernelTest::SetUp();
    skv_test::fill_kernel(kernel, tetra_kit::box_five());
    ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
    ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
    list = qv::int_array_new(2);
  }
  void TearDown() override {
    qv::int_array_free(list);
    KernelTest::TearDown();
  }
  // The smallest of the four values with p replacing each vertex of t.
  double least_value(int t, const double *p) const {
    double least = std::numeric_limits<double>::infinity();
    for (int j = 0; j < 4; ++j) least = std::min(least, skv_orientation_replaced(kernel, t, j, p));
    return least;
  }
};

}  // namespace

TEST_F(LocateTest, PointsInsideOnAFaceAndOutsideInBothModes) {
  const double inside[3] = {0.5, 0.5, 0.5}, corner[3] = {0.9, 0.05, 0.05};
  const double on_face[3] = {2.0 / 3, 1.0 / 3, 1.0 / 3};  // face (1, 3, 6) of tetrahedra 1 and 3
  const double outside[3] = {2, 2, 2};
  for (int best : {0, 1})
    for (int start : {0, 1, 5}) {
      SCOPED_TRACE(testing::Message() << "best " << best << " start " << start);
      int stop = 0;
      ASSERT_EQ(skv_walk_to_point(kernel, inside, start, &stop), 0);
      EXPECT_EQ(stop, 3);
      list->count = 0;
      ASSERT_EQ(skv_locate_point(kernel, inside, start, best, list), 0);
      ASSERT_EQ(list->count, 1);
      EXPECT_EQ(list->items[0], 3);
      list->count = 0;
      ASSERT_EQ(skv_locate_point(kernel, corner, start, best, list), 0);
      ASSERT_EQ(list->count, 1);
      EXPECT_EQ(list->items[0], 1);

      list->count = 0;
      ASSERT_EQ(skv_locate_point(kernel, on_face, start, best, list), 0);
      ASSERT_EQ(list->count, 1);
      EXPECT_TRUE(list->items[0] == 1 || list->items[0] == 3) << list->items[0];
      EXPECT_GE(least_value(list->items[0], on_face), -1e-12);

      list->count = 0;
      ASSERT_EQ(skv_locate_point(kernel, outside, start, best, list), 0);
      if (!best) {
        EXPECT_EQ(list->count, 0);
        continue;
      }
      ASSERT_EQ(list->count, 1);
      // The tetrahedron whose worst face misses the point least.
      double best_least = -std::numeric_limits<double>::infinity();
      for (int t = 1; t <= 5; ++t) best_least = std::max(best_least, std::min(1e-5, least_value(t, outside)));
      EXPECT_EQ(std::min(1e-5, least_value(list->items[0], outside)), best_least);
    }
}

TEST_F(LocateTest, EdgeAndFaceLookups) {
  int t = -1;
  ASSERT_EQ(skv_find_edge_tetra(kernel, 1, 8, &t), 0);
  const int *tv = skv_tetra_of(kernel, t);
  EXPECT_TRUE(std::count(tv, tv + 4, 1) && std::count(tv, tv + 4, 8));
  ASSERT_EQ(skv_find_edge_tetra(kernel, 1, 7, &t), 0);
  EXPECT_EQ(t, 0);  // not an edge of the mesh
  EXPECT_EQ(kernel->work_list->count, 0);

  // Both sides of the interior triangle (1, 3, 6), each tetrahedron positive
  // with the triangle as given.
  int sides[2] = {0, 0};
  ASSERT_EQ(skv_find_oriented_face_tetra(kernel, 1, 3, 6, &sides[0]), 0);
  ASSERT_EQ(skv_find_oriented_face_tetra(kernel, 1, 6, 3, &sides[1]), 0);
  EXPECT_EQ(std::min(sides[0], sides[1]), 1);
  EXPECT_EQ(std::max(sides[0], sides[1]), 3);
  const int triangles[2][3] = {{1, 3, 6}, {1, 6, 3}};
  for (int s = 0; s < 2; ++s) {
    const int *sv = skv_tetra_of(kernel, sides[s]);
    int apex = 0;
    for (int j = 0; j < 4; ++j)
      if (!std::count(triangles[s], triangles[s] + 3, sv[j])) apex = sv[j];
    EXPECT_GT(skv_orientation(skv_coords_of(kernel, triangles[s][0]), skv_coords_of(kernel, triangles[s][1]),
                              skv_coords_of(kernel, triangles[s][2]), skv_coords_of(kernel, apex)),
              0);
  }
  // A boundary triangle has a tetrahedron on one side only.
  ASSERT_EQ(skv_find_oriented_face_tetra(kernel, 1, 2, 3, &t), 0);
  EXPECT_EQ(t, 1);
  ASSERT_EQ(skv_find_oriented_face_tetra(kernel, 1, 3, 2, &t), 0);
  EXPECT_EQ(t, 0);
  ASSERT_EQ(skv_find_face_tetra(kernel, 1, 2, 7, &t), 0);
  EXPECT_EQ(t, 0);

  kernel->vertex_tetra[0] = 0;  // a vertex without tetrahedron
  ASSERT_EQ(skv_find_edge_tetra(kernel, 1, 3, &t), 0);
  EXPECT_EQ(t, 0);
  ASSERT_EQ(skv_find_face_tetra(kernel, 1, 3, 6, &t), 0);
  EXPECT_EQ(t, 0);
}

// The one-walk lookup gives what the two lookups give, for every triple of
// the cube's vertices (faces, triangles that are not faces, edges that are
// not edges), and nothing from a vertex without a tetrahedron.
TEST_F(LocateTest, FaceAndEdgeInOneWalkMatchTheTwoLookups) {
  for (int a = 1; a <= 8; ++a)
    for (int b = 1; b <= 8; ++b)
      for (int c = 1; c <= 8; ++c) {
        if (a == b || b == c || a == c) continue;
        int face = -1, edge = -1, both_face = -1, both_edge = -1;
        ASSERT_EQ(skv_find_face_tetra(kernel, a, b, c, &face), 0);
        ASSERT_EQ(skv_find_edge_tetra(kernel, a, b, &edge), 0);
        ASSERT_EQ(skv_find_face_and_edge_tetra(kernel, a, b, c, &both_face, &both_edge), 0);
        EXPECT_EQ(both_face, face) << a << " " << b << " " << c;
        EXPECT_EQ(both_edge, edge) << a << " " << b << " " << c;
      }
  kernel->vertex_tetra[0] = 0;
  int face = -1, edge = -1;
  ASSERT_EQ(skv_find_face_and_edge_tetra(kernel, 1, 3, 6, &face, &edge), 0);
  EXPECT_EQ(face, 0);
  EXPECT_EQ(edge, 0);
}

TEST_F(LocateTest, LookupsWithoutTheRecordsWorkList) {
  // A kernel whose work list was refused at creation: a lookup reports -5
  // when its marks cannot be had, and otherwise walks a small ball without
  // the list (only a ball too large for the walk's own array needs it).
  qv::int_array_free(kernel->work_list);
  kernel->work_list = nullptr;
  int t = -1;
  qv_test::fail_allocation_after(0);
  EXPECT_EQ(skv_find_edge_tetra(kernel, 1, 8, &t), -5);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(t, 0);
  ASSERT_EQ(skv_find_edge_tetra(kernel, 1, 8, &t), 0);
  EXPECT_NE(t, 0);
}

// A point a rounding beyond the mesh's face (a boundary vertex's place
// rounded into the frame) is located in the tetrahedron on that face by a
// local walk: the robust location scanned the whole mesh for it, once per
// such point.
TEST_F(KernelTest, PointARoundingBeyondAFaceIsLocatedWithoutAScan) {
  const double a[3] = {0, 0, 0}, b[3] = {65535, 65535, 65535};
  skv_test::fill_kernel(kernel, tetra_kit::box_grid(a, b, 8, 8, 8));
  ASSERT_EQ(skv_ensure_neighbours(kernel), 0);
  ASSERT_EQ(skv_ensure_vertex_tetra_table(kernel), 0);
  qv::int_array *list = qv::int_array_new(2);
  const double side = 65535.0 / 7;
  // On the face z = 0 inside one cell, 1e-10 beyond it.
  const double p[3] = {3.3 * side, 4.6 * side, -1e-10};
  ASSERT_EQ(skv_locate_point(kernel, p, 0, 1, list), 0);
  ASSERT_EQ(list->count, 1);
  const int t = list->items[0];
  double lowest = 1e300;
  for (int k = 0; k < 4; ++k) lowest = std::min(lowest, skv_coords_of(kernel, skv_abs(skv_tetra_of(kernel, t)[k]))[2]);
  EXPECT_EQ(lowest, 0);  // a tetrahedron on the face
  long walked = 0;
  for (int u = 1; u <= kernel->nt; ++u) walked += kernel->tetra_marks[u] == kernel->tetra_mark;
  EXPECT_LT(walked, kernel->nt / 4) << "of " << kernel->nt;  // a walk across the grid, no scan
  qv::int_array_free(list);
}
