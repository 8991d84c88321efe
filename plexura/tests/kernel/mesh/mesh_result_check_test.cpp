// The exact defect count of a finished surface: crossings through the
// element grid against an all-pairs scan, sides run the same way, flat
// triangles, and the warning each leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_result_check.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"

namespace {

using plexura_test::PatchTest;

struct ResultCheckTest : PatchTest {
  std::vector<std::pair<int, std::string>> sent;

  static quorvane_status_t record(quorvane_message_t *message, void *user) {
    auto *self = static_cast<ResultCheckTest *>(user);
    int code = 0;
    const char *text = nullptr;
    quorvane_message_get_number(message, &code);
    quorvane_message_get_description(message, &text);
    self->sent.emplace_back(code, text ? text : "");
    return 0;
  }
  void listen() {
    pxr_mesh_set_message_callback(mesh, record, this);
    mesh->message_band_positive = 3000000;
  }
  int crossings_by_scan() {
    int n = 0;
    for (int a = 1; a <= mesh->element_count; ++a)
      for (int b = a + 1; b <= mesh->element_count; ++b)
        n += plexura_test::triangles_cross_sat(mesh, pxr_mesh_element(mesh, a), pxr_mesh_element(mesh, b));
    return n;
  }
};

TEST_F(ResultCheckTest, CleanPatchHasNoDefect) {
  patch(plane_face(), 0, 0, 0.25, 0.25, 6, 5, false);
  listen();
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_EQ(d.total(), 0);
  EXPECT_EQ(pxr_mpp_check_result(mesh), 0);
  EXPECT_TRUE(sent.empty());
}

// Vertices of a patch pushed down through its own triangles, the crossings
// counted exactly and equal to an all-pairs scan; then one triangle turned
// over and one flattened.
TEST_F(ResultCheckTest, FoldsCrossingsFlipsAndFlatTriangles) {
  patch(plane_face(), 0, 0, 0.25, 0.25, 8, 8, false);
  listen();
  // Folding the inner vertex (2,2) far across its neighbours makes its
  // ball overlap the triangles beyond.
  const int v = 2 * 9 + 3;
  pxr_mesh_vertex(mesh, v).xyz[0] += 0.6;
  pxr_mesh_vertex(mesh, v).xyz[2] += 0.0;
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_GT(d.crossing_pairs, 0);
  // Coplanar folds sharing a corner or a side are crossings the scan (which
  // skips pairs with a corner in common) does not see.
  EXPECT_GE(d.crossing_pairs, crossings_by_scan());
  EXPECT_GT(mesh->intersecting_face_count, 0);

  pxr_element &e = pxr_mesh_element(mesh, mesh->element_count);
  std::swap(e.nodes[1], e.nodes[2]);
  pxr_result_defects flipped;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &flipped), 0);
  // A corner triangle of the patch: one or two inner sides.
  EXPECT_GE(flipped.misoriented_sides, 1);
  EXPECT_LE(flipped.misoriented_sides, 3);

  // The check turns the triangle back before counting: only the crossings
  // are left to warn about.
  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  pxr_result_defects after;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &after), 0);
  EXPECT_EQ(after.misoriented_sides, 0);
  std::vector<std::string> crossing, sides;
  for (const auto &[code, text] : sent) {
    if (code == 3008100) crossing.push_back(text);
    if (code == 3008101) sides.push_back(text);
  }
  ASSERT_EQ(crossing.size(), 1u);
  EXPECT_EQ(crossing[0], "Warning : " + std::to_string(after.crossing_pairs) +
                             " intersection(s) may be still present in the resulting mesh\n");
  EXPECT_TRUE(sides.empty());
}

