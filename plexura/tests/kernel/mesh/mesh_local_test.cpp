// Point placement on a face segment and the local queries around vertices
// and edges.

#include <gtest/gtest.h>

#include <cmath>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::SurfaceMeshTest;

// x jumps at u = 0.5 from `low` to 0.9: a distance ratio that the
// bisection cannot bring into a narrow band.
struct Jump {
  // The value x approaches as u rises to 0.5, since 2 * low * 0.5 = low. Nothing between low and
  // 0.9 can be reached.
  double low;
  int fail;  // a failed evaluation's status, 0 for none
};
// Evaluates the stepped surface in the plane z = 0. The ends u = 0 and u = 1 lie at x = 0 and x =
// 1, so on the line v = 0 the share of the distance from the first end is x itself. The derivative
// outputs are left unwritten.
int jump_surface(const double uv[2], double xyz[3], double *, double *, double *, double *, double *, void *data) {
  const auto *j = static_cast<Jump *>(data);
  // A failure is returned before the position is touched, with the chosen status unchanged.
  if (j->fail) return j->fail;
  xyz[0] = uv[0] < 0.5 ? 2 * j->low * uv[0] : 0.9 + 0.2 * (uv[0] - 0.5);
  xyz[1] = uv[1];
  xyz[2] = 0;
  return 0;
}

struct LocalTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;
  // Vertices 1 and 2 at u = 0 and u = 1 on the face; room for a third.
  void segment(quorvane_cad_face_t *f) {
    face = f;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 2), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, 1, 0);
    // Placing a point does not make room for its vertex but fails without it, so the space is
    // reserved here.
    ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
  }
  // Places a point between vertices 1 and 2. The face locations of both are handed over as the
  // ends of the segment in (u, v). The ratio is the wanted share of the distance from vertex 1.
  int place(double ratio, double tolerance, int *placed) {
    const int corners[2] = {face_location(1, face), face_location(2, face)};
    return pxr_mpp_place_point_on_face_segment(mesh, 1, 2, corners, placed, ratio, tolerance);
  }
};

TEST_F(LocalTest, MidpointOnAPlaneAtTheFirstEvaluation) {
  segment(plane_face());
  int placed = -1;
  ASSERT_EQ(place(0.5, 0.02, &placed), 0);
  ASSERT_EQ(placed, 1);
  ASSERT_EQ(mesh->vertex_count, 3);
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 3);
  // The comparison is exact: u = 0.5 is the first guess and a plane maps it to x = 0.5 without
  // rounding.
  EXPECT_EQ(n.xyz[0], 0.5);
  ASSERT_EQ(n.location_count, 1);
  const pxr_vertex_location &l = mesh->vertex_locations[n.locations[0]];
  EXPECT_EQ(l.kind, kPxrOnFace);
  EXPECT_EQ(l.cad_entity, face);
  EXPECT_EQ(l.parameters[0], 0.5);
  // The location points back to its vertex, so both directions of the link are checked.
  EXPECT_EQ(l.vertex, 3);
}

TEST_F(LocalTest, OnACylinderTheRatioIsMetWithinTheBand) {
  // A quarter turn of the unit cylinder: the chord ratio is not linear in u.
  face = cylinder_face();
  // The setup is done by hand because the shared helper puts both ends on v = 0, while here the
  // second one also moves in v.
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 2), 0);
  vertex_on(1, face, 0, 0);
  vertex_on(2, face, M_PI / 2, 1);
  ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
  int placed = -1;
  ASSERT_EQ(place(0.3, 0.01, &placed), 0);
  ASSERT_EQ(placed, 1);
  const double *p = pxr_mesh_vertex(mesh, 3).xyz;
  const double da = pxr_distance(p, pxr_mesh_vertex(mesh, 1).xyz), db = pxr_distance(p, pxr_mesh_vertex(mesh, 2).xyz);
  // The tolerance is relative to the ratio: 0.3 * 0.01 = 0.003.
  EXPECT_NEAR(da / (da + db), 0.3, 0.003 + 1e-12);
  EXPECT_NEAR(std::hypot(p[0], p[1]), 1.0, 1e-12);  // on the surface
}

