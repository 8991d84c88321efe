// Face measures: tangent-ratio and uv-box rescaling, the uv box, surface
// bounds, the uv segment grid, the uv length along a polyline and the
// joining of two edge uses.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::Kit;
constexpr double pi = std::numbers::pi;

// A full cylinder of radius 100: u an angle over 2 pi, v a length over 10.
struct CylinderFace {
  Kit kit;
  cad_test::Cylinder cylinder{100.0};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;

  CylinderFace() {
    const int f = kit.face(cad_test::cylinder_surface, &cylinder);
    // The four uses go round the unrolled rectangle of 2 pi by 10. The sides at u = 2 pi and u = 0
    // lie on the same line in space.
    kit.edge(f, {{0, 0}, {pi, 0}, {2 * pi, 0}});
    kit.edge(f, {{2 * pi, 0}, {2 * pi, 10}});
    kit.edge(f, {{2 * pi, 10}, {pi, 10}, {0, 10}});
    kit.edge(f, {{0, 10}, {0, 0}});
    cad = kit.working();
    face = drv_cad_face(cad, 0);
  }
};

TEST(DrvRescale, FullCylinderIsRescaledByItsTangentRatios) {
  CylinderFace s;
  drv_face *face = s.face;
  const double a[2] = {0, 0}, b[2] = {2 * pi, 0};
  double pu = 0.0;
  ASSERT_EQ(drv_face_path_length_ratio(face, a, b, &pu, nullptr), 0);
  // The ratio is measured along chords: four quarter turns of 100 x sqrt(2) each, divided by the 2
  // pi covered in u. The exact tangent would give 100.
  EXPECT_NEAR(pu, 400 * std::sqrt(2.0) / (2 * pi), 1e-9);
  EXPECT_NEAR(pu, 90.03, 0.01);
  const double c[2] = {1, 0}, d[2] = {1, 10};
  double pv = 0.0;
  ASSERT_EQ(drv_face_path_length_ratio(face, c, d, nullptr, &pv), 0);
  // Along the axis the path is straight, 10 units of length over 10 of v.
  EXPECT_DOUBLE_EQ(pv, 1.0);
  const drv_edge *side = drv_face_edge(face, 1);
  const double side_xyz = side->xyz_length;
  quorvane_cad_face_t *before = face->cad_face;
  const double probe[2] = {1.0, 7.0};
  double expected[3];
  // Evaluated while the old surface is still the face's own, as the reference for the new one.
  quorvane_cad_face_surface(before, probe, expected, nullptr, nullptr, nullptr, nullptr, nullptr);

  ASSERT_EQ(drv_face_rescale_by_tangent_ratio(face), 0);
  // One unit of u covers about 90 in space and one unit of v covers 1. Scaling v by 1 / pu makes a
  // unit of v cover 90 as well, so the height of 10 shrinks to about 0.111.
  const double sv = 1.0 / pu;
  EXPECT_NEAR(sv, 0.01111, 1e-5);
  // The scale goes to v alone; u keeps its angles.
  EXPECT_EQ(face->uv_scale[0], 1.0);
  EXPECT_NEAR(face->uv_scale[1], sv, 1e-12);
  EXPECT_TRUE(face->flags & DRV_FACE_UV_TIGHT);
  EXPECT_NE(face->cad_face, before);
  EXPECT_NEAR(face->uv_max[1], 10 * sv, 1e-12);
  EXPECT_NEAR(face->uv_extent[0], 2 * pi, 1e-12);
  // The new surface at the scaled parameters is the old one.
  const double scaled[2] = {1.0, 7.0 * sv};
  double xyz[3];
  ASSERT_EQ(quorvane_cad_face_surface(face->cad_face, scaled, xyz, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyz[k], expected[k], 1e-9);
  // Edges follow: the side's curve at its end, the points' v scaled.
  double uv[2];
  double t0 = 0, t1 = 0;
  // The CAD curve and the stored polyline are separate data, so both are checked at the far end of
  // the side.
  quorvane_cad_edge_get_range(side->cad_edge, &t0, &t1);
  ASSERT_EQ(quorvane_cad_edge_curve(side->cad_edge, t1, uv, nullptr, nullptr), 0);
  EXPECT_NEAR(uv[1], 10 * sv, 1e-12);
  EXPECT_NEAR(drv_edge_point(side, side->last)[2], 10 * sv, 1e-12);
  EXPECT_NEAR(side->uv_length, 10 * sv, 1e-12);
  // Unchanged to the last bit, since rescaling the parameters does not move anything in space.
  EXPECT_EQ(side->xyz_length, side_xyz);
  // Rescaled once only.
  quorvane_cad_face_t *after = face->cad_face;
  // The second call reports success without making another surface, so the scale is not applied
  // twice.
  EXPECT_EQ(drv_face_rescale_by_tangent_ratio(face), 0);
  EXPECT_EQ(face->cad_face, after);
}

TEST(DrvRescale, FailureLeavesTheFaceUnchanged) {
  // A fresh face for every failing allocation, the hook armed for the
  // rescaling alone.
  int failures = 0;
  for (long n = 0;; ++n) {
    // Built before the hook is armed, so the failures fall inside the rescaling and not in the
    // set-up.
    CylinderFace s;
    drv_face *face = s.face;
    // The pointers as well as the values are kept: after a failure the face must still hold its
    // old surface and its old curve, not equal copies.
    quorvane_cad_face_t *surface = face->cad_face;
    quorvane_cad_edge_t *curve = drv_face_edge(face, 1)->cad_edge;
    const double v_end = drv_edge_point(drv_face_edge(face, 1), 1)[2];
    const long before = qv_test::live_blocks();
    qv_test::fail_allocation_after(n);
    const int status = drv_face_rescale_by_tangent_ratio(face);
    qv_test::fail_allocation_after(-1);
    // The first success means that n has passed the last allocation, so every one of them has
    // failed once.
    if (status == 0) break;
    ++failures;
    EXPECT_EQ(status, -5);
    // The new surface and curves made before the failure have been released again.
    EXPECT_EQ(qv_test::live_blocks(), before);
    EXPECT_EQ(face->cad_face, surface);
    EXPECT_EQ(drv_face_edge(face, 1)->cad_edge, curve);
    EXPECT_EQ(drv_edge_point(drv_face_edge(face, 1), 1)[2], v_end);
    EXPECT_EQ(face->uv_scale[1], 1.0);
    EXPECT_FALSE(face->flags & DRV_FACE_UV_TIGHT);
  }
  EXPECT_GT(failures, 2);
}

// The uv-box rule on a plane face whose box is 1 by height.
TEST(DrvRescale, UvBoxRuleSquaresOnlyVeryThinBoxes) {
  // A ratio of 1000 triggers the rule and a ratio of 100 does not, so the threshold lies between
  // them.
  for (const double height : {1000.0, 100.0}) {
    Kit kit;
    cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const int f = kit.face(cad_test::plane_surface, &plane);
    kit.edge(f, {{0, 0}, {1, 0}, {1, height}, {0, height}, {0, 0}});
    drv_face *face = drv_cad_face(kit.working(), 0);
    ASSERT_EQ(drv_face_rescale_by_uv_box(face, 0), 0);
    if (height == 1000.0) {
      // The short side is stretched: u grows from 1 to 1000 to match v, which is left alone.
      EXPECT_EQ(face->uv_scale[0], 1000.0);
      EXPECT_EQ(face->uv_max[0] - face->uv_min[0], 1000.0);
      EXPECT_EQ(face->uv_max[1] - face->uv_min[1], 1000.0);
      EXPECT_TRUE(face->flags & DRV_FACE_UV_TIGHT);
    } else {
      EXPECT_EQ(face->uv_scale[0], 1.0);
      EXPECT_EQ(face->uv_max[0] - face->uv_min[0], 1.0);
      EXPECT_FALSE(face->flags & DRV_FACE_UV_TIGHT);
    }
  }
}

TEST(DrvUvBox, ThinStripIsGuardedAndEmptyFaceStaysEmpty) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(cad_test::plane_surface, &plane);
  // A height of 1e-7 is raised to 0.01 in the stored extent, so later divisions by it stay within
  // bounds.
  kit.edge(f, {{0, 0}, {1, 1e-7}});
  kit.face(cad_test::plane_surface, &plane);
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  ASSERT_EQ(drv_face_uv_bounds(face), 0);
  EXPECT_EQ(face->uv_extent[0], 1.0);
  EXPECT_EQ(face->uv_extent[1], 0.01);
  // The diagonal comes from the real box. With the guarded height it would be about 1.00005 and
  // miss this tolerance.
  EXPECT_NEAR(face->uv_diagonal, 1.0, 1e-12);
  drv_face *empty = drv_cad_face(cad, 1);
  ASSERT_EQ(drv_face_uv_bounds(empty), 0);
  // The minimum stays at plus infinity and the maximum at minus infinity, so the first point added
  // would replace both.
  EXPECT_TRUE(std::isinf(empty->uv_min[0]) && empty->uv_min[0] > 0);
  EXPECT_TRUE(std::isinf(empty->uv_max[1]) && empty->uv_max[1] < 0);
}

