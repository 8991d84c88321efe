// Corrections of a trimmed cylinder patch crossed by a wire edge, with the
// mesh check after each.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_wire_corrections.h"

namespace {

using plexura_test::PatchTest;

struct WireCrossingTest : PatchTest {
  pxr_mpp_params params{};

  // Wire edge 3 from (u0, v0) at radius 0.9 to (u1, v1) at radius 1.1 of the
  // unit cylinder: it crosses the patch between the two.
  void wire_through(double u0, double v0, double u1, double v1) {
    trimmed_patch(cylinder_face());
    const int first = mesh->vertex_count + 1;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, first + 1), 0);
    const double a[3] = {0.9 * std::cos(u0), 0.9 * std::sin(u0), v0}, b[3] = {1.1 * std::cos(u1), 1.1 * std::sin(u1), v1};
    pxr_mesh_vertex_set_xyz(mesh, first, a);
    pxr_mesh_vertex_set_xyz(mesh, first + 1, b);
    const double ends[6] = {a[0], a[1], a[2], b[0], b[1], b[2]};
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 9, 2, ends);
    ASSERT_NE(wire, nullptr);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, first, wire, 0.0), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, first + 1, wire, 1.0), 0);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 3), 0);
    const int pair[2] = {first, first + 1};
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 3, pair), 0);
    ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 3, wire, last_location(first), last_location(first + 1)), 0);
    finish();
    params = pxr_mpp_params_initial(mesh);
    params.step = 0.05;
    params.every_third = 1;
  }
  std::vector<int> linked(int v) { return plexura_test::listed(mesh->element_classes, v); }
};

TEST_F(WireCrossingTest, EndsProjectedAndLinked) {
  wire_through(0.2, 0.12, 0.3, 0.35);
  const int vertices = mesh->vertex_count;
  int done = -1;
  ASSERT_EQ(pxr_mpp_imprint_wire_ends(mesh, 1, -3, &params, &done), 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(done, 1);
  // Each vertex inserted lies on the cylinder and stands for a wire end
  // (ends 11 and 12; a projection too close to a CAD side inserts nothing).
  ASSERT_GT(mesh->vertex_count, vertices);
  for (int v = vertices + 1; v <= mesh->vertex_count; ++v) {
    EXPECT_NEAR(std::hypot(pxr_mesh_vertex(mesh, v).xyz[0], pxr_mesh_vertex(mesh, v).xyz[1]), 1.0, 1e-9);
    const std::vector<int> l = linked(v);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0] == vertices - 1 || l[0] == vertices) << l[0];
  }
}

TEST_F(WireCrossingTest, OnlyMovesOutsideTheInsertingIterations) {
  wire_through(0.2, 0.12, 0.3, 0.35);
  params.every_third = 0;
  const int vertices = mesh->vertex_count;
  int done = -1;
  ASSERT_EQ(pxr_mpp_imprint_wire_ends(mesh, 1, -3, &params, &done), 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(done, 0);
  EXPECT_EQ(mesh->vertex_count, vertices);
}

TEST_F(WireCrossingTest, DeviatingSideSwapped) {
  // A radial wire through element 1 = (at(0,0), at(1,0), at(1,1)): its
  // bottom side lies on a CAD edge, its right side runs along the axis, so
  // the diagonal is the side farthest from the surface.
  wire_through(0.17, 0.08, 0.17, 0.08);
  ASSERT_EQ(pxr_mpp_swap_deviating_side(mesh, 1, -3, &params), 0);
  EXPECT_EQ(check(), "");
  EXPECT_EQ(mesh->edge_swapped_count, 1);
  EXPECT_EQ(corners(1), (std::vector<int>{at(1, 1), at(0, 1), at(1, 0)}));
  // The wire no longer crossing element 3, nothing is done there.
  ASSERT_EQ(pxr_mpp_swap_deviating_side(mesh, 3, -3, &params), 0);
  EXPECT_EQ(mesh->edge_swapped_count, 1);
}

}  // namespace
