// Jacobian rectification on a plane: a mid-side node dragged across its
// element is brought back onto the face by the geometric pass, or
// straightened; what stays invalid is recorded.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/tests/mesh_checker.h"
#include "plexura/tests/mesh_fixture.h"
#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_rectify.h"
#include "plexura/kernel/mesh/pxr_result_check.h"
#include "plexura/kernel/mesh/pxr_second_order.h"

namespace {

using plexura_test::MeshTest;

// The unit square in two triangles (1, 2, 3) and (1, 3, 4) on a plane face
// with (u,v) = (x,y), made quadratic; the node of the diagonal is `node`.
struct RectifyTest : MeshTest {
  // Both triangles share this node, so moving it bends the same side in each: what one element
  // gains the other loses.
  int node = 0;
  // The order matters: vertices get their locations first, because an element's location on the
  // face refers to the locations of its corners, and the mid-side nodes are made last, from the
  // finished triangles.
  void SetUp() override {
    MeshTest::SetUp();
    add_vertices({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    quorvane_cad_face_t *face = new_face(1);
    for (int i = 1; i <= 4; ++i)
      ASSERT_EQ(pxr_mesh_vertex_add_location_on_face(mesh, i, face, pxr_mesh_vertex(mesh, i).xyz), 0);
    ASSERT_EQ(pxr_mesh_set_element_count(mesh, 2), 0);
    const std::vector<std::vector<int>> elements{{1, 2, 3}, {1, 3, 4}};
    for (int i = 1; i <= 2; ++i) {
      const std::vector<int> &c = elements[i - 1];
      set_element(i, c);
      // Each vertex was put on this one face only, so its first location is the one on the face.
      const int corners[3] = {pxr_mesh_vertex(mesh, c[0]).locations[0],
                              pxr_mesh_vertex(mesh, c[1]).locations[0],
                              pxr_mesh_vertex(mesh, c[2]).locations[0]};
      ASSERT_EQ(pxr_mesh_element_add_location_on_face(mesh, i, face, corners), 0);
    }
    build_vertex_elements();
    ASSERT_EQ(pxr_mpp_make_second_order(mesh), 0);
    // In (1, 2, 3) the diagonal is the third side and its node sits in slot 6; in (1, 3, 4) it is
    // the first side, slot 4. Both slots must name one node, or a drag would tear the mesh apart.
    node = pxr_mesh_element(mesh, 1).nodes[6];  // side (3, 1)
    ASSERT_EQ(node, pxr_mesh_element(mesh, 2).nodes[4]);
  }
  // Moves the diagonal's node to (x, y) on the face.
  void drag(double x, double y) {
    // The (u,v) and the position are set together; since they coincide on this face, the dragged
    // node still lies on the geometry and only the shape of the elements is wrong.
    const double uv[2] = {x, y}, xyz[3] = {x, y, 0};
    ASSERT_EQ(pxr_mesh_vertex_set_single_location(mesh, node, uv, xyz), 0);
  }
  int invalid_count() {
    int n = 0;
    for (int i = 1; i <= mesh->element_count; ++i) {
      int failing = 0;
      double volume = 0, ratio = 0;
      // Any nonzero result counts as invalid. This scan is independent of the lists kept in the
      // mesh, so the tests can check those against it.
      n += pxr_mesh_element_validity(mesh, i, &failing, &volume, &ratio) != 0;
    }
    return n;
  }
  // Returns a copy, so a position taken before a pass can be compared with the one after it.
  std::array<double, 3> at(int v) {
    const double *p = pxr_mesh_vertex(mesh, v).xyz;
    return {p[0], p[1], p[2]};
  }
};

TEST_F(RectifyTest, NothingInvalidChangesNothing) {
  const auto before = at(node);
  EXPECT_EQ(pxr_mpp_rectify_jacobians_on_geometry(mesh), 0);
  EXPECT_EQ(pxr_mpp_rectify_jacobians_by_straightening(mesh), 0);
  EXPECT_EQ(pxr_mpp_record_invalid_jacobians(mesh), 0);
  EXPECT_EQ(at(node), before);
  // The lists are made only when there is something to put in them: null, not an empty list,
  // stands for none.
  EXPECT_EQ(mesh->invalid_jacobian_elements, nullptr);
  EXPECT_EQ(mesh->off_geometry_vertices, nullptr);
  EXPECT_FALSE(pxr_mesh_setting(mesh, kPxrInvalidJacobiansRemain));
  EXPECT_FALSE(pxr_mesh_setting(mesh, kPxrNodesStraightened));
}

TEST_F(RectifyTest, DraggedNodeIsRecorded) {
  // At corner 1 the side to corner 3 now leaves along 4 (0.9, 0.1) - (1, 1) = (2.6, -0.6), which
  // is clockwise of side (1, 2) along (1, 0). The cross product is -0.6, so element 1 is folded
  // there.
  drag(0.9, 0.1);
  ASSERT_GT(invalid_count(), 0);
  ASSERT_EQ(pxr_mpp_record_invalid_jacobians(mesh), 0);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrInvalidJacobiansRemain));
  ASSERT_NE(mesh->invalid_jacobian_elements, nullptr);
  EXPECT_EQ(mesh->invalid_jacobian_elements->count, invalid_count());
  EXPECT_EQ(mesh->invalid_jacobian_elements->items[0], 1);
}

TEST_F(RectifyTest, GeometricPassMovesTheNodeBackOntoTheFace) {
  // The first point folds element 1 and the second, its mirror image, element 2. The third is a
  // border case: at corner 3 the diagonal leaves along 4 (0.75, 0.3) - 3 (1, 1) = (0, -1.8),
  // parallel to side (3, 2), so the jacobian is zero there.
  for (auto [x, y] : {std::array<double, 2>{0.9, 0.1}, {0.1, 0.9}, {0.75, 0.3}}) {
    SCOPED_TRACE(x);
    drag(x, y);
    ASSERT_GT(invalid_count(), 0);
    ASSERT_EQ(pxr_mpp_rectify_jacobians_on_geometry(mesh), 0);
    EXPECT_EQ(invalid_count(), 0);
    // On the plane, its (u,v) where it stands, roughly halfway along the diagonal.
    const auto p = at(node);
    const pxr_vertex &v = pxr_mesh_vertex(mesh, node);
    ASSERT_EQ(v.location_count, 1);
    EXPECT_EQ(p[2], 0.0);
    EXPECT_NEAR(mesh->vertex_locations[v.locations[0]].parameters[0], p[0], 1e-12);
    EXPECT_NEAR(mesh->vertex_locations[v.locations[0]].parameters[1], p[1], 1e-12);
    // Squared distances to the two ends of the diagonal. Their share must lie between 0.3 and 0.7,
    // which for a node on the diagonal means from about 0.4 to 0.6 of its length.
    const double a = p[0] * p[0] + p[1] * p[1], b = (1 - p[0]) * (1 - p[0]) + (1 - p[1]) * (1 - p[1]);
    EXPECT_NEAR(a / (a + b), 0.5, 0.5 * 0.4);
    EXPECT_EQ(mesh->off_geometry_vertices, nullptr);
    EXPECT_EQ(plexura_test::check_mesh(mesh), "");
  }
}

TEST_F(RectifyTest, StraighteningPutsTheNodeAtTheMiddle) {
  drag(0.9, 0.1);
  ASSERT_EQ(pxr_mpp_rectify_jacobians_by_straightening(mesh), 0);
  EXPECT_EQ(invalid_count(), 0);
  EXPECT_TRUE(pxr_mesh_setting(mesh, kPxrNodesStraightened));
  ASSERT_NE(mesh->off_geometry_vertices, nullptr);
  // The node is listed even though the middle happens to lie on the plane: straightening places it
  // by its side's ends, not by the face.
  EXPECT_NE(qv::key_set_find(mesh->off_geometry_vertices, node), 0);
  const auto p = at(node);
  EXPECT_NEAR(p[0], 0.5, 1e-12);
  EXPECT_NEAR(p[1], 0.5, 1e-12);
  // At corner 1 of element 1 the diagonal's node is now straight: only the
  // node of side (1, 2) is counted and straightened.
  pxr_jacobian_work *work = pxr_jacobian_work_new(mesh->vertex_count, mesh->element_count);
  ASSERT_NE(work, nullptr);
  // The flag starts at 1 so that the 0 expected below shows it was cleared.
  int flag = 1, straightened = 0;
  ASSERT_EQ(pxr_mpp_straighten_corner_nodes(mesh, work, 1, 1, &flag, &straightened), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(straightened, 1);
  EXPECT_NEAR(at(node)[0], 0.5, 1e-12);
  EXPECT_EQ(pxr_mpp_straighten_corner_nodes(mesh, work, 1, 5, &flag, &straightened), -1);
  EXPECT_EQ(plexura_test::check_mesh(mesh), "");
  pxr_jacobian_work_free(work);
}

// The result check counts what the rectification left folded: the run
// ends as a warning naming the count, and a straightened mesh is clean.
TEST_F(RectifyTest, FoldedElementsLeftMakeTheResultAWarning) {
  struct Sent {
    int code = 0;
    std::string text;
  };
  std::vector<Sent> sent;
  // The lambda captures nothing, so that it can serve as a plain callback; the vector reaches it
  // through the user pointer.
  const auto record = [](quorvane_message_t *message, void *user) -> quorvane_status_t {
    Sent s;
    const char *text = nullptr;
    quorvane_message_get_number(message, &s.code);
    quorvane_message_get_description(message, &text);
    s.text = text ? text : "";
    static_cast<std::vector<Sent> *>(user)->push_back(s);
    return 0;
  };
  pxr_mesh_set_message_callback(mesh, record, &sent);
  mesh->message_band_positive = 3000000;
  for (const bool straighten : {false, true}) {
    SCOPED_TRACE(straighten ? "straightened" : "left folded");
    sent.clear();
    drag(0.9, 0.1);
    if (straighten) {
      ASSERT_EQ(pxr_mpp_rectify_jacobians_by_straightening(mesh), 0);
    }
    // The list of the round before has to go, or its element would be counted again; the pointer
    // is cleared so that the freed list is not used.
    pxr_int_stack_free(mesh->invalid_jacobian_elements);
    mesh->invalid_jacobian_elements = nullptr;
    ASSERT_EQ(pxr_mpp_record_invalid_jacobians(mesh), 0);
    const int folded = invalid_count();
    EXPECT_EQ(folded > 0, !straighten);
    // A result of 1 means finished with a warning, 0 finished without one.
    EXPECT_EQ(pxr_mpp_check_result(mesh), folded > 0 ? 1 : 0);
    int warnings = 0;
    for (const Sent &s : sent) {
      if (s.code != 3008106) continue;
      ++warnings;
      EXPECT_EQ(s.text, "Warning : " + std::to_string(folded) +
                            " quadratic element(s) with an invalid jacobian in the resulting mesh\n");
    }
    EXPECT_EQ(warnings, folded > 0 ? 1 : 0);
  }
}

TEST_F(RectifyTest, DegenerateOrBadCornerIsOnlyQueued) {
  drag(0.9, 0.1);
  const auto before = at(node);
  pxr_jacobian_work *work = pxr_jacobian_work_new(mesh->vertex_count, mesh->element_count);
  ASSERT_NE(work, nullptr);
  int moved = -1, attempts = -1;
  // With -1 for the corner there is no place to start a move: the call succeeds, tries nothing and
  // leaves the element in work->next for a later round.
  ASSERT_EQ(pxr_mpp_rectify_element_by_move(mesh, work, 1, -1, &moved, &attempts), 0);
  EXPECT_EQ(moved, 0);
  EXPECT_EQ(attempts, 0);
  ASSERT_EQ(work->next->count, 1);
  EXPECT_EQ(work->next->items[0], 1);
  EXPECT_EQ(pxr_mpp_rectify_element_by_move(mesh, work, 1, 4, &moved, &attempts), -1);  // a triangle
  EXPECT_EQ(at(node), before);
  pxr_jacobian_work_free(work);
}

TEST_F(RectifyTest, ElementAcrossASide) {
  int found = -1;
  const int diagonal[2] = {1, 3}, border[2] = {1, 2};
  quorvane_cad_face_t *face =
      mesh->element_locations[pxr_mesh_element(mesh, 1).locations[0]].face_record->face;
  EXPECT_EQ(pxr_mpp_find_element_across_side(mesh, face, 1, diagonal, &found), 1);
  EXPECT_EQ(found, 2);
  // found still holds 2 from the call above, so the 0 shows that a side with no neighbour clears
  // it.
  EXPECT_EQ(pxr_mpp_find_element_across_side(mesh, face, 1, border, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(pxr_mpp_find_element_across_side(mesh, nullptr, 1, diagonal, &found), 0);  // another face
}

TEST_F(RectifyTest, AllocationFailuresReportMinusFive) {
  // Restores the folded state and drops both lists, so that every run has the same work and the
  // same allocations ahead of it. The pointers are cleared because this runs repeatedly and would
  // otherwise free them twice.
  auto undo = [&] {
    drag(0.9, 0.1);
    pxr_key_hash_free(mesh->off_geometry_vertices);
    mesh->off_geometry_vertices = nullptr;
    pxr_int_stack_free(mesh->invalid_jacobian_elements);
    mesh->invalid_jacobian_elements = nullptr;
  };
  undo();
  for (auto run : {pxr_mpp_rectify_jacobians_on_geometry, pxr_mpp_rectify_jacobians_by_straightening,
                   pxr_mpp_record_invalid_jacobians}) {
    const int runs = qv_test::for_each_allocation_failure(
        [&] {
          const int status = run(mesh);
          // A failed allocation must surface as -5, and a run in which none failed must succeed.
          EXPECT_EQ(status, qv_test::allocation_failed() ? -5 : 0);
        },
        undo);
    // Guards against a loop that never ran its body and so checked nothing.
    EXPECT_GT(runs, 0);
  }
}

}  // namespace
