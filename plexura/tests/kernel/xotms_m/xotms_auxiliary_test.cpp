// The operations the driver does not call: the Delaunay check on a
// hand-built square of two triangles, the line intersection.

#include <array>

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"

namespace xotms_test {
namespace {

struct Auxiliary : PatchMesher {
  void SetUp() override {
    PatchMesher::SetUp();
    small_settings();
    xotms_alloc_mesh_arrays(w);
    ASSERT_EQ(status(), 0) << w->error.text;
  }
  // Triangles (1,2,3) and (1,3,4) joined across 1-3, both kept.
  void square(double u4, double v4) {
    xoqms_msh &m = w->msh;
    const double x[5][2] = {{0, 0}, {0, 0}, {100, 0}, {100, 100}, {u4, v4}};
    for (int i = 1; i <= 4; ++i) m.vx[i] = {}, m.vx[i].u = x[i][0], m.vx[i].v = x[i][1];
    m.sx[1] = {}, m.sx[2] = {};
    const int v1[3] = {1, 2, 3}, v2[3] = {1, 3, 4};
    for (int k = 0; k < 3; ++k) m.sx[1].vertices[k] = v1[k], m.sx[2].vertices[k] = v2[k];
    m.sx[1].neighbours[1] = 2, m.sx[1].neighbour_sides[1] = 2;
    m.sx[2].neighbours[2] = 1, m.sx[2].neighbour_sides[2] = 1;
    m.sx[1].ref = m.sx[2].ref = 1;
    m.nt = 2, m.nv = 4, m.nsd = 1;
  }
};

// Cocircular vertices (ratio 1) are no violation; a vertex inside the other
// triangle's circle is, unless one of the two lies outside the domains.
TEST_F(Auxiliary, DelaunayCheckReportsStrictViolationsInTheKeptDomain) {
  square(0, 100);
  xotms_check_delaunay(w);
  EXPECT_TRUE(recorder.messages.empty()) << text();
  square(10, 60);
  xotms_check_delaunay(w);
  EXPECT_TRUE(said("      warning Delaunay violation 0.583095 --> simplex 1 -- vertex 4\n")) << text();
  recorder.messages.clear();
  w->msh.sx[2].ref = 0;
  xotms_check_delaunay(w);
  EXPECT_TRUE(recorder.messages.empty()) << text();
}

TEST_F(Auxiliary, LineIntersectionAndTheParallelFoot) {
  double out[2];
  const double P1[2] = {0, 0}, P2[2] = {2, 2}, Q1[2] = {0, 2}, Q2[2] = {2, 0};
  xotms_line_intersection(P1, P2, Q1, Q2, out);
  EXPECT_DOUBLE_EQ(out[0], 1);
  EXPECT_DOUBLE_EQ(out[1], 1);
  const double A[2] = {3, 1}, B[2] = {4, 1}, C[2] = {0, 0}, D[2] = {5, 0};
  xotms_line_intersection(A, B, C, D, out);
  EXPECT_EQ((std::array<double, 2>{out[0], out[1]}), (std::array<double, 2>{3, 0}));
}

}  // namespace
}  // namespace xotms_test
