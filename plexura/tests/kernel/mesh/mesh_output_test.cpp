// The core mesh built from the internal surface mesh.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "plexura/tests/mesh_fixture.h"
#include "quorvane/mesh.h"

namespace {

using plexura_test::MeshTest;

// Two triangles and a quadrangle around a deleted vertex 3; an edge of
// level 1, an untagged edge of level 0 and a tagged edge.
struct OutputTest : MeshTest {
  quorvane_mesh_t *out = nullptr;

  void SetUp() override {
    MeshTest::SetUp();
    // Ids count from 1 in this order. No edge or element below uses vertex 3, and its place at (9,
    // 9) would stand out if it reached the output.
    add_vertices({{0, 0}, {1, 0}, {9, 9}, {0, 1}, {1, 1}, {0, 2}, {1, 2}});
    for (int i = 1; i <= 7; ++i) pxr_mesh_vertex_set_tag(mesh, i, 10 + i);
    pxr_mesh_vertex(mesh, 3).flags |= kPxrVertexDeleted;
    // Levels 3 and 2 fall on either side of the limit the tests check: vertex 1 comes out as
    // required, vertex 2 does not.
    pxr_mesh_vertex_set_required_level(mesh, 1, 3);
    pxr_mesh_vertex_set_required_level(mesh, 2, 2);
    pxr_mesh_vertex_set_periodic_id(mesh, 4, 9);
    ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 3), 0);
    const int e1[2] = {1, 2}, e2[2] = {2, 4}, e3[2] = {4, 5};
    pxr_mesh_edge_set_vertices(mesh, 1, e1);
    // Edge 1 has a level but no tag, edge 3 a tag but no level and edge 2 neither, so each reason
    // for keeping an edge is tried alone.
    pxr_mesh_edge_set_required_level(mesh, 1, 3);
    pxr_mesh_edge_set_vertices(mesh, 2, e2);
    pxr_mesh_edge_set_vertices(mesh, 3, e3);
    pxr_mesh_edge_set_tag(mesh, 3, 7);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 3), 0);
    set_element(1, {1, 2, 4});
    set_element(2, {2, 5, 4});
    set_element(3, {4, 5, 7, 6});
    for (int i = 1; i <= 3; ++i) pxr_mesh_element_set_tag(mesh, i, i);
    pxr_mesh_element_set_required_level(mesh, 3, 3);
  }
  void TearDown() override {
    quorvane_mesh_delete(out);
    MeshTest::TearDown();
  }

  // Returns void because the ASSERT macros leave the enclosing function with a plain return.
  void build() {
    quorvane_mesh_delete(out);
    // Back to null, so the check after the call proves that a new mesh was stored and not that an
    // old pointer was left over.
    out = nullptr;
    ASSERT_EQ(pxr_mpp_get_output_mesh(mesh, &out), 0);
    ASSERT_NE(out, nullptr);
  }

  // Edge and quadrangle getters have the same signature and go through here too. The value starts
  // at -1, which no test expects, so a getter that writes nothing cannot pass for a 0.
  int vertex_int(quorvane_status_t (*get)(quorvane_mesh_t *, int, int *), int i) {
    int value = -1;
    EXPECT_EQ(get(out, i, &value), 0);
    return value;
  }
};

