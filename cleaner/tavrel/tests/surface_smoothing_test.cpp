// Smoothing on a surface: fixed points stay, an inverted input is refused,
// free points move towards better shapes and stay on the surface.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/surface_smoothing.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

// Points on the unit sphere, u as longitude and v as latitude: (0, 0) gives (1, 0, 0). The first
// argument is ignored and 0 returned.
int sphere(word, const double *uv, double *xyz, word n) {
  for (word i = 0; i < n; ++i) {
    double u = uv[2 * i], v = uv[2 * i + 1];
    xyz[3 * i] = std::cos(v) * std::cos(u);
    xyz[3 * i + 1] = std::cos(v) * std::sin(u);
    xyz[3 * i + 2] = std::sin(v);
  }
  return 0;
}

class SurfaceSmoothing : public Tavrel {
 protected:
  memory m{20000};
  // Built from m, so it must stay declared after it: members are initialised in declaration order.
  pm_memory M = m.view();
  // A hexagon of fixed points 1..6 round a free point 7, off centre.
  std::vector<double> x2, x3;
  std::vector<word> fan;
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 20000);
    pm_set_surface_callback(sphere);
    pm_sticky_value(1);
    for (int k = 0; k < 6; ++k) {
      double a = std::numbers::pi * k / 3;
      x2.insert(x2.end(), {0.3 * std::cos(a), 0.3 * std::sin(a)});
    }
    x2.insert(x2.end(), {0.12, 0.05});
    x3.assign(21, 0.0);
    sphere(1, x2.data(), x3.data(), 7);
    // Each row is the free point 7 and two hexagon neighbours, counter-clockwise in (u, v). k % 6
    // + 1 closes the ring: k = 6 gives (7, 6, 1).
    for (word k = 1; k <= 6; ++k) fan.insert(fan.end(), {7, k, k % 6 + 1});
  }
};

TEST_F(SurfaceSmoothing, FreePointsMoveOnTheSurfaceTowardsBetterShapes) {
  double before = 0, best = 0, mean = 0;
  pm_mesh_quality_stats(x3.data(), fan.data(), 3, 6, 6, 3, before, best, mean);
  std::vector<double> fixed2(x2.begin(), x2.begin() + 12), fixed3(x3.begin(), x3.begin() + 18);
  double q = 0;
  // The eighth argument, 6, is the number of leading points held fixed, so point 7 alone may move.
  regv25(M, x2.data(), x3.data(), fan.data(), 3, 6, 7, 6, 5, 3, q);
  EXPECT_GT(q, before);
  // The free point starts at distance 0.13 from the hexagon's centre and has to end nearer to it.
  EXPECT_LT(std::hypot(x2[12], x2[13]), std::hypot(0.12, 0.05));
  EXPECT_EQ(std::vector<double>(x2.begin(), x2.begin() + 12), fixed2);
  EXPECT_EQ(std::vector<double>(x3.begin(), x3.begin() + 18), fixed3);
  double on[3];
  // Evaluating the sphere again at the moved (u, v) shows that x2 and x3 were updated together.
  sphere(1, x2.data() + 12, on, 1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(x3[18 + c], on[c], 1e-12);
}

TEST_F(SurfaceSmoothing, NothingMovesWhenAllIsFixedOrNoSurfaceIsAttached) {
  std::vector<double> x2_before = x2, x3_before = x3;
  double q = 0;
  // With all seven points fixed there is nothing to smooth, and q comes back as 1.0.
  regv25(M, x2.data(), x3.data(), fan.data(), 3, 6, 7, 7, 5, 3, q);
  EXPECT_EQ(q, 1.0);
  EXPECT_EQ(x2, x2_before);
  // The callback is still set here; the value -1 alone makes regv25 leave the points as they are.
  pm_sticky_value(-1);
  regv25(M, x2.data(), x3.data(), fan.data(), 3, 6, 7, 6, 5, 3, q);
  EXPECT_EQ(x2, x2_before);
  EXPECT_EQ(x3, x3_before);
}

TEST_F(SurfaceSmoothing, AnInvertedInputIsRefused) {
  std::swap(fan[1], fan[2]);  // the first triangle turns clockwise
  std::vector<double> x2_before = x2;
  print_to_stdout();
  qv_test::StdoutCapture out;
  double q = 0;
  regv25(M, x2.data(), x3.data(), fan.data(), 3, 6, 7, 6, 5, 3, q);
  EXPECT_NE(out.finish().find("Probleme dans REGV25 : Q2D = "), std::string::npos);
  // A refusal is reported through q as -1.0, besides the printed line, with the plane points
  // unmoved.
  EXPECT_EQ(q, -1.0);
  EXPECT_EQ(x2, x2_before);
}

TEST_F(SurfaceSmoothing, QuadranglesWeighTheirOwnShape) {
  const word square[4] = {1, 2, 3, 4};
  const double unit[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  EXPECT_NEAR(pm_element_quality(unit, square, 4, 2), 1.0, 1e-6);
  // A zero in the fourth place marks a triangle in a four-wide row. Points 1, 2, 3 form a right
  // isosceles triangle, so its quality lies strictly between 0 and 1.
  const word triangle_row[4] = {1, 2, 3, 0};
  double q = 0;
  q = pm_element_quality(unit, triangle_row, 4, 2);
  EXPECT_GT(q, 0.0);
  EXPECT_LT(q, 1.0);
}

}  // namespace
}  // namespace tavrel_test
