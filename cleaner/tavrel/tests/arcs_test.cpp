// Arcs on the surface round a corner of the front, and boundary sizes as
// mean segment lengths.

#include <cmath>
#include <numbers>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcMesh/arcs.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class Arcs : public Tavrel {
 protected:
  memory m{20000};
  pm_memory M = m.view();
  void SetUp() override {
    Tavrel::SetUp();
    praldy(M, 20000);
    pm_set_surface_callback(pm_flat_surface);
    pm_sticky_value(1);
  }
  void TearDown() override {
    pm_set_surface_callback(nullptr);
    Tavrel::TearDown();
  }
};

TEST_F(Arcs, PointsOnAFlatSurfaceAtTheSmallerRadius) {
  // End distances 1 and 2 from the centre, target radius 1: every point at
  // plane distance 1, the last towards B; a quarter turn in all.
  const double c[2] = {0, 0}, a[2] = {1, 0}, b[2] = {0, 2}, a3[3] = {1, 0, 0}, c3[3] = {0, 0, 0};
  const word n = 4;
  std::vector<double> plane(2 * n), space(3 * n), angles(n), accumulated(n);
  double total = 0;
  pm_arc_points(M, a, c, b, a3, c3, n, 1.0, plane.data(), space.data(), angles.data(), accumulated.data(), total);
  for (word i = 0; i < n; ++i) {
    EXPECT_NEAR(std::hypot(plane[2 * i], plane[2 * i + 1]), 1.0, 1e-12) << i;
    EXPECT_NEAR(space[3 * i + 2], 0.0, 1e-15);
  }
  EXPECT_NEAR(plane[2 * (n - 1)], 0.0, 1e-12);
  EXPECT_NEAR(plane[2 * (n - 1) + 1], 1.0, 1e-12);
  EXPECT_NEAR(total, std::numbers::pi / 2, 1e-9);
  // B in A's direction: a full turn.
  const double b2[2] = {3, 0};
  pm_arc_points(M, a, c, b2, a3, c3, n, 1.0, plane.data(), space.data(), angles.data(), accumulated.data(), total);
  EXPECT_NEAR(angles[n - 1], 2 * std::numbers::pi, 1e-12);
  // A target radius twice the plane one: the points move out to it.
  pm_arc_points(M, a, c, b, a3, c3, n, 2.0, plane.data(), space.data(), angles.data(), accumulated.data(), total);
  for (word i = 0; i < n; ++i) EXPECT_NEAR(std::hypot(space[3 * i], space[3 * i + 1]), 2.0, 1e-12) << i;
}

TEST_F(Arcs, MeanIncidentLengths) {
  // Segments (1, 2) of length 2 and (2, 3) of length 4, records of width 2.
  std::vector<double> uv = {0, 0, 2, 0, 2, 4};
  std::vector<word> segments = {1, 2, 2, 3};
  std::vector<double> records(6, 0.0);
  ASSERT_TRUE(pm_mean_incident_length_2d(M, uv.data(), 3, segments.data(), 2, records.data(), 2));
  EXPECT_EQ(records, (std::vector<double>{0, 2, 0, 3, 0, 4}));
  // Along the flat surface: the same lengths.
  std::vector<double> along(6, 0.0);
  ASSERT_TRUE(pm_mean_incident_length_3d(M, uv.data(), 3, segments.data(), 2, along.data(), 2));
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(along[k], records[k], 1e-12);
}

}  // namespace
}  // namespace tavrel_test
