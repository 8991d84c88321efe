// The largest edge size restored on a finished mesh: a long diagonal
// swapped away, a swap that would lengthen it rejected and the edge
// shortened by moving its higher-numbered node.

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"
#include "plexura/kernel/ondrel_m/ondrel_belgrun.h"
#include "plexura/tests/kernel/ondrel_m/ondrel_fixture.h"

namespace {

using ondrel_test::filled;
using ondrel_test::OndrelCore;

// Two triangles (1 2 3) and (2 1 4) across the edge 1-2 of the nodes
// (-a, 0), (a, 0), (0, c), (0, -d), normals up.
struct EdgeSize : OndrelCore {
  belgrun b{};
  void SetUp() override {
    OndrelCore::SetUp();
    xos_init(w);
    w->xo2d.verb = 20;
  }
  void TearDown() override {
    quorvane_free(b.node_xyz);
    quorvane_free(b.element_vertices);
    quorvane_free(b.AverageNormals);
    OndrelCore::TearDown();
  }
  void rhombus(double a, double c, double d) {
    b.number_of_nodes = 4;
    b.node_xyz = filled<double>({-a, 0, 0, a, 0, 0, 0, c, 0, 0, -d, 0});
    b.number_of_elements = 2;
    b.element_vertices = filled<std::int32_t>({1, 2, 3, 2, 1, 4});
    b.AverageNormals = filled<double>({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
  }
  double longest() const {
    double most = 0;
    for (int e = 0; e < b.number_of_elements; ++e)
      for (int k = 0; k < 3; ++k) {
        const int p = b.element_vertices[3 * e + k], q = b.element_vertices[3 * e + (k + 1) % 3];
        most = std::max(most, qv::dist3(b.node_xyz + 3 * (p - 1), b.node_xyz + 3 * (q - 1)));
      }
    return most;
  }
};

TEST_F(EdgeSize, ALongDiagonalIsSwappedAway) {
  rhombus(5, 1, 1);
  w->xos.edgesizemax = 6;
  restore_edgesizemax(w, &b);
  ASSERT_EQ(status(), 0) << text();
  const std::int32_t want[6] = {1, 4, 3, 2, 3, 4};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(b.element_vertices[k], want[k]) << k;
  EXPECT_TRUE(said("restore_edgesizemax: swap edges 1-2 10 and 3-4 2 accepted (size OK)\n")) << text();
  EXPECT_LE(longest(), 6);
  EXPECT_TRUE(pxr_triangle_agrees_with_normals(&b, 1, 4, 3));
  EXPECT_FALSE(pxr_triangle_agrees_with_normals(&b, 1, 3, 4));
}

TEST_F(EdgeSize, ASwapThatLengthensIsRejectedAndTheEdgeShortened) {
  rhombus(2, 3, 3);
  w->xos.edgesizemax = 3.7;
  restore_edgesizemax(w, &b);
  ASSERT_EQ(status(), 0) << text();
  EXPECT_TRUE(said("restore_edgesizemax: swap edges 1-2 4 and 3-4 6 rejected, size would increase\n"))
      << text();
  EXPECT_TRUE(said("restore_edgesizemax: edge 1-2 4 post-processed\n")) << text();
  // Node 2 moved towards node 1: the edge is 0.999999 x edgesizemax long.
  EXPECT_NEAR(qv::dist3(b.node_xyz, b.node_xyz + 3), 0.999999 * 3.7, 1e-9);
  EXPECT_EQ(b.node_xyz[0], -2);
  EXPECT_LE(longest(), 3.7);
}

TEST_F(EdgeSize, NothingTooLongChangesNothing) {
  rhombus(1, 1, 1);
  w->xos.edgesizemax = 5;
  restore_edgesizemax(w, &b);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(b.element_vertices[2], 3);
  EXPECT_EQ(b.node_xyz[3], 1);
}

}  // namespace