TEST(DrvSurfaceBounds, FacesAreMeasuredBySamplingTheirSurfaces) {
  Kit kit;
  cad_test::Sphere sphere{2.0};
  const int f = kit.face(cad_test::sphere_surface, &sphere);
  kit.edge(f, {{0, -1}, {1, -1}, {1, 1}, {0, 1}, {0, -1}});
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  // This range and the box of the edges overlap in part, and the result is the union of the two: u
  // from 0 (edges) to 2 pi (range), v from -1 to 1 (edges).
  face->surface_range[0] = 0.5;
  face->surface_range[1] = 2 * pi;
  face->surface_range[2] = -0.5;
  face->surface_range[3] = 0.5;
  kit.session->tolerances.trace_level = 100;
  ASSERT_EQ(drv_face_update_surface_bounds(face), 0);
  EXPECT_EQ(face->uv_min[0], 0.0);
  EXPECT_EQ(face->uv_max[0], 2 * pi);
  EXPECT_EQ(face->uv_min[1], -1.0);
  // The top is reached at v = 1, where z = 2 sin 1, about 1.683.
  EXPECT_NEAR(face->xyz_max[2], 2 * std::sin(1.0), 1e-12);
  // With 25 samples, both ends included, the thirteenth lies in the middle of the range, so u = pi
  // and v = 0 are hit exactly.
  EXPECT_NEAR(face->xyz_min[0], -2.0, 1e-12);  // (u, v) = (pi, 0)
  EXPECT_EQ(kit.c.recorder.messages.back().description, "  Updated surface min/max @1 : 25 25 \n");

  // The whole model from samples inside each surface's range.
  const double ur[2] = {0, pi}, vr[2] = {-1, 1};
  quorvane_cad_face_set_surface_parametric_range(face->cad_face, ur, vr);
  // The boxes are emptied first, so what is found afterwards comes from this sampling and not from
  // the update above.
  for (int k = 0; k < 3; ++k) {
    cad->box_min[k] = face->xyz_min[k] = std::numeric_limits<double>::infinity();
    cad->box_max[k] = face->xyz_max[k] = -std::numeric_limits<double>::infinity();
  }
  ASSERT_EQ(drv_cad_sample_surface_bounds(cad), 0);
  EXPECT_NEAR(face->xyz_max[1], 2.0, 1e-12);  // (u, v) = (pi / 2, 0)
  EXPECT_GT(cad->diagonal, 0.0);
}

