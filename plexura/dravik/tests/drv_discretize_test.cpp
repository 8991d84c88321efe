// Discretisation of edge curves: ends placed directly or with relaxed
// precision, merging of collinear points, the midpoint search, refinement
// of an extremity, and the failures that leave the polyline as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
constexpr double pi = std::numbers::pi;

// The segment (0,0) -> (1,0) of the plane z = 0 carried by an edge of t in
// [0, 1], with a 3D curve that may stray off the plane near t = 0 or fail.
struct Line {
  double offset = 0.0;      // z of the 3D curve for t below `until`
  double until = 0.0;
  int status = 0;           // the 3D curve's answer
  int evaluations = 0;      // of the uv curve
};

int line_curve(double t, double uv[2], double uvt[2], double uvtt[2], void *data) {
  ++static_cast<Line *>(data)->evaluations;
  uv[0] = t;
  uv[1] = 0.0;
  if (uvt) {
    uvt[0] = 1.0;
    uvt[1] = 0.0;
  }
  if (uvtt) uvtt[0] = uvtt[1] = 0.0;
  return 0;
}

int line_curve3d(double t, double xyz[3], void *data) {
  const auto *line = static_cast<Line *>(data);
  if (line->status != 0) return line->status;
  cad_test::put3(xyz, t, 0.0, t < line->until ? line->offset : 0.0);
  return 0;
}

// A working CAD of one unit-square face of the plane z = 0 whose first edge
// use is the line above (t in [0, 1]).
struct LineFace {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  Line line;
  drv_cad *cad = nullptr;
  drv_edge *edge = nullptr;

  LineFace() {
    const int f = kit.face(cad_test::plane_surface, &plane);
    kit.edge(f, {{0, 0}, {1, 0}});
    kit.edge(f, {{1, 0}, {1, 1}, {0, 1}, {0, 0}});
    cad = kit.working();
    drv_face *face = drv_cad_face(cad, 0);
    face->xyz_diagonal = std::sqrt(2.0);
    quorvane_cad_edge_t *e = quorvane_cad_edge_new(face->cad_face, 99, 0.0, 1.0, line_curve, &line);
    quorvane_cad_edge_set_curve3d(e, line_curve3d, &line);
    edge = drv_face_edge(face, 0);
    quorvane_cad_edge_delete(edge->cad_edge);
    edge->cad_edge = quorvane_cad_edge_clone(e);
  }
};

TEST(DrvDiscretize, StraightEdgePlacesBothEndsDirectlyAndMergesCollinearPoints) {
  LineFace s;
  ASSERT_EQ(drv_edge_discretize_range(s.edge, 0.0, 1.0), 0);
  const drv_edge *e = s.edge;
  EXPECT_EQ(e->first, 0);
  EXPECT_EQ(e->point_capacity, e->last + 1);
  EXPECT_EQ(e->supports[0].first, 0);
  EXPECT_EQ(e->supports[0].last, e->last);
  const double *p0 = drv_edge_point(e, 0), *pn = drv_edge_point(e, e->last);
  EXPECT_EQ(p0[0], 0.0);
  EXPECT_EQ(pn[0], 1.0);
  double widest = 0.0;
  for (int k = 0; k <= e->last; ++k) {
    const double *p = drv_edge_point(e, k);
    EXPECT_NEAR(p[1], p[0], 1e-15);
    EXPECT_NEAR(p[3], p[0], 1e-15);
    EXPECT_EQ(p[5], 0.0);
    if (k > 0) {
      const double gap = p[0] - p[-6];
      EXPECT_GT(gap, 0.0);
      widest = std::max(widest, gap);
    }
  }
  // Inside the end zones the leaves are 1/32 of the range: merging drops at
  // most 7 of them in a row, and keeps the points near the ends.
  EXPECT_DOUBLE_EQ(widest, 8.0 / 32.0);
  EXPECT_LT(drv_edge_point(e, 2)[0], 1e-3 * std::sqrt(2.0));
  EXPECT_GT(drv_edge_point(e, e->last - 2)[0], 1.0 - 1e-3 * std::sqrt(2.0));
  EXPECT_LT(e->last, 16);
  EXPECT_NEAR(e->xyz_length, 1.0, 1e-14);
  EXPECT_NEAR(e->uv_length, 1.0, 1e-14);
  EXPECT_EQ(e->refine_count, 0);
  EXPECT_LT(e->chord_deviation, 1e-28);
  EXPECT_EQ(count_texts(s.kit.c.recorder, "extremity"), 0);
}

