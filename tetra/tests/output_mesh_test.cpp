/*
 * Checks the mesh and size map that a session hands out as views on its own arrays. The fixture
 * fills the session with a finished run, and a view obtained from it answers the ordinary mesh
 * queries by reading those arrays at the time of the call. The tests therefore change session
 * fields between two queries and expect the answers to follow. Others cover the numbering with the
 * box hidden or kept, the stages a request may run, refused requests, and views that live longer
 * than their session.
 */
#include "tetra/src/output_mesh.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>

#include "quorvane/alloc.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/stage_driver.h"

namespace {

using tetra_test::RunTest;
using kint = std::int64_t;

// The memory comes from quorvane_calloc because the array is handed to the session, and tests that
// swap such an array release it with quorvane_free. T is named at the call so that lists of plain
// integers become kint or double.
template <class T>
T *session_array(std::initializer_list<T> values) {
  auto *p = static_cast<T *>(quorvane_calloc(values.size(), sizeof(T)));
  std::copy(values.begin(), values.end(), p);
  return p;
}

// A finished run on the unit cube: the 8 input vertices plus the centre,
// twelve tetrahedra from the centre to the skin, one subdomain.
struct OutputView : RunTest {
  quorvane_mesh_t *input = nullptr;
  int stages_run = 0;

  void SetUp() override {
    RunTest::SetUp();
    input = tetra_test::cube_surface(context);
    session->surface_mesh = input;
    session->nv = 9;
    session->coords = session_array<double>(
        {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5, 0.5, 0.5});
    // The size at vertex i is i, so a size that is read back tells which vertex it came from.
    session->sizes = session_array<double>({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // With the centre as fourth vertex these rows have negative orientation. For 1 3 2 9 the edge
    // vectors from vertex 1 are (1,1,0), (1,0,0) and (0.5,0.5,0.5), whose determinant is -0.5.
    // Tests that need positive elements swap two vertices of each row or mirror the cube.
    const int tri[12][3] = {{1, 3, 2}, {1, 4, 3}, {5, 6, 7}, {5, 7, 8}, {1, 2, 6}, {1, 6, 5},
                            {2, 3, 7}, {2, 7, 6}, {3, 4, 8}, {3, 8, 7}, {4, 1, 5}, {4, 5, 8}};
    session->tetras = static_cast<kint *>(quorvane_calloc(48, sizeof(kint)));
    session->neighbours = static_cast<kint *>(quorvane_calloc(48, sizeof(kint)));
    for (int t = 0; t < 12; ++t) {
      for (int j = 0; j < 3; ++j) session->tetras[4 * t + j] = tri[t][j];
      session->tetras[4 * t + 3] = 9;
    }
    session->nt = 12;
    session->nsd = 1;
    session->sd_seeds = session_array<kint>({1, 3, 2});
    session->sd_descriptions = session_array<kint>({3, 1, 1});
    session->typeout = 2;
    session->stage_counter = kStageDone;
    // The working frame is the caller's.
    const double identity[6] = {1, 0, 1, 0, 1, 0};
    std::copy(std::begin(identity), std::end(identity), session->coef);
  }

  // EXPECT is used since ASSERT returns without a value and cannot stand in a function that
  // returns a pointer. After a failed call the caller may get null, so tests check the result
  // where they depend on it.
  quorvane_mesh_t *view() {
    quorvane_mesh_t *m = nullptr;
    EXPECT_EQ(quorvane_tetra_get_mesh(session, &m), 0);
    return m;
  }
};

TEST_F(OutputView, NoElementGivesNothing) {
  session->nt = 0;
  session->debug = 1;
  // m starts as a non-null pointer so that the reset to null on failure can be seen.
  quorvane_mesh_t *m = input;
  EXPECT_EQ(quorvane_tetra_get_mesh(session, &m), -1);
  EXPECT_EQ(m, nullptr);
  EXPECT_NE(out.find(" Number of tetraedra 0"), std::string::npos);
  EXPECT_EQ(quorvane_tetra_get_mesh(session, nullptr), -1);
  EXPECT_EQ(quorvane_tetra_get_mesh(nullptr, &m), -1);
}

TEST_F(OutputView, ReadsTheSessionLiveAndIsHandedOutOnce) {
  quorvane_mesh_t *m = view();
  ASSERT_NE(m, nullptr);
  // A second request gives the same view, not a new one.
  EXPECT_EQ(view(), m);
  EXPECT_EQ(session->stage_counter, kStageDone);

  int n = 0;
  ASSERT_EQ(quorvane_mesh_get_vertex_count(m, &n), 0);
  EXPECT_EQ(n, 9);
  double xyz[3];
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(m, 9, xyz), 0);
  EXPECT_EQ(xyz[0], 0.5);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(m, 10, xyz), -1);
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(m, &n), 0);
  EXPECT_EQ(n, 12);
  int v[4];
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 12, v), 0);
  // The last row, 4 5 8 with the centre 9; elements 0 and 13 on either side of the valid range are
  // refused.
  EXPECT_EQ((std::array{v[0], v[1], v[2], v[3]}), (std::array{4, 5, 8, 9}));
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 13, v), -1);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 0, v), -1);

  // The input's triangles show through.
  ASSERT_EQ(quorvane_mesh_get_triangle_count(m, &n), 0);
  EXPECT_EQ(n, 12);

  // Tags: 1 with one subdomain, 0 before identification, the subdomain
  // number with several.
  int tag = -1;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(m, 1, &tag), 0);
  EXPECT_EQ(tag, 1);
  // The view is not rebuilt here: setting the stage back is enough to change the tag it reports.
  session->stage_counter = kStageSubdomains;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(m, 1, &tag), 0);
  EXPECT_EQ(tag, 0);
  session->stage_counter = kStageDone;
  session->nsd = 2;
  // With several subdomains the tag is read from the element's first neighbour slot; element 5
  // starts at 4 * (5 - 1) = 16.
  session->neighbours[4 * 4] = 2;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(m, 5, &tag), 0);
  EXPECT_EQ(tag, 2);
}

