/*
 * Runs tet_import_input on small tetrahedron skins and checks what it leaves in the session:
 * vertex and face numbers, floating edges, sizes, grid, status and messages. Most tests build a
 * mesh with tetra_skin, set options on the session, then call the fixture's import, which hands
 * the mesh over and runs the import in one step. Tests that import more than once take the earlier
 * mesh off the session first. Kernel results are steered by replacing entries of the kernel table.
 * The final test calls the floating edge filter directly on plain arrays, without a session.
 */
#include "tetra/src/input_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "quorvane/sizemap.h"
#include "tetra/tests/run_fixture.h"

namespace {

using tetra_test::RunTest;
using tetra_test::tetra_skin;

struct Import : RunTest {
  // Takes a face number counted from 1 and returns vertex numbers as the session holds them, so
  // they include voffset: input vertex 1 reads 9 when the offset is 8.
  std::vector<std::int64_t> face(std::int64_t f) const {
    return {session->faces[3 * (f - 1)], session->faces[3 * (f - 1) + 1], session->faces[3 * (f - 1) + 2]};
  }
  // Only the status of the import comes back; that of the setter is dropped.
  int import(quorvane_mesh_t *mesh) {
    quorvane_tetra_set_surface_mesh(session, mesh);
    return tet_import_input(session);
  }
};

TEST_F(Import, TetrahedronSkinFollowsTheBoxCorners) {
  static double statistics_ratio = 0;
  // These expectations run inside the import, on the arguments it passes to the kernel. The 0.5
  // written here is what session->ratio must hold afterwards.
  fakes.tet_surface_quality_histogram = [](const tet_kint &, tet_kint *, tet_kint &nf, tet_kint &voffset,
                                           double *, double *extrem, double &ratio) {
    EXPECT_EQ(nf, 4);
    EXPECT_EQ(voffset, 8);
    EXPECT_EQ(extrem[1], 1.0);  // xmax of the input
    ratio = statistics_ratio = 0.5;
  };
  ASSERT_EQ(import(tetra_skin(context)), 0);
  // The first 8 numbers go to the box corners, so the 4 input vertices become 9 to 12 and the
  // total is 12.
  EXPECT_EQ(session->voffset, 8);
  EXPECT_EQ(session->nv, 12);
  EXPECT_EQ(session->nv_fix, 12);
  EXPECT_EQ(session->nf, 4);
  EXPECT_EQ(session->nf_edges, 0);
  EXPECT_EQ(session->empty, 1);
  EXPECT_EQ(face(1), (std::vector<std::int64_t>{9, 11, 10}));
  EXPECT_EQ(session->coords[3 * 9], 1.0);  // input vertex 2 is vertex 10
  EXPECT_EQ(session->ratio, 0.5);
  EXPECT_EQ(session->grid, 64);
  const double extrem[6] = {0, 1, 0, 1, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(session->extrem[i], extrem[i]);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(session->sizes[i], 0.0);  // no size map
}

TEST_F(Import, InputEdgesThatAreTriangleSidesAreDropped) {
  session->parameters->verbose = 10;
  // These are all six edges of the tetrahedron, {3, 1} with its larger end first: the order of the
  // ends must not keep an edge from matching a triangle side.
  ASSERT_EQ(import(tetra_skin(context, 0, {{1, 2}, {2, 3}, {3, 1}, {1, 4}, {2, 4}, {3, 4}})), 0);
  EXPECT_EQ(session->nf, 4);
  EXPECT_EQ(session->nf_edges, 0);
  EXPECT_TRUE(said("\n  %% WAR : Effective floating edges 0 for 6 given edges\n\n"));
}

TEST_F(Import, FloatingEdgeIsKeptLastWithoutThirdVertex) {
  // Edge {6, 5} joins the two extra vertices and stays, stored smaller end first with the offset:
  // 5 + 8 = 13, 6 + 8 = 14. Edge {1, 2} is a triangle side and goes, which leaves 4 + 1 faces.
  ASSERT_EQ(import(tetra_skin(context, 2, {{6, 5}, {1, 2}})), 0);
  EXPECT_EQ(session->nf, 5);
  EXPECT_EQ(session->nf_edges, 1);
  EXPECT_EQ(face(5), (std::vector<std::int64_t>{13, 14, 0}));
  // The unused vertices are kept and count as required.
  EXPECT_EQ(session->nv_fix, 14);
  // Both extra vertices are ends of the kept edge. In the tests below, where an extra vertex
  // belongs to no face or edge, the flag is 0.
  EXPECT_EQ(session->empty, 1);
}

TEST_F(Import, RequiredVerticesOnFacesAreDroppedAndIsolatedOnesKept) {
  quorvane_mesh_t *mesh = tetra_skin(context, 1);
  const int required = 1;
  // Vertex 2 is a corner of the skin and vertex 5 lies on no face, so one of the two required
  // marks counts.
  quorvane_mesh_set_vertex_required_property(mesh, 2, &required);
  quorvane_mesh_set_vertex_required_property(mesh, 5, &required);
  session->parameters->verbose = 10;
  ASSERT_EQ(import(mesh), 0);
  EXPECT_TRUE(said("\n  %% WAR : Effective RequiredVertices 1 for 2 given \n\n"));
  EXPECT_EQ(session->empty, 0);
  EXPECT_EQ(session->nv_fix, 13);
}

TEST_F(Import, UnusedTrailingVerticesAreReportedAndKept) {
  session->parameters->verbose = 50;
  ASSERT_EQ(import(tetra_skin(context, 2)), 0);
  EXPECT_TRUE(said("% Warning : found 4 vertices used on 6 given\n"));
  EXPECT_TRUE(said("Found 6 initial vertices (2 required)\n"));
  // All six input vertices are fixed, used or not: 8 + 6 = 14.
  EXPECT_EQ(session->nv_fix, 14);
  EXPECT_EQ(session->empty, 0);
}

TEST_F(Import, VertexIndexOutsideTheInputIsRefusedBeforeWriting) {
  struct Case {
    const char *name;
    std::vector<std::array<int, 2>> edges;
    int triangle_vertex;
  } cases[] = {
      {"edge to vertex 9", {{1, 9}}, 3}, {"edge to vertex 0", {{0, 2}}, 3}, {"triangle vertex 5", {}, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    recorder.messages.clear();
    quorvane_mesh_t *mesh = tetra_skin(context, 0, c.edges);
    // Triangle 4 is rewritten in each case. With 3 as its last vertex its indices are in range, so
    // the edge alone causes the refusal; with 5 the triangle does, as the mesh has four vertices.
    const int tri[3] = {1, 2, c.triangle_vertex};
    quorvane_mesh_set_triangle_vertices(mesh, 4, tri);
    session->surface_mesh = nullptr;
    EXPECT_EQ(import(mesh), -1);
    EXPECT_TRUE(said("outside 1..4")) << recorder.text();
  }
}

// A coordinate that is not a number is named by its vertex (the kernel
// then refuses the triangles around it by their shape).
TEST_F(Import, VertexWithACoordinateThatIsNoNumberIsNamed) {
  // Infinity is tried beside NaN because a test for NaN alone would let it through.
  for (const double bad : {std::nan(""), HUGE_VAL}) {
    recorder.messages.clear();
    quorvane_mesh_t *mesh = tetra_skin(context, 0);
    const double xyz[3] = {0.5, bad, 0.5};
    quorvane_mesh_set_vertex_coordinates(mesh, 3, xyz);
    session->surface_mesh = nullptr;
    import(mesh);
    // The match is on the whole text and on a negative code, so a mere notice with the same words
    // would not pass. The import's own status is left unchecked.
    bool named = false;
    for (const auto &m : recorder.messages)
      named = named || (m.code < 0 && m.description == "Input vertex 3 has a coordinate that is not a finite number\n");
    EXPECT_TRUE(named) << recorder.text();
  }
}

TEST_F(Import, SizeMapOfVertexSizesIsCopiedAndOtherTypesRefused) {
  quorvane_mesh_t *mesh = tetra_skin(context);
  quorvane_sizemap_t *sizes = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ISO_MESH_VERTEX);
  for (int i = 1; i <= 4; ++i) {
    const double h = 0.1 * i;
    quorvane_sizemap_iso_mesh_vertex_set_size(sizes, i, &h);
  }
  quorvane_sizemap_t *metric = quorvane_sizemap_new_in_memory(mesh, QUORVANE_SIZEMAP_TYPE_ANISO_MESH_VERTEX);
  // Each refused call must leave sizemap_in null, so that the valid map set afterwards is the
  // first one stored.
  EXPECT_EQ(quorvane_tetra_set_sizemap(session, metric), -1);
  EXPECT_EQ(quorvane_tetra_set_sizemap(nullptr, sizes), -1);
  EXPECT_EQ(quorvane_tetra_set_sizemap(session, nullptr), -1);
  EXPECT_EQ(session->sizemap_in, nullptr);
  ASSERT_EQ(quorvane_tetra_set_sizemap(session, sizes), 0);
  ASSERT_EQ(import(mesh), 0);
  // Entry 7 belongs to the last box corner, which has no input size. Input vertex 1 is vertex 9,
  // at entry 8, and input vertex 4 is at entry 11.
  EXPECT_EQ(session->sizes[7], 0.0);
  EXPECT_DOUBLE_EQ(session->sizes[8], 0.1);
  EXPECT_DOUBLE_EQ(session->sizes[11], 0.4);
}

TEST_F(Import, GridFollowsTheVertexCapacity) {
  // The two capacities sit on either side of the step: 450001 gives a grid of 100, 450000 still
  // gives 64.
  session->parameters->initnpmax = 450001;
  ASSERT_EQ(import(tetra_skin(context)), 0);
  EXPECT_EQ(session->grid, 100);
  session->parameters->initnpmax = 450000;
  session->surface_mesh = nullptr;
  // The first import set nv_fix to 12; it is cleared with the mesh so that the second starts
  // afresh.
  session->nv_fix = 0;
  ASSERT_EQ(import(tetra_skin(context)), 0);
  EXPECT_EQ(session->grid, 64);
}

TEST_F(Import, QuadraticSurfaceNeedsSixNodeTrianglesAndNoFloatingEdge) {
  // The floating edge makes five elements against four triangles with extra vertices, and the
  // counts must agree.
  quorvane_mesh_t *mesh = tetra_skin(context, 2, {{5, 6}});
  for (int t = 1; t <= 4; ++t)
    quorvane_mesh_set_triangle_extra_vertices(mesh, t, 2003, std::array{1, 2, 3}.data());
  session->meshp2 = 1;
  session->parameters->verbose = 50;
  EXPECT_EQ(import(mesh), -1);
  EXPECT_TRUE(said("The number of elements (5) are not equal to the number of facets P2  (4)"))
      << recorder.text();
  session->surface_mesh = nullptr;
  ASSERT_EQ(import(tetra_skin(context)), -1);  // no extra vertices at all
  session->surface_mesh = nullptr;
  quorvane_mesh_t *six_nodes = tetra_skin(context);
  for (int t = 1; t <= 4; ++t)
    quorvane_mesh_set_triangle_extra_vertices(six_nodes, t, 2003, std::array{1, 2, 3}.data());
  ASSERT_EQ(import(six_nodes), 0);
  // Extra vertices are shifted like corners: 1 + 8 = 9.
  EXPECT_EQ(session->faces_p2[0], 9);
  EXPECT_TRUE(said(" initial nodes \n"));
}

TEST_F(Import, NothingToImportIsRefused) { EXPECT_EQ(tet_import_input(session), -1); }

TEST_F(Import, FailedFaceStatisticsEndTheImportWithTheErrorStatus) {
  tet_kernel_table failing = tet_default_kernels();
  // The kernel returns nothing, so its failure reaches the import through the slot. The rest of
  // the table keeps its default entries.
  failing.tet_surface_quality_histogram = [](const tet_kint &slot, tet_kint *, tet_kint &, tet_kint &, tet_kreal *,
                                             tet_kreal *, tet_kreal &) {
    tet_kernel_standin_failure(slot, "tet_surface_quality_histogram");
  };
  session->kernels = &failing;
  EXPECT_EQ(import(tetra_skin(context)), -1);
  EXPECT_EQ(session->typeout, 3);
  EXPECT_TRUE(said("ERROR DURING EXECUTION")) << recorder.text();
}

TEST_F(Import, VolumeMeshWithElementsKeepsItsNumbering) {
  quorvane_mesh_t *mesh = tetra_skin(context);
  quorvane_mesh_set_tetrahedron_count(mesh, 1);
  const int v[4] = {1, 2, 3, 4};
  quorvane_mesh_set_tetrahedron_vertices(mesh, 1, v);
  ASSERT_EQ(quorvane_tetra_set_volume_mesh(session, mesh), 0);
  ASSERT_EQ(tet_import_input(session), 0);
  // With a tetrahedron in the input no box corners are put in front, so vertex 4 is still 4 in the
  // element's last place.
  EXPECT_EQ(session->voffset, 0);
  EXPECT_EQ(session->typeout, 2);
  EXPECT_EQ(session->nv, 4);
  EXPECT_EQ(session->nt, 1);
  EXPECT_EQ(session->tetras[3], 4);
  EXPECT_GE(session->nt_max, 4 * session->nv_max);
  // A quadratic run refuses a volume mesh with elements.
  session->meshp2 = 1;
  EXPECT_EQ(tet_import_input(session), -1);
}

TEST_F(Import, SurfaceMeshWithElementsGetsItsFixedVertexArrays) {
  quorvane_mesh_t *mesh = tetra_skin(context);
  quorvane_mesh_set_tetrahedron_count(mesh, 1);
  quorvane_mesh_set_tetrahedron_vertices(mesh, 1, std::array{1, 2, 3, 4}.data());
  ASSERT_EQ(import(mesh), 0);
  EXPECT_EQ(session->voffset, 0);
  EXPECT_EQ(session->nv_fix, 4);
  ASSERT_NE(session->face_hash_heads, nullptr);
  ASSERT_NE(session->edge_links, nullptr);
  // Writing the last entry for fixed vertex 4 touches the far end of each array, three heads and
  // two links per vertex; a memory checker would report a shorter allocation.
  session->face_hash_heads[3 * 4 - 1] = 1;
  session->edge_links[2 * 4 - 1] = 1;
}

TEST(FloatingEdges, EdgeGivenTwiceKeepsItsSecondCopy) {
  std::int64_t faces[3 * 4] = {1, 2, 3};
  // Edge 1-2 is a side of the triangle, and just one of its two copies is dropped for it. Edge 3-4
  // matches no side, so both copies stay: 4 - 1 = 3 edges, placed after the triangle with 0 as
  // third vertex.
  std::int64_t pairs[] = {2, 1, 1, 2, 4, 3, 3, 4};
  std::int64_t nv = 4, ntri = 1, ne = 4;
  ASSERT_EQ(tet_filter_floating_edges(nv, ntri, faces, ne, pairs), 0);
  ASSERT_EQ(ne, 3);
  const std::int64_t expected[] = {1, 2, 3, 1, 2, 0, 3, 4, 0, 3, 4, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(faces[i], expected[i]) << i;
}

}  // namespace
