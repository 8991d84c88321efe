// Statistics, coherence check and validation counters; orientation of two
// uses of one curve, and the removal of uses and points.

#include "plexura/dravik/kernel/model/drv_topology.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;

// A unit square of four bounding uses (curves 1..4, points 1..8), plus
// extra uses given as uv polylines.
struct Square {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;

  // All faces lie on the same plane and have the same four sides. Uses in extra go to face 0 after
  // its sides, so the first of them is use(4).
  explicit Square(const std::vector<std::vector<dravik_test::Uv>> &extra = {}, int faces = 1) {
    for (int f = 0; f < faces; ++f) {
      kit.face(cad_test::plane_surface, &plane);
      kit.edge(f, {{0, 0}, {1, 0}});
      kit.edge(f, {{1, 0}, {1, 1}});
      kit.edge(f, {{1, 1}, {0, 1}});
      kit.edge(f, {{0, 1}, {0, 0}});
    }
    for (const auto &uv : extra) kit.edge(0, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *g = drv_cad_face(cad, f);
      g->flags |= DRV_FACE_UV_VALID;
      // Extra uses are made bounding too; a test that wants an internal one has to clear the flag
      // itself.
      for (int i = 0; i < g->edge_use_count; ++i) drv_face_edge(g, i)->flags2 |= DRV_EDGE_BOUNDING;
    }
    // The square's corners are one vertex each.
    for (int f = 0; f < cad->face_count; ++f) {
      // End 1 of each side meets end 0 of the next, and the modulo closes the ring from side 3
      // back to side 0. Merging stays within one face and touches space points, not uv points, so
      // faces remain unconnected until a test merges their curves or points.
      drv_face *g = drv_cad_face(cad, f);
      for (int i = 0; i < 4; ++i)
        drv_point_classes_merge(cad, drv_face_edge(g, i)->end_point_ids[1],
                                drv_face_edge(g, (i + 1) % 4)->end_point_ids[0]);
    }
  }
  drv_edge *use(int i, int f = 0) { return drv_face_edge(drv_cad_face(cad, f), i); }
};

TEST(DrvAnalyse, CountsEveryUseOfRemovedFacesToo) {
  // A closed internal loop, a collapsed use, a degenerate small one.
  Square s({{{0.2, 0.2}, {0.4, 0.2}, {0.2, 0.2}}, {{0.5, 0.5}, {0.6, 0.5}}, {{0.7, 0.7}, {0.7, 0.8}}});
  drv_cad *cad = s.cad;
  // One point at both ends is what makes this use a closed curve. Clearing its bounding flag next
  // turns it into an internal one.
  drv_point_classes_merge(cad, s.use(4)->end_point_ids[0], s.use(4)->end_point_ids[1]);
  s.use(4)->flags2 &= ~DRV_EDGE_BOUNDING;
  s.use(4)->flags1 |= DRV_EDGE_MICRO;
  s.use(5)->flags1 |= DRV_EDGE_REMOVED;
  s.use(6)->flags1 |= DRV_EDGE_DEGENERATE | DRV_EDGE_SMALL;
  s.use(0)->flags1 |= DRV_EDGE_SMALL;
  // A plain assignment, so the DRV_FACE_UV_VALID set by the constructor is lost; that is why the
  // face is also expected among the uv wrong ones.
  s.face->flags = DRV_FACE_REMOVED | DRV_FACE_UV_TIGHT;
  cad->session->tolerances.trace_level = 20;
  ASSERT_EQ(drv_analyse_topology(cad), 0);
  EXPECT_EQ(cad->stat_removed_faces, 1);
  EXPECT_EQ(cad->stat_uv_wrong_faces, 1);
  EXPECT_EQ(cad->stat_uv_tight_faces, 1);
  EXPECT_EQ(cad->stat_micro_curves, 1);
  EXPECT_EQ(cad->stat_internal_curves, 1);  // micro goes on, then stops as internal
  EXPECT_EQ(cad->stat_collapsed_curves, 1);
  EXPECT_EQ(cad->stat_degenerate_curves, 1);
  // Use 6, which is degenerate as well, and side 0, which still counts as a free curve below.
  EXPECT_EQ(cad->stat_small_curves, 2);
  EXPECT_EQ(cad->stat_closed_curves, 0);  // the internal loop stops before the test
  EXPECT_EQ(cad->stat_free_curves, 4);    // the square's four sides
  const auto &r = s.kit.c.recorder;
  EXPECT_EQ(count_texts(r, "REMOVED faces : 1\n"), 1);
  EXPECT_EQ(count_texts(r, "free curves : 4\n"), 1);
}

