// The period origin of periodic faces (cost histogram, seam vertex) and the
// dissociation of uv points that the move into one window separates.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/uv/drv_period_origin.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::uv_line;

const double kPeriod = 2 * std::numbers::pi;

// A cylinder face of radius 2 (u periodic of 2 pi) with the given uses.
struct Cyl {
  Kit kit;
  cad_test::Cylinder cylinder{2.0};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  explicit Cyl(const std::vector<std::vector<Uv>> &uses, int periodic = 1) {
    const int f = kit.face(cad_test::cylinder_surface, &cylinder);
    for (const auto &uv : uses) kit.edge(f, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    quorvane_cad_face_set_surface_periodicity(face->cad_face, periodic, 0, periodic ? kPeriod : 0, 0);
    drv_face_uv_bounds(face);
    kit.session->tolerances.trace_level = 100;
  }
  drv_edge *use(int i) const { return drv_face_edge(face, i); }
  drv_uv_point_class *end(int i, int which) const {
    return drv_face_uv_class(face, use(i)->end_uv_points[which]);
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// Distance from u to the seam (u = 0 modulo the period).
double from_seam(double u, double at = 0) {
  const double d = std::fmod(std::fabs(u - at), kPeriod);
  return std::fmin(d, kPeriod - d);
}

TEST(DrvPeriodOrigin, CirclesStartingAtTheSeamPushTheOriginAway) {
  Cyl m({uv_line({0, 0}, {kPeriod, 0}, 20), uv_line({kPeriod, 10}, {0, 10}, 20)});
  double origin[2] = {-1, -1};
  ASSERT_EQ(drv_face_best_period_origin(m.face, origin), 0);
  EXPECT_GT(from_seam(origin[0]), 0.25 * kPeriod);
  EXPECT_EQ(origin[1], m.face->uv_min[1]);  // v is not periodic
}

TEST(DrvPeriodOrigin, StraightSeamEdgeIsAvoided) {
  // Circles loading u = 0 and a straight edge along v at u = pi: the origin
  // keeps away from both.
  Cyl m({uv_line({0, 0}, {kPeriod, 0}, 20), uv_line({kPeriod, 10}, {0, 10}, 20),
         uv_line({kPeriod / 2, 0}, {kPeriod / 2, 10}, 10)});
  double origin[2];
  ASSERT_EQ(drv_face_best_period_origin(m.face, origin), 0);
  EXPECT_GT(from_seam(origin[0]), 0.15 * kPeriod);
  EXPECT_GT(from_seam(origin[0], kPeriod / 2), 0.15 * kPeriod);
}

TEST(DrvPeriodOrigin, NonPeriodicFaceKeepsTheOrigin) {
  Cyl m({uv_line({0, 0}, {1, 0}, 4)}, 0);
  double origin[2] = {7, 8};
  EXPECT_EQ(drv_face_best_period_origin(m.face, origin), -1);
  EXPECT_EQ(origin[0], 7.0);
  EXPECT_EQ(origin[1], 8.0);
}

TEST(DrvPeriodOrigin, NonFiniteCoordinatesLoadTheFirstBin) {
  Cyl m({uv_line({0, 0}, {kPeriod, 0}, 20)});
  drv_edge_point(m.use(0), 3)[1] = std::nan("");
  drv_edge_point(m.use(0), 4)[1] = 1e300;
  double origin[2];
  ASSERT_EQ(drv_face_best_period_origin(m.face, origin), 0);
  EXPECT_TRUE(std::isfinite(origin[0]));
}

TEST(DrvPeriodOrigin, HistogramAllocationFailureIsReported) {
  Cyl m({uv_line({0, 0}, {kPeriod, 0}, 20)});
  double origin[2] = {7, 8};
  qv_test::fail_allocation_after(0);
  const int status = drv_face_best_period_origin(m.face, origin);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
}

TEST(DrvPeriodOrigin, SeamReferencePointIsWhereTheClosingEdgesMeet) {
  // Bottom circle A, seam S1 at u = 2 pi (closing), top circle, seam S2 at
  // u = 0 (closing). Both seam edges end at the bottom vertex, only S1 at
  // the top one.
  Cyl m({uv_line({0, 0}, {kPeriod, 0}, 8), uv_line({kPeriod, 0}, {kPeriod, 10}, 2),
         uv_line({kPeriod, 10}, {0, 10}, 8), uv_line({0, 10}, {0, 0}, 2)});
  for (const int s : {1, 3}) m.use(s)->flags2 |= DRV_EDGE_CLOSING;
  const auto id = [&](int use, int end) { return m.use(use)->end_point_ids[end]; };
  ASSERT_GE(drv_point_classes_merge(m.cad, id(0, 1), id(1, 0)), 0);
  ASSERT_GE(drv_point_classes_merge(m.cad, id(1, 0), id(3, 1)), 0);
  ASSERT_GE(drv_point_classes_merge(m.cad, id(0, 0), id(3, 1)), 0);
  ASSERT_GE(drv_point_classes_merge(m.cad, id(1, 1), id(2, 0)), 0);
  double point[3] = {0, 0, 0};
  int found = 0;
  ASSERT_EQ(drv_face_seam_reference_point(m.face, point, &found), 0);
  EXPECT_EQ(found, 1);
  EXPECT_NEAR(point[0], 2, 1e-12);
  EXPECT_NEAR(point[1], 0, 1e-9);
  EXPECT_NEAR(point[2], 0, 1e-12);

  // Without a seam nothing is found; without edge uses the face is refused.
  Cyl plain({uv_line({0, 0}, {kPeriod, 0}, 8)});
  ASSERT_EQ(drv_face_seam_reference_point(plain.face, point, &found), 0);
  EXPECT_EQ(found, 0);
  Cyl empty({});
  EXPECT_EQ(drv_face_seam_reference_point(empty.face, point, &found), -5);
}

// A ends at (1, 5); B starts there one period off.
struct Apart : Cyl {
  Apart() : Cyl({{{0.5, 0}, {1, 5}}, {{1 + kPeriod, 5}, {2 + kPeriod, 8}}}) {
    EXPECT_GT(drv_face_point_classes_merge(face, use(0)->end_uv_points[1], use(1)->end_uv_points[0]), 0);
  }
};

TEST(DrvDissociate, EndOnePeriodOffGetsItsOwnUvPoint) {
  Apart m;
  const double origin[2] = {0, 0};
  ASSERT_EQ(drv_face_dissociate(m.face, origin), 0);
  EXPECT_NE(m.end(0, 1), m.end(1, 0));
  EXPECT_DOUBLE_EQ(drv_edge_point(m.use(1), m.use(1)->first)[1], 1.0);
  EXPECT_EQ(m.texts("  dissociation @1 \n"), 1);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(m.use(i)->flags1 & DRV_EDGE_JOINED);
  EXPECT_DOUBLE_EQ(m.face->uv_max[0], 2.0);
  EXPECT_DOUBLE_EQ(m.face->uv_min[0], 0.5);
  EXPECT_DOUBLE_EQ(m.face->period_shift[0], -0.5);
}

TEST(DrvDissociate, NoDissociationKeepsTheUvPoint) {
  Apart m;
  m.end(0, 1)->side_states |= DRV_UV_NO_DISSOCIATION;
  const double origin[2] = {0, 0};
  ASSERT_EQ(drv_face_dissociate(m.face, origin), 0);
  EXPECT_EQ(m.end(0, 1), m.end(1, 0));
  EXPECT_EQ(m.texts("  dissociation aborted (dspl) @1 \n"), 1);
  EXPECT_EQ(m.texts("  dissociation @1 \n"), 0);
}

TEST(DrvDissociate, AllocationFailureLeavesTheFace) {
  Apart m;
  const double origin[2] = {0, 0};
  qv_test::fail_allocation_after(0);
  const int status = drv_face_dissociate(m.face, origin);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(m.end(0, 1), m.end(1, 0));
  EXPECT_DOUBLE_EQ(drv_edge_point(m.use(1), m.use(1)->first)[1], 1 + kPeriod);
  EXPECT_FALSE(m.use(0)->flags1 & DRV_EDGE_JOINED);
}

}  // namespace

namespace {

int lift(const double *p, double *q, void *) {
  q[0] = p[0];
  q[1] = p[1];
  q[2] = p[2] + 10;
  return 0;
}

// Two stacked cylinder faces declared periodic by a lift of 10; the lower
// one's seam is at u = 0, the upper one's at u = pi.
TEST(DrvPeriodOrigin, APartnerFaceGivesTheImageOfItsSeamVertex) {
  Kit kit;
  cad_test::Cylinder cylinder{2.0};
  const double pi = std::numbers::pi;
  for (int f = 0; f < 2; ++f) {
    kit.face(cad_test::cylinder_surface, &cylinder);
    const double u0 = f == 0 ? 0 : pi, v0 = 10.0 * f;
    kit.edge(f, uv_line({u0, v0}, {u0 + kPeriod, v0}, 8));
    kit.edge(f, uv_line({u0 + kPeriod, v0}, {u0 + kPeriod, v0 + 10}, 2));
    kit.edge(f, uv_line({u0 + kPeriod, v0 + 10}, {u0, v0 + 10}, 8));
    kit.edge(f, uv_line({u0, v0 + 10}, {u0, v0}, 2));
  }
  int one = 1, two = 2;
  ASSERT_EQ(quorvane_cad_add_face_multiple_periodicity_with_transformation_function(kit.model, &one, 1, &two, 1,
                                                                                   lift, nullptr),
            0);
  drv_cad *cad = kit.working();
  ASSERT_NE(cad, nullptr);
  kit.session->tolerances.periodic_tolerance = 1e-3;
  for (int f = 0; f < 2; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    quorvane_cad_face_set_surface_periodicity(face->cad_face, 1, 0, kPeriod, 0);
    drv_face_uv_bounds(face);
    for (const int s : {1, 3}) drv_face_edge(face, s)->flags2 |= DRV_EDGE_CLOSING;
    for (int s = 0; s < 4; ++s)
      drv_point_classes_merge(cad, drv_face_edge(face, s)->end_point_ids[1],
                              drv_face_edge(face, (s + 1) % 4)->end_point_ids[0]);
  }
  double origin[2] = {-1, -1};
  int found = 0;
  // No record yet: no periodic entry.
  EXPECT_EQ(drv_face_period_origin_from_images(drv_cad_face(cad, 1), origin, &found), -1);
  ASSERT_EQ(drv_periodicity_new(cad), 0);
  ASSERT_EQ(drv_periodicity_read_input(cad), 0);
  EXPECT_EQ(drv_face_period_origin_from_images(drv_cad_face(cad, 1), origin, &found), -1);
  ASSERT_EQ(drv_per_process_input(cad), 0);
  // The lower face has no partner processed before it.
  ASSERT_EQ(drv_face_period_origin_from_images(drv_cad_face(cad, 0), origin, &found), 0);
  EXPECT_EQ(found, 0);
  ASSERT_EQ(drv_face_period_origin_from_images(drv_cad_face(cad, 1), origin, &found), 0);
  ASSERT_EQ(found, 1);
  EXPECT_NEAR(from_seam(origin[0]), 0.0, 1e-6);
  EXPECT_NEAR(origin[1], 10.0, 1e-9);
  // The best origin takes it.
  double best[2] = {-1, -1};
  ASSERT_EQ(drv_face_best_period_origin(drv_cad_face(cad, 1), best), 0);
  EXPECT_DOUBLE_EQ(best[0], origin[0]);
  drv_periodicity_free(cad);
}

}  // namespace
