// Adjacency and periodic maps, element classes, quadrangle splitting,
// location sharing and the alignment of periodic second-order nodes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/tests/surface_fixture.h"

namespace {

using plexura_test::MeshTest;
using plexura_test::SurfaceMeshTest;

// Builds small meshes by hand, runs one mesh pass on each and compares the resulting maps, flags,
// node slots and locations with values worked out beforehand. The helper here turns one key's
// entries of a multimap, read by 1-based position, into a set, so the tests depend neither on
// entry order nor on repeats. A key with no entries gives an empty set. Passes that need a map run
// after the pass that builds it: adjacency comes before splitting and before sharing around a
// vertex, and periodic groups come before node alignment. Vertex, edge and element numbers start
// at 1, while slots inside an element start at 0.
std::set<int> values_of(const pxr_multimap *map, int key) {
  std::set<int> out;
  const int n = qv::key_multimap_count(map, key);
  for (int i = 1; i <= n; ++i) out.insert(*qv::key_multimap_get(map, key, i));
  return out;
}

TEST_F(MeshTest, VertexMapsStartSizedByTheCounts) {
  add_vertices({{0, 0}, {1, 0}, {0, 1}});
  struct Case {
    int elements, rows;
  };
  // The three vertices stay the same throughout, so the step from 11 rows to 12 comes from the
  // element count alone: 16 and 17 elements still give 11, 18 gives 12.
  for (const Case c : {Case{16, 11}, Case{17, 11}, Case{18, 12}}) {
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, c.elements), 0);
    for (int i = 1; i <= c.elements; ++i) set_element(i, {1, 2, 3});
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
    EXPECT_EQ(mesh->vertex_elements->key_set->bucket_count, c.rows) << c.elements;
    EXPECT_EQ(mesh->vertex_elements->row_capacity, c.rows) << c.elements;
  }
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrAdjacencyBuilt));
  // After the last case all 18 elements use vertex 2, so 18 distinct numbers must be listed under
  // it.
  EXPECT_EQ(values_of(mesh->vertex_elements, 2).size(), 18u);
}

TEST_F(MeshTest, AdjacencySkipsDeletedEntities) {
  add_vertices({{0, 0}, {1, 0}, {0, 1}, {1, 1}});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
  const int e1[2] = {1, 2}, e2[2] = {2, 4};
  pxr_mesh_edge_set_vertices(mesh, 1, e1);
  pxr_mesh_edge_set_vertices(mesh, 2, e2);
  // Vertex 2 is an end of both edges, so a pass that ignored the flag would list {1, 2} for it
  // below instead of {1}.
  pxr_mesh_edge(mesh, 2).flags |= kPxrEdgeDeleted;
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  set_element(1, {1, 2, 3});
  set_element(2, {2, 4, 3});
  pxr_mesh_element(mesh, 1).flags |= kPxrElementDeleted;
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  EXPECT_EQ(values_of(mesh->vertex_edges, 2), (std::set<int>{1}));
  EXPECT_EQ(values_of(mesh->vertex_elements, 2), (std::set<int>{2}));
  // Vertex 1 belongs to element 1 alone, which is deleted, so it has no entry left.
  EXPECT_TRUE(values_of(mesh->vertex_elements, 1).empty());
  // Quadratic nodes: side slots of triangles, side and centre slots of quadrangles.
  pxr_mesh_element(mesh, 2).nodes[5] = 4;
  // Slots 0 to 2 hold a triangle's corners, slot 3 stays 0 and slots 4 to 6 hold its side nodes,
  // so slot 5 is the middle one of the three sides.
  ASSERT_EQ(pxr_mpp_build_node_elements(mesh), 0);
  EXPECT_EQ(values_of(mesh->node_elements, 4), (std::set<int>{2}));
}

