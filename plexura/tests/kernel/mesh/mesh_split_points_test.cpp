// Split points of mesh edges on CAD edges and wires.

#include <gtest/gtest.h>

#include <cmath>

#include "testing/alloc_hook.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_split_points.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

// A 3D curve along x from 0 to 1, counting its evaluations; with `jump`
// set it skips from 0.4 to 0.6 at t = 0.5, so no point has a ratio near
// the middle.
struct Line {
  bool jump = false;
  int calls = 0;
};
// The data pointer is the address of the test's Line, so that object has to live as long as the
// curve is evaluated.
int line_curve(double t, double xyz[3], void *data) {
  auto *l = static_cast<Line *>(data);
  ++l->calls;
  // With the jump, x rises to just under 0.4 before t = 0.5, is 0.6 at it and reaches 1 at t = 1,
  // so both ends still meet the vertices.
  xyz[0] = !l->jump ? t : t < 0.5 ? 0.8 * t : 0.6 + 0.8 * (t - 0.5);
  xyz[1] = xyz[2] = 0;
  return 0;
}

// A quarter of the unit circle in z = 0, t from 0 to pi/2.
int arc(double t, double xyz[3], double *, double *, void *) {
  // Fills in the point only; the two unnamed double pointers are left untouched.
  cad_test::put3(xyz, std::cos(t), std::sin(t), 0);
  return 0;
}

// Fixture for one mesh edge between two vertices. A test calls two_vertices() first and then
// add_cad_edge() once for every CAD edge that is to lie under edge 1, since the order of those
// calls is the order in which the locations are listed.
struct SplitPointTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;

  // Vertices 1 at (0,0,0) and 2 at (1,0,0) on the plane, joined by edge 1.
  void two_vertices() {
    face = plane_face();
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 2), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, 1, 0);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
    const int ends[2] = {1, 2};
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, ends), 0);
  }
  // A segment CAD edge of f from uv0 to uv1 under edge 1, from vertex 1 at
  // t = 0 to vertex 2 at t = 1; curve3d when given.
  quorvane_cad_edge_t *add_cad_edge(quorvane_cad_face_t *f, std::array<double, 2> uv0,
                                    std::array<double, 2> uv1, Line *curve3d = nullptr) {
    quorvane_cad_edge_t *e = quorvane_cad_edge_new_segment(f, 1, uv0.data(), uv1.data());
    EXPECT_NE(e, nullptr);
    if (curve3d) {
      EXPECT_EQ(quorvane_cad_edge_set_curve3d(e, line_curve, curve3d), 0);
    }
    edge_on_cad_edge(1, e, 1, 2, 0, 1);
    // Counts all locations so far as the edge's own; the group test lowers this afterwards to
    // mimic a merged edge.
    pxr_mesh_edge(mesh, 1).own_location_count = pxr_mesh_edge(mesh, 1).location_count;
    return e;
  }
  // Share of the distance to a in the sum of the distances to both ends, measured straight and not
  // along a curve: 0 at a, 0.5 halfway, 1 at b.
  double ratio_of(int n, int a, int b) {
    const double *p = pxr_mesh_vertex(mesh, n).xyz;
    const double da = pxr_distance(p, pxr_mesh_vertex(mesh, a).xyz),
                 db = pxr_distance(p, pxr_mesh_vertex(mesh, b).xyz);
    return da / (da + db);
  }
  // Gives the location kinds in stored order, and checks on the way that each location points back
  // to its vertex.
  std::vector<int> kinds(int vertex) {
    std::vector<int> out;
    const pxr_vertex &v = pxr_mesh_vertex(mesh, vertex);
    for (int k = 0; k < v.location_count; ++k) {
      const pxr_vertex_location &l = mesh->vertex_locations[v.locations[k]];
      EXPECT_EQ(l.vertex, vertex);
      out.push_back(l.kind);
    }
    return out;
  }
};

