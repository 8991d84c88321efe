// Cutting an edge use in two: refused positions, the two pieces' points,
// ids, classes, lengths and share bounds, overlap splits, periods, table
// growth, and memory failures at every allocation.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/tests/drv_ids_check.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// One plane face holding the polyline (0, 0), (1, 0), ... (n - 1, 0).
struct Line {
  Kit kit;
  // The plane maps (u, v) to (u, v, 0), so lengths in uv and in space are the same and the
  // expected numbers can be read off the points.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  explicit Line(int n) {
    kit.face(cad_test::plane_surface, &plane);
    std::vector<Uv> uv;
    for (int i = 0; i < n; ++i) uv.push_back({static_cast<double>(i), 0.0});
    kit.edge(0, uv);
    cad = kit.working();
    // The share bounds run from the start of the curve to its full length, n - 1.
    edge()->end_abscissa = edge()->xyz_length;
  }
  drv_face *face() const { return drv_cad_face(cad, 0); }
  drv_edge *edge() const { return drv_face_edge(face(), 0); }
};

// Whether the piece's polyline passes through (u, 0) at one of its points.
bool has_point(const drv_edge *e, double u) {
  // The range includes last. In a point's record, entry 1 is u and entry 2 is v.
  for (int k = e->first; k <= e->last; ++k)
    if (std::fabs(drv_edge_point(e, k)[1] - u) < 1e-12 && std::fabs(drv_edge_point(e, k)[2]) < 1e-12) return true;
  return false;
}
double u_at(const drv_edge *e, int k) { return drv_edge_point(e, k)[1]; }

// The arguments after the edge use are the segment, a point id to join the cut to (0 for none),
// the overlap switch, whether the new piece is the head, and the position within the segment. Four
// points make segments 0 to 2. The first two calls name the ends of the polyline, where one piece
// would have no length.
TEST(DrvSplit, RefusedPositions) {
  Line line(4);
  const auto before = dravik_test::describe(line.cad);
  EXPECT_EQ(drv_edge_split(line.edge(), 0, 0, 0, 0, 0.0), nullptr);
  EXPECT_EQ(drv_edge_split(line.edge(), 2, 0, 0, 0, 1.0), nullptr);
  EXPECT_EQ(drv_edge_split(line.edge(), 3, 0, 0, 0, 0.5), nullptr);
  EXPECT_EQ(drv_edge_split(line.edge(), -1, 0, 0, 0, 0.5), nullptr);
  EXPECT_EQ(drv_edge_split(line.edge(), 1, 0, 0, 0, std::nan("")), nullptr);
  EXPECT_EQ(drv_edge_split(line.edge(), 0, 0, 0, 0, -3.0), nullptr);  // clamped to 0
  // One comparison covers all six refusals: none of them may leave a trace in the working CAD.
  EXPECT_EQ(dravik_test::describe(line.cad), before);
  // The same use can still be cut afterwards, and a null status pointer is accepted.
  EXPECT_NE(drv_face_split_edge(line.edge(), 0, 0, 0, 0, 0.5, nullptr), nullptr);
}