TEST_F(MeshTest, PeriodicGroupsListEveryMember) {
  add_vertices({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  set_element(1, {1, 2, 3});
  set_element(2, {2, 4, 3});
  // No periodic id: the bit is cleared and nothing is built.
  pxr_mesh_set_setting(mesh, kPxrCarriesPeriodicIds, true);
  ASSERT_EQ(pxr_mpp_build_periodic_groups(mesh), 0);
  EXPECT_FALSE(pxr_mesh_setting(mesh, kPxrCarriesPeriodicIds));
  EXPECT_EQ(mesh->periodic_vertices, nullptr);
  EXPECT_EQ(mesh->periodic_elements, nullptr);

  // Vertices 1, 3 and 5 form one group under id 9, vertex 4 is alone under id 2, and vertex 2
  // keeps no id. The bit cleared by the first build has to come back on, since ids now exist.
  for (int v : {1, 3, 5}) pxr_mesh_vertex_set_periodic_id(mesh, v, 9);
  pxr_mesh_vertex_set_periodic_id(mesh, 4, 2);
  pxr_mesh_element_set_periodic_id(mesh, 1, 1);
  pxr_mesh_element_set_periodic_id(mesh, 2, 1);
  ASSERT_EQ(pxr_mpp_build_periodic_groups(mesh), 0);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrCarriesPeriodicIds));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrPeriodicMapsBuilt));
  // A member's list includes the member itself, so each of the three keys gives the same full set.
  for (int v : {1, 3, 5}) EXPECT_EQ(values_of(mesh->periodic_vertices, v), (std::set<int>{1, 3, 5})) << v;
  // A group of one still gets an entry, holding just itself, whereas a vertex without an id has
  // none.
  EXPECT_EQ(values_of(mesh->periodic_vertices, 4), (std::set<int>{4}));
  EXPECT_TRUE(values_of(mesh->periodic_vertices, 2).empty());
  EXPECT_EQ(values_of(mesh->periodic_elements, 2), (std::set<int>{1, 2}));
  // The edge map is created as well, although this mesh has no edges.
  ASSERT_NE(mesh->periodic_edges, nullptr);
}

TEST_F(MeshTest, ElementClasses) {
  // The classes work on element numbers alone: the mesh is given no elements here. Linking 1 with
  // 2 and then 3 with 2 must also link 1 with 3.
  ASSERT_EQ(pxr_mpp_move_element_to_class(mesh, 1, 2), 0);
  ASSERT_EQ(pxr_mpp_move_element_to_class(mesh, 3, 2), 0);
  // Unlike a periodic group, a class lists the other members and leaves out the key itself.
  EXPECT_EQ(values_of(mesh->element_classes, 3), (std::set<int>{1, 2}));
  EXPECT_EQ(values_of(mesh->element_classes, 2), (std::set<int>{1, 3}));
  // Already linked: nothing changes.
  ASSERT_EQ(pxr_mpp_move_element_to_class(mesh, 3, 1), 0);
  EXPECT_EQ(values_of(mesh->element_classes, 3), (std::set<int>{1, 2}));
  // 3 leaves {1, 2} for the class of 4.
  ASSERT_EQ(pxr_mpp_move_element_to_class(mesh, 3, 4), 0);
  // Moving has two effects to check: 3 now lists just 4, and the class it left no longer mentions
  // it, so 2 is left with 1.
  EXPECT_EQ(values_of(mesh->element_classes, 3), (std::set<int>{4}));
  EXPECT_EQ(values_of(mesh->element_classes, 2), (std::set<int>{1}));
}

TEST_F(MeshTest, QualitiesAndRequiredSummary) {
  add_vertices({{0, 0}, {2, 0}, {2, 1}, {0, 1}});
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
  set_element(1, {1, 2, 3, 4});
  ASSERT_EQ(pxr_mpp_compute_element_qualities(mesh), 0);
  EXPECT_NEAR(pxr_mesh_element(mesh, 1).quality, 0.8248, 1e-4);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrQualitiesCached));
  // Level 1 must not count as high and level 2 must, which places the threshold between them. The
  // second scan has to replace the answer of the first.
  pxr_mesh_vertex_set_required_level(mesh, 2, 1);
  ASSERT_EQ(pxr_mpp_scan_required_levels(mesh), 0);
  EXPECT_FALSE(pxr_mesh_setting(mesh, kPxrHasHighRequiredLevel));
  pxr_mesh_vertex_set_required_level(mesh, 2, 2);
  ASSERT_EQ(pxr_mpp_scan_required_levels(mesh), 0);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrHasHighRequiredLevel));
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrRequiredSummaryDone));
}

// A 9-node unit square on the plane with both face locations.
struct QuadSplitTest : SurfaceMeshTest {
  quorvane_cad_face_t *face = nullptr;
  // Vertices 1 to 4 are the corners in turn, 5 to 8 the middles of the sides that follow them, and
  // 9 the centre.
  void SetUp() override {
    SurfaceMeshTest::SetUp();
    face = plane_face();
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 9), 0);
    const double uv[9][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5, 0}, {1, 0.5}, {0.5, 1}, {0, 0.5}, {0.5, 0.5}};
    for (int v = 1; v <= 9; ++v) vertex_on(v, face, uv[v - 1][0], uv[v - 1][1]);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 1), 0);
    element_on(1, face, {1, 2, 3, 4});
    pxr_element &q = pxr_mesh_element(mesh, 1);
    // Slots 4 to 7 take the side nodes 5 to 8, and slot 8 takes the centre node 9.
    for (int s = 0; s < 5; ++s) q.nodes[4 + s] = 5 + s;
    // The tag and periodic id are set so that a split can be checked for carrying them over to the
    // new element.
    pxr_mesh_element_set_tag(mesh, 1, 6);
    pxr_mesh_element_set_periodic_id(mesh, 1, 4);
    // The adjacency is built last because it records the corners as they stand, and the split test
    // then checks that the map follows the change.
    ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  }
};

