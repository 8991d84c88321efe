#include <gtest/gtest.h>

#include <array>

#include "testing/alloc_hook.h"
#include "quorvane.h"

namespace {

struct GridTest : ::testing::Test {
  quorvane_context_t *context = quorvane_context_new();
  void TearDown() override { quorvane_context_delete(context); }

  std::array<double, 3> vertex(quorvane_mesh_t *mesh, int v) {
    std::array<double, 3> xyz{};
    EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(mesh, v, xyz.data()), 0);
    return xyz;
  }
  std::array<int, 4> tetrahedron(quorvane_mesh_t *mesh, int t) {
    std::array<int, 4> v{};
    EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(mesh, t, v.data()), 0);
    return v;
  }
  int count(quorvane_status_t (*get)(quorvane_mesh_t *, int *), quorvane_mesh_t *mesh) {
    int n = -1;
    EXPECT_EQ(get(mesh, &n), 0);
    return n;
  }
};

TEST_F(GridTest, UnitCubeNumbersVerticesZFastestAndCutsSixEqualTetrahedra) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  quorvane_mesh_t *mesh = quorvane_mesh_new_tetra_grid(context, a, b, 2, 2, 2);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(count(quorvane_mesh_get_vertex_count, mesh), 8);
  EXPECT_EQ(count(quorvane_mesh_get_tetrahedron_count, mesh), 6);
  for (auto get : {quorvane_mesh_get_edge_count, quorvane_mesh_get_triangle_count, quorvane_mesh_get_quadrangle_count,
                   quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_pyramid_count, quorvane_mesh_get_prism_count,
                   quorvane_mesh_get_subdomain_count})
    EXPECT_EQ(count(get, mesh), 0);
  int dimension = 0;
  EXPECT_EQ(quorvane_mesh_get_dimension(mesh, &dimension), 0);
  EXPECT_EQ(dimension, 3);

  for (int v = 1; v <= 8; ++v) {
    const int i = (v - 1) / 4, j = (v - 1) / 2 % 2, k = (v - 1) % 2;
    EXPECT_EQ(vertex(mesh, v), (std::array<double, 3>{double(i), double(j), double(k)})) << v;
  }
  const std::array<std::array<int, 4>, 6> expected = {
      {{1, 5, 6, 8}, {1, 6, 2, 8}, {1, 4, 3, 8}, {1, 2, 4, 8}, {1, 8, 3, 7}, {1, 5, 8, 7}}};
  for (int t = 1; t <= 6; ++t) {
    EXPECT_EQ(tetrahedron(mesh, t), expected[t - 1]) << t;
    double volume = 0;
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_volume(mesh, t, &volume), 0);
    EXPECT_DOUBLE_EQ(volume, -1.0 / 6.0) << t;
    int tag = -1;
    EXPECT_EQ(quorvane_mesh_get_tetrahedron_tag(mesh, t, &tag), 0);
    EXPECT_EQ(tag, 0);
  }
}

TEST_F(GridTest, CellsFollowEachOtherWithZFastest) {
  const double a[3] = {-1, 2, 0.5}, b[3] = {5, 3, 1.5};
  quorvane_mesh_t *mesh = quorvane_mesh_new_tetra_grid(context, a, b, 3, 2, 2);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(count(quorvane_mesh_get_vertex_count, mesh), 12);
  ASSERT_EQ(count(quorvane_mesh_get_tetrahedron_count, mesh), 12);
  // The cell with i = 1 is the first one shifted by ny * nz = 4 vertices.
  for (int t = 1; t <= 6; ++t) {
    auto first = tetrahedron(mesh, t), second = tetrahedron(mesh, t + 6);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(second[c], first[c] + 4) << t;
  }
  for (int t = 1; t <= 12; ++t) {
    double volume = 0;
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_volume(mesh, t, &volume), 0);
    EXPECT_NEAR(volume, -3.0 * 1.0 * 1.0 / 6.0, 1e-12) << t;
  }
  EXPECT_EQ(vertex(mesh, 12), (std::array<double, 3>{5, 3, 1.5}));
  EXPECT_EQ(vertex(mesh, 5), (std::array<double, 3>{2, 2, 0.5}));
}

TEST_F(GridTest, ReversedAxisFlipsOrientationAndFlatBoxGivesZeroVolumes) {
  const double a[3] = {0, 0, 0}, reversed[3] = {-2, 1, 1}, flat[3] = {1, 1, 0};
  quorvane_mesh_t *mesh = quorvane_mesh_new_tetra_grid(context, a, reversed, 2, 3, 2);
  ASSERT_NE(mesh, nullptr);
  double volume = 0;
  for (int t = 1; t <= 12; ++t) {
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_volume(mesh, t, &volume), 0);
    EXPECT_NEAR(volume, 2.0 * 0.5 / 6.0, 1e-12);
  }
  mesh = quorvane_mesh_new_tetra_grid(context, a, flat, 2, 2, 2);
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_volume(mesh, 6, &volume), 0);
  EXPECT_EQ(volume, 0.0);
}

TEST_F(GridTest, CountsBelowTwoGiveNullAndCreateNothing) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  const long before = qv_test::live_blocks();
  for (auto n : {std::array{1, 2, 2}, std::array{2, 0, 2}, std::array{2, 2, -3}})
    EXPECT_EQ(quorvane_mesh_new_tetra_grid(context, a, b, n[0], n[1], n[2]), nullptr);
  EXPECT_EQ(quorvane_mesh_new_tetra_grid(nullptr, a, b, 2, 2, 2), nullptr);
  EXPECT_EQ(qv_test::live_blocks(), before);
}

TEST_F(GridTest, FailedAllocationLeavesNothingBehind) {
  const double a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  quorvane_mesh_t *mesh = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] { mesh = quorvane_mesh_new_tetra_grid(context, a, b, 3, 3, 3); },
      [&] {
        quorvane_mesh_delete(mesh);
        mesh = nullptr;
      });
  EXPECT_GT(failures, 0);
}

}  // namespace
