// Straight quadratic side nodes and the periodic numbering of nodes.

#include <gtest/gtest.h>

#include "testing/alloc_hook.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_side_nodes.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

// Two triangles that are periodic images, (1, 2, 3) on the plane z = 0 and
// (4, 5, 6) shifted by 10 along x, corners paired by periodic id; nodes
// 7..9 and 10..12 on their sides.
struct SideNodeTest : SurfaceMeshTest {
  // Kept as a member because tests put further CAD edges on the same face; null until SetUp() has
  // run.
  quorvane_cad_face_t *face = nullptr;

  void SetUp() override {
    // The base fixture goes first, since the face and the vertices below are made with what it
    // sets up.
    SurfaceMeshTest::SetUp();
    face = plane_face();
    // Vertex 7 + k is the middle of side k of the first triangle, and 10 + k the same point
    // shifted by 10: (1, 1) for vertex 8, (11, 1) for vertex 11.
    add_vertices({{0, 0},
                  {2, 0},
                  {0, 2},
                  {10, 0},
                  {12, 0},
                  {10, 2},
                  {1, 0},
                  {1, 1},
                  {0, 1},
                  {11, 0},
                  {11, 1},
                  {10, 1}});
    for (int i = 1; i <= 12; ++i) {
      const double *p = pxr_mesh_vertex(mesh, i).xyz;
      const double uv[2] = {p[0], p[1]};
      ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, i, face, uv), 0);
    }
    for (int i = 1; i <= 3; ++i) {
      pxr_mesh_vertex_set_periodic_id(mesh, i, i);
      // Vertices i and i + 3 share id i, which is what makes corner 4 the image of 1, 5 of 2 and 6
      // of 3.
      pxr_mesh_vertex_set_periodic_id(mesh, i + 3, i);
    }
    // The ids were set by hand, so the highest one is recorded by hand too; new node ids are
    // expected to go on from 4.
    mesh->max_vertex_periodic_id = 3;
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
    element_on(1, face, {1, 2, 3});
    element_on(2, face, {4, 5, 6});
    for (int k = 0; k < 3; ++k) {
      pxr_mesh_element(mesh, 1).nodes[4 + k] = 7 + k;
      pxr_mesh_element(mesh, 2).nodes[4 + k] = 10 + k;
    }
    pxr_mesh_element_set_periodic_id(mesh, 1, 1);
    pxr_mesh_element_set_periodic_id(mesh, 2, 1);
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    // Comes last, when corners, periodic ids and adjacency are all in place.
    ASSERT_EQ(pxr_mpp_build_periodic_groups(mesh), 0);
  }
  const pxr_vertex_location &only_location(int vertex) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
    // An EXPECT and not an ASSERT, because the ASSERT macros return without a value and this
    // method has to return a reference.
    EXPECT_EQ(v.location_count, 1);
    return mesh->vertex_locations[v.locations[0]];
  }
  void expect_at(int vertex, double x, double y) {
    EXPECT_DOUBLE_EQ(pxr_mesh_vertex(mesh, vertex).xyz[0], x);
    EXPECT_DOUBLE_EQ(pxr_mesh_vertex(mesh, vertex).xyz[1], y);
  }
};

TEST_F(SideNodeTest, PeriodicSideListsItsImageInTheImageOrder) {
  pxr_side_list list{};
  ASSERT_EQ(pxr_mpp_collect_periodic_sides(mesh, 2, 1, 7, &list), 0);
  ASSERT_EQ(list.count, 2);
  // The asked side keeps its order, (2, 1) with node 7. Its image would be (5, 4) in that order
  // but is listed as (4, 5) with node 10, the way element 2 runs through it.
  EXPECT_EQ(std::vector<int>(list.triples, list.triples + 6), (std::vector<int>{2, 1, 7, 4, 5, 10}));
  pxr_side_list_release(&list);
  // Without a periodic id the side stands alone.
  pxr_mesh_vertex_set_periodic_id(mesh, 1, 0);
  // Vertex 1 has just lost its id, so only the asked side itself is left in the list.
  ASSERT_EQ(pxr_mpp_collect_periodic_sides(mesh, 1, 2, 7, &list), 0);
  EXPECT_EQ(list.count, 1);
  pxr_side_list_release(&list);
}