TEST(DrvAnalyse, ClosedCurveAndHighOrderCurve) {
  Square s({{{0.2, 0.2}, {0.4, 0.2}, {0.2, 0.2}}}, 3);
  drv_cad *cad = s.cad;
  // Unlike in the previous test, this loop keeps its bounding flag, so it reaches the closed curve
  // count.
  drv_point_classes_merge(cad, s.use(4)->end_point_ids[0], s.use(4)->end_point_ids[1]);
  // Side 1 of the three faces is one curve: three live uses.
  drv_curve_classes_merge(cad, s.use(0, 0)->curve_id, s.use(0, 1)->curve_id);
  // The second merge brings the class to three uses, one from each face. The statistic counts the
  // uses, 3, while the text adds the number of classes, 1.
  drv_curve_classes_merge(cad, s.use(0, 0)->curve_id, s.use(0, 2)->curve_id);
  cad->session->tolerances.trace_level = 100;
  drv_analyse_topology(cad);
  EXPECT_EQ(cad->stat_closed_curves, 1);
  EXPECT_EQ(cad->stat_high_order_uses, 3);
  const auto &r = s.kit.c.recorder;
  EXPECT_EQ(count_texts(r, "high order (>2) curves : 3 (1 edges)\n"), 1);
  EXPECT_EQ(count_texts(r, "closed curves : 1\n"), 1);
  EXPECT_EQ(count_texts(r, "cloc @1 ("), 1);
  // Three faces with four sides make 12 uses; the 3 uses of the shared curve drop out, leaving 9,
  // and the loop makes 10.
  EXPECT_EQ(cad->stat_free_curves, 10);  // the other sides of the three faces and the loop
}

TEST(DrvValidation, ValidAloneSendsNineteenValidLines) {
  Square s;
  s.cad->session->tolerances.trace_level = 1;
  s.cad->session->tolerances.valid = 1;
  // Set by hand so that the %e formatting can be checked: 0.5 prints as 5.000000e-01.
  s.cad->support_filtering_eps = 0.5;
  s.cad->stat_free_curves = 2;
  drv_print_validation_counters(s.cad);
  const auto &m = s.kit.c.recorder.messages;
  // An ASSERT, because the checks below index up to m[18].
  ASSERT_EQ(m.size(), 19u);
  for (const auto &message : m) EXPECT_EQ(message.description.rfind("VALID.Dravik.", 0), 0u);
  EXPECT_EQ(m[0].description, "VALID.Dravik.free_curve.count = 2\n");
  EXPECT_EQ(m[11].description, "VALID.Dravik.support.filtering_eps = 5.000000e-01\n");
  EXPECT_EQ(m[18].description, "VALID.Dravik.required_discretization_conflict.count = 0\n");
}

TEST(DrvValidation, SummaryMarksNonZeroCounts) {
  Square s;
  s.cad->session->tolerances.trace_level = 10;
  // The printer reports stored counters and computes nothing: no analysis has run, so the value is
  // 2 although the square has four sides.
  s.cad->stat_free_curves = 2;
  s.cad->required_discretization_conflicts = 1;
  drv_print_validation_counters(s.cad);
  const auto &r = s.kit.c.recorder;
  EXPECT_EQ(count_texts(r, "** Free curves : 2\n"), 1);
  EXPECT_EQ(count_texts(r, "   Removed faces : 0\n"), 1);
  EXPECT_EQ(count_texts(r, "   UV wrong faces : 0\n"), 1);
  // This line is expected without the ** mark although its count is 1, unlike the free curves line
  // above.
  EXPECT_EQ(count_texts(r, "   Required discretization conflicts : 1\n"), 1);
  EXPECT_EQ(count_texts(r, "VALID"), 0);
}