TEST_F(QuadSplitTest, ValidQuadrangleIsNotSplit) {
  // With straight sides and centred nodes the quadrangle is valid, so the pass must leave the
  // element count, the corners and the split counter alone.
  ASSERT_EQ(pxr_mpp_split_quadratic_quadrangles(mesh), 0);
  EXPECT_EQ(mesh->element_count, 1);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).corner_count, 4);
  EXPECT_EQ(mesh->quadrangle_split_count, 0);
}

TEST_F(QuadSplitTest, InvalidQuadrangleSplitsAlongItsSoundDiagonal) {
  // The node of side 0-1 bent up: only the half (0, 1, 3) fails, so the
  // halves along the diagonal 0-2 are both valid.
  const double bent[3] = {0.7, 0.25, 0};
  pxr_mesh_vertex_set_xyz(mesh, 5, bent);
  // A value other than the default, so that finding 12 on both halves shows that the split stamped
  // them with the current pass.
  mesh->pass_stamp = 12;
  ASSERT_EQ(pxr_mpp_split_quadratic_quadrangles(mesh), 0);
  ASSERT_EQ(mesh->element_count, 2);
  EXPECT_EQ(mesh->quadrangle_split_count, 1);
  const pxr_element &a = pxr_mesh_element(mesh, 1), &b = pxr_mesh_element(mesh, 2);
  // The first half reuses element 1 with corners 1, 2, 3. Its side nodes are 5 on 1-2, 6 on 2-3
  // and the old centre 9 on the diagonal 3-1.
  EXPECT_EQ(std::vector<int>(a.nodes, a.nodes + 10), (std::vector<int>{1, 2, 3, 0, 5, 6, 9, 0, 0, 0}));
  // The second half is appended as element 2 with corners 4, 1, 3 and side nodes 8 on 4-1, 9 on
  // 1-3 and 7 on 3-4. Node 9 is in both halves, which keeps them joined along the diagonal.
  EXPECT_EQ(std::vector<int>(b.nodes, b.nodes + 10), (std::vector<int>{4, 1, 3, 0, 8, 9, 7, 0, 0, 0}));
  int failing = 0;
  double volume = 0, ratio = 0;
  EXPECT_EQ(pxr_mesh_element_validity(mesh, 1, &failing, &volume, &ratio), 0);
  EXPECT_EQ(pxr_mesh_element_validity(mesh, 2, &failing, &volume, &ratio), 0);
  EXPECT_EQ(b.tag, 6);
  EXPECT_EQ(b.periodic_id, 4);
  EXPECT_EQ(a.stamp, 12);
  EXPECT_EQ(b.stamp, 12);
  // Both halves hold every location of the quadrangle.
  ASSERT_EQ(b.location_count, a.location_count);
  ASSERT_EQ(b.location_count, 2);
  for (int k = 0; k < 2; ++k) {
    const pxr_element_location &la = mesh->element_locations[a.locations[k]];
    const pxr_element_location &lb = mesh->element_locations[b.locations[k]];
    // Each half has records of its own, yet record k of one equals record k of the other in face
    // and corner locations. Changing a record of one half therefore leaves the other half's alone.
    EXPECT_NE(a.locations[k], b.locations[k]);
    EXPECT_EQ(la.face_record, lb.face_record);
    EXPECT_EQ(std::vector<int>(la.corner_locations, la.corner_locations + 3),
              std::vector<int>(lb.corner_locations, lb.corner_locations + 3));
  }
  // Corner 4 left the quadrangle's record for the new half.
  EXPECT_EQ(values_of(mesh->vertex_elements, 4), (std::set<int>{2}));
  // Corner 1 lies on the diagonal, so it gains the new half and keeps the old one.
  EXPECT_EQ(values_of(mesh->vertex_elements, 1), (std::set<int>{1, 2}));
}