TEST_F(OutputView, BoxVerticesAreHidden) {
  // Eight leading box vertices: element indices and coordinates shift.
  session->voffset = 8;
  session->nv = 17;
  // The array from SetUp has room for 9 vertices, and the shifted numbers reach 17, so a longer
  // one takes its place.
  quorvane_free(session->coords);
  session->coords = static_cast<double *>(quorvane_calloc(3 * 17, sizeof(double)));
  // Offset 24 is the x of session vertex 9, the first after the box, which the view must show as
  // vertex 1. In the same way the stored row 9 11 10 17 must read 1 3 2 9.
  session->coords[3 * 8] = 7.0;
  for (int j = 0; j < 48; ++j) session->tetras[j] += 8;
  quorvane_mesh_t *m = view();
  int n = 0, v[4];
  double xyz[3];
  quorvane_mesh_get_vertex_count(m, &n);
  EXPECT_EQ(n, 9);
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(m, 1, xyz), 0);
  EXPECT_EQ(xyz[0], 7.0);
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 1, v), 0);
  EXPECT_EQ((std::array{v[0], v[1], v[2], v[3]}), (std::array{1, 3, 2, 9}));
}

// The same offset of 8 as with hidden box vertices, but typeout 1 makes the view count all 17 and
// leave element numbers unshifted. Input triangles are then shifted up instead, so the first one,
// 1 3 2, reads 9 11 10.
TEST_F(OutputView, AKeptBoxIsNumberedAsTheSession) {
  // The run kept its box: corners 1..8 first, input vertex i is vertex i + 8.
  session->typeout = 1;
  session->voffset = 8;
  session->nv = 17;
  session->nv_fix = 16;
  // The input vertices after the box's, the cube mirrored in z: the
  // elements are handed out as they stand, positive there.
  double *xyz_in = session->coords;
  session->coords = static_cast<double *>(quorvane_calloc(3 * 17, sizeof(double)));
  // Entry j is a z coordinate when j % 3 is 2. Negating z turns the negative elements positive
  // without touching their vertex order.
  for (int j = 0; j < 27; ++j) session->coords[24 + j] = j % 3 == 2 ? -xyz_in[j] : xyz_in[j];
  quorvane_free(xyz_in);
  session->coords[0] = -1.0;
  for (int j = 0; j < 48; ++j) session->tetras[j] += 8;
  // The flag is a minus sign on the first vertex; the view must still show 9, not -9.
  session->tetras[0] = -session->tetras[0];
  const int tag = 5, required = 1;
  quorvane_mesh_set_vertex_tag(input, 2, &tag);
  quorvane_mesh_set_vertex_required_property(input, 2, &required);
  quorvane_mesh_t *m = view();
  int n = 0, v[4], value = -1;
  double xyz[3];
  quorvane_mesh_get_vertex_count(m, &n);
  EXPECT_EQ(n, 17);
  ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(m, 1, xyz), 0);
  EXPECT_EQ(xyz[0], -1.0);
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 1, v), 0);
  EXPECT_EQ((std::array{v[0], v[1], v[2], v[3]}), (std::array{9, 11, 10, 17}));
  ASSERT_EQ(quorvane_mesh_get_triangle_vertices(m, 1, v), 0);
  EXPECT_EQ((std::array{v[0], v[1], v[2]}), (std::array{9, 11, 10}));
  // Tag 5 and the required mark were set on input vertex 2, which is vertex 10 here. Vertex 2 is a
  // box corner and must not pick them up, vertex 9 is an input vertex with nothing set, and vertex
  // 17 is the centre, past nv_fix = 16.
  const struct {
    int vertex, tag, required;
  } cases[] = {{2, 0, 0}, {10, 5, 1}, {9, 0, 0}, {17, 0, 0}};
  for (const auto &c : cases) {
    ASSERT_EQ(quorvane_mesh_get_vertex_tag(m, c.vertex, &value), 0);
    EXPECT_EQ(value, c.tag) << c.vertex;
    ASSERT_EQ(quorvane_mesh_get_vertex_required_property(m, c.vertex, &value), 0);
    EXPECT_EQ(value, c.required) << c.vertex;
  }
  EXPECT_EQ(quorvane_mesh_get_vertex_tag(m, 18, &value), -1);
}