TEST_F(LocalTest, UnreachableBandIsAcceptedOnlyNearTheMiddle) {
  struct Case {
    double low;
    int placed;
  };
  // The wanted band is 0.5 plus or minus 0.005, and x jumps over it in both cases. The bisection
  // closes in on the step from below, so the best point has a ratio near low: 0.4 is near enough
  // to the middle to be kept, 0.2 is not.
  for (const Case c : {Case{0.4, 1}, Case{0.2, 0}}) {
    SCOPED_TRACE(c.low);
    Jump jump{c.low, 0};
    segment(face_of(jump_surface, &jump, static_cast<int>(10 * c.low)));
    int placed = -1;
    // A point that is given up is not an error. The status stays 0, placed tells the outcome and
    // the vertex count shows that the trial vertex was removed.
    ASSERT_EQ(place(0.5, 0.01, &placed), 0);
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(mesh->vertex_count, 2 + c.placed);
    if (c.placed) {
      EXPECT_NEAR(pxr_mesh_vertex(mesh, 3).xyz[0], c.low, 1e-4);
    }
    // Emptying the mesh lets the next case set its two vertices up from the beginning.
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 0), 0);
  }
}

TEST_F(LocalTest, FailedEvaluationRemovesTheVertexAndReports) {
  Jump jump{0.4, 7};
  face = face_of(jump_surface, &jump);
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 2), 0);
  const double uv0[2] = {0, 0}, uv1[2] = {1, 0};
  // The surface fails at every evaluation, so the vertices are given their (u, v) alone, with no
  // position taken from it.
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 1, face, uv0), 0);
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 2, face, uv1), 0);
  ASSERT_EQ(pxr_mesh_reserve(mesh, 1, 0, 0), 0);
  int placed = -1;
  // The callback's own status, 7, comes through unchanged, and the vertex appended for the attempt
  // is gone again.
  EXPECT_EQ(place(0.5, 0.02, &placed), 7);
  EXPECT_EQ(placed, 0);
  EXPECT_EQ(mesh->vertex_count, 2);
  // Without room for the vertex nothing is appended.
  ASSERT_EQ(pxr_mesh_resize(mesh, 2, 0, 0), 0);
  // The arrays now fit exactly two vertices. The -1 differs from the surface's 7, which shows that
  // the call stopped before evaluating.
  EXPECT_EQ(place(0.5, 0.02, &placed), -1);
  EXPECT_EQ(mesh->vertex_count, 2);
}

// A fan of triangles around vertex 1 at the origin of the plane, with mesh
// edges on the given pairs.
struct BallTest : LocalTest {
  // The rim vertices 2 to 5 lie on the axes at distance 1, counterclockwise, and each of the four
  // triangles starts at vertex 1. In (u, v) the fan fills the diamond |u| + |v| <= 1.
  void fan(std::vector<std::array<int, 2>> edges) {
    face = plane_face();
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 5), 0);
    vertex_on(1, face, 0, 0);
    vertex_on(2, face, 1, 0);
    vertex_on(3, face, 0, 1);
    vertex_on(4, face, -1, 0);
    vertex_on(5, face, 0, -1);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 4), 0);
    element_on(1, face, {1, 2, 3});
    element_on(2, face, {1, 3, 4});
    element_on(3, face, {1, 4, 5});
    element_on(4, face, {1, 5, 2});
    // Marks the single location of each triangle as its own, not inherited. The orientation check
    // depends on this count.
    for (int e = 1; e <= 4; ++e) pxr_mesh_element(mesh, e).own_location_count = 1;
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, static_cast<int>(edges.size())), 0);
    for (size_t k = 0; k < edges.size(); ++k) {
      const int ends[2] = {edges[k][0], edges[k][1]};
      ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, static_cast<int>(k) + 1, ends), 0);
    }
    // The adjacency comes last because it has to take in the triangles as well as the edges.
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  }
  // Asks whether vertex a may be collapsed onto b, and returns first whether the move runs along a
  // mesh edge and then whether it is blocked.
  std::array<int, 2> collapse(int a, int b) {
    const int pair[2] = {a, b};
    int along = -1, blocked = -1;
    EXPECT_EQ(pxr_mpp_check_collapse_vertex(mesh, pair, 0, &along, &blocked), 0);
    return {along, blocked};
  }
};