TEST(DrvSplit, PiecesOfACut) {
  struct Case {
    const char *name;
    double s;
    int new_is_head;
    // False where the cut falls so close to point 1 that the cut point takes its place.
    bool keeps_point_1;
  };
  const Case cases[] = {
      {"tail cut at 0.3", 0.3, 0, true},
      {"head cut at 0.3", 0.3, 1, true},
      {"cut within a tenth of point 1 replaces it", 0.05, 0, false},
      {"cut within a tenth of point 2 replaces it", 0.95, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Line line(4);
    drv_edge *e = line.edge();
    const double length = e->xyz_length;
    // Bounds that differ from the length show that the cut is placed in proportion. At 0.3 in
    // segment 1 the cut is 1.3 along a length of 3, so the bounds meet at 2 + 6 x 1.3 / 3 = 4.6.
    e->start_abscissa = 2.0;
    e->end_abscissa = 8.0;
    // Taken before the cut, because ids are given out in sequence: the last curve id equals the
    // count, and the new piece gets the next one.
    const int curves = line.cad->curve_count, points = line.cad->point_count;
    const int uv_points = line.face()->uv_point_count;
    const int old_ends[2] = {e->end_point_ids[0], e->end_point_ids[1]};
    // Starts away from 0, so the check below proves that the call wrote it.
    int status = 1;
    drv_edge *n = drv_face_split_edge(e, 1, 0, 0, c.new_is_head, c.s, &status);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(status, 0);
    // The existing use keeps its object and curve id whichever half it becomes. The checks below
    // speak of head and tail, so they hold for both choices.
    const drv_edge *head = c.new_is_head ? n : e, *tail = c.new_is_head ? e : n;
    // Head: 0, 1, cut; tail: cut, 2, 3 (refinement may add points between).
    EXPECT_EQ(u_at(head, head->first), 0.0);
    EXPECT_NEAR(u_at(head, head->last), 1.0 + c.s, 1e-12);
    // At 0.05 the head runs from 0 to 1.05 without point 1. At 0.95 it is point 2 that gives way,
    // and the tail goes from 1.95 towards 3.
    EXPECT_EQ(has_point(head, 1.0), c.keeps_point_1);
    // The tail is numbered from 0 again, whether it is the new object or the old one.
    EXPECT_EQ(tail->first, 0);
    EXPECT_NEAR(u_at(tail, tail->first), 1.0 + c.s, 1e-12);
    EXPECT_EQ(has_point(tail, 2.0), c.s < 0.9);
    EXPECT_EQ(u_at(tail, tail->last), 3.0);
    // Lengths add up; share bounds meet at the cut, in proportion.
    EXPECT_NEAR(head->xyz_length + tail->xyz_length, length, 1e-12);
    EXPECT_NEAR(head->xyz_length, 1.0 + c.s, 1e-12);
    EXPECT_EQ(head->start_abscissa, 2.0);
    EXPECT_EQ(tail->end_abscissa, 8.0);
    EXPECT_NEAR(head->end_abscissa, 2.0 + 6.0 * (1.0 + c.s) / 3.0, 1e-12);
    // Exact equality, so the two shares leave neither a gap nor an overlap between them.
    EXPECT_EQ(head->end_abscissa, tail->start_abscissa);
    // Ids: a new curve, the old ends kept at the outer ends, the two cut
    // points in one class, one uv class labelled as a pair.
    EXPECT_EQ(n->curve_id, curves + 1);
    EXPECT_EQ(e->curve_id, curves);
    EXPECT_EQ(n->original_curve_id, e->original_curve_id);
    // Each piece gets its own point id at the cut and its own uv point. What ties the pieces
    // together is the shared class, not a shared id.
    EXPECT_EQ(line.cad->point_count, points + 2);
    EXPECT_EQ(line.face()->uv_point_count, uv_points + 2);
    EXPECT_EQ(head->end_point_ids[0], old_ends[0]);
    EXPECT_EQ(tail->end_point_ids[1], old_ends[1]);
    EXPECT_EQ(drv_point_rep_id(line.cad, head->end_point_ids[1]), drv_point_rep_id(line.cad, tail->end_point_ids[0]));
    EXPECT_NE(drv_point_rep_id(line.cad, head->end_point_ids[0]), drv_point_rep_id(line.cad, head->end_point_ids[1]));
    const drv_uv_point_class *at_cut = drv_face_uv_class(line.face(), head->end_uv_points[1]);
    EXPECT_EQ(at_cut, drv_face_uv_class(line.face(), tail->end_uv_points[0]));
    EXPECT_EQ(at_cut->cut_pair, 1);
    // The two ends counted are the end of the head and the start of the tail.
    EXPECT_EQ(at_cut->edge_end_count, 2);
    EXPECT_TRUE(e->flags3 & DRV_EDGE_SPLIT_PIECE);
    EXPECT_TRUE(n->flags3 & DRV_EDGE_SPLIT_PIECE);
    EXPECT_EQ(drv_curve_class(line.cad, n->curve_id)->use_count, 1);
    // The support range has to follow the shortened or renumbered polyline.
    EXPECT_EQ(e->supports[0].last, e->last);
    dravik_test::expect_ids_consistent(line.cad);
  }
}

// Segment 2 runs from u = 2 to u = 3 and goes to both pieces: the old use keeps points 0 to 3 and
// the new one gets 2 to 4. The position 0.5 adds no point here.
TEST(DrvSplit, OverlapSplitKeepsTheSegmentOnBothSides) {
  Line line(5);
  drv_edge *e = line.edge();
  drv_edge *n = drv_face_split_edge(e, 2, 0, 1, 0, 0.5, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(e->first, 0);
  EXPECT_EQ(e->last, 3);
  EXPECT_EQ(u_at(e, 3), 3.0);
  EXPECT_EQ(n->first, 0);
  EXPECT_EQ(n->last, 2);
  EXPECT_EQ(u_at(n, 0), 2.0);
  EXPECT_EQ(u_at(n, 2), 4.0);
  const int both = DRV_EDGE_JOINED | DRV_EDGE_OVERLAP_SPLIT;
  EXPECT_EQ(e->flags1 & both, both);
  EXPECT_EQ(n->flags1 & both, both);
  // The pieces end at u = 3 and start at u = 2, two different places in uv, so their uv classes
  // stay apart although the points in space are put in one class.
  EXPECT_NE(drv_face_uv_class(line.face(), e->end_uv_points[1]), drv_face_uv_class(line.face(), n->end_uv_points[0]));
  EXPECT_EQ(drv_point_rep_id(line.cad, e->end_point_ids[1]), drv_point_rep_id(line.cad, n->end_point_ids[0]));
  dravik_test::expect_ids_consistent(line.cad);
}

TEST(DrvSplit, JoinPointAndRequiredDiscretisation) {
  Line line(4);
  line.kit.session->tolerances.trace_level = 5;
  drv_edge *e = line.edge();
  e->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION | DRV_EDGE_PROPERTY_2;
  e->flags3 |= DRV_EDGE_END_REQUIRED;
  // Passing the start point as the one to join puts both new points at the cut into its class.
  const int start = e->end_point_ids[0];
  drv_edge *n = drv_face_split_edge(e, 1, start, 0, 0, 0.5, nullptr);
  ASSERT_NE(n, nullptr);
  // The cut is made all the same; the conflict is counted and traced.
  EXPECT_EQ(line.cad->required_discretization_conflicts, 1);
  EXPECT_EQ(count_texts(line.kit.c.recorder, "  Warning : splitting a curve with a required discretization @1\n"), 1);
  EXPECT_EQ(n->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION, DRV_EDGE_HAS_REQUIRED_DISCRETIZATION);
  EXPECT_TRUE(n->flags2 & DRV_EDGE_PROPERTY_2);
  // The end mark moves to the tail.
  EXPECT_TRUE(n->flags3 & DRV_EDGE_END_REQUIRED);
  EXPECT_FALSE(e->flags3 & DRV_EDGE_END_REQUIRED);
  // The cut point joined the start point: E is now a loop of points.
  EXPECT_EQ(drv_point_rep_id(line.cad, e->end_point_ids[1]), drv_point_rep_id(line.cad, start));
  EXPECT_EQ(drv_point_rep_id(line.cad, n->end_point_ids[0]), drv_point_rep_id(line.cad, start));
  dravik_test::expect_ids_consistent(line.cad);
}

TEST(DrvSplit, CutOnACylinderComesBackIntoThePeriod) {
  Kit kit;
  cad_test::Cylinder cylinder{1.0};
  constexpr double two_pi = 2 * std::numbers::pi;
  kit.face(cad_test::cylinder_surface, &cylinder);
  // The period is what lets the cut be moved by whole turns.
  quorvane_cad_face_set_surface_periodicity(kit.faces[0].face, 1, 0, two_pi, 0.0);
  kit.edge(0, {{0.1, 0.0}, {0.1, 0.25}, {0.1, 0.75}, {0.1, 1.0}});
  drv_cad *cad = kit.working();
  kit.session->tolerances.trace_level = 70;
  // The use lies a period away from its curve.
  drv_edge *e = drv_face_edge(drv_cad_face(cad, 0), 0);
  // Only the polyline moves; the CAD curve still gives u = 0.1. A cut point taken from the curve
  // would then lie a full turn from its neighbours, so it has to be shifted to 0.1 + 2 pi =
  // 6.383185.
  for (int k = e->first; k <= e->last; ++k) drv_edge_point(e, k)[1] += two_pi;
  drv_edge *n = drv_face_split_edge(e, 1, 0, 0, 0, 0.5, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_NEAR(u_at(e, e->last), 0.1 + two_pi, 1e-9);
  EXPECT_NEAR(u_at(n, 0), 0.1 + two_pi, 1e-9);
  // v is not periodic: halfway between 0.25 and 0.75 it stays at 0.5.
  EXPECT_NEAR(drv_edge_point(n, 0)[2], 0.5, 1e-9);
  EXPECT_EQ(count_texts(kit.c.recorder, "Set on uperiod while splitting curve : 0.100000 -> 6.383185 (6.283185)\n"), 1);
}

TEST(DrvSplit, ClassTablesGrowByElevenBeyondTheNewId) {
  Line line(4);
  drv_cad *cad = line.cad;
  const int id = cad->curve_count + 1;
  // Ids start at 1 and index the table directly, so id entries hold the ids up to id - 1 and the
  // next curve does not fit.
  ASSERT_EQ(drv_ptrarray_resize(&cad->curve_classes, id), id);  // full
  ASSERT_EQ(drv_ptrarray_resize(&cad->curve_slots, id), id);
  ASSERT_EQ(drv_ptrarray_resize(&cad->point_classes, cad->point_count + 1), cad->point_count + 1);
  drv_edge *e = line.edge();
  EXPECT_EQ(drv_curve_new(cad, e), id);
  // Entries for the ids up to id + 10 now exist, so the ten calls in the loop below need no growth
  // and the one after them does.
  EXPECT_EQ(cad->curve_classes.count, id + 11);
  const int point = drv_point_new(cad, e);
  EXPECT_EQ(cad->point_classes.count, point + 11);
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(drv_curve_new(cad, e), id + k);
    EXPECT_EQ(drv_point_new(cad, e), point + k);
  }
  EXPECT_EQ(cad->curve_classes.count, id + 11);
  EXPECT_EQ(cad->point_classes.count, point + 11);
  EXPECT_EQ(drv_curve_new(cad, e), id + 11);
  EXPECT_EQ(cad->curve_classes.count, id + 22);
  // The made slots point at the edge use; the table keeps the first.
  EXPECT_EQ(drv_curve_edge(cad, id + 5), e);
}

// Failing each allocation of a cut in turn: either the cut is whole or the
// working CAD is exactly as before, so one box serves every run. The box
// with its proximity grid carries every class and cell a cut updates.
TEST(DrvSplit, EveryMemoryFailureLeavesTheCadAsItWas) {
  // The pieces trade roles between the two runs, so both ways of handing over the old ends meet
  // the failures.
  for (const int new_is_head : {0, 1}) {
    int failures = 0;
    dravik_test::Box box;
    ASSERT_EQ(drv_build_topological_proximity(box.cad), 0);
    // Each round lets one more allocation succeed than the round before.
    for (long n = 0;; ++n) {
      drv_edge *e = box.use(0, 0);
      const auto before = dravik_test::describe(box.cad);
      // Read before the hook is armed, to compare the blocks left after a refused cut.
      const long live = qv_test::live_blocks();
      qv_test::fail_allocation_after(n);
      int status = 0;
      // The join point belongs to another use of the face, so merging point classes is among the
      // updates that have to be undone.
      drv_edge *piece = drv_face_split_edge(e, 0, box.use(0, 2)->end_point_ids[0], 0, new_is_head, 0.4, &status);
      const bool failed = qv_test::allocation_failed();
      // Disarmed before the checks, which allocate memory themselves.
      qv_test::fail_allocation_after(-1);
      if (!piece) {
        EXPECT_TRUE(failed);
        EXPECT_NE(status, 0);
        EXPECT_TRUE(dravik_test::describe(box.cad) == before) << "allocation " << n + 1;
        EXPECT_LE(qv_test::live_blocks(), live + 1) << "allocation " << n + 1;  // the face array may have grown
      } else {
        // A piece can be returned in a round where an allocation failed, and then the cut must be
        // complete, down to the grid cell that lists its curve.
        dravik_test::expect_ids_consistent(box.cad);
        EXPECT_NE(drv_intset_find(&box.cad->grid_cells[piece->cells.keys[1]], piece->curve_id), 0);
      }
      if (!failed) break;
      ++failures;
    }
    // Guards against a hook that hits nothing, which would let the loop end at once.
    EXPECT_GT(failures, 10);
  }
}

}  // namespace
