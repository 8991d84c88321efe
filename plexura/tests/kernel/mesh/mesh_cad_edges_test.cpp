// Mesh edges on CAD curves: lookups, snapping near wires, side deviations
// and the rectification's node choice.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

// Puts mesh edges on CAD wires and CAD edges and tests what the mesh derives from them: which edge
// joins two vertices, how far a vertex may be snapped, how far a CAD edge bulges past a triangle's
// side, and which side node is free to move. The fixture's helpers give the end vertices their
// curve locations first, because an edge's location refers to those. The adjacency is built after
// the edges are in place, and the queries come after that. The node choice tests extend the
// fixture with a work array.
struct CadEdgeTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;

  void edge_on_wire(int i, quorvane_cad_wire_t *wire, int a, int b) {
    const int ends[2] = {a, b};
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, i, ends), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, a, wire, 0.0), 0);
    // This reads the location just added, so it has to come after the add for the same vertex.
    const int first = last_location(a);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, b, wire, 1.0), 0);
    ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, i, wire, first, last_location(b)), 0);
  }
  quorvane_cad_wire_t *unit_wire() {
    const double xyz[6] = {0, 0, 0, 1, 0, 0};
    quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, xyz);
    EXPECT_NE(wire, nullptr);
    return wire;
  }
  // A segment CAD edge of the face with the given support points (t, u, v).
  quorvane_cad_edge_t *cad_edge(int id, const double a[2], const double b[2],
                                const std::vector<std::array<double, 3>> &support) {
    quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(face, id, a, b);
    EXPECT_NE(edge, nullptr);
    if (!support.empty()) set_support(edge, support);
    return edge;
  }
  void set_support(quorvane_cad_edge_t *edge, const std::vector<std::array<double, 3>> &support) {
    EXPECT_EQ(quorvane_cad_edge_set_support_vertex_count(edge, static_cast<int>(support.size())), 0);
    for (size_t k = 0; k < support.size(); ++k) {
      const double uv[2] = {support[k][1], support[k][2]};
      // The space point is computed from the same (u, v), so both descriptions of a support point
      // agree.
      const auto xyz = point(face, uv[0], uv[1]);
      EXPECT_EQ(quorvane_cad_edge_set_support_vertex(edge, static_cast<int>(k) + 1, support[k][0], uv, xyz.data()),
                0);
    }
  }
  // Triangle (0,0), (1,0), (0.5,1) on the plane.
  void triangle() {
    face = plane_face();
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 3), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, 1, 0);
    vertex_on(3, face, 0.5, 1);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    element_on(1, face, {1, 2, 3});
    pxr_mesh_element(mesh, 1).own_location_count = 1;
  }
};

TEST_F(CadEdgeTest, LookupsMatchKindLevelAndLiveness) {
  triangle();
  const double a[2] = {0, 0}, b[2] = {1, 0}, c[2] = {0.5, 1};
  quorvane_cad_edge_t *bottom = cad_edge(1, a, b, {}), *left = cad_edge(2, c, a, {});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 3), 0);
  edge_on_cad_edge(1, bottom, 1, 2, 0, 1);
  edge_on_wire(2, unit_wire(), 2, 3);
  edge_on_cad_edge(3, left, 3, 1, 0, 1);
  ASSERT_EQ(pxr_mesh_edge_set_required_level(mesh, 1, 2), 0);
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  // The flag is set after the map was built, so the lookups have to check it themselves instead of
  // relying on the map.
  pxr_mesh_edge(mesh, 3).flags |= kPxrEdgeDeleted;  // still listed in vertex_edges

  const int p12[2] = {1, 2}, p21[2] = {2, 1}, p23[2] = {2, 3}, p31[2] = {3, 1}, p13[2] = {1, 3};
  // The result is the edge number, or 0 when no edge fits, and the order of the two vertices does
  // not matter.
  EXPECT_EQ(pxr_mesh_find_cad_edge_edge(mesh, p12), 1);
  EXPECT_EQ(pxr_mesh_find_cad_edge_edge(mesh, p21), 1);
  EXPECT_EQ(pxr_mesh_find_cad_edge_edge(mesh, p23), 0);  // a wire edge
  // Edge 2 was given no level and answers for 0 but not for 1; edge 1 has level 2 and answers for
  // 2 but not for 3.
  EXPECT_EQ(pxr_mesh_has_edge_at_level(mesh, p23, 0), 1);
  EXPECT_EQ(pxr_mesh_has_edge_at_level(mesh, p23, 1), 0);
  EXPECT_EQ(pxr_mesh_has_edge_at_level(mesh, p21, 2), 1);
  EXPECT_EQ(pxr_mesh_has_edge_at_level(mesh, p21, 3), 0);
  for (const int *pair : {p31, p13}) {
    EXPECT_EQ(pxr_mesh_find_cad_edge_edge(mesh, pair), 0);
    EXPECT_EQ(pxr_mesh_has_edge_at_level(mesh, pair, 0), 0);
  }
}