TEST(DrvDiscretize, StrayEndRetriesWithRelaxedPrecisionOnItsSideOnly) {
  LineFace s;
  s.line.offset = 0.05;  // far beyond (1e-4 diagonal) and off the plane
  s.line.until = 0.002;
  drv_cad_face(s.cad, 0)->id = 1;
  s.kit.session->tolerances.trace_level = 100;
  ASSERT_EQ(drv_edge_discretize_range(s.edge, 0.0, 1.0), 0);
  const auto &r = s.kit.c.recorder;
  EXPECT_EQ(count_texts(r, "Retrying with relaxed precision at tmin extremity @1\n"), 1);
  EXPECT_EQ(count_texts(r, "Curve discretization recoverd at tmin extremity @1 (6 :"), 1);
  EXPECT_EQ(count_texts(r, "very relaxed"), 0);
  EXPECT_EQ(count_texts(r, "tmax extremity"), 0);
  // The end lies where the 3D curve meets the surface again.
  const double *p0 = drv_edge_point(s.edge, 0);
  EXPECT_GE(p0[0], 0.002);
  EXPECT_LT(p0[0], 0.0025);
  EXPECT_EQ(p0[5], 0.0);
}

TEST(DrvDiscretize, UnplaceableEndFailsWithTheLastStatusAndKeepsThePolyline) {
  LineFace s;
  s.line.status = -7;
  drv_cad_face(s.cad, 0)->id = 1;
  const double *before = s.edge->points;
  const int last = s.edge->last;
  EXPECT_EQ(drv_edge_discretize_range(s.edge, 0.0, 1.0), -7);
  EXPECT_EQ(s.edge->points, before);
  EXPECT_EQ(s.edge->last, last);
  const auto &r = s.kit.c.recorder;
  EXPECT_EQ(count_texts(r, "Retrying with very relaxed precision at tmin extremity @1\n"), 1);
  EXPECT_EQ(count_texts(r, "Curve discretization definitely failed at tmin extremity @1\n"), 1);
  // On the surface everywhere but checked against a 3D curve that strays:
  // the last trial evaluated, outside the tolerance.
  s.line.status = 0;
  s.line.offset = 1.0;
  s.line.until = 2.0;
  EXPECT_EQ(drv_edge_discretize_range(s.edge, 0.0, 1.0), -1);
}

TEST(DrvDiscretize, AllocationFailureKeepsThePolylineAndLeaksNothing) {
  LineFace s;
  std::vector<double> before(s.edge->points, s.edge->points + 6 * (s.edge->last + 1));
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        const int status = drv_edge_discretize_range(s.edge, 0.0, 1.0);
        if (status != 0) {
          EXPECT_EQ(status, -5);
          ASSERT_EQ(s.edge->last + 1, static_cast<int>(before.size() / 6));
          EXPECT_TRUE(std::equal(before.begin(), before.end(), s.edge->points));
        }
      },
      [] {});
  EXPECT_GT(failures, 1);
}

TEST(DrvMidpoint, BalancedUnbalancedAndEqualParameters) {
  LineFace s;
  const double a[6] = {0, 0, 0, 0, 0, 0}, b[6] = {1, 1, 0, 1, 0, 0};
  double m[6];
  s.line.evaluations = 0;
  EXPECT_EQ(drv_edge_find_mpoint(s.edge, a, b, m, 0.3, 0.5, 0.7), 2);
  EXPECT_EQ(s.line.evaluations, 1);
  EXPECT_EQ(m[0], 0.5);
  EXPECT_EQ(m[3], 0.5);

  // A window no bisection of 11 steps reaches: the last point, one failure.
  const int refines = s.edge->refine_count;
  const double c[6] = {1.0 / 3.0, 1.0 / 3.0, 0, 1.0 / 3.0, 0, 0};
  EXPECT_EQ(drv_edge_find_mpoint(s.edge, a, c, m, 0.3 - 1e-9, 0.3, 0.3 + 1e-9), 1);
  EXPECT_EQ(s.edge->refine_count, refines + 1);
  EXPECT_GT(m[0], 0.0);
  EXPECT_LT(m[0], 1.0 / 3.0);

  s.line.evaluations = 0;
  EXPECT_EQ(drv_edge_find_mpoint(s.edge, a, a, m, 0.3, 0.5, 0.7), 0);
  EXPECT_EQ(s.line.evaluations, 0);
  EXPECT_TRUE(std::equal(m, m + 6, a));
}

TEST(DrvMidpoint, StrayCurveIsAcceptedWithLocalRelaxation) {
  LineFace s;
  // Off the plane by more than the agreement tolerance, less than the
  // relaxed one: the projection stays far, the candidate is taken.
  s.line.offset = 1e-4;
  s.line.until = 2.0;
  s.kit.session->tolerances.trace_level = 100;
  const double a[6] = {0, 0, 0, 0, 0, 1e-4}, b[6] = {1, 1, 0, 1, 0, 1e-4};
  double m[6];
  EXPECT_EQ(drv_edge_find_mpoint(s.edge, a, b, m, 0.3, 0.5, 0.7), 2);
  EXPECT_EQ(m[5], 1e-4);  // the 3D curve's position
  EXPECT_GE(count_texts(s.kit.c.recorder, "to work around discretization failure"), 1);
}

