// Smoothing of a vertex inside a star: the worst element improves, the mesh
// stays sound and the moved vertex carries the interpolated size.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "tetra/kernel/state/kernel_words.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_orient.h"
#include "tetra/kernel/operators/tet_vertex_move.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Vertex 1 inside the double pyramid of poles 2 and 3 over an n-gon ring:
// 2n elements around vertex 1.
TestMesh star(int n) {
  TestMesh m;
  m.add_vertex(0, 0, 0);
  m.add_vertex(0, 0, 1);
  m.add_vertex(0, 0, -1);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * std::numbers::pi * i / n;
    m.add_vertex(std::cos(a), std::sin(a), 0);
  }
  for (int i = 0; i < n; ++i) {
    const kint r = 4 + i, s = 4 + (i + 1) % n;
    m.add_positive(1, r, s, 2);
    m.add_positive(1, s, r, 3);
  }
  tetra_kit::link_mesh(m);
  return m;
}

double linear_size(const double *p) { return 1 + p[0] + 2 * p[1] + 3 * p[2]; }

struct VertexMove : tetra_test::SessionTest {
  std::vector<kint> mark;
  kint stamp = 0;
  std::vector<double> size;

  // Vertex 1 put at p, every size the linear field at its vertex.
  void prepare(TestMesh &m, double x, double y, double z) {
    m.coor[0] = x, m.coor[1] = y, m.coor[2] = z;
    size.resize(m.np());
    for (kint v = 1; v <= m.np(); ++v) size[v - 1] = linear_size(&m.coor[3 * (v - 1)]);
    mark.assign(m.ne() + 1, 0);
  }
  void run(TestMesh &m, kint first, kint last, double q) {
    bouger(k, m.elem.data(), m.neig.data(), nullptr, nullptr, m.coor.data(), size.data(), nullptr, first, last, q,
           m.velem.data(), mark.data(), stamp);
  }
  // The worst (largest) shape measure of the mesh.
  double worst(TestMesh &m) {
    double w = 0;
    for (kint e = 1; e <= m.ne(); ++e) w = std::max(w, tet_element_shape_quality(k, m.row(e), m.coor.data()));
    return w;
  }
};

TEST_F(VertexMove, DisplacedCentreMovesTowardRegularAndTakesTheSize) {
  TestMesh m = star(6);
  prepare(m, 0.35, -0.2, 0.3);
  const double before = worst(m);
  run(m, 1, 1, 1.0);
  const double *p = m.coor.data();
  EXPECT_NE(p[0], 0.35);
  EXPECT_LT(worst(m), before);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
  EXPECT_NEAR(size[0], linear_size(p), 1e-12);
  // Repeated runs keep walking toward the centre, the mesh sound each time.
  for (int i = 0; i < 20; ++i) {
    run(m, 1, m.np(), 1.0);
    ASSERT_EQ(tetra_kit::check_mesh(m), "");
  }
  EXPECT_LT(std::hypot(p[0], p[1], p[2]), std::hypot(0.35, 0.2, 0.3));
  EXPECT_LT(worst(m), before);
  EXPECT_NEAR(size[0], linear_size(p), 1e-10);
}

TEST_F(VertexMove, BoundsThatMoveNothing) {
  struct Case {
    int ring;
    double q;
  };
  // Q = 0 asks for nothing; a tiny 1/Q is never undercut; a ball of 1200
  // elements does not fit the walk.
  for (const Case c : {Case{6, 0.0}, Case{6, 1e9}, Case{6, -1e9}, Case{600, 1.0}}) {
    SCOPED_TRACE(c.ring);
    TestMesh m = star(c.ring);
    prepare(m, 0.05, -0.02, 0.03);
    const std::vector<double> coor = m.coor;
    const std::vector<double> sizes = size;
    run(m, 1, 1, c.q);
    EXPECT_EQ(m.coor, coor);
    EXPECT_EQ(size, sizes);
  }
}

TEST_F(VertexMove, NegativeBoundIsOnePassAndTraced) {
  TestMesh m = star(6);
  prepare(m, 0.35, -0.2, 0.3);
  kw::IMPRE(k) = -1;
  run(m, 1, 1, -1.0);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
  EXPECT_NE(m.coor[0], 0.35);
  ASSERT_FALSE(recorder.messages.empty());
  EXPECT_NE(recorder.messages.back().description.find("OPTIMIZATION"), std::string::npos);
  EXPECT_NE(recorder.messages.back().description.find("COMPLETED"), std::string::npos);
}

TEST_F(VertexMove, InvertedBallIsLeftAlone) {
  TestMesh m = star(6);
  prepare(m, 0.0, 0.0, 1.2);  // above the top pole: the upper elements turn over
  const std::vector<double> coor = m.coor;
  run(m, 1, 1, 1.0);
  EXPECT_EQ(m.coor, coor);
}

}  // namespace
