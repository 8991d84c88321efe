// The exchange record built from a finished run given by hand: two "p1"
// patches, the second turned over, a flagged curve between CAD points and
// points no patch reached.

#include <gtest/gtest.h>

#include <vector>

#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

struct Belgrun : ondrel_test::MeshedPatches {
  belgrun b{};

  void TearDown() override {
    pxr_belgrun_free_arrays(&b);
    MeshedPatches::TearDown();
  }
};

TEST_F(Belgrun, NodesElementsTagsAndUnconnectedPoints) {
  make_patches({1, 1});
  xos_glo_block &g = w->xos_glo;
  std::snprintf(w->xos.element, sizeof w->xos.element, "p1");
  w->xos.normals = 0;  // zero vectors: no surface needed
  g.npoints = 18;      // 1..6 meshed, 7..18 reached by no patch
  g.vertices_xyz = qv::alloc_array<double>(3 * g.npoints);
  g.vertices_refp = qv::alloc_array<std::int32_t>(g.npoints + 1);
  for (int k = 1; k <= g.npoints; ++k) {
    for (int c = 0; c < 3; ++c) g.vertices_xyz[3 * (k - 1) + c] = k <= 6 ? k + 0.25 * c : 1e38;
  }
  g.vertices_refp[1] = 7, g.vertices_refp[2] = 8;
  table[1].TC[1].iglope[0] = 7, table[1].TC[1].iglope[1] = 8;
  g.TC2D = qv::alloc_array<xos_patch>(3);
  patch(1, {1, 2, 3, 1, 3, 4}, 1);
  patch(2, {1, 2, 5, 2, 6, 5, 3, 5, 6}, -1);
  // One flagged 3D curve from point 1 to point 2, used by patch 1.
  if (!g.C3D) g.C3D = qv::alloc_array<xos_patch>(1);
  pxr_alloc_curve_table(w, g.C3D, 1);
  xos_curve &c = g.C3D->TC[1];
  c.n = 2;
  c.iglopc = qv::alloc_array<std::int32_t>(3);
  c.iglopc[1] = 1, c.iglopc[2] = 2;
  c.iglope[0] = 1, c.iglope[1] = 2;
  c.igloccad = 4;
  c.imposed = 1;
  g.curv_head = qv::alloc_array<std::int32_t>(2);
  g.curv_list = qv::alloc_array<std::int32_t>(3);
  g.ncurv_head = 1, g.ncurv_list = 1;
  g.curv_head[1] = 1;
  g.curv_list[0] = 0, g.curv_list[1] = 1, g.curv_list[2] = 1;

  ondrel_to_belgrun(w, &b);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  EXPECT_EQ(b.number_of_nodes, 18);
  EXPECT_EQ(b.node_xyz[3 * 17], 1e38);  // copied as it is
  // Ten unconnected lines after an empty one, then "...".
  int lines = 0;
  for (const auto &m : recorder.messages) lines += m.description.rfind("ondrel_to_belgrun: unconnected vertex", 0) == 0;
  EXPECT_EQ(lines, 10);
  EXPECT_TRUE(said("ondrel_to_belgrun: unconnected vertex 7 0\n"));
  EXPECT_TRUE(said("ondrel_to_belgrun: ...\n"));
  EXPECT_FALSE(said("ondrel_to_belgrun: unconnected vertex 17 0\n"));

  ASSERT_EQ(b.number_of_elements, 5);
  ASSERT_EQ(b.number_of_patches, 2);
  EXPECT_EQ(std::vector<int>(b.element_patchindices, b.element_patchindices + 3), (std::vector<int>{0, 6, 15}));
  EXPECT_EQ(std::vector<int>(b.element_indices, b.element_indices + 6), (std::vector<int>{0, 3, 6, 9, 12, 15}));
  // The turned-over patch's first triangle (1, 2, 5) reversed.
  EXPECT_EQ(std::vector<int>(b.element_vertices + 6, b.element_vertices + 9), (std::vector<int>{5, 2, 1}));
  EXPECT_EQ(b.number_of_edges, 1);
  EXPECT_EQ(b.edge_vertices[0], 1);
  EXPECT_EQ(b.edge_indices[1], 1);
  // Normals: one per patch vertex, each triangle corner pointing at its own.
  EXPECT_EQ(b.number_of_normals, 4 + 5);
  EXPECT_EQ(b.number_of_element_normals, 15);
  EXPECT_EQ(b.element_normals[6], 4 + 3);  // local 3 (point 5) of patch 2
  EXPECT_EQ(b.number_of_average_normals, 18);

  // CAD points 1 and 2 end the flagged curve: their tags negated.
  ASSERT_EQ(b.number_of_vertices_tags, 18);
  EXPECT_EQ(b.VerticesTags[0], 1);
  EXPECT_EQ(b.VerticesTags[1], -7);
  EXPECT_EQ(b.VerticesTags[3], -8);
  EXPECT_EQ(b.VerticesTags[2 * 4], 3);  // point 5: inside patch 2
  EXPECT_EQ(b.VerticesTags[2 * 8], 0);  // unconnected: none
  ASSERT_EQ(b.number_of_edges_tags, 1);
  EXPECT_EQ(std::vector<int>(b.EdgesTags, b.EdgesTags + 3), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(b.number_of_unmeshed, 0);
  EXPECT_EQ(b.number_of_sizes, 0);

  pxr_belgrun_free_arrays(&b);
  EXPECT_EQ(b.node_xyz, nullptr);
  pxr_belgrun_free_arrays(&b);  // harmless
}

}  // namespace