TEST(DrvCoherence, ReportsSplitIdentitiesAtErrorCode) {
  // Both points have the same uv, yet the two ends are still separate point classes. Flagged as
  // degenerate, the use therefore shows two identities where one is expected.
  Square s({{{0.5, 0.5}, {0.5, 0.5}}});
  drv_edge *d = s.use(4);
  d->flags1 |= DRV_EDGE_DEGENERATE;
  // Two uses meeting at one uv point whose space points differ.
  drv_face_point_classes_merge(s.face, d->end_uv_points[0], s.use(0)->end_uv_points[0]);
  drv_check_coherence(s.cad);
  const auto &m = s.kit.c.recorder.messages;
  const int r0 = drv_point_rep_id(s.cad, d->end_point_ids[0]), r1 = drv_point_rep_id(s.cad, d->end_point_ids[1]);
  // One message for the degenerate use and two for the shared uv point, which is met once from
  // each use.
  ASSERT_EQ(m.size(), 3u);
  for (const auto &message : m) EXPECT_EQ(message.code, -1);
  EXPECT_EQ(count_texts(s.kit.c.recorder,
                        "degen/xyz_id problem : " + std::to_string(r0) + " != " + std::to_string(r1) + " \n"),
            1);
  EXPECT_EQ(count_texts(s.kit.c.recorder, "uvid prolem : "), 2);  // seen from each of the two uses
}

TEST(DrvCoherence, ProblemWithoutMemoryForItsTextSaysSo) {
  Square s({{{0.5, 0.5}, {0.5, 0.5}}});
  s.use(4)->flags1 |= DRV_EDGE_DEGENERATE;
  // The square has a single problem, the degenerate use, so exactly one message is due. With no
  // memory to compose its text, a fixed text is sent under the same code.
  qv_test::fail_allocation_after(0);
  drv_check_coherence(s.cad);
  qv_test::fail_allocation_after(-1);
  const auto &m = s.kit.c.recorder.messages;
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].code, -1);
  EXPECT_EQ(m[0].description, "Unable to allocate memmory for error message output !\n ");
}

TEST(DrvOrientation, OpenAndClosedCurves) {
  Square s({{{0.2, 0.2}, {0.2, 0.2}, {0.4, 0.2}, {0.2, 0.2}}, {{0.2, 0.2}, {0.3, 0.3}, {0.2, 0.2}}}, 2);
  drv_cad *cad = s.cad;
  // Side 1 of the two faces: same start, then reversed.
  drv_edge *a = s.use(0, 0), *b = s.use(0, 1);
  drv_point_classes_merge(cad, a->end_point_ids[0], b->end_point_ids[0]);
  // The start points decide for open curves: both sides now begin at one point class, so the
  // result is 1.
  EXPECT_EQ(drv_curve_orientation_compare(a, b), 1);
  // Side 1 of the second face begins where b ends, not at the start of a, and so the result is -1.
  EXPECT_EQ(drv_curve_orientation_compare(a, s.use(1, 1)), -1);
  // Closed on one point; the first segment of the first loop has no length.
  drv_edge *loop = s.use(4), *other = s.use(5);
  drv_point_classes_merge(cad, loop->end_point_ids[0], loop->end_point_ids[1]);
  // With start and end in one class, end points cannot tell the direction, and the comparison
  // falls back on tangents. The repeated first point leaves a zero vector there, so the call
  // reports 0 and answers 1.
  drv_point_classes_merge(cad, loop->end_point_ids[0], other->end_point_ids[0]);
  cad->session->tolerances.trace_level = 20;
  EXPECT_EQ(drv_curve_orientation_compare(loop, other), 1);
  EXPECT_EQ(count_texts(s.kit.c.recorder, "Unable to decide curve orientation (0.000000e+00"), 1);
}

