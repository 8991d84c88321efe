// Corrections of a trimmed cylinder patch crossed by a triangle of another
// face, with the mesh check after each.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_crossing_corrections.h"

namespace {

using plexura_test::PatchTest;

struct CrossingTest : PatchTest {
  pxr_mpp_params params{};
  cad_test::Plane wall{};

  // Element 13 on a plane face through the middle of the side (a, b) of the
  // cylinder patch, across it: it meets the side at its middle.
  void pierce(int a, int b) {
    trimmed_patch(cylinder_face());
    double m[3], d[3], r[3], p[3];
    for (int k = 0; k < 3; ++k) {
      m[k] = 0.5 * (pxr_mesh_vertex(mesh, a).xyz[k] + pxr_mesh_vertex(mesh, b).xyz[k]);
      d[k] = pxr_mesh_vertex(mesh, b).xyz[k] - pxr_mesh_vertex(mesh, a).xyz[k];
    }
    const double rl = std::hypot(m[0], m[1]);
    r[0] = m[0] / rl, r[1] = m[1] / rl, r[2] = 0;
    // p: across the side within the tangent plane.
    p[0] = r[1] * d[2] - r[2] * d[1], p[1] = r[2] * d[0] - r[0] * d[2], p[2] = r[0] * d[1] - r[1] * d[0];
    const double pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int k = 0; k < 3; ++k) wall.o[k] = m[k], wall.a[k] = r[k], wall.b[k] = p[k] / pl;
    quorvane_cad_face_t *other = face_of(cad_test::plane_surface, &wall, 2);
    const int first = mesh->vertex_count + 1;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, first + 2), 0);
    vertex_on(first, other, 0.1, 0);
    vertex_on(first + 1, other, -0.1, 0.05);
    vertex_on(first + 2, other, -0.1, -0.05);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 9), 0);
    element_on(9, other, {first, first + 1, first + 2});
    finish();
    for (int v = 1; v <= mesh->vertex_count; ++v)
      pxr_mesh_vertex(mesh, v).min_quality = static_cast<float>(pxr_mpp_min_ball_quality(mesh, v));
    params = pxr_mpp_params_initial(mesh);
  }
};

TEST_F(CrossingTest, CrossingInteriorSideSwappedOnce) {
  // Element 1's diagonal (at(0,0), at(1,1)) is crossed.
  pierce(at(0, 0), at(1, 1));
  ASSERT_EQ(pxr_mpp_swap_crossing_sides(mesh, 1, 9, &params), 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(mesh->edge_swapped_count, 1);
  const std::vector<int> c = corners(1);
  EXPECT_FALSE(std::count(c.begin(), c.end(), at(0, 0)) && std::count(c.begin(), c.end(), at(1, 1)));
}

TEST_F(CrossingTest, CadSideFollowingItsCurveIsNotSplit) {
  pierce(at(0, 0), at(1, 0));
  const int vertices = mesh->vertex_count;
  ASSERT_EQ(pxr_mpp_split_crossing_curve_side(mesh, 1, 9, &params), 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(mesh->vertex_count, vertices);
  // Both frozen: nothing either.
  pxr_mesh_element_set_required_level(mesh, 1, 3);
  pxr_mesh_element_set_required_level(mesh, 9, 3);
  ASSERT_EQ(pxr_mpp_split_crossing_curve_side(mesh, 1, 9, &params), 0);
  EXPECT_EQ(mesh->vertex_count, vertices);
}

TEST_F(CrossingTest, ElementSidesTriedInTurn) {
  // A kite whose diagonal (1, 2) is worth swapping (see the swap tests).
  build(plane_face(), {{0, 0}, {1, 0}, {0.4, 1.4}, {0.5, -0.2}}, {{1, 2, 3}, {2, 1, 4}});
  ASSERT_EQ(pxr_mpp_swap_element_sides(mesh, 1), 0);
  EXPECT_EQ(check(), "");
  EXPECT_GE(mesh->edge_swapped_count, 1);
}

}  // namespace
