// Shape measures and the statistics of triangle meshes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/quality_stats.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;
using QualityStats = Tavrel;

void talk(const char *level, const char *language) {
  ::setenv("KOLMAR_DEBUG", level, 1);
  ::setenv("KOLMAR_LANG", language, 1);
  pm_close_trace_unit();
  pm_state().env_read = 0;
}

// Points: an equilateral triangle (1, 2, 3), a flat one in space over a
// good plane triangle (4, 5, 6 with their z making it a segment).
const double kHeight = std::sqrt(3.0) / 2;
const std::vector<double> kUv = {0, 0, 1, 0, 0.5, kHeight, 0, 0, 1, 0, 0, 1};
const std::vector<double> kXyz = {0, 0, 0, 1, 0, 0, 0.5, kHeight, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0};

TEST_F(QualityStats, ShapesOfSingleTriangles) {
  struct row {
    std::vector<word> tri;
    double q2d, q25d;
    word status;
  } rows[] = {
      {{1, 2, 3}, 1.0, 1.0, 0},
      {{1, 3, 2}, -1.0, -1.0, 2},
      {{0, 2, 3}, 0.0, 0.0, 4},
      {{4, 5, 6}, 0.0, kDegenerateShape, 0},
  };
  for (const row &r : rows) {
    double q = 9, area = 9;
    word status = 9;
    if (r.tri[0] != 4) {
      pm_tri_shape_2d(kUv.data(), r.tri.data(), 1, q);
      EXPECT_NEAR(q, r.q2d, 1e-12);
    }
    pm_tri_shape_25d(kUv.data(), kXyz.data(), r.tri.data(), 1, q, area, status);
    EXPECT_EQ(status, r.status);
    EXPECT_NEAR(q, r.q25d, 1e-12);
  }
  // Normals: one corner disagreeing keeps the triangle good, two make it bad.
  std::vector<word> tri = {1, 2, 3};
  std::vector<double> one = {0, 0, 1, 0, 0, 1, 0, 0, -1}, two = {0, 0, 1, 0, 0, -1, 0, 0, -1};
  double q, area;
  word status;
  pm_tri_shape_normals(kUv.data(), kXyz.data(), one.data(), tri.data(), 1, q, area, status);
  EXPECT_EQ(status, 0);
  EXPECT_NEAR(q, 1.0, 1e-12);
  pm_tri_shape_normals(kUv.data(), kXyz.data(), two.data(), tri.data(), 1, q, area, status);
  EXPECT_EQ(status, 2);
  EXPECT_LT(q, 0.0);
  double lo, hi;
  pm_shape_range_normals(kUv.data(), kXyz.data(), two.data(), tri.data(), 1, 1, lo, hi);
  EXPECT_LT(lo, 0.0);
}

TEST_F(QualityStats, StatisticsAndTheirPrint) {
  std::vector<word> tris = {1, 2, 3, 4, 5, 6, 1, 3, 2};
  talk("2", "0");
  double lo = 0, hi = 0;
  qv_test::StdoutCapture out;
  mesq25(kUv.data(), kXyz.data(), tris.data(), 1, 3, lo, hi);
  std::string text = out.finish();
  EXPECT_EQ(lo, -1.0);
  EXPECT_EQ(hi, kDegenerateShape);
  EXPECT_NE(text.find(" ** MESQ25 :  QUALITES MINI ET MAXI : "), std::string::npos);
  // The flat triangle alone in slice 10.
  EXPECT_NE(text.find("       0       0       0       0       1"), std::string::npos) << text;
  // The equilateral triangle alone: 1, in no slice.
  {
    qv_test::StdoutCapture one;
    mesqua(kUv.data(), tris.data(), 1, 1, lo, hi);
    const std::string alone = one.finish();
    EXPECT_NEAR(lo, 1.0, 1e-12);
    EXPECT_NE(alone.find(" ** REPARTITION PAR TRANCHE :        0       0       0       0       0\n" + std::string(30, ' ') +
                        "       0       0       0       0       0"),
              std::string::npos)
        << alone;
  }
  // Nothing for an empty range but the extremes' starts.
  mesqua(kUv.data(), tris.data(), 2, 1, lo, hi);
  EXPECT_EQ(lo, 1e10);
  EXPECT_EQ(hi, 0.0);
  talk("2", "2");
  qv_test::StdoutCapture silent;
  mesqua(kUv.data(), tris.data(), 1, 1, lo, hi);
  EXPECT_EQ(silent.finish(), "");
  EXPECT_NEAR(lo, 1.0, 1e-12);
}

}  // namespace
}  // namespace tavrel_test