TEST_F(BallTest, CollapseChecks) {
  // The two edges form a line through vertex 1 along the x axis. Sliding vertex 1 along it keeps
  // the line, while moving it to vertex 3 would bend it. Vertex 3 itself is on no mesh edge and
  // may move freely.
  fan({{4, 1}, {1, 2}});
  EXPECT_EQ(collapse(1, 2), (std::array<int, 2>{1, 0}));  // along one of its two edges
  EXPECT_EQ(collapse(1, 3), (std::array<int, 2>{0, 1}));  // across them
  EXPECT_EQ(collapse(3, 1), (std::array<int, 2>{0, 0}));  // an inner vertex
  // Triangle 1 touches vertices 1, 2 and 3, so a second location on it blocks both collapses
  // below. The first still reports that it runs along an edge: the two answers are independent.
  pxr_mesh_element(mesh, 1).location_count = 2;
  EXPECT_EQ(collapse(1, 2), (std::array<int, 2>{1, 1}));
  EXPECT_EQ(collapse(3, 1), (std::array<int, 2>{0, 1}));
  pxr_mesh_element(mesh, 1).location_count = 1;
  // Two face locations block an inner vertex.
  quorvane_cad_face_t *other = face_of(cad_test::plane_surface, &plane_data, 2);
  const double uv[2] = {0, 1};
  ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 3, other, uv), 0);
  EXPECT_EQ(collapse(3, 1), (std::array<int, 2>{0, 1}));
}

TEST_F(BallTest, ThreeEdgesAlwaysBlock) {
  fan({{4, 1}, {1, 2}, {1, 3}});
  // Vertex 1 is now a junction of three edges and has to stay, even for a move along one of them.
  EXPECT_EQ(collapse(1, 2), (std::array<int, 2>{1, 1}));
  EXPECT_EQ(collapse(1, 5), (std::array<int, 2>{0, 1}));
}

TEST_F(BallTest, DuplicatesAfterCollapse) {
  fan({});
  int ok = -1;
  // Around 2 the far sides are (1, 3) and (1, 5); around 3, (1, 2) and (1, 4).
  ASSERT_EQ(pxr_mpp_check_collapse_duplicates(mesh, 2, 3, &ok), 0);
  EXPECT_EQ(ok, 1);
  // (1, 2, 3) and (1, 3, 4) share (1, 3).
  ASSERT_EQ(pxr_mpp_check_collapse_duplicates(mesh, 2, 4, &ok), 0);
  EXPECT_EQ(ok, 0);
  // Deleted elements take no part; (1, 4, 5) and (1, 5, 2) would share (1, 5).
  pxr_mesh_element(mesh, 2).flags |= kPxrElementDeleted;
  pxr_mesh_element(mesh, 3).flags |= kPxrElementDeleted;
  ASSERT_EQ(pxr_mpp_check_collapse_duplicates(mesh, 2, 4, &ok), 0);
  // Vertex 4 belonged to the two deleted triangles and no others, so it has no live far side left
  // that could coincide with one of vertex 2.
  EXPECT_EQ(ok, 1);
}

TEST_F(BallTest, MergedLocationsFollowTheCollapsedEdge) {
  fan({{4, 1}, {1, 2}, {1, 3}});
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *segment = quorvane_cad_edge_new_segment(face, 1, a, b);
  ASSERT_NE(segment, nullptr);
  for (int e = 1; e <= 3; ++e) ASSERT_EQ(pxr_mesh_edge_add_location_on_edge(mesh, e, segment, 0, 1), 0);
  // Edge 2 gets a second location with the ends swapped, so the merge has more than one entry to
  // carry over and their order can be checked.
  ASSERT_EQ(pxr_mesh_edge_add_location_on_edge(mesh, 2, segment, 1, 0), 0);
  // The indices are copied before the merge, so the comparison does not depend on what the merge
  // does to edge 2.
  const std::vector<int> collapsed(pxr_mesh_edge(mesh, 2).locations, pxr_mesh_edge(mesh, 2).locations + 2);
  ASSERT_EQ(pxr_mpp_merge_collapsed_edge_locations(mesh, 1, 2), 0);
  for (int e : {1, 3}) {
    const pxr_edge &d = pxr_mesh_edge(mesh, e);
    // Each surviving edge keeps its own location in front and receives the two of edge 2 behind
    // it. The group sizes 1 and 2 record which entries belong together.
    ASSERT_EQ(d.location_count, 3);
    EXPECT_EQ(std::vector<int>(d.locations + 1, d.locations + 3), collapsed);
    ASSERT_EQ(d.group_count, 2);
    EXPECT_EQ(d.group_sizes[0], 1);
    EXPECT_EQ(d.group_sizes[1], 2);
  }
  // The source edge is read and not emptied: it keeps its two locations in one group.
  EXPECT_EQ(pxr_mesh_edge(mesh, 2).location_count, 2);
  EXPECT_EQ(pxr_mesh_edge(mesh, 2).group_count, 1);
}

