// Free-end removal and the vertex-move correction on plane patches.

#include <gtest/gtest.h>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_collapse.h"
#include "plexura/kernel/mesh/pxr_free_ends.h"

namespace {

using plexura_test::PatchTest;

struct FreeEndTest : PatchTest {
  // A 2 x 2 patch whose bottom edges are frozen (level 3); the bottom
  // middle vertex is a free end.
  void ghost() {
    patch(plane_face(), 0, 0, 0.5, 0.5, 2, 2);
    for (int i = 1; i <= 2; ++i) pxr_mesh_edge_set_required_level(mesh, i, 3);
    pxr_mesh_vertex_set_free_end(mesh, at(1, 0), 1);
  }
  int remove(int aggressive = 0) {
    int removed = -1;
    EXPECT_EQ(pxr_mpp_remove_ghost_vertex(mesh, at(1, 0), aggressive, &removed), 0);
    EXPECT_EQ(check_mesh_topology(), "");
    return removed;
  }
};

TEST_F(FreeEndTest, RemovedAlongAFrozenEdge) {
  ghost();
  EXPECT_EQ(remove(), 1);
  EXPECT_TRUE(pxr_mesh_vertex(mesh, at(1, 0)).flags & kPxrVertexDeleted);
  EXPECT_EQ(mesh->ghost_removed_count, 1);
}

TEST_F(FreeEndTest, WithoutFrozenEdgesNothingHappens) {
  ghost();
  for (int i = 1; i <= 2; ++i) pxr_mesh_edge_set_required_level(mesh, i, 0);
  EXPECT_EQ(remove(1), 0);
  EXPECT_EQ(mesh->ghost_removed_count, 0);
  EXPECT_EQ(mesh->edge_collapsed_count, 0);
}

TEST_F(FreeEndTest, TagsRespectedFirstThenNot) {
  // The end of a tagged line may not move while tags are respected; the
  // second strategy drops that respect.
  ghost();
  pxr_mesh_set_setting(mesh, kPxrRespectTags, true);
  pxr_mesh_edge(mesh, 1).tag = 4;
  int done = 0;
  ASSERT_EQ(pxr_mpp_collapse_edge(mesh, at(1, 0), at(0, 0), 0, 1, 0, nullptr, 1, 0, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(remove(), 1);
}

TEST_F(FreeEndTest, AllocationFailures) {
  expect_sound_on_allocation_failures([&] { ghost(); }, [&] {
    int removed = 0;
    return pxr_mpp_remove_ghost_vertex(mesh, at(1, 0), 1, &removed);
  }, false);
}

TEST_F(FreeEndTest, PerpendicularTrianglesWaitForTheLateIterations) {
  // Triangle 1 of the patch (z = 0) and a vertical triangle through it.
  patch(plane_face(), 0, 0, 0.5, 0.5, 1, 1, false);
  cad_test::Plane wall{{0.3, 0, -0.2}, {0, 1, 0}, {0, 0, 1}};
  quorvane_cad_face_t *other = face_of(cad_test::plane_surface, &wall, 2);
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 7), 0);
  vertex_on(5, other, 0.1, 0);
  vertex_on(6, other, 0.4, 0);
  vertex_on(7, other, 0.25, 0.4);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 3), 0);
  element_on(3, other, {5, 6, 7});
  finish();
  pxr_mpp_params params = pxr_mpp_params_initial(mesh);
  const int vertices = mesh->vertex_count;
  double before[7][3];
  for (int v = 1; v <= 7; ++v) std::copy_n(pxr_mesh_vertex(mesh, v).xyz, 3, before[v - 1]);
  ASSERT_EQ(pxr_mpp_correct_by_vertex_move(mesh, 1, 3, &params), 0);
  EXPECT_EQ(mesh->vertex_count, vertices);
  for (int v = 1; v <= 7; ++v)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pxr_mesh_vertex(mesh, v).xyz[k], before[v - 1][k]);
  params.late = 1;
  ASSERT_EQ(pxr_mpp_correct_by_vertex_move(mesh, 1, 3, &params), 0);
  EXPECT_EQ(check_mesh_topology(), "");
}

}  // namespace
