/*
 * Checks what a session hands out while its run still has the outer box around the input: the box
 * mesh alone, the box merged with the input, and the element that holds a given point. The fixture
 * writes a stopped run straight into the session's fields, so no mesher stage has to produce it.
 * The tests then call the public functions and compare with numbers that follow from the
 * five-element box. The last group spoils one entry of that box at a time and expects a matching
 * error line.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "quorvane/alloc.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "tetra/tests/run_fixture.h"
#include "tetra/src/stage_driver.h"

namespace {

using kint = std::int64_t;

// A run stopped with its box kept: corners 1..8 of the cube [0,2]^3 cut in
// five elements (four corner elements, corner first, and the middle one),
// and the eight vertices of the unit cube input as vertices 9..16.
struct OuterBox : tetra_test::RunTest {
  quorvane_mesh_t *input = nullptr;

  void SetUp() override {
    RunTest::SetUp();
    input = tetra_test::cube_surface(context);
    // The edge 2-3 and the tag on vertex 1 are there to be followed through the renumbering in the
    // merged output.
    const int edge[2] = {2, 3};
    quorvane_mesh_set_edge_count(input, 1);
    quorvane_mesh_set_edge_vertices(input, 1, edge);
    const int tag = 4;
    quorvane_mesh_set_vertex_tag(input, 1, &tag);
    session->surface_mesh = input;
    session->typeout = 1;
    session->voffset = 8;
    session->nv = 16;
    session->nv_fix = 16;
    // One slot more than the 16 vertices in use: point location writes its query point there.
    session->nv_max = 17;
    session->coords = static_cast<double *>(quorvane_calloc(3 * 17, sizeof(double)));
    const double identity[6] = {1, 0, 1, 0, 1, 0};
    std::copy(identity, identity + 6, session->coef);
    // Bit j of v picks coordinate j: v = 5 is binary 101, so vertex 6 lies at (2, 0, 2).
    for (int v = 0; v < 8; ++v)
      for (int j = 0; j < 3; ++j) session->coords[3 * v + j] = 2.0 * ((v >> j) & 1);
    const kint tets[5][4] = {{1, 2, 3, 5}, {4, 3, 2, 8}, {6, 2, 5, 8}, {7, 5, 3, 8}, {2, 3, 5, 8}};
    session->tetras = static_cast<kint *>(quorvane_calloc(20, sizeof(kint)));
    session->neighbours = static_cast<kint *>(quorvane_calloc(20, sizeof(kint)));
    for (int e = 0; e < 5; ++e)
      for (int j = 0; j < 4; ++j) session->tetras[4 * e + j] = tets[e][j];
    // Corner elements meet the middle one across slot 0; the middle one
    // has no outer face.
    for (int e = 0; e < 4; ++e) session->neighbours[4 * e] = 5;
    // Slot j faces the element across from vertex j. Slot 0 of the middle element is opposite
    // vertex 2, its face is 3, 5, 8, and element 4 = {7, 5, 3, 8} holds that face; the other slots
    // count down to element 1 in the same way.
    for (int j = 0; j < 4; ++j) session->neighbours[16 + j] = 4 - j;
    session->nt = 5;
    session->nt_max = 5;
    session->sd_seeds = static_cast<kint *>(quorvane_calloc(6, sizeof(kint)));
    session->sd_descriptions = static_cast<kint *>(quorvane_calloc(6, sizeof(kint)));
    session->stage_counter = kStageSubdomains;
  }
};

// Each of the four corner elements has three zero neighbour slots, which gives the 12 box
// triangles, two for each side of the cube. The input's edge does not appear in this mesh, though
// its vertices are still counted.
TEST_F(OuterBox, BoxMeshHasTheBoxFacesOnTheCorners) {
  quorvane_mesh_t *m = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh_boite(session, &m), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(session->voffset, 0);
  EXPECT_EQ(session->stage_counter, kStageDone);
  int n = 0;
  quorvane_mesh_get_triangle_count(m, &n);
  ASSERT_EQ(n, 12);
  // Indexed by vertex number, so entry 0 stays unused.
  std::array<int, 9> uses{};
  for (int t = 1; t <= 12; ++t) {
    int v[3], tag = 0;
    quorvane_mesh_get_triangle_vertices(m, t, v);
    quorvane_mesh_get_triangle_tag(m, t, &tag);
    EXPECT_EQ(tag, 1);
    for (int x : v) {
      ASSERT_TRUE(x >= 1 && x <= 8) << x;
      ++uses[x];
    }
  }
  for (int c = 1; c <= 8; ++c) EXPECT_GT(uses[c], 0) << c;
  quorvane_mesh_get_tetrahedron_count(m, &n);
  EXPECT_EQ(n, 5);
  quorvane_mesh_get_vertex_count(m, &n);
  EXPECT_EQ(n, 16);
  quorvane_mesh_get_edge_count(m, &n);
  EXPECT_EQ(n, 0);
  // Nothing kept: a later get_mesh builds its own view.
  EXPECT_EQ(session->mesh_out, nullptr);
}

// The output holds 12 box triangles followed by the 12 of the input, whose vertex numbers go up by
// voffset = 8. Triangle 13 is thus the input's first one, 1 3 2, read as 9 11 10; the edge 2-3
// becomes 10-11, and the tag of vertex 1 moves to vertex 9, leaving box corner 1 with none.
TEST_F(OuterBox, WithOuterBoxShiftsTheInputAndBecomesTheOutput) {
  quorvane_mesh_t *m = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh_with_outer_box(session, &m), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(session->typeout, 2);
  int n = 0, v[3];
  quorvane_mesh_get_triangle_count(m, &n);
  EXPECT_EQ(n, 24);
  ASSERT_EQ(quorvane_mesh_get_triangle_vertices(m, 13, v), 0);
  EXPECT_EQ((std::array{v[0], v[1], v[2]}), (std::array{9, 11, 10}));
  quorvane_mesh_get_edge_count(m, &n);
  ASSERT_EQ(n, 1);
  quorvane_mesh_get_edge_vertices(m, 1, v);
  EXPECT_EQ((std::array{v[0], v[1]}), (std::array{10, 11}));
  int tag = 0;
  quorvane_mesh_get_vertex_tag(m, 9, &tag);
  EXPECT_EQ(tag, 4);
  quorvane_mesh_get_vertex_tag(m, 1, &tag);
  EXPECT_EQ(tag, 0);
  quorvane_mesh_get_tetrahedron_tag(m, 5, &tag);
  EXPECT_EQ(tag, 1);
  quorvane_mesh_get_subdomain_count(m, &n);
  EXPECT_EQ(n, 1);

  // The merged mesh has become the session's output, so get_mesh returns the same pointer, and
  // typeout 2 rules out a second merge.
  quorvane_mesh_t *again = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(session, &again), 0);
  EXPECT_EQ(again, m);
  // The box output is over.
  EXPECT_EQ(quorvane_tetra_get_mesh_with_outer_box(session, &again), -1);
}

// Two kinds of refusal differ in what they leave in m: with typeout 2 the caller's pointer stays
// as it was, while a null session or a session without elements sets it to null. The last case has
// both typeout 2 and nt = 0, and the null result wins.
TEST_F(OuterBox, RefusedWithoutAKeptBox) {
  session->typeout = 2;
  quorvane_mesh_t *m = input;
  EXPECT_EQ(quorvane_tetra_get_mesh_boite(session, &m), -1);
  EXPECT_EQ(quorvane_tetra_get_mesh_with_outer_box(session, &m), -1);
  EXPECT_EQ(m, input);
  EXPECT_EQ(quorvane_tetra_get_mesh_boite(session, nullptr), -1);
  EXPECT_EQ(quorvane_tetra_get_mesh_with_outer_box(nullptr, &m), -1);
  EXPECT_EQ(m, nullptr);
  session->nt = 0;
  m = input;
  EXPECT_EQ(quorvane_tetra_get_mesh_boite(session, &m), -1);
  EXPECT_EQ(m, nullptr);
}

// Negating the first vertex flags element 3, and a point inside it is then reported as -3. The
// points near the corners lie in the cut-off elements: (0.2, 0.2, 0.2) has x + y + z = 0.6, below
// the 2 of the cutting plane through vertices 2, 3 and 5. Points outside the cube give 0.
TEST_F(OuterBox, LocatesPointsInTheBox) {
  session->tetras[4 * 2] = -session->tetras[4 * 2];
  const struct {
    double x, y, z;
    int element;
  } cases[] = {{0.2, 0.2, 0.2, 1}, {1.8, 1.8, 0.2, 2}, {1.8, 0.2, 1.8, -3}, {0.2, 1.8, 1.8, 4},
               {1.0, 1.0, 1.0, 5}, {3.0, 1.0, 1.0, 0},  {-1.0, 0.2, 0.2, 0}};
  for (const auto &c : cases) {
    const double p[3] = {c.x, c.y, c.z};
    EXPECT_EQ(quorvane_tetra_get_tetra_from_coordinates(session, p), c.element) << c.x << " " << c.y << " " << c.z;
    // The point sits in the free slot; the session does not count it.
    EXPECT_EQ(session->coords[3 * 16], c.x);
    EXPECT_EQ(session->nv, 16);
  }
}

TEST_F(OuterBox, LocationNeedsRoomAndALiveElement) {
  const double p[3] = {0.2, 0.2, 0.2};
  // A full vertex array leaves no slot for the query point, which is an error (-1); a walk that
  // finds no element to start from gives 0 instead.
  session->nv = session->nv_max;
  EXPECT_EQ(quorvane_tetra_get_tetra_from_coordinates(session, p), -1);
  session->nv = 16;
  EXPECT_EQ(quorvane_tetra_get_tetra_from_coordinates(nullptr, p), -1);
  EXPECT_EQ(quorvane_tetra_get_tetra_from_coordinates(session, nullptr), -1);
  // Every element flagged: no start, no walk.
  for (int e = 0; e < 5; ++e) session->tetras[4 * e] = -session->tetras[4 * e];
  EXPECT_EQ(quorvane_tetra_get_tetra_from_coordinates(session, p), 0);
}

// One way to damage the box and the text the error output must contain. The spoil functions
// capture nothing, which lets the lambdas convert to plain function pointers.
struct BrokenBox {
  const char *name;
  void (*spoil)(quorvane_tetra_session_t *);
  const char *line;
};

// Every case gets a fresh fixture, so a spoil needs no undoing and the damages do not add up.
struct BrokenBoxBoundary : OuterBox, ::testing::WithParamInterface<BrokenBox> {};

TEST_P(BrokenBoxBoundary, IsReportedAndRefused) {
  std::string err;
  session->units->redirect(KernelUnits::kStandardError, &err);
  GetParam().spoil(session);
  quorvane_mesh_t *m = input;
  EXPECT_EQ(quorvane_tetra_get_mesh_boite(session, &m), -1);
  EXPECT_EQ(m, input);
  EXPECT_NE(err.find(GetParam().line), std::string::npos) << err;
  // rfind from position 0 can match at the start alone, so this asks for the prefix at the very
  // beginning of the output.
  EXPECT_EQ(err.rfind("  ERR ", 0), 0u) << err;
}

// Each case changes one thing in the good box. Opening slot 0 of the middle element adds a face,
// 12 + 1 = 13. A nonzero neighbour in slot 1 of element 1 closes one, leaving 11. Vertex 12 in
// element 1 lies on outer faces but is no box corner. Copying element 1 over element 2 leaves the
// neighbours, and so the count of 12, alone, but element 2 was the one element holding vertex 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenBoxBoundary,
    ::testing::Values(
        BrokenBox{"thirteen", [](quorvane_tetra_session_t *s) { s->neighbours[16] = 0; },
                  "more than 12 faces on the boite, 13 counted"},
        BrokenBox{"eleven", [](quorvane_tetra_session_t *s) { s->neighbours[1] = 9; },
                  "less than 12 faces on the boite 11"},
        BrokenBox{"inner", [](quorvane_tetra_session_t *s) { s->tetras[1] = 12; },
                  "a vertex with an indices > 8 on the boite"},
        BrokenBox{"unused",
                  [](quorvane_tetra_session_t *s) {
                    // The second corner element made a copy of the first.
                    for (int j = 0; j < 4; ++j) s->tetras[4 + j] = s->tetras[j];
                  },
                  "no boite face associated to vertex 4"}),
    [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