TEST_F(SurfaceMeshTest, SharedLocationsAreTheUnionOfBoth) {
  quorvane_cad_face_t *face = plane_face(), *other = face_of(cad_test::plane_surface, &plane_data, 2);
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 4), 0);
  const double uv[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int v = 1; v <= 4; ++v) vertex_on(v, v == 4 ? other : face, uv[v - 1][0], uv[v - 1][1]);
  // Vertices 2 and 3 form the side common to both triangles and need a location on each face.
  // Vertex 1 is on the first face only, vertex 4 on the second only.
  for (int v = 2; v <= 3; ++v) {
    ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, v, other, uv[v - 1]), 0);
  }
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  element_on(1, face, {1, 2, 3});
  element_on(2, other, {2, 4, 3});
  // The own count marks how many leading locations belong to the element itself; the shared ones
  // are placed after them.
  for (int e = 1; e <= 2; ++e) pxr_mesh_element(mesh, e).own_location_count = 1;
  ASSERT_EQ(pxr_mpp_share_element_locations(mesh, 1, 2), 0);
  const pxr_element &a = pxr_mesh_element(mesh, 1), &b = pxr_mesh_element(mesh, 2);
  ASSERT_EQ(a.location_count, 3);
  ASSERT_EQ(b.location_count, 3);
  EXPECT_EQ(a.own_location_count, 1);
  // Each element now holds its own location in slot 0 and the union in slots 1 and 2. Indices are
  // compared rather than contents, because both elements must refer to the very same records.
  EXPECT_EQ(std::vector<int>(a.locations + 1, a.locations + 3), std::vector<int>(b.locations + 1, b.locations + 3));
  EXPECT_EQ(mesh->element_locations[a.locations[1]].face_record->face, face);
  EXPECT_EQ(mesh->element_locations[a.locations[2]].face_record->face, other);
  // Sharing again adds nothing new.
  ASSERT_EQ(pxr_mpp_share_element_locations(mesh, 1, 2), 0);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).location_count, 3);

  // Sharing around a vertex is given no element numbers, so the vertex-to-element map is built
  // first. Both elements meet at vertex 2 and have already shared, so the counts stay at 3.
  ASSERT_EQ(pxr_mpp_build_adjacency(mesh), 0);
  ASSERT_EQ(pxr_mpp_share_locations_around_vertex(mesh, 2), 0);
  EXPECT_EQ(pxr_mesh_element(mesh, 1).location_count, 3);
  EXPECT_EQ(pxr_mesh_element(mesh, 2).location_count, 3);
}

// Two quadratic triangles on the unit cylinder, the second the first turned
// by 90 degrees about its axis; corners paired by periodic id.
TEST_F(SurfaceMeshTest, PeriodicNodesFollowTheirImages) {
  quorvane_cad_face_t *face = cylinder_face();
  const double turn = M_PI / 2;
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 12), 0);
  const double corners[3][2] = {{0.2, 0.0}, {0.8, 0.1}, {0.3, 0.6}};
  // The image starts at a different corner: its vertices 7, 8, 9 match 3, 1, 2 of the first
  // triangle. Matching nodes by slot number would therefore pick the wrong sides.
  const int order[3] = {2, 0, 1};  // corners of the image, by index into `corners`
  for (int k = 0; k < 3; ++k) {
    vertex_on(1 + k, face, corners[k][0], corners[k][1]);
    vertex_on(7 + k, face, corners[order[k]][0] + turn, corners[order[k]][1]);
    pxr_mesh_vertex_set_periodic_id(mesh, 1 + k, 1 + k);
    // The id is taken through `order`, so vertex 7 gets id 3, vertex 8 id 1 and vertex 9 id 2,
    // each equal to that of its counterpart.
    pxr_mesh_vertex_set_periodic_id(mesh, 7 + k, 1 + order[k]);
  }
  // Side nodes: exact (u,v) middles on the first, misplaced on the image.
  for (int j = 0; j < 3; ++j) {
    const double *a = corners[j], *b = corners[(j + 1) % 3];
    vertex_on(4 + j, face, 0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]));
    const double *c = corners[order[j]], *d = corners[order[(j + 1) % 3]];
    // The offsets of 0.03 in u and -0.02 in v are the error the alignment has to remove.
    vertex_on(10 + j, face, 0.5 * (c[0] + d[0]) + turn + 0.03, 0.5 * (c[1] + d[1]) - 0.02);
  }
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  element_on(1, face, {1, 2, 3});
  element_on(2, face, {7, 8, 9});
  for (int s = 0; s < 3; ++s) {
    pxr_mesh_element(mesh, 1).nodes[4 + s] = 4 + s;
    pxr_mesh_element(mesh, 2).nodes[4 + s] = 10 + s;
  }
  pxr_mesh_element_set_periodic_id(mesh, 1, 5);
  pxr_mesh_element_set_periodic_id(mesh, 2, 5);
  mesh->element_order = 2;
  mesh->tiny_edge_length = 1e-10;
  // The groups are a snapshot of the ids, so they are built once all vertex and element ids are
  // set and before the alignment.
  ASSERT_EQ(pxr_mpp_build_periodic_groups(mesh), 0);
  ASSERT_EQ(pxr_mpp_align_periodic_nodes(mesh), 0);
  // Each image node is the turned first node: the middle of the matching side.
  for (int j = 0; j < 3; ++j) {
    // Side j of the image joins corners order[j], order[j + 1] of the first.
    const double *c = corners[order[j]], *d = corners[order[(j + 1) % 3]];
    // For j = 0 the side joins corners 2 and 0, so node 10 must land at u = 0.25 plus the turn and
    // v = 0.3, the image of node 6 and not of node 4.
    const auto expected = point(face, 0.5 * (c[0] + d[0]) + turn, 0.5 * (c[1] + d[1]));
    const pxr_vertex &node = pxr_mesh_vertex(mesh, 10 + j);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(node.xyz[k], expected[k], 1e-9) << j;
    const double *uv = mesh->vertex_locations[node.locations[0]].parameters;
    // The stored parameter must move with the point; correcting the coordinates alone would leave
    // u off by 0.03.
    EXPECT_NEAR(uv[0], 0.5 * (c[0] + d[0]) + turn, 1e-9);
  }
  // The first element's own nodes stay where they were.
  const auto first = point(face, 0.5, 0.05);
  // Node 4 is the middle of (0.2, 0) and (0.8, 0.1), that is (0.5, 0.05). The first element is the
  // reference and the image is what moves.
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 4).xyz[0], first[0], 1e-12);
}

