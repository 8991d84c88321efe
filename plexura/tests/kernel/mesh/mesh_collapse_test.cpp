// Edge collapses on plane patches, with the mesh check after each one.

#include <gtest/gtest.h>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_collapse.h"
#include "quorvane/tag_system.h"

namespace {

using plexura_test::PatchTest;

struct CollapseTest : PatchTest {
  // 2 x 2 cells of 0.5 with the bottom row on a CAD edge; the middle vertex
  // is at(1, 1) = 5.
  void grid() { patch(plane_face(), 0, 0, 0.5, 0.5, 2, 2); }
  int collapse(int a, int b, int mode = 2, int both_ways = 0, int respect = 1, double factor = 0, int transfer = 0) {
    int done = -1;
    EXPECT_EQ(pxr_mpp_collapse(mesh, a, b, mode, both_ways, respect, factor, nullptr, transfer, 0, &done), 0);
    EXPECT_EQ(check(), "");
    return done;
  }
  bool deleted(int v) { return pxr_mesh_vertex(mesh, v).flags & kPxrVertexDeleted; }
  int live_elements() {
    int n = 0;
    for (int i = 1; i <= mesh->element_count; ++i) n += !(pxr_mesh_element(mesh, i).flags & kPxrElementDeleted);
    return n;
  }
};

TEST_F(CollapseTest, InteriorVertexOntoANeighbour) {
  grid();
  EXPECT_EQ(collapse(at(1, 1), at(1, 1)), 0);  // a = b
  EXPECT_EQ(collapse(at(1, 1), at(2, 2), 1), 1);  // check only
  EXPECT_FALSE(deleted(at(1, 1)));
  EXPECT_EQ(live_elements(), 8);
  EXPECT_EQ(collapse(at(1, 1), at(2, 2)), 1);
  EXPECT_TRUE(deleted(at(1, 1)));
  EXPECT_EQ(live_elements(), 6);  // the two triangles on the diagonal go
  EXPECT_EQ(mesh->edge_collapsed_count, 1);
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (e.flags & kPxrElementDeleted) continue;
    EXPECT_FALSE(std::count(e.nodes, e.nodes + 3, at(1, 1))) << i;
    EXPECT_NEAR(e.quality, pxr_triangle_quality(pxr_mesh_vertex(mesh, e.nodes[0]).xyz,
                                                pxr_mesh_vertex(mesh, e.nodes[1]).xyz,
                                                pxr_mesh_vertex(mesh, e.nodes[2]).xyz),
                1e-6);
  }
}

TEST_F(CollapseTest, OnlyTheFreeEndMoves) {
  grid();
  pxr_mesh_vertex_set_required_level(mesh, at(1, 1), 2);
  EXPECT_EQ(collapse(at(1, 1), at(2, 2), 2, 1), 1);
  EXPECT_FALSE(deleted(at(1, 1)));
  EXPECT_TRUE(deleted(at(2, 2)));
}

TEST_F(CollapseTest, CadEdgeEndsAndLocations) {
  grid();
  // A bottom vertex has two CAD-edge locations: moving it needs a transfer.
  EXPECT_EQ(collapse(at(1, 0), at(1, 1)), 0);
  // The end of a tagged line stays when tags are respected.
  pxr_mesh_set_setting(mesh, kPxrRespectTags, true);
  pxr_mesh_edge(mesh, 1).tag = 4;
  EXPECT_EQ(collapse(at(0, 0), at(1, 1), 1, 0, 1, 0, 1), 0);
  pxr_mesh_set_setting(mesh, kPxrRespectTags, false);
  EXPECT_EQ(collapse(at(1, 1), at(1, 0)), 1);  // an interior vertex onto the edge
  EXPECT_TRUE(deleted(at(1, 1)));
}

TEST_F(CollapseTest, TiltLimitUnderRespectGeometry) {
  // The middle vertex lifted: collapsing a neighbour onto it turns normals
  // by about 11 degrees (cosine 0.98).
  grid();
  pxr_mesh_vertex(mesh, at(1, 1)).xyz[2] = 0.1;
  finish();
  pxr_mesh_set_setting(mesh, kPxrRespectGeometry, true);
  EXPECT_EQ(collapse(at(2, 1), at(1, 1), 1, 0, 1), 0);
  EXPECT_EQ(collapse(at(2, 1), at(1, 1), 1, 0, 0), 1);
  pxr_mesh_set_setting(mesh, kPxrRespectGeometry, false);
  EXPECT_EQ(collapse(at(2, 1), at(1, 1), 1, 0, 1), 1);
}

