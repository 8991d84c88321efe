// Neighbours, distances and path middles over the sample grid of a face.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plexura/kernel/mesh/pxr_face_path.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

constexpr int kOffset = 100;  // search index = node + kOffset

struct FacePathTest : SurfaceMeshTest {
  pxr_segment_grid grid{};
  pxr_int_map *to_node = nullptr, *to_index = nullptr;

  // 4 x 3 lattice around (0,0)-(1,0), every node flagged.
  void SetUp() override {
    SurfaceMeshTest::SetUp();
    const double a[2] = {0, 0}, b[2] = {1, 0};
    ASSERT_EQ(pxr_segment_grid_init(&grid, 4, 3, a, b), 0);
    const double box[4] = {-10, -10, 10, 10};
    int failed = -1;
    pxr_segment_grid_mark(box, &grid, &failed);
    ASSERT_EQ(failed, 0);
    to_node = pxr_map_new<qv::int_key, int>(16, 16);
    to_index = pxr_map_new<qv::int_key, int>(16, 16);
    ASSERT_TRUE(to_node && to_index);
    for (int n = 1; n <= grid.end_id; ++n) {
      ASSERT_NE(pxr_map_set(to_node, n + kOffset, n), 0);
      ASSERT_NE(pxr_map_set(to_index, n, n + kOffset), 0);
    }
  }
  void TearDown() override {
    pxr_map_free(to_node);
    pxr_map_free(to_index);
    pxr_segment_grid_release(&grid);
    SurfaceMeshTest::TearDown();
  }
  std::vector<int> neighbours(int node, int expected_status = 0) {
    int out[5], count = -1;
    EXPECT_EQ(pxr_face_grid_neighbours(&grid, to_node, to_index, node + kOffset, out, &count), expected_status);
    std::vector<int> nodes;
    for (int k = 0; k < count; ++k) nodes.push_back(out[k] - kOffset);
    return nodes;
  }
};

TEST_F(FacePathTest, NeighboursAlongTheAxesWithoutWrapping) {
  // Node (i, j) is j + 3i + 1.
  EXPECT_EQ(neighbours(1), (std::vector<int>{4, 2}));         // corner (0, 0)
  EXPECT_EQ(neighbours(5), (std::vector<int>{2, 8, 4, 6}));   // inner (1, 1)
  EXPECT_EQ(neighbours(12), (std::vector<int>{9, 11, 14}));   // corner (3, 2), by the end
  grid.flags[1] = 0;                                          // node 2 unusable
  EXPECT_EQ(neighbours(5), (std::vector<int>{8, 4, 6}));
  // The start leads to its own list whatever the flags.
  for (int k = 0; k < grid.start_count; ++k) grid.flags[grid.start_nodes[k] - 1] = 0;
  const std::vector<int> start = neighbours(grid.start_id);
  EXPECT_EQ(start, std::vector<int>(grid.start_nodes, grid.start_nodes + grid.start_count));
  // Only the end's own nodes lead to it, and it leads nowhere.
  const int into_end = grid.end_nodes[0];
  EXPECT_EQ(neighbours(into_end).back(), grid.end_id);
  EXPECT_TRUE(neighbours(grid.end_id).empty());
  // A search index without a node, or a node without an index.
  EXPECT_TRUE(neighbours(-kOffset + 1000, -1).empty());
  pxr_int_map *partial = pxr_map_new<qv::int_key, int>(4, 4);
  ASSERT_NE(partial, nullptr);
  int out[5], count = -1;
  EXPECT_EQ(pxr_face_grid_neighbours(&grid, to_node, partial, 5 + kOffset, out, &count), -1);
  pxr_map_free(partial);
}

TEST_F(FacePathTest, DistancesAndMiddleOnTheSphere) {
  quorvane_cad_face_t *face = sphere_face();
  double uv[2];
  auto point = [&](int node) {
    pxr_face_grid_node_uv(&grid, node, uv);
    return SurfaceMeshTest::point(face, uv[0], uv[1]);
  };
  const auto p1 = point(1), ps = point(grid.start_id);
  EXPECT_NEAR(pxr_face_grid_distance(&grid, face, to_node, 1 + kOffset, grid.start_id + kOffset),
              std::hypot(p1[0] - ps[0], p1[1] - ps[1], p1[2] - ps[2]), 1e-12);
  EXPECT_EQ(pxr_face_grid_distance(&grid, face, to_node, 1 + kOffset, 999), 0.0);

  pxr_int_stack *path = pxr_int_stack_new(8);
  ASSERT_NE(path, nullptr);
  for (int n : {grid.start_id, grid.end_id}) ASSERT_NE(pxr_int_stack_push(path, n), 0);
  double middle[2] = {7, 7};
  EXPECT_EQ(pxr_face_grid_path_middle(&grid, face, path, middle), -1);
  EXPECT_EQ(middle[0], 7.0);
  // A path traced back from the end along the equator (j = 1): the first
  // node within half the start-end chord (0.96) is at u = 0.27 (chord 0.53),
  // the one before it at u = 0.73 (chord 1.43).
  path->count = 0;
  for (int n : {grid.end_id, 11, 8, 5, 2, grid.start_id}) ASSERT_NE(pxr_int_stack_push(path, n), 0);
  ASSERT_EQ(pxr_face_grid_path_middle(&grid, face, path, middle), 0);
  pxr_face_grid_node_uv(&grid, 5, uv);
  EXPECT_EQ(middle[0], uv[0]);
  EXPECT_EQ(middle[1], uv[1]);
  pxr_int_stack_free(path);
}

}  // namespace
