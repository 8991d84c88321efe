// Short-side and bad-element removal on plane patches with a thin column,
// with the mesh check after each pass.

#include <gtest/gtest.h>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_small_edges.h"

namespace {

using plexura_test::PatchTest;

struct SmallEdgeTest : PatchTest {
  // Columns at x = 0, 1, 1 + w, 2 and rows at y = 0, 1, 2: the middle
  // column is w wide.
  void thin_column(double w) {
    const double xs[4] = {0, 1, 1 + w, 2};
    std::vector<std::array<double, 2>> uvs;
    for (int j = 0; j <= 2; ++j)
      for (double x : xs) uvs.push_back({x, double(j)});
    auto id = [](int i, int j) { return 1 + i + 4 * j; };
    std::vector<std::vector<int>> triangles;
    for (int j = 0; j < 2; ++j)
      for (int i = 0; i < 3; ++i) {
        triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
    build(plane_face(), uvs, triangles);
    pxr_mesh_set_setting(mesh, kPxrDebugMessages, true);
  }
  // A 2 x 2 grid of unit cells whose middle vertex sits h above the bottom
  // one, making two slivers.
  void middle_near_bottom(double h) {
    patch(plane_face(), 0, 0, 1, 1, 2, 2, false);
    location_of(at(1, 1), kPxrOnFace)->parameters[1] = h;
    pxr_mesh_vertex(mesh, at(1, 1)).xyz[1] = h;
    finish();
    pxr_mesh_set_setting(mesh, kPxrDebugMessages, true);
  }
  int run() {
    recorder.messages.clear();
    const int status = pxr_mpp_remove_small_edges(mesh);
    EXPECT_EQ(check(), "");
    return status;
  }
  std::vector<int> candidate_counts() {
    std::vector<int> out;
    int value = 0;
    for (const auto &m : recorder.messages)
      if (std::sscanf(m.description.c_str(), "VALID.ONDrel.mpp.small_edges.candidat.count = %d", &value) == 1)
        out.push_back(value);
    return out;
  }
};

TEST_F(SmallEdgeTest, NothingShortReturnsAtOnce) {
  thin_column(0.5);
  mesh->tiny_edge_length = 0.05;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(candidate_counts(), std::vector<int>{0});
  EXPECT_EQ(mesh->edge_collapsed_count, 0);
}

TEST_F(SmallEdgeTest, TinySidesCollapse) {
  thin_column(0.01);
  mesh->tiny_edge_length = 0.05;
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(mesh->edge_collapsed_count, 3);  // the column's three short sides
  // One sweep collapses them, the next finds none left.
  EXPECT_EQ(candidate_counts(), (std::vector<int>{3, 0}));
}

TEST_F(SmallEdgeTest, RefusedSideIsRetriedInEveryStage) {
  for (bool remove_tiny : {false, true}) {
    SCOPED_TRACE(remove_tiny);
    TearDown(), SetUp();
    thin_column(0.01);
    mesh->tiny_edge_length = 0.05;
    // Both ends of the bottom short side frozen in place: never collapsed.
    pxr_mesh_vertex_set_required_level(mesh, 2, 2);
    pxr_mesh_vertex_set_required_level(mesh, 3, 2);
    pxr_mesh_set_setting(mesh, kPxrRemoveTinyEdges, remove_tiny);
    ASSERT_EQ(run(), 0);
    // Stage 1 collapses the two others and fails on it; stages of 0.7, 0.4
    // and 0.1 fail again; the stage of factor 0 only with the switch.
    EXPECT_EQ(candidate_counts(), remove_tiny ? (std::vector<int>{3, 1, 1, 1, 1, 1})
                                              : (std::vector<int>{3, 1, 1, 1, 1}));
  }
}

TEST_F(SmallEdgeTest, MiddleBandOnlyWhenOptimised) {
  // A 2 x 2 grid whose middle vertex sits 0.1 above the bottom one: the side
  // between them lies between the tiny-edge length (0.05) and the
  // optimisation length (0.2); collapsing it removes two slivers.
  for (bool optimise : {false, true}) {
    SCOPED_TRACE(optimise);
    TearDown(), SetUp();
    middle_near_bottom(0.1);
    mesh->tiny_edge_length = 0.05;
    mesh->tiny_edge_optimisation_length = 0.2;
    pxr_mesh_set_setting(mesh, kPxrOptimiseTinyEdges, optimise);
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(mesh->edge_collapsed_count, optimise ? 1 : 0);
  }
}

TEST_F(SmallEdgeTest, BadElementAtTheThresholdIsNotTreated) {
  thin_column(0.01);
  pxr_mesh_element(mesh, 3).quality = 0.25f;
  mesh->inverse_bad_aspect_ratio = 0.25;  // every sliver of the column below, element 3 at it
  for (int i : {4, 9, 10}) pxr_mesh_element(mesh, i).quality = 0.5f;
  ASSERT_EQ(run(), 0);
  EXPECT_FALSE(pxr_mesh_element(mesh, 3).flags & kPxrElementDeleted);
  EXPECT_EQ(mesh->edge_collapsed_count, 0);
}

TEST_F(SmallEdgeTest, LowQualityPass) {
  middle_near_bottom(0.01);
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
  ASSERT_EQ(pxr_mpp_collapse_low_quality_elements(mesh, 0), 0);
  EXPECT_EQ(mesh->edge_collapsed_count, 0);
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, false);
  // Anisotropic with a ratio of 1000: the threshold falls to 3e-4, below
  // the slivers (about 0.017).
  pxr_mesh_set_setting(mesh, kPxrAnisotropic, true);
  mesh->inverse_anisotropic_ratio = 1e-3;
  ASSERT_EQ(pxr_mpp_collapse_low_quality_elements(mesh, 0), 0);
  EXPECT_EQ(mesh->edge_collapsed_count, 0);
  pxr_mesh_set_setting(mesh, kPxrAnisotropic, false);
  ASSERT_EQ(pxr_mpp_collapse_low_quality_elements(mesh, 0), 0);
  EXPECT_EQ(check(), "");
  EXPECT_GT(mesh->edge_collapsed_count, 0);
}

TEST_F(SmallEdgeTest, FullQuadrangleMeshKeepsTheSidesOfItsLines) {
  // Three columns of one row, the bottom row on a CAD edge, the third
  // column's left vertices moved to x = 1.01: one short side on the line,
  // one inside. A full quadrangle mesh needs each line's count even, so
  // only the inner side may go there.
  for (bool full : {false, true}) {
    SCOPED_TRACE(full);
    TearDown(), SetUp();
    patch(plane_face(), 0, 0, 1, 1, 3, 1, true);
    for (int v : {at(2, 0), at(2, 1)}) {
      location_of(v, kPxrOnFace)->parameters[0] = 1.01;
      pxr_mesh_vertex(mesh, v).xyz[0] = 1.01;
    }
    location_of(at(2, 0), kPxrOnEdge)->parameters[0] = 1.01 / 3;
    finish();
    mesh->tiny_edge_length = 0.05;
    pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, full);
    if (full) {
      ASSERT_EQ(run(), 0);
    } else {
      // The merged line's location chain is not what this test is about.
      ASSERT_EQ(pxr_mpp_remove_small_edges(mesh), 0);
    }
    int line_sides = 0;
    for (int l = 1; l <= mesh->edge_count; ++l) line_sides += !(pxr_mesh_edge(mesh, l).flags & kPxrEdgeDeleted);
    EXPECT_EQ(line_sides, full ? 3 : 2);
    EXPECT_EQ(mesh->edge_collapsed_count, full ? 1 : 2);
  }
}

TEST_F(SmallEdgeTest, AllocationFailures) {
  expect_sound_on_allocation_failures(
      [&] {
        thin_column(0.01);
        mesh->tiny_edge_length = 0.05;
        pxr_mesh_set_setting(mesh, kPxrDebugMessages, false);
      },
      [&] { return pxr_mpp_remove_small_edges(mesh); });
}

}  // namespace
