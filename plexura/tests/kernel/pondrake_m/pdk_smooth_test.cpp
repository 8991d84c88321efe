// The smoothing mode: still grids, ridge vertices along their lines, the
// iteration lines.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// n x n points of a grid in the plane z = 0 with spacing 1 in x, a
// diagonal per square; when fold > 0 the rows j > fold stand up as a wall
// (tagged apart: a ridge along row j = fold). xs gives the x of each column.
void grid(Tool *tool, const std::vector<double> &xs, int rows, int fold) {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tri;
  std::vector<int> refs;
  const int n = static_cast<int>(xs.size());
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < n; ++i) {
      const double y = j, z = fold > 0 && j > fold ? 3.0 * (j - fold) : 0;
      xyz.push_back({xs[static_cast<size_t>(i)], fold > 0 && j > fold ? fold : y, z});
    }
  for (int j = 0; j + 1 < rows; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i + 1;
      tri.push_back({a, a + 1, a + n + 1});
      tri.push_back({a, a + n + 1, a + n});
      refs.insert(refs.end(), 2, fold > 0 && j >= fold ? 2 : 1);
    }
  tool->build(xyz, tri, refs);
}

TEST(PdkSmooth, AFlatRegularGridStaysStill) {
  Tool tool;
  grid(&tool, {0, 1, 2, 3, 4}, 5, 0);
  std::vector<double> sv(3 * (tool.mesh.nv + 1));
  std::vector<std::array<double, 3>> before(static_cast<size_t>(tool.mesh.nv + 1));
  for (int v = 1; v <= tool.mesh.nv; ++v)
    for (int d = 0; d < 3; ++d) before[static_cast<size_t>(v)][static_cast<size_t>(d)] = tool.mesh.vx[v].c[d];
  pdk_smooth_step(&tool.mesh, &tool.work, sv.data(), 0.33);
  for (int v = 1; v <= tool.mesh.nv; ++v) {
    const auto &p = before[static_cast<size_t>(v)];
    if ((p[0] == 0 || p[0] == 4) && (p[1] == 0 || p[1] == 4)) continue;  // the four corners move in
    for (int d = 0; d < 3; ++d)
      EXPECT_NEAR(tool.mesh.vx[v].c[d], before[static_cast<size_t>(v)][static_cast<size_t>(d)], 1e-12)
          << v << " type " << int(tool.mesh.vx[v].type);
  }
}

// A roof folded along row 1, its ridge points at x = 0, 1, 3: the middle
// one moves along the line toward 1.5 by the factor.
TEST(PdkSmooth, ARidgeVertexMovesAlongItsLine) {
  Tool tool;
  grid(&tool, {0, 1, 3}, 4, 1);
  const int v = 3 * 1 + 2;  // row 1, column 1
  ASSERT_EQ(tool.mesh.vx[v].type, 2);
  std::vector<double> sv(3 * (tool.mesh.nv + 1));
  pdk_smooth_step(&tool.mesh, &tool.work, sv.data(), 0.5);
  EXPECT_NEAR(tool.mesh.vx[v].c[0], 1.25, 1e-12);
  EXPECT_NEAR(tool.mesh.vx[v].c[1], 1, 1e-12);
  EXPECT_NEAR(tool.mesh.vx[v].c[2], 0, 1e-12);
}

TEST(PdkSmooth, FifteenIterationsPrintOneLine) {
  Tool tool;
  grid(&tool, {0, 1, 2, 3}, 4, 0);
  tool.work.SMV = 15;
  pdk_smooth(&tool.mesh, &tool.work);
  ASSERT_EQ(tool.work.status, 0);
  const std::string log = tool.text();
  EXPECT_NE(log.find("     iteration  10 --> "), std::string::npos) << log;
  EXPECT_EQ(log.find("iteration", log.find("iteration") + 1), std::string::npos) << log;
  EXPECT_NE(log.find("   ***** Smoothing (CFM = 0.330000  --  CFN = -0.340000) *****\n"), std::string::npos);
}

}  // namespace
