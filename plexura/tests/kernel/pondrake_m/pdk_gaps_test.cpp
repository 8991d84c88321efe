// The decimation tool's gap histograms.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"
#include "testing/surface_io.h"

namespace {

using pdk_test::Tool;

TEST(PdkGaps, ClassesAreTheNearestTenth) {
  Tool tool;
  tool.work.data_spec = 0;
  tool.build({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  ASSERT_EQ(tool.mesh.ngy, 4);
  tool.mesh.gy[1].gap = 0.95;  // the nearest tenth is 1.0
  tool.mesh.gy[2].gap = 0.94;
  tool.mesh.gy[3].gap = 1;
  tool.mesh.gy[4].gap = -2;  // below -1: left out
  pdk_gap_histogram(&tool.mesh, &tool.work, 0);
  const std::string text = tool.text();
  EXPECT_NE(text.find("   ***** gap histogram *****\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     gap min     --> 0.940000  2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     0.9 <= G <  1.0 -->          1    33.333   **********\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     1.0 <= G        -->          2    66.667   ********************\n"), std::string::npos)
      << text;
  // Recomputed, every sector of the flat pair has gap 1 again.
  pdk_gap_histogram(&tool.mesh, &tool.work, 1);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(tool.mesh.gy[i].gap, 1);
  }
}

TEST(PdkGaps, RidgeGapsOfStraightRidgesAreOne) {
  Tool tool;
  tool.work.data_spec = 0;
  tool.build({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  pdk_ridge_gap_histogram(&tool.mesh, &tool.work);
  const std::string text = tool.text();
  EXPECT_NE(text.find("       40 bytes allocated for RidgeGapHistogram \n"), std::string::npos) << text;
  EXPECT_NE(text.find("     ridge gap min     --> 1.000000  0\n"), std::string::npos) << text;
  // Nothing at all below the verbosity.
  Tool quiet;
  quiet.work.verb = 0.5;
  quiet.build({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  pdk_ridge_gap_histogram(&quiet.mesh, &quiet.work);
  EXPECT_EQ(quiet.text(), "");
}

// A closed smooth surface: every gap, recomputed, in the top class.
TEST(PdkGaps, ASmoothSphereFillsTheTopClass) {
  const qv_surfaces::Surface in = qv_surfaces::icosphere(3);
  std::vector<std::array<int, 3>> tri;
  for (const auto &t : in.triangles) tri.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  Tool tool;
  tool.build(in.xyz, tri);
  pdk_gap_histogram(&tool.mesh, &tool.work, 1);
  const std::string text = tool.text();
  const std::string top = "     1.0 <= G        --> " + std::string(10 - std::to_string(tool.mesh.ngy).size(), ' ') +
                          std::to_string(tool.mesh.ngy) + "    100.000   ";
  EXPECT_NE(text.find(top), std::string::npos) << text;
}

// The gap-driven swaps: a smooth sphere offers no candidate; with every
// gap forced to 0 the passes swap where the gaps rise, until a pass swaps
// nothing, and the mesh stays linked and closed (each edge once).
TEST(PdkGaps, GapSwapsRunUntilAPassSwapsNothing) {
  const qv_surfaces::Surface in = qv_surfaces::icosphere(2);
  std::vector<std::array<int, 3>> tri;
  for (const auto &t : in.triangles) tri.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  for (bool forced : {false, true}) {
    SCOPED_TRACE(forced);
    pdk_test::Tool tool;
    tool.build(in.xyz, tri);
    if (forced)
      for (int g = 1; g <= tool.mesh.ngy; ++g) tool.mesh.gy[g].gap = 0;
    pdk_gap_swap_passes(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.work.status, 0);
    const std::string log = tool.text();
    if (!forced) {
      EXPECT_EQ(log, "gap   0    0\n");
      continue;
    }
    // A first pass that swaps every candidate it met, the gaps then all
    // positive: the last pass meets none.
    int candidates = 0, swaps = 0;
    ASSERT_EQ(std::sscanf(log.c_str(), "gap   %d    %d", &candidates, &swaps), 2) << log;
    EXPECT_GT(candidates, 0);
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(log.substr(log.size() - 13), "gap   0    0\n") << log;
    int edges = 0;
    for (int s = 1; s <= tool.mesh.ns; ++s) {
      const pdk_simplex &x = tool.mesh.sx[s];
      for (int k = 0; k < 3; ++k) {
        ASSERT_NE(x.adj[k], 0);
        const pdk_simplex &y = tool.mesh.sx[x.adj[k]];
        EXPECT_EQ(y.adj[x.adjloc[k]], s);
        const int a = x.v[(k + 1) % 3], b = x.v[(k + 2) % 3];
        EXPECT_EQ(y.v[(x.adjloc[k] + 1) % 3], b);
        EXPECT_EQ(y.v[(x.adjloc[k] + 2) % 3], a);
        EXPECT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, a, b), 1) << "in the table";
        edges += a < b;
      }
    }
    EXPECT_EQ(edges, 3 * tool.mesh.ns / 2);
  }
}

}  // namespace
