// The decimation tool's curves over simplex edges.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

TEST(PdkCurves, FlatEdgesAreStraight) {
  Tool tool;
  tool.work.data_spec = 0;
  tool.build({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  // Edge 1 of (1, 2, 3) is the smooth diagonal (3, 1); edge 0 the ridge (2, 3).
  double a[3], b[3];
  ASSERT_EQ(pdk_smooth_end_tangents(&tool.mesh, 1, 1, a, b), 1);
  const double d[3] = {0 - 2, 0 - 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[i], d[i] / 3, 1e-12);
    EXPECT_NEAR(b[i], -d[i] / 3, 1e-12);
  }
  // Between two corners a ridge edge is the segment, its middle the chord's.
  ASSERT_EQ(tool.mesh.vx[2].type, 254);
  double p[3], n1[3], n2[3];
  ASSERT_EQ(pdk_ridge_midpoint(&tool.mesh, 1, 0, 1, p, n1, n2), 1);
  EXPECT_NEAR(p[0], 2, 1e-12);
  EXPECT_NEAR(p[1], 0.5, 1e-12);
  EXPECT_NEAR(std::fabs(n1[2]), 1, 1e-12);
}

TEST(PdkCurves, CircularRidgeMiddleLiesTowardsTheCircle) {
  // A disc of n sectors under a cylinder wall: the rim is a ridge line.
  const int n = 12;
  std::vector<std::array<double, 3>> points = {{0, 0, 0}};
  for (int i = 0; i < n; ++i) points.push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 0});
  for (int i = 0; i < n; ++i) points.push_back({std::cos(2 * M_PI * i / n), std::sin(2 * M_PI * i / n), 1});
  std::vector<std::array<int, 3>> triangles;
  for (int i = 0; i < n; ++i) {
    const int a = 2 + i, b = 2 + (i + 1) % n, c = 2 + n + i, d = 2 + n + (i + 1) % n;
    triangles.push_back({1, b, a});  // the disc, facing down
    triangles.push_back({a, b, d});
    triangles.push_back({a, d, c});
  }
  Tool tool;
  tool.work.data_spec = 0;
  tool.build(points, triangles);
  ASSERT_EQ(tool.mesh.vx[2].type, 2);
  ASSERT_EQ(tool.mesh.vx[3].type, 2);
  // Edge 0 of the first disc triangle (1, 3, 2) is the rim edge (3, 2).
  ASSERT_NE(tool.mesh.sx[1].etag[0], 0);
  double p[3], n1[3], n2[3];
  ASSERT_EQ(pdk_ridge_midpoint(&tool.mesh, 1, 0, 1, p, n1, n2), 1);
  const double r = std::hypot(p[0], p[1]);
  EXPECT_GT(r, std::cos(M_PI / n) + 0.005) << "off the chord";
  EXPECT_LT(r, 1.001) << "towards the circle, not beyond";
  EXPECT_NEAR(p[2], 0, 1e-12);
  EXPECT_NEAR(n1[2], -1, 0.05) << "the disc's side";
  EXPECT_NEAR(n2[2], 0, 0.05) << "the wall's side";
}

}  // namespace