TEST(DrvOrientation, ClosedCurveDecidedByTangents) {
  // The same triangle run both ways. The start tangents alone are 45 degrees apart, with a cosine
  // of 0.71 that is still positive; it is the reversed last segment of the first loop that matches
  // the first segment of the second.
  Square s({{{0.2, 0.2}, {0.4, 0.2}, {0.4, 0.4}, {0.2, 0.2}}, {{0.2, 0.2}, {0.4, 0.4}, {0.4, 0.2}, {0.2, 0.2}}});
  drv_edge *a = s.use(4), *b = s.use(5);
  drv_point_classes_merge(s.cad, a->end_point_ids[0], a->end_point_ids[1]);
  drv_point_classes_merge(s.cad, a->end_point_ids[0], b->end_point_ids[0]);
  EXPECT_EQ(drv_curve_orientation_compare(a, b), -1);
  EXPECT_EQ(drv_curve_orientation_compare(a, a), 1);
}

TEST(DrvUvDeviation, FromEitherEnd) {
  Square s({{{0, 0}, {0.5, 0.01}, {1, 0}}, {{0, 0}, {0.5, 0.3}, {1, 0}}});
  double max = 0, mean = 0;
  EXPECT_EQ(drv_edge_pair_uv_deviation(s.use(0), s.use(4), 1, &max, &mean, 1e-3), 1);
  // Deviations are squared distances: 0.01 in v gives 1e-4. The limit is on the same scale, since
  // 0.01 itself would exceed 1e-3. The bulge of 0.3 gives 0.09 and fails.
  EXPECT_NEAR(max, 1e-4, 1e-12);
  EXPECT_NEAR(mean, 1e-4, 1e-12);  // the square's side has no interior point
  // The third argument selects the direction in which the second use is walked. The bulge is at
  // mid length, so the walk from the other end passes as well.
  EXPECT_EQ(drv_edge_pair_uv_deviation(s.use(0), s.use(4), 0, &max, &mean, 1e-3), 1);
  EXPECT_EQ(drv_edge_pair_uv_deviation(s.use(0), s.use(5), 1, &max, &mean, 1e-3), 0);
  EXPECT_NEAR(max, 0.09, 1e-12);
}

TEST(DrvEdgeRemove, CountsOnce) {
  Square s({}, 2);
  drv_cad *cad = s.cad;
  // Puts the curve class at two uses, so removing one must leave 1; a second removal of the same
  // use must not lower it again.
  drv_curve_classes_merge(cad, s.use(0, 0)->curve_id, s.use(0, 1)->curve_id);
  drv_edge *e = s.use(0, 0);
  drv_uv_point_class *start = drv_face_uv_class(s.face, e->end_uv_points[0]);
  // Read before the removal, to check that the uv class at the start loses exactly one edge end.
  const int ends = start->edge_end_count;
  cad->session->tolerances.trace_level = 100;
  EXPECT_EQ(drv_face_edge_remove(e), 1);
  EXPECT_EQ(drv_face_edge_remove(e), 0);
  EXPECT_TRUE(e->flags1 & DRV_EDGE_REMOVED);
  EXPECT_EQ(drv_curve_class(cad, e->curve_id)->use_count, 1);
  EXPECT_EQ(start->edge_end_count, ends - 1);
  EXPECT_EQ(count_texts(s.kit.c.recorder, "ermv @1 "), 1);
}

TEST(DrvEdgeRemovePoint, KeepsTheOthersFromZero) {
  Square s({{{0.1, 0.1}, {0.5, 0.1}, {0.9, 0.1}}, {{0.1, 0.2}, {0.9, 0.2}}});
  drv_edge *e = s.use(4);
  e->first = 0;
  ASSERT_EQ(drv_edge_remove_point(e, 1), 0);
  EXPECT_EQ(e->first, 0);
  EXPECT_EQ(e->last, 1);
  // A point is stored as parameter, uv, then xyz, so [1] is u. Slot 1 now holds the former point
  // 2.
  EXPECT_DOUBLE_EQ(drv_edge_point(e, 1)[1], 0.9);
  EXPECT_EQ(e->supports[0].first, 0);
  EXPECT_EQ(e->supports[0].last, 1);
  // A use keeps at least two points, so the call refuses and returns -1.
  EXPECT_EQ(drv_edge_remove_point(e, 0), -1);  // two points left
  EXPECT_EQ(drv_edge_remove_point(s.use(5), 0), -1);
  EXPECT_EQ(drv_edge_remove_point(s.use(4), 7), -1);
}

