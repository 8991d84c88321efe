// Pinch correction on a plane face: a side shared by three triangles, two
// of them laid on the same parametric points, with the mesh check after
// each call.

#include <gtest/gtest.h>

#include "plexura/tests/postprocess_fixture.h"
#include "plexura/kernel/mesh/pxr_pinch.h"

namespace {

using plexura_test::PatchTest;

struct PinchTest : PatchTest {
  // (1, 2, 3) and (2, 1, 4) across the side (1, 2), and (1, 2, 5) folded
  // over the first: three triangles on one side, all on the same points.
  void pinch() {
    build(plane_face(), {{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}, {0.4, 0.6}}, {{1, 2, 3}, {2, 1, 4}, {1, 2, 5}});
  }
  int correct() {
    const int status = pxr_mpp_correct_pinches(mesh);
    EXPECT_EQ(check(), "");
    return status;
  }
  int triangles_on(int a, int b) {
    int n = 0;
    for (int i = 1; i <= mesh->element_count; ++i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (e.flags & kPxrElementDeleted) continue;
      const std::vector<int> c = corners(i);
      n += std::count(c.begin(), c.end(), a) && std::count(c.begin(), c.end(), b);
    }
    return n;
  }
};

TEST_F(PinchTest, PinchedSideIsSplitOncePerPassForThreePasses) {
  pinch();
  ASSERT_EQ(correct(), 0);
  // A split takes every triangle on the side and leaves two pinched
  // halves, each counted once in the next pass: 1 + 2 + 4 in three passes.
  EXPECT_EQ(mesh->pinch_correction_count, 7);
  EXPECT_EQ(triangles_on(1, 2), 0);
  EXPECT_EQ(mesh->vertex_count, 5 + 7);
  // The first new vertex lies in the middle of the side.
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 6).xyz[0], 0.5, 1e-12);
  EXPECT_NEAR(pxr_mesh_vertex(mesh, 6).xyz[1], 0.0, 1e-12);
}

// The side table grows with the mesh, not with its square: a surface of
// more than 60,000 triangles with one pinched side is corrected.
TEST_F(PinchTest, LargeSurfaceFitsTheSideTable) {
  patch(plane_face(), 0, 0, 1.0 / 180, 1.0 / 180, 180, 180, false);
  ASSERT_GT(mesh->element_count, 60000);
  // Two more triangles on the bottom side of the first cell, one below it
  // and one folded over, all on the same parametric points.
  const int v = mesh->vertex_count + 1, e = mesh->element_count + 1;
  ASSERT_EQ(pxr_mesh_set_vertex_count(mesh, v + 1), 0);
  vertex_on(v, face, 0.5 / 180, -1.0 / 180);
  vertex_on(v + 1, face, 0.4 / 180, 0.6 / 180);
  ASSERT_EQ(pxr_mesh_set_element_count(mesh, e + 1), 0);
  element_on(e, face, {at(1, 0), at(0, 0), v});
  element_on(e + 1, face, {at(0, 0), at(1, 0), v + 1});
  finish();
  ASSERT_EQ(pxr_mpp_correct_pinches(mesh), 0);
  EXPECT_GT(mesh->pinch_correction_count, 0);
}

TEST_F(PinchTest, NothingToDo) {
  struct Case {
    const char *name;
    std::function<void(PinchTest &)> setup;
  };
  const Case cases[] = {
      {"two triangles on the side",
       [](PinchTest &s) { s.build(s.plane_face(), {{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}}, {{1, 2, 3}, {2, 1, 4}}); }},
      {"a mesh edge on the side",
       [](PinchTest &s) {
         s.pinch();
         const double a[2] = {0, 0}, b[2] = {1, 0};
         ASSERT_EQ(pxr_mesh_set_edge_count(s.mesh, 1), 0);
         s.edge_on_cad_edge(1, quorvane_cad_edge_new_segment(s.face, 1, a, b), 1, 2, 0, 1);
         s.finish();
       }},
      {"a quadrangle on the side",
       [](PinchTest &s) {
         s.build(s.plane_face(), {{0, 0}, {1, 0}, {0.5, 1}, {0.5, -1}, {0.4, 0.6}, {1, 1}},
                 {{1, 2, 3}, {2, 1, 4}, {1, 2, 6, 5}});
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TearDown(), SetUp();
    c.setup(*this);
    const int vertices = mesh->vertex_count;
    ASSERT_EQ(correct(), 0);
    EXPECT_EQ(mesh->pinch_correction_count, 0);
    EXPECT_EQ(mesh->vertex_count, vertices);
  }
}

TEST_F(PinchTest, AllocationFailures) {
  expect_sound_on_allocation_failures([&] { pinch(); }, [&] { return pxr_mpp_correct_pinches(mesh); });
}

}  // namespace