// Dropping vertex 3 moves the later vertices down by one: mesh ids 4, 5, 6, 7 become output ids 3,
// 4, 5, 6, while 1 and 2 stay.
TEST_F(OutputTest, NumberingSkipsDeletedVerticesAndMapsBack) {
  build();
  int n = 0;
  ASSERT_EQ(quorvane_mesh_get_vertex_count(out, &n), 0);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(mesh->output_vertex_count, 6);
  // Entry k holds the mesh id of output vertex k. Ids start at 1, so the copy skips entry 0.
  EXPECT_EQ(std::vector<int>(mesh->output_vertex_ids + 1, mesh->output_vertex_ids + 7),
            (std::vector<int>{1, 2, 4, 5, 6, 7}));
  double xyz[3];
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(out, 3, xyz), 0);
  EXPECT_EQ(xyz[1], 1.0);  // vertex 4

  int corners[4];
  ASSERT_EQ(quorvane_mesh_get_triangle_count(out, &n), 0);
  EXPECT_EQ(n, 2);
  // Mesh element 2 has corners 2, 5, 4. They become 2, 4, 3 in the same order, which keeps the
  // orientation.
  ASSERT_EQ(quorvane_mesh_get_triangle_vertices(out, 2, corners), 0);
  EXPECT_EQ(std::vector<int>(corners, corners + 3), (std::vector<int>{2, 4, 3}));
  // Each shape is counted by itself, so mesh element 3 is quadrangle 1. Its corners 4, 5, 7, 6
  // become 3, 4, 6, 5.
  ASSERT_EQ(quorvane_mesh_get_quadrangle_vertices(out, 1, corners), 0);
  EXPECT_EQ(std::vector<int>(corners, corners + 4), (std::vector<int>{3, 4, 6, 5}));

  // The untagged level-0 edge is left out and numbered 0; the others keep
  // their output ids.
  ASSERT_EQ(quorvane_mesh_get_edge_count(out, &n), 0);
  EXPECT_EQ(n, 2);
  // Indexed the other way round from the vertex array: by mesh edge, giving the output edge.
  EXPECT_EQ(std::vector<int>(mesh->output_edge_numbers + 1, mesh->output_edge_numbers + 4),
            (std::vector<int>{1, 0, 2}));
  ASSERT_EQ(quorvane_mesh_get_edge_vertices(out, 2, corners), 0);
  EXPECT_EQ(std::vector<int>(corners, corners + 2), (std::vector<int>{3, 4}));
  EXPECT_EQ(std::vector<int>(mesh->output_triangle_numbers + 1, mesh->output_triangle_numbers + 4),
            (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(std::vector<int>(mesh->output_quadrangle_numbers + 1, mesh->output_quadrangle_numbers + 4),
            (std::vector<int>{0, 0, 1}));
}

TEST_F(OutputTest, TagsRequirementsAndPeriodicIdsFollowTheSettings) {
  struct Case {
    const char *name;
    std::vector<pxr_setting> settings;
    int vertex_tag, vertex_required, edge_tag, edge_required, quad_tag, quad_required, periodic_id;
  };
  // Edge 1 has no tag, hence 0 in each row. In the third row this also shows that the edge is
  // still output once its requirement is cleared: otherwise edge 3 would come first, with its tag
  // 7.
  const Case cases[] = {
      {"kept", {}, 11, 1, 0, 1, 3, 1, 0},
      {"tags cleared", {kPxrClearTags}, 0, 1, 0, 1, 0, 1, 0},
      {"required cleared", {kPxrClearRequired}, 11, 0, 0, 0, 3, 0, 0},
      {"periodic ids", {kPxrCarriesPeriodicIds}, 11, 1, 0, 1, 3, 1, 9},
  };
  for (const Case &c : cases) {
    // The rows share one mesh, so the settings of the row before must go or they would add up.
    std::fill(std::begin(mesh->settings), std::end(mesh->settings), 0);
    for (pxr_setting s : c.settings) pxr_mesh_set_setting(mesh, s, true);
    build();
    EXPECT_EQ(vertex_int(quorvane_mesh_get_vertex_tag, 1), c.vertex_tag) << c.name;
    EXPECT_EQ(vertex_int(quorvane_mesh_get_vertex_required_property, 1), c.vertex_required) << c.name;
    EXPECT_EQ(vertex_int(quorvane_mesh_get_vertex_required_property, 2), 0) << c.name;  // level 2
    EXPECT_EQ(vertex_int(quorvane_mesh_get_edge_tag, 1), c.edge_tag) << c.name;
    EXPECT_EQ(vertex_int(quorvane_mesh_get_edge_required_property, 1), c.edge_required) << c.name;
    EXPECT_EQ(vertex_int(quorvane_mesh_get_quadrangle_tag, 1), c.quad_tag) << c.name;
    EXPECT_EQ(vertex_int(quorvane_mesh_get_quadrangle_required_property, 1), c.quad_required) << c.name;
    EXPECT_EQ(vertex_int(quorvane_mesh_get_vertex_periodic_id, 3), c.periodic_id) << c.name;
  }
}

TEST_F(OutputTest, ReportsComeOnceWithOutputNumbers) {
  // This set and the stack below hold mesh ids, while the messages must give output ids: vertex 4
  // is reported as 3.
  mesh->off_geometry_vertices = qv::key_set_new<qv::int_key>(5, 2);
  ASSERT_NE(mesh->off_geometry_vertices, nullptr);
  qv::key_set_insert(mesh->off_geometry_vertices, 4);
  mesh->invalid_jacobian_elements = pxr_int_stack_new(2);
  ASSERT_NE(mesh->invalid_jacobian_elements, nullptr);
  pxr_int_stack_push(mesh->invalid_jacobian_elements, 3);
  // An entry of 0 names no element and is passed over, so the three pushes yield two messages.
  pxr_int_stack_push(mesh->invalid_jacobian_elements, 0);
  pxr_int_stack_push(mesh->invalid_jacobian_elements, 2);
  recorder.status = 5;  // the callback's result does not stop the construction
  build();
  ASSERT_EQ(recorder.messages.size(), 3u);
  // Vertices come first, then the elements in the order they were pushed. The shape picks the code
  // and the wording: mesh element 3 is quadrangle 1, element 2 is triangle 2.
  const struct {
    int code;
    const char *text;
    int datum;
  } expected[] = {
      {3008111, "Node with id 3 is not exactly on the geometry\n", 3},
      {3008424, "Quad with id 1 has an invalid jacobian\n", 1},
      {3008425, "Triangle with id 2 has an invalid jacobian\n", 2},
  };
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(recorder.messages[k].code, expected[k].code);
    EXPECT_EQ(recorder.messages[k].description, expected[k].text);
    EXPECT_EQ(recorder.messages[k].sender, "Plexura");
    EXPECT_EQ(recorder.messages[k].integers, std::vector<int>{expected[k].datum});
  }
  // The construction takes both records off the mesh, which is why the second build adds no
  // message.
  EXPECT_EQ(mesh->off_geometry_vertices, nullptr);
  EXPECT_EQ(mesh->invalid_jacobian_elements, nullptr);
  build();
  EXPECT_EQ(recorder.messages.size(), 3u);
}