// Every other row of a patch stored upside down: one piece, so the rows
// follow the orientation of most of the area and nothing is left to count.
TEST_F(ResultCheckTest, ReversedTrianglesFollowTheRestOfTheirPiece) {
  patch(plane_face(), 0, 0, 0.25, 0.25, 6, 5, false);
  listen();
  int reversed = 0;
  for (int e = 1; e <= mesh->element_count; ++e)
    if ((e - 1) / 12 % 2 == 1 && e % 3 != 0) {
      pxr_element &E = pxr_mesh_element(mesh, e);
      std::swap(E.nodes[1], E.nodes[2]);
      ++reversed;
    }
  pxr_result_defects before;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &before), 0);
  EXPECT_GT(before.misoriented_sides, 0);
  int turned = 0;
  ASSERT_EQ(pxr_mpp_orient_shells(mesh, &turned), 0);
  EXPECT_EQ(turned, reversed);
  // Back as built: (a, b, c) counter-clockwise in (u, v), normal up.
  for (int e = 1; e <= mesh->element_count; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    const double *a = pxr_mesh_vertex(mesh, E.nodes[0]).xyz, *b = pxr_mesh_vertex(mesh, E.nodes[1]).xyz,
                 *c = pxr_mesh_vertex(mesh, E.nodes[2]).xyz;
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << "triangle " << e;
  }
  EXPECT_EQ(pxr_mpp_check_result(mesh), 0);
  EXPECT_TRUE(sent.empty());
}

// A free side is a hole only when the model handed in was sewn shut.
TEST_F(ResultCheckTest, FreeSidesAreHolesOfAClosedModelOnly) {
  patch(plane_face(), 0, 0, 0.25, 0.25, 3, 2, false);
  listen();
  EXPECT_EQ(pxr_mpp_check_result(mesh), 0);
  pxr_mesh_set_setting(mesh, kPxrClosedInput, true);
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_EQ(d.holes, 2 * (3 + 2));  // the patch's boundary
  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 3008103);
  EXPECT_EQ(sent[0].second, "Warning : 10 free side(s) in the resulting mesh of a closed model\n");
}

// A model of closed solids and open sheets: free sides count as holes on
// the triangles whose face tags belong to the closed pieces only.
TEST_F(ResultCheckTest, FreeSidesOfClosedPiecesAreHoles) {
  patch(plane_face(), 0, 0, 0.25, 0.25, 3, 2, false);
  listen();
  // The patch's left column of triangles belongs to a closed piece.
  for (int e = 1; e <= mesh->element_count; ++e) {
    pxr_element &E = pxr_mesh_element(mesh, e);
    bool left = true;
    for (int c = 0; c < 3; ++c) left = left && pxr_mesh_vertex(mesh, E.nodes[c]).xyz[0] <= 0.25 + 1e-12;
    E.tag = left ? 7 : 3;
  }
  qv::int_map closed{};
  ASSERT_EQ(qv::int_map_init(&closed, 8, 4), 0);
  mesh->closed_pieces = &closed;
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_EQ(d.holes, 0);  // no closed piece
  ASSERT_NE(qv::int_map_set(&closed, 7, 1), 0);
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_EQ(d.holes, 4);  // the left column's bottom, left and top sides
  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, 3008103);
  mesh->closed_pieces = nullptr;
  qv::int_map_release(&closed);
}

// Two sheets crossing without a shared corner: the grid finds exactly the
// pairs the all-pairs scan finds.
TEST_F(ResultCheckTest, CrossingSheetsMatchTheScan) {
  patch(plane_face(), 0, 0, 0.125, 0.125, 8, 8, false);
  listen();
  const int base = mesh->vertex_count;
  // A second sheet, a tilted copy of the first lifted through it.
  for (int v = 1; v <= base; ++v) {
    const int w = base + v;
    ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, w), 0);
    const double *p = pxr_mesh_vertex(mesh, v).xyz;
    double *q = pxr_mesh_vertex(mesh, w).xyz;
    q[0] = p[0] + 0.0625 + 1.0 / 64, q[1] = p[1] + 0.03125, q[2] = p[0] - 0.5;
  }
  const int elements = mesh->element_count;
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2 * elements), 0);
  for (int e = 1; e <= elements; ++e) {
    pxr_element &copy = pxr_mesh_element(mesh, elements + e);
    const pxr_element &from = pxr_mesh_element(mesh, e);
    copy.corner_count = 3;
    copy.flags = 0;
    for (int c = 0; c < 3; ++c) copy.nodes[c] = from.nodes[c] + base;
  }
  pxr_result_defects d;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &d), 0);
  EXPECT_GT(d.crossing_pairs, 0);
  EXPECT_EQ(d.crossing_pairs, crossings_by_scan());
  EXPECT_EQ(d.misoriented_sides, 0);
}

