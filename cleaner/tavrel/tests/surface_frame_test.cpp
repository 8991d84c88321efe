// The surface triangulation's frame: the working cube and the numbering
// handed back.

#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcMesh/surface_frame.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class SurfaceFrame : public Tavrel {};

TEST_F(SurfaceFrame, WorkingCubeScaleFollowsTheExtent) {
  struct row {
    double extent, scale;
  };
  // The scale is 2097151 / (1.6 * extent), so 1.5e6 gives about 0.874 and 1.0 about 1.3e6. For 1e6
  // the quotient would be about 1.31, yet the scale stays exactly 1.
  for (const row &r : {row{1e6, 1.0}, row{1.5e6, 2097151.0 / 2.4e6}, row{1.0, 2097151.0 / 1.6}}) {
    // Three patch points, then room for the box (12 slots).
    std::vector<double> xyz(3 * 15, 0.0);
    const double given[9] = {0, 0, 0, r.extent, 0, 0, 0, r.extent / 2, 1};
    std::copy(given, given + 9, xyz.begin());
    trihs3(xyz.data(), 15, 3);
    const double *s3 = pm_state().scale_3d;
    EXPECT_DOUBLE_EQ(s3[6], r.scale) << r.extent;
    // Point 1 now at 5, inside the cube; the corners cleared.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(xyz[static_cast<std::size_t>(c)], 0.0);
    for (word i = 5; i <= 7; ++i)
      for (int c = 0; c < 3; ++c) {
        double x = xyz[static_cast<std::size_t>(3 * (i - 1) + c)];
        EXPECT_GE(x, 0.0);
        EXPECT_LE(x, 2097151.0 * 1.0000001);
      }
  }
}

TEST_F(SurfaceFrame, TheCallersNumberingComesBack) {
  // Patch points 1..3 (internal 5..7), side points 8..15, a created point 16.
  std::vector<double> xyz(3 * 16, 0.0), uv(2 * 16, 0.0);
  const double given[9] = {0, 0, 0, 2, 0, 0, 0, 2, 0};
  std::copy(given, given + 9, xyz.begin());
  trihs3(xyz.data(), 15, 3);
  const double *s3 = pm_state().scale_3d;
  // Point 16 starts at 3 * 15 = 45. It is put into the cube by hand, scale at s3[6 + 2 * axis] and
  // offset just after it, and this must precede trihs4, which resets the scale.
  xyz[45] = 0.5 * s3[6] + s3[7];
  xyz[46] = 0.5 * s3[8] + s3[9];
  xyz[47] = 0.0 * s3[10] + s3[11];
  uv[30] = 0.5;
  uv[31] = 0.5;
  const double saved[6] = {0, 0, 2, 0, 0, 2};
  // Internal numbers: 5 to 7 come back as 1 to 3, and 16 as 16 - 12 = 4, since the twelve box
  // slots disappear.
  std::vector<word> tri = {5, 6, 16, 6, 7, 16, 7, 5, 16};
  word npt = 16;
  trihs4(tri.data(), saved, uv.data(), xyz.data(), 3, npt, 3);
  EXPECT_EQ(npt, 4);
  EXPECT_EQ(tri, (std::vector<word>{1, 2, 4, 2, 3, 4, 3, 1, 4}));
  // uv held zeros for these points, so the values can only come from saved.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(uv[static_cast<std::size_t>(i)], saved[i]);
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(xyz[static_cast<std::size_t>(i)], given[i], 1e-12);
  EXPECT_NEAR(xyz[9], 0.5, 1e-12);
  EXPECT_NEAR(xyz[10], 0.5, 1e-12);
  // The scale is back to 1 once the points are in the caller's frame.
  EXPECT_EQ(pm_state().scale_3d[6], 1.0);
}

}  // namespace
}  // namespace tavrel_test