TEST_F(MeshTest, QuadraticOutputCarriesTheExtraVertices) {
  // Triangle 1-2-3 with side nodes 4, 5, 6; quadrangle 2-7-8-3 with side
  // nodes 9-12 and centre 13; edge 1-2 without its own node.
  add_vertices({{0, 0},
                {1, 0},
                {0, 1},
                {.5, 0},
                {.5, .5},
                {0, .5},
                {2, 0},
                {2, 1},
                {1.5, 0},
                {2, .5},
                {1.5, .75},
                {.5, .5},
                {1.5, .5}});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
  // Edge 1 runs against the triangle's side 1-2. Edge 2 joins corners of two different elements,
  // so it is a side of neither.
  const int e1[2] = {2, 1}, e2[2] = {1, 8};
  pxr_mesh_edge_set_vertices(mesh, 1, e1);
  pxr_mesh_edge_set_required_level(mesh, 1, 1);
  pxr_mesh_edge_set_vertices(mesh, 2, e2);  // no element holds this side
  pxr_mesh_edge_set_tag(mesh, 2, 4);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
  set_element(1, {1, 2, 3});
  set_element(2, {2, 7, 8, 3});
  pxr_element &t = pxr_mesh_element(mesh, 1);
  // Side nodes start at slot 4 in a triangle as in a quadrangle, so slot 3 is not used for them.
  t.nodes[4] = 4, t.nodes[5] = 5, t.nodes[6] = 6;
  pxr_element &q = pxr_mesh_element(mesh, 2);
  q.nodes[4] = 9, q.nodes[5] = 10, q.nodes[6] = 11, q.nodes[7] = 12, q.nodes[8] = 13;
  mesh->element_order = 2;
  build_vertex_elements();
  // Reversed edge 2-1: the node of the triangle's side 0 all the same.
  EXPECT_EQ(pxr_mpp_edge_middle_node(mesh, 1), 4);

  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(pxr_mpp_get_output_mesh(mesh, &out), 0);
  int code = 0, extra[5] = {};
  ASSERT_EQ(quorvane_mesh_get_edge_extra_vertices(out, 1, &code, extra), 0);
  EXPECT_EQ(code, 1001);
  EXPECT_EQ(extra[0], 4);
  // Starts at -1 so that the 0 checked below must have been written by the call.
  code = -1;
  quorvane_mesh_get_edge_extra_vertices(out, 2, &code, nullptr);
  EXPECT_EQ(code, 0);  // none found: nothing written
  ASSERT_EQ(quorvane_mesh_get_triangle_extra_vertices(out, 1, &code, extra), 0);
  EXPECT_EQ(code, 2003);
  EXPECT_EQ(std::vector<int>(extra, extra + 3), (std::vector<int>{4, 5, 6}));
  ASSERT_EQ(quorvane_mesh_get_quadrangle_extra_vertices(out, 1, &code, extra), 0);
  EXPECT_EQ(code, 3005);
  EXPECT_EQ(std::vector<int>(extra, extra + 5), (std::vector<int>{9, 10, 11, 12, 13}));
  quorvane_mesh_delete(out);
}