TEST_F(SplitPointTest, UniformEdgeHitsAtTheFirstHalvingReversedEndsOnTheSecondPass) {
  two_vertices();
  Line line;
  quorvane_cad_edge_t *e = add_cad_edge(face, {0, 0}, {1, 0}, &line);
  ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
  int placed = -1;
  ASSERT_EQ(pxr_mpp_place_point_on_cad_edges(mesh, 1, 1, 2, 0.5, 0.1, &placed), 0);
  ASSERT_EQ(placed, 1);
  // The first halving tries t = 0.5, which on a uniform line is already the ratio asked for, so
  // one evaluation is enough.
  EXPECT_EQ(line.calls, 1);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 3).xyz[0], 0.5);
  EXPECT_EQ(kinds(3), (std::vector<int>{kPxrOnEdge, kPxrOnFace}));
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 3);
  const pxr_vertex_location &on_edge = mesh->vertex_locations[n.locations[0]];
  const pxr_vertex_location &on_face = mesh->vertex_locations[n.locations[1]];
  EXPECT_EQ(on_edge.cad_entity, e);
  EXPECT_EQ(on_edge.parameters[0], 0.5);
  EXPECT_EQ(on_face.cad_entity, face);
  // The CAD edge runs from u = 0 to u = 1, so its parameter 0.5 maps to u = 0.5 on the face.
  EXPECT_EQ(on_face.parameters[0], 0.5);

  // Named from b to a, ratio 0.3 from b: the first pass runs away from it.
  line.calls = 0;
  // The CAD edge runs from vertex 1 to 2 but the ends are named 2, 1, so ratio 0.3 from vertex 2
  // means x = 0.7.
  ASSERT_EQ(pxr_mpp_place_point_on_cad_edges(mesh, 1, 2, 1, 0.3, 0.01, &placed), 0);
  ASSERT_EQ(placed, 1);
  EXPECT_GT(line.calls, 14);
  // The tolerance is relative to the ratio: 0.01 times 0.3 allows 0.003.
  EXPECT_NEAR(ratio_of(4, 2, 1), 0.3, 0.003 + 1e-12);
  EXPECT_NEAR(mesh->vertex_locations[pxr_mesh_vertex(mesh, 4).locations[0]].parameters[0], 0.7,
              0.003 + 1e-12);
}

TEST_F(SplitPointTest, TwoCadEdgesGiveEdgeFaceEdgeFaceFromTheBestMatch) {
  two_vertices();
  // The wall x-z meets the plane along the edge; its CAD edge runs 0.01
  // above it, so the plane's CAD edge, listed second, gives the point.
  cad_test::Plane wall_data{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  quorvane_cad_face_t *wall = face_of(cad_test::plane_surface, &wall_data, 2);
  // On the wall the second parameter is the height z, so this CAD edge runs at z = 0.01.
  quorvane_cad_edge_t *high = add_cad_edge(wall, {0, 0.01}, {1, 0.01});
  quorvane_cad_edge_t *low = add_cad_edge(face, {0, 0}, {1, 0});
  ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
  int placed = -1;
  ASSERT_EQ(pxr_mpp_place_point_on_cad_edges(mesh, 1, 1, 2, 0.5, 0.1, &placed), 0);
  ASSERT_EQ(placed, 1);
  EXPECT_EQ(kinds(3), (std::vector<int>{kPxrOnEdge, kPxrOnFace, kPxrOnEdge, kPxrOnFace}));
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 3);
  const void *entities[4] = {high, wall, low, face};
  // Locations follow the order in which the CAD edges were added, each followed by its face,
  // whichever edge gave the point.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh->vertex_locations[n.locations[k]].cad_entity, entities[k]);
  EXPECT_NEAR(n.xyz[0], 0.5, 1e-12);
  // The height tells the two edges apart: a point taken from the upper one would have z = 0.01.
  EXPECT_EQ(n.xyz[2], 0.0);
}

// Each case puts two CAD edges under edge 1, one straight and one with the jump. At ratio 0.5 and
// tolerance 0.05 a hit must lie within 0.025 of the middle, while the jump leaves out everything
// from 0.4 up to 0.6. Such a miss is accepted when the straight edge follows it, but not when it
// comes last.
TEST_F(SplitPointTest, ApproximateHitsStandOnlyBeforeAnExactOne) {
  struct Case {
    bool jump_first, jump_last;
    // Expected result, which is also the number of vertices the call adds.
    int placed;
  };
  for (const Case c : {Case{true, false, 1}, Case{false, true, 0}}) {
    SCOPED_TRACE(c.jump_first);
    two_vertices();
    Line first{c.jump_first}, last{c.jump_last};
    add_cad_edge(face, {0, 0}, {1, 0}, &first);
    add_cad_edge(face, {0, 0}, {1, 0}, &last);
    ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
    int placed = -1;
    ASSERT_EQ(pxr_mpp_place_point_on_cad_edges(mesh, 1, 1, 2, 0.5, 0.05, &placed), 0);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(mesh->vertex_count, 2 + c.placed);
    // Empties the vertices so that two_vertices() can number them from 1 again in the next case.
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 0), 0);
  }
}

