// Second-order nodes on plane faces: shared sides, quadrangle centres.

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/tests/mesh_fixture.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_second_order.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::MeshTest;

// Fixture whose build() makes a checked first-order mesh for a test to run
// pxr_mpp_make_second_order on. The tests then read the new nodes from the element: slot 4 + j
// holds the middle of the side from corner j to the next one, so a triangle uses slots 4 to 6 and
// a quadrangle 4 to 7, with its centre in slot 8. A slot value of 0 means no node.
struct SecondOrderTest : MeshTest {
  // Vertices at (x, y, 0) located on one plane face with (u,v) = (x,y); a
  // quadrangle is stored with the two locations (0,1,2) and (0,2,3).
  void build(const std::vector<std::array<double, 2>> &points,
             const std::vector<std::vector<int>> &elements) {
    add_vertices(points);
    quorvane_cad_face_t *face = new_face(1);
    for (int i = 1; i <= mesh->vertex_count; ++i)
      ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, i, face, pxr_mesh_vertex(mesh, i).xyz), 0);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, static_cast<int>(elements.size())), 0);
    for (int i = 1; i <= mesh->element_count; ++i) {
      // Mesh numbers start at 1 while the list starts at 0, hence the shift; the corner numbers
      // inside c are already mesh numbers.
      const std::vector<int> &c = elements[i - 1];
      set_element(i, c);
      // Reads the first location of corner k, so the vertices must have been put on the face
      // before any element is located.
      auto loc = [&](int k) { return pxr_mesh_vertex(mesh, c[k]).locations[0]; };
      const int first[3] = {loc(0), loc(1), loc(2)};
      ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, i, face, first), 0);
      if (c.size() == 4) {
        // For corners (1, 2, 3, 4) the first location covers 1, 2, 3 and this one 1, 3, 4; the two
        // halves meet on the diagonal from 1 to 3.
        const int second[3] = {loc(0), loc(2), loc(3)};
        ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, i, face, second), 0);
      }
    }
    build_vertex_elements();
    // Checked before the pass runs, so that a fault found afterwards can be put down to the pass
    // and not to the input.
    ASSERT_EQ(plexura_test::check_mesh(mesh), "");
  }
  void expect_at(int v, double x, double y) {
    const double *p = pxr_mesh_vertex(mesh, v).xyz;
    EXPECT_NEAR(p[0], x, 1e-9);
    EXPECT_NEAR(p[1], y, 1e-9);
    EXPECT_NEAR(p[2], 0.0, 1e-9);
    // Besides its position, the vertex must be marked as a node, which tells it from a corner.
    EXPECT_TRUE(pxr_mesh_vertex(mesh, v).flags & kPxrVertexNode);
  }
};

TEST_F(SecondOrderTest, SharedSideGetsOneNode) {
  // The unit square is cut along the diagonal from 1 to 3, which the two triangles run through in
  // opposite directions.
  build({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 2, 3}, {1, 3, 4}});
  ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
  const pxr_element &a = pxr_mesh_element(mesh, 1), &b = pxr_mesh_element(mesh, 2);
  EXPECT_EQ(a.nodes[6], b.nodes[4]);  // side (3, 1) of the first, (1, 3) of the second
  std::set<int> nodes{a.nodes[4], a.nodes[5], a.nodes[6], b.nodes[4], b.nodes[5], b.nodes[6]};
  // Six slots name five different vertices, four outer sides and the diagonal; with the four
  // corners that makes the nine vertices expected next.
  EXPECT_EQ(nodes.size(), 5u);
  EXPECT_EQ(mesh->vertex_count, 9);
  expect_at(a.nodes[4], 0.5, 0);
  expect_at(a.nodes[5], 1, 0.5);
  expect_at(a.nodes[6], 0.5, 0.5);
  expect_at(b.nodes[5], 0.5, 1);
  expect_at(b.nodes[6], 0, 0.5);
  EXPECT_TRUE(a.flags & kPxrElementNodesMade);
  EXPECT_TRUE(b.flags & kPxrElementNodesMade);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrNodesExist));
  EXPECT_EQ(plexura_test::check_mesh(mesh), "");
}

TEST_F(SecondOrderTest, FlatSquareCentreNodeAtItsCentre) {
  build({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 2, 3, 4}});
  ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
  const pxr_element &q = pxr_mesh_element(mesh, 1);
  expect_at(q.nodes[4], 0.5, 0);
  expect_at(q.nodes[7], 0, 0.5);
  // Stops the test on 0, which stands for no node and must not be used as a vertex number below.
  ASSERT_GT(q.nodes[8], 0);
  expect_at(q.nodes[8], 0.5, 0.5);
  // The quadrangle has two locations on the face, yet its centre must get a single one.
  EXPECT_EQ(pxr_mesh_vertex(mesh, q.nodes[8]).location_count, 1);
  EXPECT_EQ(plexura_test::check_mesh(mesh), "");
}