// A surface that evaluates only for u >= 0.
int half_plane(const double uv[2], double xyz[3], double *du, double *dv, double *duu, double *duv, double *dvv,
               void *data) {
  // Nothing is written to xyz on this path, so the caller has to look at the status before it uses
  // the point.
  if (uv[0] < 0.0) return -3;
  return cad_test::plane_surface(uv, xyz, du, dv, duu, duv, dvv, data);
}

TEST(DrvSurfaceBounds, FailedSamplesAreSkippedAndNoneKeepsTheBox) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(half_plane, &plane);
  kit.edge(f, {{0, 0}, {1, 0}});
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  // The last sample (u = 0.75 of [-4, -1]... all u < 0 but the first column).
  const double ur[2] = {-1, 3}, vr[2] = {0, 1};
  quorvane_cad_face_set_surface_parametric_range(face->cad_face, ur, vr);
  for (int k = 0; k < 3; ++k) {
    cad->box_min[k] = face->xyz_min[k] = std::numeric_limits<double>::infinity();
    cad->box_max[k] = face->xyz_max[k] = -std::numeric_limits<double>::infinity();
  }
  ASSERT_EQ(drv_cad_sample_surface_bounds(cad), 0);
  // The columns with u < 0 fail and drop out, which leaves 0 as the minimum. The maximum is 2 and
  // not 3, because the end of the range is not sampled.
  EXPECT_EQ(face->xyz_min[0], 0.0);
  EXPECT_EQ(face->xyz_max[0], 2.0);
  // Nothing evaluates: the surface bounds keep the previous box.
  const double left[2] = {-10, -5};
  quorvane_cad_face_set_surface_parametric_range(face->cad_face, left, vr);
  // For the whole model a sampling without one good point is an error.
  EXPECT_EQ(drv_cad_sample_surface_bounds(cad), -1);
  // The uv box has to move as well: the update covers the box and the range together, and the old
  // box reaches into u >= 0, where the surface does evaluate.
  face->uv_min[0] = -10;
  face->uv_max[0] = -5;
  face->surface_range[0] = -10;
  face->surface_range[1] = -5;
  // For a single face the same situation is no error, and the earlier box stays in place.
  ASSERT_EQ(drv_face_update_surface_bounds(face), 0);
  EXPECT_EQ(face->xyz_max[0], 2.0);
  EXPECT_TRUE(std::isfinite(face->xyz_diagonal));
}