TEST_F(BallTest, OrientationQualityAndFaces) {
  fan({});
  int ok = -1;
  // The first point has |u| + |v| = 0.3 and is inside the diamond. The second is far outside it,
  // and the third lies exactly on the rim side (2, 3).
  const double inside[2] = {0.1, -0.2}, outside[2] = {2, 2}, on_side[2] = {0.5, 0.5};
  EXPECT_EQ(pxr_mpp_check_ball_uv_orientation(mesh, 1, inside, &ok), 0);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(pxr_mpp_check_ball_uv_orientation(mesh, 1, outside, &ok), 0);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(pxr_mpp_check_ball_uv_orientation(mesh, 1, on_side, &ok), 0);
  EXPECT_EQ(ok, 0);  // element 1 flat
  pxr_mesh_element(mesh, 2).own_location_count = 0;  // inherited locations
  EXPECT_EQ(pxr_mpp_check_ball_uv_orientation(mesh, 1, inside, &ok), 0);
  // The point is the one accepted before. A single triangle with inherited locations is enough to
  // turn the answer to no.
  EXPECT_EQ(ok, 0);

  // No quality has been stored yet, and the minimum is then 0.
  EXPECT_EQ(pxr_mpp_min_ball_quality(mesh, 1), 0.0);
  // The qualities become 0.75, 1.0, 1.25 and 1.5, which float holds exactly, so the results can be
  // compared for equality.
  for (int e = 1; e <= 4; ++e) pxr_mesh_element(mesh, e).quality = 0.25f * e + 0.5f;
  EXPECT_EQ(pxr_mpp_min_ball_quality(mesh, 1), 0.75);
  EXPECT_EQ(pxr_mpp_min_ball_quality(mesh, 2), 0.75);
  pxr_mesh_element(mesh, 1).flags |= kPxrElementDeleted;
  // The minimum starts from 1.0, so element 4 with 1.5 does not raise it. A vertex without
  // elements gives the same 1.0.
  EXPECT_EQ(pxr_mpp_min_ball_quality(mesh, 2), 1.0);  // element 4 above 1
  EXPECT_EQ(pxr_mpp_min_ball_quality(mesh, 77), 1.0);
}

TEST_F(LocalTest, WireEdgeDeviation) {
  add_vertices({{0, 0}, {1, 0}});
  const double xyz[9] = {0, 0, 0, 0.5, 0.3, 0, 1, 0, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 3, xyz);
  ASSERT_NE(wire, nullptr);
  int count = 0;
  double *t = nullptr, *points = nullptr;
  ASSERT_EQ(quorvane_cad_wire_get_support_vertices(wire, &count, &t, &points), 0);
  ASSERT_GE(count, 3);
  // The edge runs along x from 0 to 1: a point's squared distance is y^2.
  double largest = 0.0;
  // The expected value is taken from the support points that the wire itself reports. The first
  // and last are left out because they are the ends of the edge.
  for (int k = 1; k + 1 < count; ++k) largest = std::max(largest, points[3 * k + 1] * points[3 * k + 1]);
  ASSERT_GT(largest, 0.0);
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 1), 0);
  const int ends[2] = {1, 2};
  ASSERT_EQ(pxr_mesh_edge_set_vertices(mesh, 1, ends), 0);
  // Gives the mesh edge the stretch of the wire between t0 and t1 and measures it. The location
  // counts are reset first, so the two vertex locations get indices 0 and 1 each time, which the
  // edge's location then names.
  auto span = [&](double t0, double t1) {
    mesh->vertex_location_count = 0;
    pxr_mesh_vertex(mesh, 1).location_count = pxr_mesh_vertex(mesh, 2).location_count = 0;
    pxr_mesh_edge(mesh, 1).location_count = 0;
    EXPECT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 1, wire, t0), 0);
    EXPECT_EQ(pxr_mesh_vertex_add_location_on_wire(mesh, 2, wire, t1), 0);
    EXPECT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, 0, 1), 0);
    return pxr_mpp_wire_edge_deviation(mesh, 1);
  };
  EXPECT_NEAR(span(t[count - 1], t[0]), largest, 1e-15);  // reversed ends
  // Two neighbouring support parameters have none strictly between them, so there is nothing to
  // measure and the deviation is exactly 0.
  EXPECT_EQ(span(t[0], t[1]), 0.0);                        // no support point strictly inside
}

