// Pushing a vertex off the plane of a triangle.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/recovery/tet_push_off.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

double linear(const double *p) { return 2 * p[0] + 3 * p[1] - p[2] + 1; }

struct PushOff : tetra_test::SessionTest {
  TestMesh m;
  std::vector<double> field;
  std::vector<kint> ball;
  kint centre = 0;

  // The octahedron around `centre`, whose ball is its eight elements.
  void SetUp() override {
    SessionTest::SetUp();
    tet_sd_record(k).m_volbd.EPSVOL = 1e-12;
    tet_sd_record(k).m_volbd.VOLMIN = 1;
    for (int axis = 0; axis < 3; ++axis)
      for (double side : {1.0, -1.0}) {
        double p[3] = {0, 0, 0};
        p[axis] = side;
        m.add_vertex(p[0], p[1], p[2]);
      }
    centre = m.add_vertex(0.1, 0.05, 0);
    for (kint x : {1, 2})
      for (kint y : {3, 4})
        for (kint z : {5, 6}) ball.push_back(m.add_positive(centre, x, y, z));
    tetra_kit::link_mesh(m);
    for (kint v = 1; v <= m.np(); ++v) field.push_back(linear(m.coor.data() + 3 * (v - 1)));
  }
  kint push(const std::vector<kint> &triangle) {
    kint moved = -1;
    tet_push_vertex_off_plane(k, triangle.data(), m.coor.data(), field.data(), m.elem.data(), centre,
                              ball.data(), static_cast<kint>(ball.size()), moved);
    return moved;
  }
  const double *at() const { return m.coor.data() + 3 * (centre - 1); }
};

TEST_F(PushOff, VertexOnThePlaneMovesOffIt) {
  ASSERT_EQ(tetra_kit::check_mesh(m, {1e-12}), "");
  EXPECT_EQ(push({1, 3, 2}), 0);  // the plane z = 0
  EXPECT_GT(std::fabs(at()[2]), 0.001);
  // Short steps: 1/100 then 1/50 of the distance to the nearest centroid.
  EXPECT_LT(std::fabs(at()[2]), 0.03 * 0.5);
  EXPECT_EQ(tetra_kit::check_mesh(m, {1e-12}), "");
  // The field is linear over the old ball: reproduced at the new place.
  EXPECT_NEAR(field[centre - 1], linear(at()), 1e-12);
}

TEST_F(PushOff, DegenerateTriangleLeavesTheVertex) {
  const std::vector<double> before(at(), at() + 3);
  const double value = field[centre - 1];
  EXPECT_EQ(push({1, 1, 2}), 1);
  EXPECT_EQ(std::vector<double>(at(), at() + 3), before);
  EXPECT_EQ(field[centre - 1], value);
}

}  // namespace