TEST_F(SecondOrderTest, WireEdgeGetsItsMiddleNode) {
  // Edge 1 lies on a straight wire, edge 2 on nothing: only the first gets
  // a middle node, on the wire.
  const double ends[6] = {0, 0, 0, 1, 0, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, ends);
  ASSERT_NE(wire, nullptr);
  add_vertices({{0, 0}, {1, 0}, {1, 1}});
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 1, wire, 0.0), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 2, wire, 1.0), 0);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
  const int first[2] = {1, 2}, second[2] = {2, 3};
  ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, first), 0);
  ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 2, second), 0);
  // An edge location refers to locations of its two end vertices, so those have to be on the wire
  // first.
  ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, pxr_mesh_vertex(mesh, 1).locations[0],
                                               pxr_mesh_vertex(mesh, 2).locations[0]),
            0);
  // This test doesn't go through build(), so it makes the adjacency tables itself once both edges
  // exist.
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
  const int node = pxr_mesh_edge(mesh, 1).middle_node;
  // Vertices 1 to 3 are the corners, so a node that was really added has a higher number.
  ASSERT_GT(node, 3);
  // The position along the wire may be anywhere from 0.48 to 0.52, but y is held to 1e-12 because
  // every point of this wire has y = 0.
  EXPECT_NEAR(pxr_mesh_vertex(mesh, node).xyz[0], 0.5, 0.02);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, node).xyz[1], 0.0, 1e-12);
  EXPECT_EQ(pxr_mesh_edge(mesh, 2).middle_node, 0);
  EXPECT_EQ(mesh->edge_count, 2);  // the wire edge stays whole
  EXPECT_EQ(plexura_test::check_mesh(mesh), "");
}

TEST_F(SecondOrderTest, ElementOffTheGeometryGetsStraightNodes) {
  // No CAD location to place on: every side node is the straight middle,
  // on nothing; a quadrangle without its two locations cannot get a centre.
  add_vertices({{0, 0}, {2, 0}, {0, 2}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  set_element(1, {1, 2, 3});
  build_vertex_elements();
  ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
  const pxr_element &t = pxr_mesh_element(mesh, 1);
  // Middles of sides (1, 2), (2, 3) and (3, 1), in slot order: for instance (2, 0) and (0, 2) give
  // (1, 1).
  const double middles[3][2] = {{1, 0}, {1, 1}, {0, 1}};
  for (int j = 0; j < 3; ++j) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, t.nodes[4 + j]);
    EXPECT_EQ(v.location_count, 1) << j;
    // A node off the geometry still owns one location record; only its kind says that there is no
    // CAD entity behind it.
    EXPECT_EQ(mesh->vertex_locations[v.locations[0]].kind, kPxrOnNothing) << j;
    expect_at(t.nodes[4 + j], middles[j][0], middles[j][1]);
  }
  // Starts at -1 so that the 0 expected below can only have been written by the failing call.
  int placed = -1;
  // Three corners and three side nodes make six vertices; the seventh is added just to be the
  // fourth corner of the quadrangle.
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, mesh->vertex_count + 1), 0);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  set_element(2, {1, 2, 3, mesh->vertex_count});
  EXPECT_EQ(pxr_mpp_add_quad_centre_node(mesh, 2, &placed), -1);
  EXPECT_EQ(placed, 0);
}

TEST_F(SecondOrderTest, BadInput) {
  int placed = -1;
  EXPECT_EQ(pxr_mpp_make_second_order(nullptr), -1);
  // Called before build() has given the mesh an element 1; the call must still reset placed to 0.
  EXPECT_EQ(pxr_mpp_add_quad_centre_node(mesh, 1, &placed), -1);
  EXPECT_EQ(placed, 0);
  build({{0, 0}, {1, 0}, {1, 1}}, {{1, 2, 3}});
  EXPECT_EQ(pxr_mpp_add_quad_centre_node(mesh, 1, &placed), -1);  // a triangle
  EXPECT_EQ(pxr_mpp_add_quad_centre_node(mesh, 1, nullptr), -1);
}