TEST_F(SplitPointTest, GroupsAreTriedInTurnWithoutApproximation) {
  two_vertices();
  Line jump{true}, straight;
  add_cad_edge(face, {0, 0}, {1, 0}, &jump);
  quorvane_cad_edge_t *second = add_cad_edge(face, {0, 0}, {1, 0}, &straight);
  {
    pxr_edge &e = pxr_mesh_edge(mesh, 1);
    // Makes room for two group sizes before they are written and leaves the location capacity as
    // it is.
    ASSERT_EQ(pxr_mesh_resize_edge_lists(&e, e.location_capacity, 2), 0);
    // One location in each group; the sizes add up to the two locations the edge has.
    e.group_sizes[0] = e.group_sizes[1] = 1;
    e.group_count = 2;
    e.own_location_count = 1;  // the second came from a merged edge
  }
  // Moving vertex 2 through the groups: the jump is refused, the straight
  // edge places it.
  int placed = -1;
  // Vertex 2 is both an end of the edge and the vertex to move, so the ratio is measured from its
  // old place at x = 1, and it ends at 0.5.
  ASSERT_EQ(pxr_mpp_relocate_vertex_on_edge(mesh, 1, 1, 2, 2, &placed, 0.5, 0.05, 0), 0);
  ASSERT_EQ(placed, 1);
  EXPECT_EQ(mesh->vertex_count, 2);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 2).xyz[0], 0.5, 1e-12);
  // The face location it was created with has been replaced by the edge and face pair of the new
  // point.
  EXPECT_EQ(kinds(2), (std::vector<int>{kPxrOnEdge, kPxrOnFace}));
  EXPECT_EQ(mesh->vertex_locations[pxr_mesh_vertex(mesh, 2).locations[0]].cad_entity, second);
  // Skipped or deleted edges move nothing.
  ASSERT_EQ(pxr_mpp_relocate_vertex_on_edge(mesh, 1, 1, 2, 2, &placed, 0.3, 0.05, 1), 0);
  // Moving nothing is no error: the status is 0 and only placed tells.
  EXPECT_EQ(placed, 0);
  pxr_mesh_edge(mesh, 1).flags |= kPxrEdgeDeleted;
  ASSERT_EQ(pxr_mpp_relocate_vertex_on_edge(mesh, 1, 1, 2, 2, &placed, 0.3, 0.05, 0), 0);
  EXPECT_EQ(placed, 0);
  // Ratio 0.3 was asked for in both refused calls, so any move would have shown as a change from
  // 0.5.
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 2).xyz[0], 0.5, 1e-12);
}