// Two 9-node quadrangles on the cylinder, the second the first moved along
// its axis: side and centre nodes of the image follow.
TEST_F(SurfaceMeshTest, PeriodicQuadrangleCentresFollow) {
  quorvane_cad_face_t *face = cylinder_face();
  const double shift = 2.0;
  const double corners[4][2] = {{0.1, 0.0}, {0.7, 0.0}, {0.8, 0.5}, {0.2, 0.6}};
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, 18), 0);
  for (int image = 0; image < 2; ++image) {
    // Vertices 1 to 9 belong to the first quadrangle and 10 to 18 to the image, in the same slot
    // order.
    const int base = 1 + 9 * image;
    // The corners of the image are exact; the error goes only into its side and centre nodes.
    const double dv = image ? shift : 0.0, err = image ? 0.04 : 0.0;
    for (int k = 0; k < 4; ++k) {
      vertex_on(base + k, face, corners[k][0], corners[k][1] + dv);
      pxr_mesh_vertex_set_periodic_id(mesh, base + k, 1 + k);
    }
    for (int j = 0; j < 4; ++j) {
      const double *a = corners[j], *b = corners[(j + 1) % 4];
      vertex_on(base + 4 + j, face, 0.5 * (a[0] + b[0]) + err, 0.5 * (a[1] + b[1]) + dv - err);
    }
    // The centre is the mean of the four corners: u = 1.8 / 4 = 0.45 and v = 1.1 / 4 = 0.275.
    vertex_on(base + 8, face, 0.45 + err, 0.275 + dv + err);
  }
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  for (int image = 0; image < 2; ++image) {
    const int base = 1 + 9 * image;
    element_on(1 + image, face, {base, base + 1, base + 2, base + 3});
    for (int s = 0; s < 5; ++s) pxr_mesh_element(mesh, 1 + image).nodes[4 + s] = base + 4 + s;
    pxr_mesh_element_set_periodic_id(mesh, 1 + image, 3);
  }
  mesh->element_order = 2;
  mesh->tiny_edge_length = 1e-10;
  ASSERT_EQ(pxr_mpp_build_periodic_groups(mesh), 0);
  ASSERT_EQ(pxr_mpp_align_periodic_nodes(mesh), 0);
  // Slots 4 to 8 are nodes 5 to 9 of the first and 14 to 18 of the image. The shift runs along z,
  // so x and y must agree and z must differ by 2.
  for (int s = 4; s <= 8; ++s) {
    const pxr_vertex &first = pxr_mesh_vertex(mesh, 1 + s), &image = pxr_mesh_vertex(mesh, 10 + s);
    EXPECT_NEAR(image.xyz[0], first.xyz[0], 1e-9) << s;
    EXPECT_NEAR(image.xyz[1], first.xyz[1], 1e-9) << s;
    EXPECT_NEAR(image.xyz[2], first.xyz[2] + shift, 1e-9) << s;
  }
}

}  // namespace