TEST(DrvSegmentGrid, TenSegmentsInTheUnitSquare) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(cad_test::plane_surface, &plane);
  kit.edge(f, {{0, 0}, {0.3, 0}, {0.6, 0}, {1, 0}});
  kit.edge(f, {{1, 0}, {1, 0.5}, {1, 1}});
  kit.edge(f, {{1, 1}, {0.6, 1}, {0.3, 1}, {0, 1}});
  kit.edge(f, {{0, 1}, {0, 0.5}, {0, 0}});
  drv_face *face = drv_cad_face(kit.working(), 0);
  drv_uv_segment_grid *g = drv_uv_segment_grid_new(face, 1e-8);
  ASSERT_NE(g, nullptr);
  // The four sides give 3 + 2 + 3 + 2 segments.
  EXPECT_EQ(g->segment_count, 10);
  const qv::grid_frame<2> &frame = g->cells.frame();
  EXPECT_EQ(frame.n[0], 4);
  EXPECT_EQ(frame.n[1], 4);
  EXPECT_EQ(frame.cell_count(), 16u);  // only the cells a segment can reach
  EXPECT_EQ(frame.step[0], 0.25);
  EXPECT_EQ(g->stamp, 0);
  // Every segment is listed in every cell its box touches, and only there.
  for (int k = 1; k <= g->segment_count; ++k) {
    // Segments are numbered from 1, and in the cell lists an entry of 0 marks the end.
    const drv_uv_segment &s = g->segments[k];
    for (int iu = 0; iu < 4; ++iu)
      for (int iv = 0; iv < 4; ++iv) {
        bool listed = false;
        // v varies fastest.
        for (int e = g->cells.first(static_cast<std::size_t>(iv + iu * 4)); e != 0; e = g->cells.next(e))
          listed = listed || g->cells.item(e) == k;
        // Closed comparisons: a box that ends on a cell border touches the cells on both sides of
        // it.
        const bool touches = s.box[0] <= (iu + 1) * 0.25 && s.box[2] >= iu * 0.25 && s.box[1] <= (iv + 1) * 0.25 &&
                             s.box[3] >= iv * 0.25;
        // Rounding down is stricter at a border: a box that starts at 0.5 belongs to cell 2 and
        // not to cell 1. A box that reaches 1.0 would give cell 4, so the upper index is held at
        // 3.
        const bool inside = std::floor(s.box[0] / 0.25) <= iu && iu <= std::min(3.0, std::floor(s.box[2] / 0.25)) &&
                            std::max(0.0, std::floor(s.box[1] / 0.25)) <= iv &&
                            iv <= std::min(3.0, std::floor(s.box[3] / 0.25));
        // Checked in both directions, so a missing entry and a surplus one both fail.
        EXPECT_EQ(listed, inside && touches) << k << " " << iu << " " << iv;
      }
  }
  drv_uv_segment_grid_free(g);
}