// Six extra vertices are kept for each element, 12 * 6 = 72 entries. Element 1 has all six (10 to
// 15) and gives code 4006; element 2 has just its first, at index 6, and is refused; element 3 has
// none and gives 4000, as it does when there is no such array.
TEST_F(OutputView, ExtraVertexCodes) {
  quorvane_mesh_t *m = view();
  int code = -1, e[6] = {9, 9, 9, 9, 9, 9};
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(m, 1, &code, e), 0);
  EXPECT_EQ(code, 4000);
  EXPECT_EQ(e[0], 0);

  session->tetras_p2 = static_cast<kint *>(quorvane_calloc(72, sizeof(kint)));
  for (int j = 0; j < 6; ++j) session->tetras_p2[j] = 10 + j;
  session->tetras_p2[6] = 10;
  const struct {
    int element, status, code;
  } cases[] = {{1, 0, 4006}, {2, -1, -1}, {3, 0, 4000}};
  for (const auto &c : cases) {
    code = -1;
    EXPECT_EQ(quorvane_mesh_get_tetrahedron_extra_vertices(m, c.element, &code, e), c.status) << c.element;
    if (c.status == 0) { EXPECT_EQ(code, c.code) << c.element; }
  }
  // The loop reused e for the other elements, so element 1 is read again before its last entry is
  // checked.
  quorvane_mesh_get_tetrahedron_extra_vertices(m, 1, &code, e);
  EXPECT_EQ(e[5], 15);
}

TEST_F(OutputView, SubdomainsAndSeeds) {
  quorvane_mesh_t *m = view();
  int n = 0;
  ASSERT_EQ(quorvane_mesh_get_subdomain_count(m, &n), 0);
  EXPECT_EQ(n, 1);
  int tag = 0, kind = 0, index = 0, orientation = 0;
  ASSERT_EQ(quorvane_mesh_get_subdomain_description(m, 1, &tag, &kind, &index, &orientation), 0);
  EXPECT_EQ((std::array{tag, kind, index, orientation}), (std::array{1, 2000, 1, 1}));
  EXPECT_EQ(quorvane_mesh_get_subdomain_description(m, 2, &tag, &kind, &index, &orientation), -1);
  // A refused index clears the outputs, which still held the values of subdomain 1.
  EXPECT_EQ((std::array{tag, kind, index, orientation}), (std::array{0, 0, 0, 0}));

  int seed[3] = {7, 7, 7};
  ASSERT_EQ(quorvane_tetra_get_subdomain_seed(session, 1, seed), 0);
  EXPECT_EQ((std::array{seed[0], seed[1], seed[2]}), (std::array{1, 3, 2}));
  // The indices just below and just above the one valid subdomain; refilling seed with 7 each time
  // shows that the call itself writes the zeros.
  for (int i : {0, 2}) {
    std::fill(seed, seed + 3, 7);
    EXPECT_EQ(quorvane_tetra_get_subdomain_seed(session, i, seed), -1);
    EXPECT_EQ((std::array{seed[0], seed[1], seed[2]}), (std::array{0, 0, 0}));
  }
  ASSERT_EQ(quorvane_tetra_get_subdomain_count(session, &n), 0);
  EXPECT_EQ(n, 1);
  // Subdomain results are given out once the run is done; at an earlier stage the count is refused
  // and set to 0.
  session->stage_counter = kStageSubdomains;
  EXPECT_EQ(quorvane_tetra_get_subdomain_count(session, &n), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_tetra_get_subdomain_seed(session, 1, seed), -1);
}