TEST_F(CollapseTest, QualityFactor) {
  // Collapsing the middle vertex onto a corner of the square lowers the
  // worst quality: refused with factor 1.01 or 0.9, accepted with 0.
  grid();
  EXPECT_EQ(collapse(at(1, 1), at(2, 2), 1, 0, 1, 1.01), 0);
  EXPECT_EQ(collapse(at(1, 1), at(2, 2), 1, 0, 1, 0.9), 0);
  EXPECT_EQ(collapse(at(1, 1), at(2, 2), 1, 0, 1, 0), 1);
}

TEST_F(CollapseTest, CoincidingEdgesMergeWithCompositeTag) {
  // Edge 3 joins at(1, 0) and at(1, 1) on a second CAD edge, tag 5; edge 4
  // joins at(0, 0) and at(1, 1), tag 3. Collapsing at(1, 0) onto at(0, 0)
  // along the bottom edge moves edge 3 onto (at(0, 0), at(1, 1)), where it
  // merges with edge 4 under the composite tag.
  grid();
  quorvane_tag_system_t *tags = quorvane_tag_system_new(4);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(tags, 3), 0);
  ASSERT_EQ(quorvane_tag_system_add_base_tag(tags, 5), 0);
  mesh->tag_system = tags;
  pxr_mesh_set_setting(mesh, kPxrCreateTagOnCollision, true);
  const double a[2] = {0.5, 0}, b[2] = {0.5, 0.5}, c[2] = {0, 0};
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 4), 0);
  edge_on_cad_edge(3, quorvane_cad_edge_new_segment(face, 7, a, b), at(1, 0), at(1, 1), 0, 1);
  edge_on_cad_edge(4, quorvane_cad_edge_new_segment(face, 8, c, b), at(0, 0), at(1, 1), 0, 1);
  pxr_mesh_edge(mesh, 3).tag = 5;
  pxr_mesh_edge(mesh, 4).tag = 3;
  finish();
  int done = 0;
  // The moved edges' location chains now run through the removed vertex
  // (merged locations), which the location check does not follow.
  ASSERT_EQ(pxr_mpp_collapse(mesh, at(1, 0), at(0, 0), 2, 0, 0, 0, nullptr, 1, 0, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(check_mesh_topology(), "");
  const int pair_tags[2] = {3, 5};
  int composite = 0;
  ASSERT_EQ(quorvane_tag_system_get_composite_tag(tags, pair_tags, 2, &composite), 0);
  int live_joining = 0, tag = 0;
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (e.flags & kPxrEdgeDeleted) continue;
    if ((e.vertices[0] == at(0, 0) && e.vertices[1] == at(1, 1)) || (e.vertices[1] == at(0, 0) && e.vertices[0] == at(1, 1)))
      ++live_joining, tag = e.tag;
  }
  EXPECT_EQ(live_joining, 1);
  EXPECT_EQ(tag, composite);
  mesh->tag_system = nullptr;
  quorvane_tag_system_delete(tags);
}

TEST_F(CollapseTest, OnePeriodicEndDoesNothing) {
  grid();
  pxr_mesh_vertex_set_periodic_id(mesh, at(1, 1), 3);
  int done = -1;
  ASSERT_EQ(pxr_mpp_collapse_edge(mesh, at(1, 1), at(2, 2), 1, 1, 0, nullptr, 0, 0, &done), 0);
  EXPECT_EQ(done, 0);
  pxr_mesh_vertex_set_periodic_id(mesh, at(1, 1), 0);
  ASSERT_EQ(pxr_mpp_collapse_edge(mesh, at(1, 1), at(2, 2), 1, 1, 0, nullptr, 0, 0, &done), 0);
  EXPECT_EQ(done, 1);
  EXPECT_EQ(check(), "");
}

TEST_F(CollapseTest, AllocationFailures) {
  expect_sound_on_allocation_failures([&] { grid(); }, [&] {
    int done = 0;
    return pxr_mpp_collapse(mesh, at(1, 1), at(2, 2), 2, 1, 1, 0, nullptr, 0, 0, &done);
  });
}

}  // namespace
