// Measures of edge-use and wire polylines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::Xyz;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Polylines along x through 0, 1, 3, 6 (segments of 1, 2, 3), as edge uses
// and as a wire; more edge uses may be added before working().
struct Lines {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  int face = kit.face(cad_test::plane_surface, &plane);
  drv_cad *cad = nullptr;
  int add(const std::vector<Xyz> &xyz) {
    std::vector<Uv> uv;
    for (const Xyz &p : xyz) uv.push_back({p[0], p[1]});
    return kit.edge(face, uv, xyz);
  }
  drv_edge *use(int k) const { return drv_face_edge(drv_cad_face(cad, 0), k); }
};

const std::vector<Xyz> kSteps = {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {6, 0, 0}};

TEST(DrvMeasures, LengthBetweenTwoPositions) {
  Lines l;
  l.add(kSteps);
  l.add({{5, 5, 5}});
  l.kit.wire(kSteps);
  l.cad = l.kit.working();
  ASSERT_NE(l.cad, nullptr);
  struct Case {
    int i0, i1;
    double f0, f1, length;
  };
  const Case cases[] = {
      {0, 2, 0.5, 0.5, 0.5 + 2 + 1.5}, {0, 2, 0.0, 0.0, 1 + 2},  // from point 0: its whole segment
      {0, 2, 1e-12, 0.0, 3 - 1e-12},                             // and no jump next to it
      {1, 3, 0.5, 0.0, 1 + 3},                                   // to the last point
      {1, 1, 0.25, 0.75, 0.5 * 2},                               // one segment
      {3, 3, 0.25, 0.75, 0.5 * 3},                               // the last point's: the segment ending there
  };
  for (const Case &c : cases) {
    EXPECT_NEAR(drv_edge_xyz_length_from(l.use(0), c.i0, c.i1, c.f0, c.f1), c.length, 1e-12) << c.i0 << c.f0;
    EXPECT_NEAR(drv_wire_xyz_length_from(drv_cad_wire(l.cad, 0), c.i0, c.i1, c.f0, c.f1), c.length, 1e-12);
  }
  EXPECT_EQ(drv_edge_xyz_length_from(l.use(1), 0, 0, 0.0, 1.0), 0.0);  // a single point
}

TEST(DrvMeasures, ClosestPointAndChordDeviation) {
  Lines l;
  l.add(kSteps);
  l.add({{5, 5, 5}});
  l.add({{0, 0, 0}, {1, 1, 0}, {2, 0, 0}});
  l.kit.wire(kSteps);
  l.cad = l.kit.working();
  ASSERT_NE(l.cad, nullptr);
  const double p[3] = {2, 1, 0}, corner[3] = {1, 1, 0};
  double s = -1;
  int k = -1;
  EXPECT_DOUBLE_EQ(drv_edge_closest_point(p, l.use(0), &s, &k, 10.0), 1.0);
  EXPECT_EQ(k, 1);
  EXPECT_DOUBLE_EQ(s, 0.5);
  EXPECT_EQ(drv_edge_closest_point(p, l.use(0), &s, &k, 0.5), kInfinity);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(s, 0.0);
  // Equally close to segments 0 and 1: the earlier one.
  EXPECT_DOUBLE_EQ(drv_wire_closest_point(corner, drv_cad_wire(l.cad, 0), &s, &k, 10.0), 1.0);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(s, 1.0);
  // A single point: its distance, whatever the bound.
  EXPECT_DOUBLE_EQ(drv_edge_closest_point(p, l.use(1), &s, &k, 0.0), 9 + 16 + 25);
  EXPECT_DOUBLE_EQ(drv_edge_chord_deviation(l.use(2)), 1.0);
  EXPECT_DOUBLE_EQ(drv_edge_chord_deviation(l.use(0)), 0.0);
}

TEST(DrvMeasures, PairDistance) {
  const std::vector<Xyz> wavy = {{0, 0, 0}, {1, 0.2, 0}, {2, 0, 0}, {3, 0.3, 0}, {4, 0, 0}};
  std::vector<Xyz> lifted = wavy, reversed(wavy.rbegin(), wavy.rend());
  for (Xyz &p : lifted) p[2] = 0.1;
  Lines l;
  l.add(wavy);
  l.add(wavy);
  l.add(lifted);
  l.add(reversed);
  l.add({{1, 1, 1}});
  l.add({{0, 0, 0}, {4, 0, 0}});
  l.add({{0, 1, 0}, {4, 1, 0}});
  l.cad = l.kit.working();
  ASSERT_NE(l.cad, nullptr);
  double max = -1, mean = -1;
  EXPECT_EQ(drv_edge_pair_max_distance(l.use(0), l.use(1), 1, &max, &mean, 0.0), 1);
  EXPECT_EQ(max, 0.0);
  EXPECT_EQ(mean, 0.0);
  EXPECT_EQ(drv_edge_pair_max_distance(l.use(0), l.use(3), -1, &max, &mean, 0.0), 1);
  EXPECT_EQ(max, 0.0);
  EXPECT_EQ(drv_edge_pair_max_distance(l.use(0), l.use(2), 1, &max, &mean, 0.02), 1);
  EXPECT_NEAR(max, 0.01, 1e-15);
  EXPECT_NEAR(mean, 0.01, 1e-15);
  EXPECT_EQ(drv_edge_pair_max_distance(l.use(0), l.use(2), 1, &max, &mean, 0.005), 0);
  EXPECT_NEAR(mean, 0.03, 1e-15);  // the first pass's sum, not divided
  EXPECT_EQ(drv_edge_pair_max_distance(l.use(0), l.use(4), 1, &max, &mean, 1e9), 0);
  EXPECT_EQ(max, kInfinity);
  // No interior points on either side: nothing measured.
  EXPECT_EQ(drv_edge_pair_max_distance(l.use(5), l.use(6), 1, &max, &mean, 0.0), 1);
  EXPECT_EQ(max, 0.0);
  EXPECT_EQ(mean, 0.0);
}

// Two edge uses leaving uv points 1 and 3 (their starts).
struct Ends {
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Kit kit;
  drv_face *face = nullptr;
  Ends(const std::vector<Uv> &a, const std::vector<Uv> &b) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    kit.edge(f, a);
    kit.edge(f, b);
    face = drv_cad_face(kit.working(), 0);
  }
};

TEST(DrvMeasures, UvEndsCross) {
  // Within r2 of the ends (squared uv distance) only: r2 = 0.01 stops the
  // walk of the first case before its second segment, which crosses.
  struct Case {
    const char *name;
    std::vector<Uv> a, b;
    int crossing, crossing_near;
  };
  const Case cases[] = {
      {"crossing", {{0, 0}, {0.2, 0}, {1, 1}}, {{1, 0}, {0, 1}}, 1, 0},
      {"apart", {{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, 0, 0},
      {"touching", {{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, 1, 1},
  };
  for (const Case &c : cases) {
    Ends e(c.a, c.b);
    EXPECT_EQ(drv_face_uv_ends_cross(e.face, 1, 3, 1e-12, 10.0), c.crossing) << c.name;
    EXPECT_EQ(drv_face_uv_ends_cross(e.face, 1, 3, 1e-12, 0.01), c.crossing_near) << c.name;
  }
  // An edge use that joins the two points is not a candidate.
  Ends joined({{0, 0}, {1, 0}}, {{1, 0}, {1, 1}});
  ASSERT_EQ(drv_face_point_classes_merge(joined.face, 2, 3), 1);
  EXPECT_EQ(drv_face_uv_ends_cross(joined.face, 1, 3, 1e-12, 10.0), 0);
}

}  // namespace
