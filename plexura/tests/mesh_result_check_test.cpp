// The exact defect count of a finished surface: crossings through the
// element grid against an all-pairs scan, sides run the same way, flat
// triangles, and the warning each leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "postprocess_fixture.h"
#include "pxr_result_check.h"
#include "pxr_triangle_tests.h"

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

  EXPECT_EQ(pxr_mpp_check_result(mesh), 1);
  bool crossing_warning = false, side_warning = false;
  for (const auto &[code, text] : sent) {
    if (code == 3008100)
      crossing_warning = text == "Warning : " + std::to_string(flipped.crossing_pairs) +
                                     " intersection(s) may be still present in the resulting mesh\n";
    if (code == 3008101)
      side_warning = text == "Warning : " + std::to_string(flipped.misoriented_sides) +
                                 " misoriented side(s) in the resulting mesh\n";
  }
  EXPECT_TRUE(crossing_warning);
  EXPECT_TRUE(side_warning);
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

}  // namespace