TEST_F(CadEdgeTest, SnapsOnlyWithinAHundredthOfTheShortestWireEdge) {
  add_vertices({{0, 0}, {2, 0}, {0, 1}, {5, 5}});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
  quorvane_cad_wire_t *wire = unit_wire();
  edge_on_wire(1, wire, 1, 2);  // length 2
  edge_on_wire(2, wire, 1, 3);  // length 1
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  // Starting from -1 shows that the call writes the flag even when nothing moves.
  int moved = -1;
  // The shortest edge at vertex 1 has length 1, so the limit is 0.01 and is itself allowed. Taking
  // the longer edge would give 0.02 and wrongly accept 0.011. The lengths are those between the
  // mesh vertices, as both edges lie on the same unit wire.
  const double far[3] = {0.011, 0, 0}, near[3] = {0.01, 0, 0};
  ASSERT_EQ(pxr_mesh_snap_vertex_near_wire(mesh, 1, far, &moved), 0);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 1).xyz[0], 0.0);
  ASSERT_EQ(pxr_mesh_snap_vertex_near_wire(mesh, 1, near, &moved), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 1).xyz[0], 0.01);
  // Without a wire edge the vertex always moves.
  const double anywhere[3] = {-3, 4, 1};
  ASSERT_EQ(pxr_mesh_snap_vertex_near_wire(mesh, 4, anywhere, &moved), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 4).xyz[2], 1.0);
}

TEST_F(CadEdgeTest, SideDeviationIsTheOutwardBulgeOfTheCadEdge) {
  struct Case {
    double bulge;  // v of the middle support point; the triangle lies above
    double expected;
  };
  triangle();
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *bottom = cad_edge(1, a, b, {});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  // The edge runs from 2 to 1 with parameters 1 to 0, against the direction of the triangle's
  // side, and must still be matched to it.
  edge_on_cad_edge(1, bottom, 2, 1, 1, 0);
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  pxr_element_location &L = mesh->element_locations[pxr_mesh_element(mesh, 1).locations[0]];
  // A middle point at v = -0.1 lies outside the triangle and gives 0.1. At v = 0.1 it lies inside,
  // and the result is 0 rather than a negative number.
  for (const Case c : {Case{0.0, 0.0}, Case{-0.1, 0.1}, Case{0.1, 0.0}}) {
    SCOPED_TRACE(c.bulge);
    // Support points outside the side's parameter range are not measured.
    set_support(bottom, {{{-1, 0.5, -5}}, {{0, 0, 0}}, {{0.5, 0.5, c.bulge}}, {{1, 1, 0}}, {{2, 0.5, -5}}});
    // Neither -1 nor 7 is an expected result, so a side that was measured can be told from one
    // left alone.
    L.side_deviations[0] = -1.0;
    L.side_deviations[1] = L.side_deviations[2] = 7.0;
    ASSERT_EQ(pxr_mesh_compute_side_deviations(mesh), 0);
    // A result near 5 would mean that the points at t = -1 or t = 2 had been counted.
    EXPECT_NEAR(L.side_deviations[0], c.expected, 1e-12);
    // Sides off any CAD edge keep what they held.
    EXPECT_EQ(L.side_deviations[1], 7.0);
    EXPECT_EQ(L.side_deviations[2], 7.0);
  }
}

TEST_F(CadEdgeTest, SideOnAnotherFacesCadEdgeMeasuresNothing) {
  triangle();
  quorvane_cad_face_t *other = face_of(cad_test::plane_surface, &plane_data, 2);
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *elsewhere = quorvane_cad_edge_new_segment(other, 1, a, b);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  edge_on_cad_edge(1, elsewhere, 1, 2, 0, 1);
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  pxr_element_location &L = mesh->element_locations[pxr_mesh_element(mesh, 1).locations[0]];
  L.side_deviations[0] = 7.0;
  ASSERT_EQ(pxr_mesh_compute_side_deviations(mesh), 0);
  // The side does have a CAD edge, so its value is reset to 0, whereas a side without one would
  // keep the 7.
  EXPECT_EQ(L.side_deviations[0], 0.0);
}