// Puts edge 1 on a quarter circle instead of CAD edges. Edge 2 shares vertex 2 with it and is not
// on the wire, which lets the tests see that a split changes only the entries it should.
struct WireSplitTest : SplitPointTest {
  quorvane_cad_wire_t *wire = nullptr;
  // Vertices 1 at (1,0,0) and 2 at (0,1,0) on the quarter circle, edge 1
  // between them, and an unrelated edge (2, 3).
  void SetUp() override {
    SplitPointTest::SetUp();
    wire = quorvane_cad_wire_new(cad, 1, 0, M_PI / 2, arc, nullptr);
    ASSERT_NE(wire, nullptr);
    add_vertices({{1, 0}, {0, 1}, {-1, 1}});
    // Parameter 0 is the point (1, 0, 0) of the arc and pi/2 is (0, 1, 0), so the locations agree
    // with the coordinates given above.
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 1, wire, 0), 0);
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 2, wire, M_PI / 2), 0);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
    const int ends[2] = {1, 2}, other[2] = {2, 3};
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, ends), 0);
    ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 2, other), 0);
    ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, last_location(1), last_location(2)), 0);
    pxr_mesh_edge_set_tag(mesh, 1, 7);
    // Runs after both edges have their vertices, because edges_of() reads the vertex to edge map
    // made here.
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  }
  std::vector<int> edges_of(int vertex) {
    std::vector<int> out;
    // The comma expression adds the edge and then returns true, which keeps the walk going. The
    // result is sorted afterwards so that the tests don't depend on the order in the map.
    pxr_multimap_for_each(mesh->vertex_edges, vertex, [&](int e) { return out.push_back(e), true; });
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WireSplitTest, SplitGivesTwoWireEdgesSharingTheNewVertex) {
  mesh->pass_stamp = 5;
  int placed = -1;
  ASSERT_EQ(pxr_mpp_split_wire_edge(mesh, 1, 1, &placed, 0.1), 0);
  ASSERT_EQ(placed, 1);
  ASSERT_EQ(mesh->vertex_count, 4);
  ASSERT_EQ(mesh->edge_count, 3);
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 4);
  // By symmetry the middle is at pi/4, where x and y are both the square root of 0.5, about 0.707.
  EXPECT_NEAR(n.xyz[0], std::sqrt(0.5), 1e-12);
  EXPECT_NEAR(n.xyz[1], std::sqrt(0.5), 1e-12);
  EXPECT_EQ(kinds(4), (std::vector<int>{kPxrOnWire}));
  // Both halves must refer to this one location, as the end of the first and the start of the
  // second, or the chain along the wire would break.
  const int at_n = n.locations[0];
  // Edge 1 keeps its number and becomes (1, 4), while the second half (4, 2) is appended as edge 3
  // with the tag of the old edge and the stamp of the running pass.
  const pxr_edge &e = pxr_mesh_edge(mesh, 1), &f = pxr_mesh_edge(mesh, 3);
  EXPECT_EQ(e.vertices[0], 1);
  EXPECT_EQ(e.vertices[1], 4);
  EXPECT_EQ(f.vertices[0], 4);
  EXPECT_EQ(f.vertices[1], 2);
  EXPECT_EQ(f.tag, 7);
  EXPECT_EQ(f.stamp, 5);
  ASSERT_EQ(e.location_count, 1);
  ASSERT_EQ(f.location_count, 1);
  const pxr_edge_location &le = mesh->edge_locations[e.locations[0]],
                          &lf = mesh->edge_locations[f.locations[0]];
  EXPECT_EQ(le.end_locations[1], at_n);
  EXPECT_EQ(lf.end_locations[0], at_n);
  EXPECT_EQ(lf.end_locations[1], pxr_mesh_vertex(mesh, 2).locations[0]);
  EXPECT_EQ(lf.kind, kPxrEdgeOnWire);
  EXPECT_EQ(lf.cad_entity, wire);
  EXPECT_EQ(lf.edge, 3);
  // The maps follow the split.
  EXPECT_EQ(edges_of(1), (std::vector<int>{1}));
  // Vertex 2 has lost edge 1 to the new vertex, gained edge 3 and kept the unrelated edge 2.
  EXPECT_EQ(edges_of(2), (std::vector<int>{2, 3}));
  EXPECT_EQ(edges_of(4), (std::vector<int>{1, 3}));
}

TEST_F(WireSplitTest, WithoutSplitTheVertexIsTheMiddleNode) {
  int placed = -1;
  // With 0 for the split argument the edge keeps both ends and the new vertex is only recorded as
  // its middle node.
  ASSERT_EQ(pxr_mpp_place_point_on_wire(mesh, 1, 0, &placed, 0.25, 0.01), 0);
  ASSERT_EQ(placed, 1);
  EXPECT_EQ(mesh->edge_count, 2);
  EXPECT_EQ(pxr_mesh_edge(mesh, 1).middle_node, 4);
  EXPECT_EQ(pxr_mesh_edge(mesh, 1).vertices[1], 2);
  // A tolerance of 0.01 on ratio 0.25 allows 0.0025, measured on straight distances and not on arc
  // length.
  EXPECT_NEAR(ratio_of(4, 1, 2), 0.25, 0.0025 + 1e-12);
}

TEST_F(WireSplitTest, AllocationFailureLeavesTheEdgeWhole) {
  // Tables and pools grown beforehand stay the mesh's own.
  ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 1, 1), 0);
  ASSERT_EQ(pxr_mesh_reserve_locations(mesh, 1, 1, 0), 0);
  int status = 0, placed = 0;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        status = pxr_mpp_split_wire_edge(mesh, 1, 1, &placed, 0.1);
        if (qv_test::allocation_failed()) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(placed, 0);
          // After a failure no half-made split may remain: both counts, the far end of edge 1 and
          // the map entry of vertex 2 are as before.
          EXPECT_EQ(mesh->vertex_count, 3);
          EXPECT_EQ(mesh->edge_count, 2);
          EXPECT_EQ(pxr_mesh_edge(mesh, 1).vertices[1], 2);
          EXPECT_EQ(edges_of(2), (std::vector<int>{1, 2}));
        }
      },
      [&] {
        // Only a run that succeeded has made vertex 4 and edge 3, so only then are there location
        // lists to free.
        if (placed) {
          pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, 4));
          pxr_mesh_free_edge_locations(&pxr_mesh_edge(mesh, 3));
        }
      });
  EXPECT_GT(failures, 0);
  // The last run is the one in which no allocation failed, so its results are the ones left here.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(placed, 1);
}

}  // namespace