// The four records take three entries each, and a zero third entry marks an edge. Asking for the
// view moves the two edges behind the two triangles and keeps the order within each kind: 1 2 3, 4
// 5 0, 6 7 8, 9 10 0 becomes 1 2 3, 6 7 8, 4 5 0, 9 10 0.
TEST_F(OutputView, EdgeRecordsGoLast) {
  session->faces = session_array<kint>({1, 2, 3, 4, 5, 0, 6, 7, 8, 9, 10, 0});
  session->nf = 4;
  session->nf_edges = 2;
  ASSERT_NE(view(), nullptr);
  const kint expected[12] = {1, 2, 3, 6, 7, 8, 4, 5, 0, 9, 10, 0};
  EXPECT_TRUE(std::equal(expected, expected + 12, session->faces));
}

TEST_F(OutputView, FlaggedElementsShownWithTheBoxKept) {
  session->typeout = 1;
  // Handed out as they stand: positive elements.
  for (int t = 0; t < 12; ++t) std::swap(session->tetras[4 * t + 1], session->tetras[4 * t + 2]);
  session->tetras[0] = -1;
  quorvane_mesh_t *m = view();
  int v[4];
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 1, v), 0);
  EXPECT_EQ(v[0], 1);
}

// Here the request for the mesh itself runs what is left of the run, taking the stage counter from
// kStageSubdomains to kStageDone.
TEST_F(OutputView, AnUnfinishedRunEndsInExtractionMode) {
  // The last stage judges the mesh it hands out: positive elements.
  for (int t = 0; t < 12; ++t) std::swap(session->tetras[4 * t + 1], session->tetras[4 * t + 2]);
  session->stage_counter = kStageSubdomains;
  ASSERT_NE(view(), nullptr);
  EXPECT_EQ(session->stage_counter, kStageDone);
}

// Unlike a request for the mesh, this one leaves the stage counter where it was, and a repeated
// request gives the same map. Vertex 9 has size 9 from SetUp, and vertex 10 is past nv.
TEST_F(OutputView, SizeMapBeforeTheMeshRunsNoStage) {
  session->stage_counter = kStageSubdomains;
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(quorvane_tetra_get_sizemap(session, &map), 0);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(session->stage_counter, kStageSubdomains);
  quorvane_sizemap_t *again = nullptr;
  ASSERT_EQ(quorvane_tetra_get_sizemap(session, &again), 0);
  EXPECT_EQ(again, map);
  int type = 0;
  quorvane_sizemap_get_type(map, &type);
  EXPECT_EQ(type, 4);
  double size = 0;
  ASSERT_EQ(tet_output_vertex_size(9, &size, session->output_anchor), 0);
  EXPECT_EQ(size, 9.0);
  EXPECT_EQ(tet_output_vertex_size(10, &size, session->output_anchor), -1);
  EXPECT_EQ(quorvane_tetra_regain_sizemap(session, map), 0);
  EXPECT_EQ(quorvane_tetra_get_sizemap(session, nullptr), -1);
}

TEST_F(OutputView, NoInputMeshGivesError) {
  session->surface_mesh = nullptr;
  // As with an empty run, m starts non-null to show that the failed call sets it to null.
  quorvane_mesh_t *m = input;
  EXPECT_EQ(quorvane_tetra_get_mesh(session, &m), -1);
  EXPECT_EQ(m, nullptr);
}

// The view and the size map share an anchor that must outlast the session, so that queries made
// after its removal fail cleanly instead of reading released arrays. Counts are set to 0 as well
// as refused, which is why n starts at 7.
TEST_F(OutputView, OutlivesTheSession) {
  quorvane_mesh_t *m = view();
  quorvane_sizemap_t *map = nullptr;
  ASSERT_EQ(quorvane_tetra_get_sizemap(session, &map), 0);
  // Taken while the session still exists, as the pointer cannot be read from it after
  // remove_session.
  void *anchor = session->output_anchor;
  remove_session(session);
  session = nullptr;
  int n = 7, v[4], tag, kind, index, orientation;
  double xyz[3], size;
  EXPECT_EQ(quorvane_mesh_get_vertex_count(m, &n), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_count(m, &n), -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(quorvane_mesh_get_vertex_coordinates(m, 1, xyz), -1);
  EXPECT_EQ(quorvane_mesh_get_tetrahedron_vertices(m, 1, v), -1);
  EXPECT_EQ(quorvane_mesh_get_subdomain_description(m, 1, &tag, &kind, &index, &orientation), -1);
  EXPECT_EQ(tet_output_vertex_size(1, &size, anchor), -1);
  // The view goes first here, the size map with the context: both release.
  quorvane_mesh_delete(m);
  // The size map still holds the anchor after the view is deleted, so the query can be made and is
  // refused as before.
  EXPECT_EQ(tet_output_vertex_size(1, &size, anchor), -1);
}

}  // namespace