TEST(DrvSegmentGrid, FlatAndEmptyFacesGiveUsableGrids) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(cad_test::plane_surface, &plane);
  kit.edge(f, {{0, 0}, {1, 0}});
  kit.face(cad_test::plane_surface, &plane);
  drv_cad *cad = kit.working();
  drv_uv_segment_grid *g = drv_uv_segment_grid_new(drv_cad_face(cad, 0), 0.0);
  ASSERT_NE(g, nullptr);
  // All points have v = 0, so one row is enough. Its height is a thousandth of the cell width and
  // not 0, which keeps a division by the step defined.
  EXPECT_EQ(g->cells.frame().n[1], 1);
  EXPECT_GT(g->cells.frame().n[0], 1);
  EXPECT_DOUBLE_EQ(g->cells.frame().step[1], 0.001 * g->cells.frame().step[0]);
  EXPECT_EQ(g->segment_count, 1);
  drv_uv_segment_grid_free(g);

  g = drv_uv_segment_grid_new(drv_cad_face(cad, 1), 1e-8);
  ASSERT_NE(g, nullptr);
  // A face without edges still gets one cell, with an empty list, so a lookup needs no special
  // case.
  EXPECT_EQ(g->cells.frame().cell_count(), 1u);
  EXPECT_EQ(g->segment_count, 0);
  EXPECT_EQ(g->cells.first(0), 0);
  drv_uv_segment_grid_free(g);
  drv_uv_segment_grid_free(nullptr);

  const int failures = qv_test::for_each_allocation_failure(
      [&] { g = drv_uv_segment_grid_new(drv_cad_face(cad, 0), 0.0); },
      [&] {
        // After a failed build g can be null, which the free function accepts, as checked above.
        drv_uv_segment_grid_free(g);
        g = nullptr;
      });
  EXPECT_GT(failures, 3);
}

TEST(DrvUvLength, PartialSegmentsCountFromTheirPositions) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(cad_test::plane_surface, &plane);
  kit.edge(f, {{0, 0}, {1, 0}, {1, 2}, {4, 2}});
  const drv_edge *e = drv_face_edge(drv_cad_face(kit.working(), 0), 0);
  // Both positions lie in segment 1, which is 2 long: (0.75 - 0.25) x 2 = 1.
  EXPECT_DOUBLE_EQ(drv_edge_uv_length_between(e, 1, 1, 0.25, 0.75), 1.0);
  // The rest of segment 0 after s, all of segment 1, t of segment 2.
  EXPECT_DOUBLE_EQ(drv_edge_uv_length_between(e, 0, 2, 0.25, 0.5), 0.75 + 2.0 + 1.5);
  EXPECT_DOUBLE_EQ(drv_edge_uv_length_between(e, 0, 2, 0.0, 1.0), 6.0);
}

// Two uses of one face: a (a0 a1 a2) ending where b (b0 b1) starts.
struct Pair {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_face *face = nullptr;
  drv_edge *a = nullptr, *b = nullptr;
  Pair() {
    const int f = kit.face(cad_test::plane_surface, &plane);
    kit.edge(f, {{0, 0}, {1, 0}, {2, 0}});
    kit.edge(f, {{2, 0}, {2, 1}});
    kit.edge(f, {{2, 1}, {0, 0}});
    face = drv_cad_face(kit.working(), 0);
    a = drv_face_edge(face, 0);
    b = drv_face_edge(face, 1);
    // The kit gives the uses no common uv point, so it is set by hand. Sharing this id is what
    // makes the two joinable; equal coordinates alone are not enough.
    b->end_uv_points[0] = a->end_uv_points[1];
  }
};