// A quadratic triangle on the sphere whose side nodes sit on the straight
// chords, inside the sphere.
TEST_F(LocalTest, SideNodeMovesOntoTheSurface) {
  face = sphere_face();
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 6), 0);
  const double uv[3][2] = {{0, 0}, {0.6, 0}, {0, 0.6}};
  for (int v = 1; v <= 3; ++v) vertex_on(v, face, uv[v - 1][0], uv[v - 1][1]);
  for (int s = 0; s < 3; ++s) {
    // The sides are (1, 2), (2, 3) and (3, 1), and their nodes are vertices 4, 5 and 6.
    const int a = s + 1, b = (s + 1) % 3 + 1;
    double chord[3];
    for (int k = 0; k < 3; ++k) chord[k] = 0.5 * (pxr_mesh_vertex(mesh, a).xyz[k] + pxr_mesh_vertex(mesh, b).xyz[k]);
    pxr_mesh_vertex_set_xyz(mesh, 4 + s, chord);
    // The stored parameters are the middle in (u, v), while the position is the middle of the
    // chord. The node therefore starts out away from the surface point its location names.
    const double middle[2] = {0.5 * (uv[a - 1][0] + uv[b - 1][0]), 0.5 * (uv[a - 1][1] + uv[b - 1][1])};
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, 4 + s, face, middle), 0);
  }
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  element_on(1, face, {1, 2, 3});
  pxr_element &e = pxr_mesh_element(mesh, 1);
  // Corners fill nodes 0 to 2 and side nodes sit at 4 to 6, so index 3 is passed over.
  for (int s = 0; s < 3; ++s) e.nodes[4 + s] = 4 + s;
  e.own_location_count = 0;  // its location is sampled as inherited
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  int failing = 0;
  double volume = 0, ratio = 0;
  // A valid element keeps its straight node: no surface point is nearer
  // both ends than the chord's middle.
  const int side[2] = {1, 2};
  // Here 0 means a valid element, and the folded one below gives 1.
  ASSERT_EQ(pxr_mesh_element_validity(mesh, 1, &failing, &volume, &ratio), 0);
  ASSERT_EQ(pxr_mpp_relocate_side_node(mesh, side, 4, 0, 0, 100.0), 0);
  // The sphere has radius 2, so a distance from the centre clearly below that shows the node is
  // still on the chord.
  EXPECT_LT(std::hypot(pxr_mesh_vertex(mesh, 4).xyz[0], pxr_mesh_vertex(mesh, 4).xyz[1],
                       pxr_mesh_vertex(mesh, 4).xyz[2]),
            2.0 - 1e-3);
  // Pushed past the opposite corner the node folds the element; it comes
  // back onto the sphere where the element is valid.
  double folded[3];
  // A factor of 1 would put the node on vertex 3. At 2.5 it lands well beyond that corner.
  for (int k = 0; k < 3; ++k)
    folded[k] = pxr_mesh_vertex(mesh, 4).xyz[k] + 2.5 * (pxr_mesh_vertex(mesh, 3).xyz[k] - pxr_mesh_vertex(mesh, 4).xyz[k]);
  pxr_mesh_vertex_set_xyz(mesh, 4, folded);
  ASSERT_EQ(pxr_mesh_element_validity(mesh, 1, &failing, &volume, &ratio), 1);
  ASSERT_EQ(pxr_mpp_relocate_side_node(mesh, side, 4, 0, 0, 100.0), 0);
  const pxr_vertex &n = pxr_mesh_vertex(mesh, 4);
  EXPECT_NEAR(std::hypot(n.xyz[0], n.xyz[1], n.xyz[2]), 2.0, 1e-12);
  const pxr_vertex_location &l = mesh->vertex_locations[n.locations[0]];
  // The location's parameters must have moved together with the position, so evaluating the face
  // there gives back the node.
  const auto on_face = point(face, l.parameters[0], l.parameters[1]);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(on_face[k], n.xyz[k], 1e-12);
  EXPECT_EQ(pxr_mesh_element_validity(mesh, 1, &failing, &volume, &ratio), 0);
  // A radius of zero admits nothing but the node's own position.
  const double kept[3] = {n.xyz[0], n.xyz[1], n.xyz[2]};
  const int other_side[2] = {2, 3};
  ASSERT_EQ(pxr_mpp_relocate_side_node(mesh, other_side, 5, 1, 0, 0.0), 0);
  EXPECT_LT(std::hypot(pxr_mesh_vertex(mesh, 5).xyz[0], pxr_mesh_vertex(mesh, 5).xyz[1],
                       pxr_mesh_vertex(mesh, 5).xyz[2]),
            2.0 - 1e-3);
  // The reference n is vertex 4, which the call for the side (2, 3) must leave alone.
  EXPECT_EQ(n.xyz[0], kept[0]);
}

}  // namespace