TEST_F(SecondOrderTest, AllocationFailuresReportMinusFive) {
  build({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{1, 2, 3, 4}});
  // Undoes the nodes so every run starts from the first-order mesh.
  auto undo = [&] {
    pxr_element &q = pxr_mesh_element(mesh, 1);
    // The flag has to go together with the slots, or the element would claim nodes it no longer
    // has. The cast is needed because ~ widens its operand to int.
    q.flags &= static_cast<std::uint8_t>(~kPxrElementNodesMade);
    for (int s = 4; s <= 8; ++s) q.nodes[s] = 0;
    // Walks down from the last vertex to 5, releasing each location list before the count drops;
    // corners 1 to 4 stay.
    for (int v = mesh->vertex_count; v > 4; --v) {
      pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, v));
      pxr_mesh_clear_vertex(mesh, v);
    }
    pxr_mesh_set_vertex_count(mesh, 4);
  };
  // A first run grows the tables and caches the searches keep.
  ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
  // The warm-up run left its nodes in place, so they are removed before the first counted run.
  undo();
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        const int status = pxr_mpp_make_second_order(mesh);
        // A run in which the hook refused an allocation must report -5, and a run that got all its
        // memory must succeed.
        EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
      },
      undo);
  // Guards against a loop that never made an allocation fail and so proved nothing.
  EXPECT_GT(runs, 0);
}

// Two triangles of a sphere patch whose bottom side lies on a CAD edge.
struct SphereSecondOrderTest : plexura_test::SurfaceMeshTest {};

TEST_F(SphereSecondOrderTest, NodesOnTheSphereAndTheCadEdge) {
  quorvane_cad_face_t *face = sphere_face();
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  // The patch spans u from 0 to 0.5 and v from 0.9 to 1.5, which stays below the upper v limit of
  // pi/2, about 1.571, set further down.
  vertex_on(1, face, 0, 0.9);
  vertex_on(2, face, 0.5, 0.9);
  vertex_on(3, face, 0.5, 1.5);
  vertex_on(4, face, 0, 1.5);
  const double a[2] = {0, 0.9}, b[2] = {0.5, 0.9};
  quorvane_cad_edge_t *bottom = quorvane_cad_edge_new_segment(face, 1, a, b);
  ASSERT_NE(bottom, nullptr);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  edge_on_cad_edge(1, bottom, 1, 2, 0, 1);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  element_on(1, face, {1, 2, 3});
  element_on(2, face, {1, 3, 4});
  pxr_mesh_snapshot_own_locations(mesh);
  mesh->pass_stamp = 3;
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  // The lookup yields a pointer to the stored record pointer, hence the two dereferences; the face
  // must already have its record here.
  pxr_face_record &r = **pxr_map_find(mesh->face_records, static_cast<const void *>(face));
  r.uv_tolerance = 1e-12;
  r.uv_min[0] = -M_PI;
  r.uv_min[1] = -M_PI / 2;
  r.uv_max[0] = M_PI;
  r.uv_max[1] = M_PI / 2;
  r.uv_to_xyz_tolerance = 1e-3;
  ASSERT_EQ(plexura_test::check_mesh(mesh), "");

  ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
  const pxr_element &t1 = pxr_mesh_element(mesh, 1), &t2 = pxr_mesh_element(mesh, 2);
  EXPECT_EQ(t1.nodes[6], t2.nodes[4]);
  EXPECT_EQ(mesh->vertex_count, 9);
  // Slot 4 of the second triangle is left out because it is the shared node already listed as slot
  // 6 of the first.
  for (int node : {t1.nodes[4], t1.nodes[5], t1.nodes[6], t2.nodes[5], t2.nodes[6]}) {
    SCOPED_TRACE(node);
    // A straight middle would fail this: side (2, 3) spans 0.6 in v, so its chord middle lies at 2
    // cos 0.3, about 1.911, from the centre.
    EXPECT_NEAR(qv::norm3(pxr_mesh_vertex(mesh, node).xyz), 2.0, 1e-9);
    EXPECT_TRUE(pxr_mesh_vertex(mesh, node).flags & kPxrVertexNode);
  }
  // The node of the CAD-edge side carries an edge and a face location.
  EXPECT_EQ(pxr_mesh_vertex(mesh, t1.nodes[4]).location_count, 2);
  // Side (2, 3) has no CAD edge under it, so its node is on the face alone.
  EXPECT_EQ(pxr_mesh_vertex(mesh, t1.nodes[5]).location_count, 1);
  EXPECT_EQ(pxr_mesh_edge(mesh, 1).middle_node, 0);  // not a wire edge
  EXPECT_EQ(plexura_test::check_mesh(mesh), "");
}

}  // namespace
