// The decimation tool's angle, surface and quality stages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// The kernel's angle is in radians; the tests compare in degrees, the unit of RCA.
double max_angle(Tool &tool, int s) { return pdk_max_angle(&tool.mesh, &tool.work, s) * 180 / M_PI; }

// A needle with a 170-degree apex C over the edge AB, and a good neighbour below.
const double kNeedle = std::tan(5 * M_PI / 180);
// The apex stands tan(5 degrees) above the middle of a base of length 2, so both base angles are 5
// and the apex angle is 180 - 10 = 170.
const std::vector<std::array<double, 3>> kNeedlePoints = {{0, 0, 0}, {2, 0, 0}, {1, kNeedle, 0}, {1, -1, 0}};

TEST(PdkAngles, NeedleFlipsOnlyBelowItsAngle) {
  // One limit on each side of the 170-degree angle: 160 lets the needle flip, 180 does not.
  for (double rca : {160.0, 180.0}) {
    SCOPED_TRACE(rca);
    Tool tool;
    tool.work.verb = 0.6;
    tool.build(kNeedlePoints, {{1, 2, 3}, {2, 1, 4}}, {}, pdk_test::Upto::topology);
    tool.work.RCA = rca;
    ASSERT_NEAR(max_angle(tool, 1), 170, 1e-6);
    pdk_angle_computation(&tool.mesh, &tool.work);
    const bool flipped = rca < 170;
    EXPECT_NE(tool.text().find(flipped ? "      -----        1 flips\n" : "      -----        0 flips\n"),
              std::string::npos)
        << tool.text();
    // After the flip to the diagonal (3, 4) each half has angles of 85, 45 and 50 degrees, well
    // under 160.
    EXPECT_EQ(std::max(max_angle(tool, 1), max_angle(tool, 2)) < 160, flipped);
    // The new diagonal (3, 4) is in the table, the old one (1, 2) is not.
    EXPECT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 3, 4), flipped ? 1 : 0);
  }
}

TEST(PdkAngles, FlatSimplexOnAFreeEdgeIsDroppedWithoutAFlip) {
  Tool tool;
  tool.work.verb = 0.6;
  tool.build(kNeedlePoints, {{1, 2, 3}}, {}, pdk_test::Upto::topology);
  tool.work.RCA = 160;
  // The edge opposite the flat angle has no simplex on its other side, so there is no pair to
  // flip. The test answers -2, and the stage then counts no flip.
  EXPECT_EQ(pdk_flat_flip_test(&tool.mesh, &tool.work, 1), -2);
  pdk_angle_computation(&tool.mesh, &tool.work);
  EXPECT_NE(tool.text().find("      -----        0 flips\n"), std::string::npos);
}

TEST(PdkAngles, ZeroLengthEdgeGivesRightAnglesAndANullSurface) {
  Tool tool;
  tool.work.verb = 0.6;
  tool.build({{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, {{1, 2, 3}}, {}, pdk_test::Upto::topology);
  // Corners 1 and 2 coincide, so the angle at each has a side of length zero. It is taken as 90
  // degrees instead of dividing by that length.
  EXPECT_NEAR(max_angle(tool, 1), 90, 1e-9);
  pdk_surface_computation(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.mesh.sx[1].area, 0);
  pdk_quality_computation(&tool.mesh, &tool.work, 0);
  const std::string text = tool.text();
  EXPECT_NE(text.find("     1 null surfaces !\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     1 null quality\n"), std::string::npos) << text;
  EXPECT_NE(text.find("     quality average --> 0.000000\n"), std::string::npos) << "nothing counted, no division";
}

TEST(PdkQuality, EquilateralIsOneAndItsClassHasNoLine) {
  Tool tool;
  tool.work.verb = 0.6;
  tool.build({{0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}}, {{1, 2, 3}}, {}, pdk_test::Upto::topology);
  EXPECT_NEAR(max_angle(tool, 1), 60, 1e-9);
  pdk_surface_computation(&tool.mesh, &tool.work);
  // The area field changes meaning between stages: the surface stage leaves twice the area, and
  // the quality stage replaces it with the ratio, here (sqrt(3) / 2) / 3.
  EXPECT_NEAR(tool.mesh.sx[1].area, std::sqrt(3.0) / 2, 1e-12);
  pdk_quality_computation(&tool.mesh, &tool.work, 0);
  EXPECT_NEAR(tool.mesh.sx[1].area, std::sqrt(3.0) / 6, 1e-12) << "the quality ratio";
  const std::string text = tool.text();
  EXPECT_NE(text.find("      0.9 < Q < 1.0 -->          0     0.000   \n"), std::string::npos) << text;
  // The equilateral quality prints as exactly 1, above the last class, so it is counted in no
  // line.
  EXPECT_EQ(text.find("1.0 < Q"), std::string::npos);
  // Given qualities are read as they are.
  pdk_quality_computation(&tool.mesh, &tool.work, 1);
  // A last argument of 1 says that the field already holds qualities, so it must not be divided a
  // second time.
  EXPECT_NEAR(tool.mesh.sx[1].area, std::sqrt(3.0) / 6, 1e-12);
}

TEST(PdkQuality, PlanarModeMeasuresInThePlane) {
  Tool tool;
  tool.work.interpol = 1;
  tool.build({{0, 0, 0}, {1, 0, 5}, {0, 1, -5}, {1, 1, 0}}, {{1, 2, 3}, {2, 4, 3}}, {}, pdk_test::Upto::topology);
  // Reversed in the plane: a null surface.
  std::swap(tool.mesh.sx[2].v[0], tool.mesh.sx[2].v[1]);
  pdk_surface_computation(&tool.mesh, &tool.work);
  pdk_quality_computation(&tool.mesh, &tool.work, 0);
  // The heights 5 and -5 are ignored: seen in the plane, this is the unit right triangle with
  // quality 0.25.
  EXPECT_NEAR(tool.mesh.sx[1].area, 0.25, 1e-12);
  // The stage stores 0 for a reversed simplex, not its negative value.
  EXPECT_EQ(tool.mesh.sx[2].area, 0);
}

}  // namespace