struct ChooseNodeTest : CadEdgeTest {
  pxr_jacobian_work *work = nullptr;
  int shared = 0, other = 0, node = 0;
  // Corner 1 between sides to 2 (next, node 4) and 3 (previous, node 5).
  void SetUp() override {
    CadEdgeTest::SetUp();
    triangle();
    // Vertices 4 and 5 exist only as entries in the work array; the mesh itself has three
    // vertices.
    work = pxr_jacobian_work_new(5, 1);
    ASSERT_NE(work, nullptr);
  }
  void TearDown() override {
    pxr_jacobian_work_free(work);
    CadEdgeTest::TearDown();
  }
  // Each pair becomes an edge on the same CAD edge whatever the vertex positions, since these
  // tests depend only on whether a side has a CAD edge.
  void cad_sides(std::vector<std::array<int, 2>> sides) {
    const double a[2] = {0, 0}, b[2] = {1, 0};
    quorvane_cad_edge_t *bottom = cad_edge(1, a, b, {});
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, static_cast<int>(sides.size())), 0);
    for (size_t k = 0; k < sides.size(); ++k)
      edge_on_cad_edge(static_cast<int>(k) + 1, bottom, sides[k][0], sides[k][1], 0, 1);
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  }
  void choose() {
    // The 9 comes back as the last entry of a recorded choice, which lets the tests recognise it.
    ASSERT_EQ(pxr_jacobian_work_choose_node(mesh, work, 9, 1, 2, 3, 4, 5, &shared, &other, &node), 0);
  }
  std::vector<int> choice(int v) { return {work->vertices[v].choice, work->vertices[v].choice + 4}; }
};

TEST_F(ChooseNodeTest, CornerBetweenTwoCadSidesHasNoChoice) {
  cad_sides({{1, 2}, {3, 1}});
  choose();
  EXPECT_EQ(shared, -1);
  EXPECT_EQ(other, -1);
  EXPECT_EQ(node, -1);
  // With both sides held by CAD edges, the ends and nodes of both are marked, which covers all
  // five entries.
  for (int v = 1; v <= 5; ++v) EXPECT_EQ(work->vertices[v].on_cad_edge_side, 1) << v;
}

TEST_F(ChooseNodeTest, FreeSideMovesAndRemembersTheFixedOne) {
  cad_sides({{3, 1}});
  choose();
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(other, 2);
  EXPECT_EQ(node, 4);
  // The moved node records the corner 1, then the far end 3 and node 5 of the fixed side, then the
  // 9 passed in.
  EXPECT_EQ(choice(4), (std::vector<int>{1, 3, 5, 9}));
  EXPECT_EQ(work->vertices[5].on_cad_edge_side, 1);
  EXPECT_EQ(work->vertices[4].on_cad_edge_side, 0);
  EXPECT_EQ(work->vertices[2].on_cad_edge_side, 0);
}

TEST_F(ChooseNodeTest, OtherFreeSideMovesTheOtherNode) {
  cad_sides({{2, 1}});
  choose();
  EXPECT_EQ(shared, 1);
  EXPECT_EQ(node, 5);
  EXPECT_EQ(other, 3);
  // The mirror case: side 1-2 is fixed, so node 5 moves and records 2 and 4 as the other side's
  // end and node.
  EXPECT_EQ(choice(5), (std::vector<int>{1, 2, 4, 9}));
  EXPECT_EQ(work->vertices[4].on_cad_edge_side, 1);
  EXPECT_EQ(work->vertices[5].on_cad_edge_side, 0);
}

TEST_F(ChooseNodeTest, FreeCornerPrefersFewerAttemptsThenTheKey) {
  struct Case {
    int next_attempts, previous_attempts, next_key, previous_key;
    int node, other;
    bool copied;  // the moved node took the other's choice
  };
  // Fewer attempts win and the other node's choice is copied. With equal attempts the larger key
  // wins without a copy: keys 3 and 4 move node 5. If the keys are equal too, node 4 moves and the
  // choice is copied.
  const Case cases[] = {
      {1, 2, 0, 0, 4, 2, true}, {2, 1, 0, 0, 5, 3, true}, {1, 1, 3, 4, 5, 3, false},
      {1, 1, 4, 3, 4, 2, false}, {1, 1, 3, 3, 4, 2, true},
  };
  for (const Case &c : cases) {
    // Each call changes the work entries, so they are cleared to keep one case from affecting the
    // next.
    for (int v = 1; v <= 5; ++v) work->vertices[v] = pxr_jacobian_vertex{};
    work->vertices[4] = {c.next_attempts, c.next_key, {0, 0, 0, 0}, 0};
    work->vertices[5] = {c.previous_attempts, c.previous_key, {0, 0, 0, 0}, 0};
    const int other_choice[4] = {7, 8, 6, 2};
    // The known choice goes on the node that stays, so finding it on the moved node proves a copy
    // and finding zeros proves there was none.
    const int from = c.node == 4 ? 5 : 4;
    std::copy(other_choice, other_choice + 4, work->vertices[from].choice);
    choose();
    EXPECT_EQ(shared, 1);
    EXPECT_EQ(node, c.node);
    EXPECT_EQ(other, c.other);
    const std::vector<int> expected = c.copied ? std::vector<int>{7, 8, 6, 2} : std::vector<int>{0, 0, 0, 0};
    EXPECT_EQ(choice(c.node), expected);
  }
}

}  // namespace
