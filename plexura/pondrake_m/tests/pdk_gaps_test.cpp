// The decimation tool's gap histograms.

#include <gtest/gtest.h>

#include <string>

#include "plexura/pondrake_m/pondrake.h"
#include "plexura/pondrake_m/tests/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// Runs both histograms on a flat rectangle of two triangles and compares the logged text exactly,
// spaces included. The first test sets the gaps by hand before printing them, then asks for a
// recomputation that must replace them. The second checks the ridge histogram on straight edges,
// then its silence at low verbosity with a separate tool, whose log starts empty.
TEST(PdkGaps, ClassesAreTheNearestTenth) {
  Tool tool;
  tool.work.data_spec = 0;
  tool.build({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  ASSERT_EQ(tool.mesh.ngy, 4);
  tool.mesh.gy[1].gap = 0.95;  // the nearest tenth is 1.0
  tool.mesh.gy[2].gap = 0.94;
  tool.mesh.gy[3].gap = 1;
  // Three gaps remain, so one entry makes 33.333 percent and two make 66.667.
  tool.mesh.gy[4].gap = -2;  // below -1: left out
  pdk_gap_histogram(&tool.mesh, &tool.work, 0);
  const std::string text = tool.text();
  EXPECT_NE(text.find("   ***** gap histogram *****\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     gap min     --> 0.940000  2\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     0.9 <= G <  1.0 -->          1    33.333   **********\n"), std::string::npos) << text;
  // 0.95 gives 9.5 + 0.5 = 10 and joins the gap of 1 here, while 0.94 gives 9.9, cut to class 9.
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
  // Four vertices and the unused entry 0 make five doubles of 8 bytes.
  EXPECT_NE(text.find("       40 bytes allocated for RidgeGapHistogram \n"), std::string::npos) << text;
  // Index 0 means that no vertex fell below 1.
  EXPECT_NE(text.find("     ridge gap min     --> 1.000000  0\n"), std::string::npos) << text;
  // Nothing at all below the verbosity.
  Tool quiet;
  // Exactly 0.5 is still silent, as printing needs a value above it.
  quiet.work.verb = 0.5;
  quiet.build({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}});
  pdk_ridge_gap_histogram(&quiet.mesh, &quiet.work);
  EXPECT_EQ(quiet.text(), "");
}

}  // namespace