TEST_F(SideNodeTest, OneImageGivesTwoNodesEachAtItsOwnMidpoint) {
  // Node 7 first pulled off its side and onto a CAD edge.
  const double a[2] = {0, 0}, b[2] = {2, 0};
  quorvane_cad_edge_t *bottom = quorvane_cad_edge_new_segment(face, 1, a, b);
  ASSERT_NE(bottom, nullptr);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_edge(mesh, 7, bottom, 0.5), 0);
  // Puts the node visibly off the side, so that y = 0 afterwards shows it was moved back.
  pxr_mesh_vertex(mesh, 7).xyz[1] = 0.3;
  pxr_mesh_vertex_set_tag(mesh, 7, 9);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  edge_on_cad_edge(1, bottom, 1, 2, 0, 1);
  // Edge 1 was added after SetUp() built the tables, so they are built again to include it.
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);

  int done = -1;
  ASSERT_EQ(pxr_mpp_make_straight_side_node(mesh, 1, 2, &done, 7), 0);
  EXPECT_EQ(done, 1);
  // Nodes 7 and 10 are moved and not replaced, so no vertex is added, and the tag set on 7
  // survives.
  EXPECT_EQ(mesh->vertex_count, 12);
  expect_at(7, 1, 0);
  expect_at(10, 11, 0);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 7).tag, 9);
  for (int node : {7, 10}) {
    const pxr_vertex_location &l = only_location(node);
    EXPECT_EQ(l.kind, kPxrOnNothing);
    EXPECT_EQ(l.cad_entity, nullptr);
    EXPECT_EQ(l.vertex, node);
  }
  EXPECT_EQ(only_location(7).original_parameters[0], 1.0);  // along the CAD edge
  // Only side (1, 2) has a mesh edge on a CAD edge; its image (4, 5) has none and keeps 0.
  EXPECT_EQ(only_location(10).original_parameters[0], 0.0);
}

TEST_F(SideNodeTest, NewNodesAtARatioFromEachSidesFirstEnd) {
  // Side (3, 1) has its image listed as (6, 4) by element 2: both measured
  // from the image of the first end. The side has no node yet: one is
  // appended; the image moves its own.
  pxr_mesh_element(mesh, 1).nodes[6] = 0;
  int done = -1;
  // Node 0 asks for a new vertex. A quarter of the way from vertex 3 at y = 2 to vertex 1 at y = 0
  // gives 1.5; measuring the image from the wrong end would give 0.5.
  ASSERT_EQ(pxr_mpp_make_side_node_at_ratio(mesh, 3, 1, &done, 0, 0.25), 0);
  EXPECT_EQ(done, 1);
  ASSERT_EQ(mesh->vertex_count, 13);
  expect_at(13, 0, 1.5);
  expect_at(12, 10, 1.5);
}

TEST_F(SideNodeTest, PeriodicTrianglesShareEachSideNodeId) {
  ASSERT_EQ(pxr_mpp_number_periodic_nodes(mesh), 0);
  std::vector<int> ids;
  for (int node = 7; node <= 12; ++node) ids.push_back(pxr_mesh_vertex(mesh, node).periodic_id);
  // Corners hold ids 1 to 3, so the sides get 4 to 6, and nodes 7 and 10, 8 and 11, 9 and 12 agree
  // in pairs.
  EXPECT_EQ(ids, (std::vector<int>{4, 5, 6, 4, 5, 6}));
  EXPECT_EQ(mesh->max_vertex_periodic_id, 6);
}

TEST_F(SideNodeTest, AllocationFailureStopsWithoutDone) {
  int status = 0, done = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = pxr_mpp_make_straight_side_node(mesh, 1, 2, &done, 7);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          // A failed run must not report the side as done, even though node 7 was passed in and
          // exists.
          EXPECT_EQ(done, 0);
        }
      },
      [&] {});
  EXPECT_GT(failures, 0);
  // The final run has its memory and completes. Nothing needs undoing between runs, because moving
  // a node to its midpoint again gives the same result.
  EXPECT_EQ(done, 1);
}

}  // namespace