// The bottom circle of a cylinder, a closed edge on a periodic surface.
TEST(DrvDiscretize, CylinderEdgesFollowTheirCircle) {
  Kit kit;
  cad_test::Cylinder cylinder{2.0};
  const int f = kit.face(cad_test::cylinder_surface, &cylinder);
  kit.edge(f, {{0, 0}, {2 * pi, 0}});
  kit.edge(f, {{2 * pi, 0}, {2 * pi, 1}});
  drv_cad *cad = kit.working();
  cad->diagonal = std::hypot(4.0, 4.0, 1.0);
  drv_face *face = drv_cad_face(cad, 0);
  face->xyz_diagonal = cad->diagonal;
  quorvane_cad_face_set_surface_periodicity(face->cad_face, 1, 0, 2 * pi, 0);
  drv_edge *e = drv_face_edge(face, 0);
  Line u_line;  // u = t, v = 0: the circle at the cylinder's base
  quorvane_cad_edge_t *circle = quorvane_cad_edge_new(face->cad_face, 50, 0.0, 2 * pi, line_curve, &u_line);
  quorvane_cad_edge_delete(e->cad_edge);
  e->cad_edge = quorvane_cad_edge_clone(circle);
  ASSERT_EQ(drv_edge_discretize_range(e, 0.0, 2 * pi), 0);
  EXPECT_GT(e->last, 16);
  // Chords within the merging tolerance of the circle, as a polygon.
  for (int k = 0; k <= e->last; ++k) {
    const double *p = drv_edge_point(e, k);
    EXPECT_NEAR(std::hypot(p[3], p[4]), 2.0, 1e-12);
    EXPECT_NEAR(std::atan2(p[4], p[3]), std::remainder(p[1], 2 * pi), 1e-9);
    if (k > 0) {
      EXPECT_GT(p[0], p[-6]);
    }
  }
  const double polygon = e->xyz_length, perimeter = 4 * pi;
  EXPECT_LT(polygon, perimeter);
  EXPECT_GT(polygon, 0.999 * perimeter);
  EXPECT_LE(e->size_limited, 1);
}

TEST(DrvRefine, CrowdedStartIsRebuiltAndTheEndKept) {
  LineFace s;
  ASSERT_EQ(drv_edge_discretize_range(s.edge, 0.0, 1.0), 0);
  // A polyline with its second point in the end zone of the first and a long
  // second segment.
  drv_edge *e = s.edge;
  const double points[4][6] = {{0, 0, 0, 0, 0, 0}, {1e-4, 1e-4, 0, 1e-4, 0, 0}, {0.5, 0.5, 0, 0.5, 0, 0},
                               {1, 1, 0, 1, 0, 0}};
  std::copy(&points[0][0], &points[0][0] + 24, e->points);
  e->last = 3;
  e->flags1 |= DRV_EDGE_JOINED;  // merged: averages, no evaluation
  s.line.evaluations = 0;
  ASSERT_EQ(drv_edge_refine_extremity(e, 0), 0);
  EXPECT_EQ(s.line.evaluations, 0);
  EXPECT_EQ(e->first, 0);
  EXPECT_EQ(drv_edge_point(e, 0)[0], 0.0);
  EXPECT_EQ(drv_edge_point(e, e->last)[0], 1.0);
  EXPECT_EQ(drv_edge_point(e, e->last - 1)[0], 0.5);
  for (int k = 1; k <= e->last; ++k) EXPECT_GT(drv_edge_point(e, k)[0], drv_edge_point(e, k - 1)[0]);
  EXPECT_NEAR(e->xyz_length, 1.0, 1e-14);
}

TEST(DrvDistinct, ParametersTooCloseAreNeverDistinct) {
  LineFace s;
  drv_face *face = drv_cad_face(s.cad, 0);
  s.cad->diagonal = 1000.0;  // space distances decided by the face alone
  const double a[6] = {0.5, 0.5, 0, 0.5, 0, 0};
  const double near_t[6] = {0.5 + 1e-7, 0.9, 0.9, 0.9, 0.9, 0};
  const double far[6] = {0.6, 0.6, 0, 0.6, 0, 0};
  const double small[6] = {0.51, 0.5 + 0.05 * face->uv_extent[0], 0, 0.5 + 0.05 * face->uv_extent[0], 0, 0};
  EXPECT_EQ(drv_curve_points_distinct(a, near_t, s.edge, 0.0), 0);
  EXPECT_EQ(drv_curve_points_distinct(a, far, s.edge, 1e6), 1);
  EXPECT_EQ(drv_curve_points_distinct(a, small, s.edge, 1e6), 1);
  EXPECT_EQ(drv_curve_points_distinct_coarse(a, small, s.edge, 1e6), 0);
}

}  // namespace