// A copy needs both the debug setting and a directory. Each is tried without the other before both
// are on.
TEST_F(OutputTest, DebugCopiesOnlyUnderTheDebugDirectory) {
  namespace fs = std::filesystem;
  pxr_mpp_dump_mesh(mesh);
  pxr_mesh_set_setting(mesh, kPxrSessionDebug, true);
  pxr_mpp_dump_mesh(mesh);  // debug mode but no directory
  EXPECT_FALSE(fs::exists("dump.mesh"));

  fs::create_directory("debug");
  std::snprintf(mesh->debug_directory, sizeof mesh->debug_directory, "%s", "debug");
  pxr_mesh_set_setting(mesh, kPxrSessionDebug, false);
  pxr_mpp_dump_mesh(mesh);  // a directory but not in debug mode
  EXPECT_FALSE(fs::exists("debug/dump.mesh"));

  pxr_mesh_set_setting(mesh, kPxrSessionDebug, true);
  pxr_mpp_dump_mesh(mesh);
  pxr_mpp_dump_mesh_to(mesh, "named.mesh");
  // Seen from the debug directory, this path leads to escaped.mesh in the working directory, which
  // is where the check below looks.
  pxr_mpp_dump_marked_mesh(mesh, "../escaped.mesh");
  EXPECT_TRUE(fs::exists("debug/dump.mesh"));
  EXPECT_TRUE(fs::exists("debug/named.mesh"));
  EXPECT_FALSE(fs::exists("escaped.mesh"));
  EXPECT_FALSE(fs::exists("dump.mesh"));

  // A debug copy leaves the reports to the real output.
  mesh->invalid_jacobian_elements = pxr_int_stack_new(1);
  ASSERT_NE(mesh->invalid_jacobian_elements, nullptr);
  pxr_int_stack_push(mesh->invalid_jacobian_elements, 3);
  // Debug mode is still on, so the copy really runs, yet it must neither send the report nor use
  // it up: build() sends it afterwards.
  pxr_mpp_dump_mesh(mesh);
  EXPECT_TRUE(recorder.messages.empty());
  build();
  ASSERT_EQ(recorder.messages.size(), 1u);
  EXPECT_EQ(recorder.messages[0].code, 3008424);
}

}  // namespace

namespace {

// Vertices 2 and 3 are both free ends. Edge 1 touches vertex 2 and gives its ids; edge 2 touches
// both vertices and must add none.
TEST_F(MeshTest, FrozenEdgesAtFreeEndsGiveTheirOriginalIds) {
  quorvane_cad_face_t *face = new_face(1);
  const double a[2] = {0, 0}, b[2] = {1, 0};
  quorvane_cad_edge_t *edge = quorvane_cad_edge_new_segment(face, 3, a, b);
  ASSERT_NE(edge, nullptr);
  ASSERT_EQ(quorvane_cad_edge_add_original_id(edge, 5), 0);
  ASSERT_EQ(quorvane_cad_edge_add_original_id(edge, 6), 0);
  add_vertices({{0, 0}, {1, 0}, {2, 0}});
  ASSERT_EQ(pxr_mesh_set_edge_count(mesh, 2), 0);
  const int e1[2] = {1, 2}, e2[2] = {2, 3};
  pxr_mesh_edge_set_vertices(mesh, 1, e1);
  pxr_mesh_edge_set_vertices(mesh, 2, e2);
  for (int e = 1; e <= 2; ++e) {
    // Both mesh edges lie on the same CAD edge, so ids taken from edge 2 as well could show up as
    // 5, 6, 5, 6.
    ASSERT_EQ(pxr_mesh_edge_add_location_on_edge(mesh, e, edge, 0, 0), 0);
    pxr_mesh_edge(mesh, e).own_location_count = 1;
  }
  pxr_mesh_edge_set_required_level(mesh, 1, 3);  // frozen
  pxr_mesh_edge_set_required_level(mesh, 2, 2);  // not frozen
  pxr_mesh_vertex_set_free_end(mesh, 2, 1);
  pxr_mesh_vertex_set_free_end(mesh, 3, 1);
  // Filled from both ends of each edge below: vertex 2 leads to edges 1 and 2, vertex 3 to edge 2.
  mesh->vertex_edges = pxr_multimap_new(5, 5, 3, 2);
  ASSERT_NE(mesh->vertex_edges, nullptr);
  for (int e = 1; e <= 2; ++e)
    for (int v : pxr_mesh_edge(mesh, e).vertices) pxr_multimap_add(mesh->vertex_edges, v, e);
  pxr_int_stack *ids = pxr_int_stack_new(11);
  ASSERT_NE(ids, nullptr);
  ASSERT_EQ(pxr_mpp_collect_free_end_edge_ids(mesh, ids), 0);
  EXPECT_EQ(std::vector<int>(ids->items, ids->items + ids->count), (std::vector<int>{5, 6}));
  EXPECT_EQ(pxr_mpp_collect_free_end_edge_ids(mesh, nullptr), -1);
  pxr_int_stack_free(ids);
}

}  // namespace