namespace {

TEST_F(BallTest, NeighboursAcrossSidesAndBallCounts) {
  fan({{1, 2}});
  // Element 1 is (1, 2, 3): side 1 (1-2) borders element 4, side 2 (2-3)
  // nothing, side 3 (3-1) element 2.
  EXPECT_EQ(pxr_mpp_find_triangle_across_side(mesh, 1, 1), 4);
  EXPECT_EQ(pxr_mpp_find_triangle_across_side(mesh, 1, 2), 0);
  EXPECT_EQ(pxr_mpp_find_triangle_across_side(mesh, 1, 3), 2);
  // A side number past the third gives 0 as well, the same as an open side.
  EXPECT_EQ(pxr_mpp_find_triangle_across_side(mesh, 1, 4), 0);
  pxr_mesh_element(mesh, 4).flags |= kPxrElementDeleted;
  // The deleted triangle is no longer reported as a neighbour, and the count below drops from four
  // to three for the same reason.
  EXPECT_EQ(pxr_mpp_find_triangle_across_side(mesh, 1, 1), 0);
  int triangles = -1, others = -1;
  ASSERT_EQ(pxr_mpp_count_ball_elements(mesh, 1, &triangles, &others), 0);
  EXPECT_EQ(triangles, 3);
  EXPECT_EQ(others, 0);
}

TEST_F(BallTest, SnapsWithinAFactorOfTheShortestWireEdge) {
  fan({{1, 2}, {1, 3}});
  const double ends[6] = {0, 0, 0, 1, 0, 0};
  quorvane_cad_wire_t *wire = quorvane_cad_wire_new_newton1(cad, 1, 2, ends);
  ASSERT_NE(wire, nullptr);
  const int first = pxr_mesh_vertex(mesh, 1).locations[0];
  // Edge 1 alone is put on the wire, so its length of 1 sets the scale for the limits below.
  ASSERT_EQ(pxr_mesh_edge_add_location_on_wire(mesh, 1, wire, first, pxr_mesh_vertex(mesh, 2).locations[0]), 0);
  int moved = -1;
  const double point[3] = {0.3, 0, 0};
  // Without check nothing moves; the distance is returned all the same.
  EXPECT_DOUBLE_EQ(pxr_mpp_snap_vertex(mesh, 1, point, 0, &moved, 1.0), 0.3);
  EXPECT_EQ(moved, 0);
  // The limit is the factor times the shortest wire edge: 0.2 * 1 is less than the distance 0.3,
  // so the vertex stays. The calls that must not move it come first, since a move would change the
  // distance measured by the next one.
  EXPECT_DOUBLE_EQ(pxr_mpp_snap_vertex(mesh, 1, point, 1, &moved, 0.2), 0.3);
  EXPECT_EQ(moved, 0);  // the wire edge has length 1; edge (1, 3) has no wire
  // With the factor 0.3 the distance equals the limit, and equality is accepted.
  EXPECT_DOUBLE_EQ(pxr_mpp_snap_vertex(mesh, 1, point, 1, &moved, 0.3), 0.3);
  EXPECT_EQ(moved, 1);
  EXPECT_EQ(pxr_mesh_vertex(mesh, 1).xyz[0], 0.3);
}

}  // namespace