TEST(DrvJoin, UsesSharingAnEndBecomeOne) {
  Pair s;
  s.a->refine_count = 2;
  s.b->refine_count = 3;
  s.b->flags1 |= DRV_EDGE_MANY_MIDPOINT_FAILURES;
  // Kept as numbers before the join, which may change the uses they are read from.
  const int a_start = s.a->end_point_ids[0], b_end = s.b->end_point_ids[1];
  drv_edge *j = drv_face_join_edges(s.a, s.b);
  ASSERT_NE(j, nullptr);
  // Three points and two points make five. The shared point (2, 0) stays in twice, at 2 and 3, so
  // each support keeps a range of its own: 0 to 2 and 3 to 4.
  ASSERT_EQ(j->last, 4);
  const double expected_u[5] = {0, 1, 2, 2, 2};
  const double expected_v[5] = {0, 0, 0, 0, 1};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(drv_edge_point(j, k)[1], expected_u[k]);
    EXPECT_EQ(drv_edge_point(j, k)[2], expected_v[k]);
  }
  EXPECT_EQ(j->support_count, 2);
  EXPECT_EQ(j->supports[0].first, 0);
  EXPECT_EQ(j->supports[0].last, 2);
  EXPECT_EQ(j->supports[1].first, 3);
  EXPECT_EQ(j->supports[1].last, 4);
  EXPECT_EQ(j->refine_count, 5);
  EXPECT_TRUE(j->flags1 & DRV_EDGE_JOINED);
  // Set on the second use alone, so the join has to gather the flags of both.
  EXPECT_TRUE(j->flags1 & DRV_EDGE_MANY_MIDPOINT_FAILURES);
  EXPECT_EQ(j->end_point_ids[0], a_start);
  EXPECT_EQ(j->end_point_ids[1], b_end);
  // 2 + 1; the doubled point adds a segment of no length.
  EXPECT_DOUBLE_EQ(j->uv_length, 3.0);
  EXPECT_EQ(j->cad_edge != nullptr, true);
  // The face: the join at a's place, the last use at b's.
  EXPECT_EQ(s.face->edge_use_count, 2);
  EXPECT_EQ(drv_face_edge(s.face, 0), j);
  EXPECT_EQ(drv_face_edge(s.face, 1)->index, 1);
  // The join takes both uses out of the face but does not free them, so that is left to the
  // caller.
  drv_edge_free(s.a);
  drv_edge_free(s.b);
}

TEST(DrvJoin, RequiredSharedEndOrNoSharedEndRefuses) {
  Pair s;
  // The required point is the shared one. A join would turn it into an inner point of the
  // polyline, so it is refused.
  s.b->flags2 |= DRV_EDGE_START_REQUIRED;
  EXPECT_EQ(drv_face_join_edges(s.a, s.b), nullptr);
  EXPECT_EQ(s.face->edge_use_count, 3);
  // A refusal must come before anything is handed over: the first use still has its curve and its
  // support.
  EXPECT_NE(s.a->cad_edge, nullptr);
  EXPECT_EQ(s.a->support_count, 1);
  // Cleared so that the next refusal has the missing shared end as its reason.
  s.b->flags2 &= ~DRV_EDGE_START_REQUIRED;
  // The third use meets a at a's start only through its uv point.
  drv_edge *c = drv_face_edge(s.face, 2);
  c->end_uv_points[1] = 0;
  c->end_uv_points[0] = 0;
  EXPECT_EQ(drv_edge_join(s.a, c), nullptr);
}

TEST(DrvJoin, MicroCurvesAreRemoved) {
  Pair s;
  s.a->flags1 |= DRV_EDGE_MICRO;
  // The last use fills the gap left by the removed one, so the order of the uses is not kept and
  // the index of the moved use must be updated.
  drv_edge *last = drv_face_edge(s.face, 2);
  s.kit.session->tolerances.trace_level = 20;
  ASSERT_EQ(drv_remove_micro_curves(s.kit.cad), 0);
  EXPECT_EQ(s.face->edge_use_count, 2);
  EXPECT_EQ(drv_face_edge(s.face, 0), last);
  EXPECT_EQ(last->index, 0);
  EXPECT_EQ(s.kit.c.recorder.messages.back().description, "micro curve 1-1 removed\n");
}

}  // namespace