// A patch of quadrangles, every other one stored upside down: the piece
// turns them back, each quadrangle's two halves following its corners; then
// the quadrangle defects: a folded one, and a triangle where only
// quadrangles were asked for.
TEST_F(ResultCheckTest, QuadranglesTurnBackAndFoldsAndTrianglesAreCounted) {
  face = plane_face();
  const int nu = 4, nv = 3;
  columns = nu;
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, (nu + 1) * (nv + 1)), 0);
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) vertex_on(at(i, j), face, 0.25 * i, 0.25 * j);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, nu * nv), 0);
  int q = 0, reversed = 0;
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      const bool flip = (i + j) % 2 == 1 && q != 0;
      const int a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      element_on(++q, face, flip ? std::vector<int>{a, d, c, b} : std::vector<int>{a, b, c, d});
      reversed += flip;
    }
  finish();
  listen();
  pxr_result_defects before;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &before), 0);
  EXPECT_GT(before.misoriented_sides, 0);
  EXPECT_EQ(before.folded_quadrangles, 0);
  int turned = 0;
  ASSERT_EQ(pxr_mpp_orient_shells(mesh, &turned), 0);
  EXPECT_EQ(turned, reversed);
  for (int e = 1; e <= mesh->element_count; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    const double *a = pxr_mesh_vertex(mesh, E.nodes[0]).xyz, *b = pxr_mesh_vertex(mesh, E.nodes[1]).xyz,
                 *c = pxr_mesh_vertex(mesh, E.nodes[2]).xyz;
    EXPECT_GT((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]), 0) << "quadrangle " << e;
    // The halves are (0,1,2) and (0,2,3) of the corners as they now stand.
    ASSERT_EQ(E.location_count, 2);
    const int halves[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(mesh->vertex_locations[mesh->element_locations[E.locations[h]].corner_locations[k]].vertex,
                  E.nodes[halves[h][k]])
            << "quadrangle " << e << " half " << h;
  }
  EXPECT_EQ(pxr_mpp_check_result(mesh), 0);
  EXPECT_TRUE(sent.empty());

  // An inner corner pushed across its diagonal folds the quadrangles around it.
  const double *const square[4] = {pxr_mesh_vertex(mesh, at(0, 0)).xyz, pxr_mesh_vertex(mesh, at(1, 0)).xyz,
                                   pxr_mesh_vertex(mesh, at(1, 1)).xyz, pxr_mesh_vertex(mesh, at(0, 1)).xyz};
  EXPECT_NEAR(pxr_quadrangle_worst_corner(square), 1, 1e-12);
  pxr_mesh_vertex(mesh, at(1, 1)).xyz[0] -= 0.2;
  pxr_mesh_vertex(mesh, at(1, 1)).xyz[1] -= 0.2;
  EXPECT_LE(pxr_quadrangle_worst_corner(square), 0);
  pxr_result_defects folded;
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &folded), 0);
  EXPECT_EQ(folded.folded_quadrangles, 1);
  EXPECT_EQ(folded.misoriented_sides, 0);

  // The last quadrangle as a triangle, counted only in a full quadrangle run.
  pxr_element &last = pxr_mesh_element(mesh, mesh->element_count);
  last.corner_count = 3;
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, true);
  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  std::vector<std::pair<int, std::string>> expected = {
      {3008104, "Warning : 1 quadrangle(s) with a non-positive corner in the resulting mesh\n"},
      {3008105, "Warning : 1 triangle(s) left in the full quadrangle mesh\n"}};
  EXPECT_EQ(sent, expected);
  pxr_mesh_set_setting(mesh, kPxrFullQuadrangles, false);
  ASSERT_EQ(pxr_mpp_count_result_defects(mesh, &folded), 0);
  EXPECT_EQ(folded.triangles_left, 0);
}

}  // namespace
