// The test meshes are sound, and the checker names each kind of fault.

#include <gtest/gtest.h>

#include <string>

#include "tetra/kernel/state/kernel_views.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"

namespace {

using tetra_kit::CheckOptions;
using tetra_kit::TestMesh;

// The grid has 4, 3 and 3 vertices a side, hence 3 x 2 x 2 cells of six elements, 72 in all.
TEST(MeshKit, EveryTestMeshIsASoundBall) {
  const double a[3] = {0, 0, 0}, b[3] = {2, 1, 1};
  const struct {
    const char *name;
    TestMesh mesh;
    long long elements;
  } cases[] = {
      {"right", tetra_kit::unit_right_tetrahedron(), 1},
      {"regular", tetra_kit::regular_tetrahedron(), 1},
      {"two", tetra_kit::two_tetrahedra(), 2},
      {"bipyramid5", tetra_kit::bipyramid(5, 0.7), 5},
      {"box5", tetra_kit::box_five(), 5},
      {"prism", tetra_kit::twisted_prism(15), 3},
      {"grid", tetra_kit::box_grid(a, b, 4, 3, 3), 6 * 3 * 2 * 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mesh.ne(), c.elements);
    EXPECT_EQ(tetra_kit::check_mesh(c.mesh, {.ball = true}), "");
  }
  // The five-element box as written matches the links rebuilt from faces.
  TestMesh box = tetra_kit::box_five();
  TestMesh relinked = box;
  tetra_kit::link_mesh(relinked);
  // Equal word for word, so each link must also sit in the same slot.
  EXPECT_EQ(box.neig, relinked.neig);

  tetra_kit::TestSurface cube = tetra_kit::cube_surface();
  EXPECT_EQ(cube.np(), 8);
  EXPECT_EQ(cube.nt(), 12);
}

// Each case spoils a mesh first proved sound, so the fault reported comes from the spoiling alone.
// Only a part of the text is compared, which ties these cases to the checker's wording.
TEST(MeshKit, CheckerNamesTheFirstFault) {
  struct Case {
    const char *name;
    TestMesh (*make)();
    void (*spoil)(TestMesh &);
    std::string fault;
  };
  // Bipyramid links: element i's slot 1 faces element i+1, slot 4 element i-1.
  auto shell = [] { return tetra_kit::bipyramid(6, 1.0); };
  // In the stale VELEM case vertex 3 is the first ring vertex, held by elements 1 and 6 only, so
  // element 3 is wrong for it.
  const Case cases[] = {
      {"one-sided link", shell, [](TestMesh &m) { m.NEIG()(1, 2) = 0; }, "does not point back"},
      {"link to the wrong element", shell, [](TestMesh &m) { m.NEIG()(1, 1) = 3; }, "does not hold it"},
      {"missing link", shell, [](TestMesh &m) { m.NEIG()(1, 1) = m.NEIG()(4, 2) = 0; }, "not linked"},
      {"inverted element", shell, [](TestMesh &m) { std::swap(m.ELEM()(1, 2), m.ELEM()(2, 2)); },
       "element 2: orientation value"},
      {"stale VELEM", shell, [](TestMesh &m) { m.VELEM()(3) = 3; }, "vertex 3: VELEM 3"},
      {"VELEM on a freed element", tetra_kit::box_five,
       [](TestMesh &m) {
         // Element 4 is freed the way delete_element does it, with the central element's link to
         // it cleared, so no link fault comes first. Vertex 1 is given the live element 1, which
         // leaves vertex 6 as the one at fault.
         m.ELEM()(1, 4) = 0;
         m.NEIG()(3, 3) = 0;
         m.VELEM()(1) = 1;
         m.VELEM()(6) = 4;
       },
       "vertex 6: VELEM 4"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new mesh for each case, since spoil changes it in place.
    TestMesh m = c.make();
    ASSERT_EQ(tetra_kit::check_mesh(m), "");
    c.spoil(m);
    const std::string fault = tetra_kit::check_mesh(m);
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

TEST(MeshKit, FaceInThreeElementsAndEulerCharacteristic) {
  TestMesh m = tetra_kit::two_tetrahedra();
  // A third element on the face (2, 3, 4), not linked.
  m.add_vertex(0.5, 0.5, 0.5);
  // The orientation value is 0.5, so the order is kept.
  m.add_positive(2, 3, 4, 6);
  // The VELEM view takes its length from coor, now six vertices, so velem must be as long before
  // entry 6 is written.
  m.velem.resize(6, 0);
  m.VELEM()(6) = 3;
  EXPECT_NE(tetra_kit::check_mesh(m).find("in 3 elements"), std::string::npos);

  // Two separate elements are not a ball.
  TestMesh pinched = tetra_kit::unit_right_tetrahedron();
  pinched.add_vertex(-1, 0, 0);
  pinched.add_vertex(-1, -1, 0);
  pinched.add_vertex(-1, 0, -1);
  pinched.add_vertex(-2, 0, 0);
  // This order has value -1, so the element is stored as (5, 6, 8, 7).
  pinched.add_positive(5, 6, 7, 8);
  tetra_kit::link_mesh(pinched);
  // Each element alone gives 4 - 6 + 4 - 1 = 1, and the two share nothing.
  EXPECT_EQ(tetra_kit::euler_characteristic(pinched), 2);
  EXPECT_EQ(tetra_kit::check_mesh(pinched), "");
  EXPECT_NE(tetra_kit::check_mesh(pinched, {.ball = true}).find("not a ball"), std::string::npos);
}

}  // namespace

namespace {

TEST(KernelViews, IndexTheCallersWordsFromTheirBase) {
  double coor[6] = {1, 2, 3, 4, 5, 6};
  qv::tetra::kint mark[3] = {-100, 7, 8};
  const qv::tetra::coor_view COOR{coor, 2};
  const qv::tetra::mark_view MARK{mark, 2};
  const qv::tetra::real_view SIZE{coor, 6};
  // The component comes first, then the vertex: word 3 x (2 - 1) + 0 of the array.
  EXPECT_EQ(COOR(1, 2), 4);
  EXPECT_EQ(COOR(3, 1), 3);
  EXPECT_EQ(COOR.row(2), coor + 3);
  // A mark_view of length 2 covers three words, 0 to 2, unlike the other views here, which start
  // at 1.
  EXPECT_EQ(MARK(0), -100);
  EXPECT_EQ(MARK(2), 8);
  EXPECT_EQ(SIZE(6), 6);
#ifndef NDEBUG
  // Word 3 exists in the array, yet component 4 is refused: each index is held to its own range.
  // These checks are expected only in builds without NDEBUG.
  EXPECT_DEATH(COOR(4, 1), "");
  EXPECT_DEATH(COOR(1, 3), "");
  EXPECT_DEATH(MARK(3), "");
  EXPECT_DEATH(SIZE(0), "");
#endif
}

}  // namespace