TEST(DrvEdgeRemovePoint, ShiftsLaterSupportPieces) {
  Square s({{{0.1, 0.1}, {0.3, 0.1}, {0.5, 0.1}, {0.7, 0.1}, {0.9, 0.1}}});
  drv_edge *e = s.use(4);
  // Two pieces that share point 2 of the five. Removing point 1 shortens the first to 0..1 and
  // moves the whole second down to 1..3, so they still meet at one index.
  drv_edge_support pieces[2] = {{e->supports[0].edge, 0, 2}, {e->supports[0].edge, 2, 4}};
  drv_edge_support *own = e->supports;
  e->supports = pieces;
  e->support_count = 2;
  ASSERT_EQ(drv_edge_remove_point(e, 1), 0);
  EXPECT_EQ(pieces[0].last, 1);
  EXPECT_EQ(pieces[1].first, 1);
  EXPECT_EQ(pieces[1].last, 3);
  // The use gets its own storage back before the test ends, because the local array is gone by the
  // time the square is destroyed.
  e->supports = own;
  e->support_count = 1;
}

TEST(DrvJoinSmoothly, SameCurveOrMatchingSpeeds) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  kit.edge(0, {{0, 0}, {1, 0}});  // by chord length: uv speed 1
  kit.edge(0, {{1, 0}, {2, 0}});
  // A uv segment over t in [0, 1]: speed 0.1.
  const double uv0[2] = {1, 0}, uv1[2] = {1, 0.1};
  quorvane_cad_edge_t *segment = quorvane_cad_edge_new_segment(kit.faces[0].face, 3, uv0, uv1);
  // Two points of six numbers each: t, then uv, then xyz. The entry is pushed directly since
  // kit.edge() would take the parameter from chord length, giving speed 1 instead of 0.1 in uv
  // over a unit of t.
  kit.faces[0].edges.push_back({segment, {0, 1, 0, 1, 0, 0, 1, 1, 0.1, 1, 0.1, 0}});
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  drv_edge *a = drv_face_edge(face, 0), *b = drv_face_edge(face, 1), *slow = drv_face_edge(face, 2);
  drv_point_classes_merge(cad, a->end_point_ids[1], b->end_point_ids[0]);
  drv_point_classes_merge(cad, a->end_point_ids[1], slow->end_point_ids[0]);
  EXPECT_EQ(drv_edges_join_smoothly(a, b), 1);
  // Slow meets a at the same point but runs along v at speed 0.1, while a runs along u at speed 1.
  EXPECT_EQ(drv_edges_join_smoothly(a, slow), 0);
  // Two pieces of one curve meeting at one parameter join whatever the speeds.
  slow->original_curve_id = a->original_curve_id;
  // Slot 0 is the curve parameter. The last point of a has t = 1 by chord length, so the start of
  // slow moves from 0 to 1 and the two meet in parameter as well.
  drv_edge_point(slow, slow->first)[0] = drv_edge_point(a, a->last)[0];
  EXPECT_EQ(drv_edges_join_smoothly(a, slow), 1);
}

TEST(DrvSplitParameter, UniformStraightCurveSplitsAtOnce) {
  Square s;
  // A start value outside the interval, so a result left unwritten cannot pass for the midpoint.
  double t = -1.0;
  EXPECT_EQ(drv_edge_split_parameter(s.use(0), 0.0, 1.0, &t), 1);
  EXPECT_DOUBLE_EQ(t, 0.5);
}

}  // namespace
