// Edge-use predicates: positions on a discretisation, periodic faces,
// isolated points at a uv point, curve counts and the shape tests.

#include <gtest/gtest.h>

#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_predicates.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;

// Plane faces (xyz = uv) holding the given uses.
struct Uses {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  // The nesting is faces, then uses, then uv points. Indexes follow the order of insertion, so
  // use(0, 1) is the first polyline of the second face. The working model is taken once every face
  // and edge has been added.
  explicit Uses(const std::vector<std::vector<std::vector<Uv>>> &faces) {
    for (const auto &uses : faces) {
      const int f = kit.face(cad_test::plane_surface, &plane);
      for (const auto &uv : uses) kit.edge(f, uv);
    }
    cad = kit.working();
  }
  drv_face *face(int f = 0) const { return drv_cad_face(cad, f); }
  drv_edge *use(int i, int f = 0) const { return drv_face_edge(face(f), i); }
};

TEST(DrvEdgePosition, InteriorExcludesTheEndsAndSplitSupports) {
  Uses m({{{{0, 0}, {1, 0}, {2, 0}, {3, 0}}}});
  drv_edge *e = m.use(0);
  struct Case {
    int segment;
    double s;
    int expected;
  };
  // Four vertices give segments 0 to 2. Segment 2 at s = 1 is the last vertex and counts as an
  // end, while segment 1 at s = 0 is an inner vertex and counts as interior. Segments -1 and 3 do
  // not exist and give 0.
  for (const Case c : {Case{0, 0, 0}, Case{2, 1, 0}, Case{0, 0.5, 1}, Case{2, 0.99, 1}, Case{1, 0, 1},
                       Case{-1, 0.5, 0}, Case{3, 0.5, 0}}) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(drv_edge_position_is_interior(e, c.segment, c.s), c.expected);
  }
  e->support_count = 2;  // resting on two pieces: nothing is interior
  EXPECT_EQ(drv_edge_position_is_interior(e, 0, 0.5), 0);
  e->support_count = 1;
  EXPECT_EQ(drv_edge_index_is_not_support_end(e, 0), 0);
  EXPECT_EQ(drv_edge_index_is_not_support_end(e, 3), 0);
  EXPECT_EQ(drv_edge_index_is_not_support_end(e, 1), 1);
  EXPECT_EQ(drv_edge_position_is_interior(nullptr, 0, 0.5), 0);
}

TEST(DrvPeriodicFace, FollowsThePeriodicityRecord) {
  Uses m({{{{0, 0}, {1, 0}}}, {{{0, 0}, {1, 0}}}});
  drv_cad *cad = m.cad;
  // Merging puts both uses in one curve class. The last check depends on it, because face 0 is
  // never periodic itself and its curve reaches a periodic face only through the use on face 1.
  ASSERT_TRUE(drv_curve_classes_merge(cad, m.use(0, 0)->curve_id, m.use(0, 1)->curve_id) > 0);
  EXPECT_EQ(drv_face_is_periodic(m.face(1)), 0);  // no record
  cad->periodicity = qv::alloc_array<drv_periodicity>(1);
  ASSERT_NE(cad->periodicity, nullptr);
  EXPECT_EQ(drv_face_is_periodic(m.face(1)), 0);  // no face set
  EXPECT_EQ(drv_curve_touches_periodic_face(m.use(0, 0)), 0);
  cad->periodicity->periodic_face_ids = drv_intset_new(3, 3);
  // The set holds one-based face ids, so id 2 is the face at index 1.
  drv_intset_insert(cad->periodicity->periodic_face_ids, 2);
  EXPECT_EQ(drv_face_is_periodic(m.face(0)), 0);
  EXPECT_EQ(drv_face_is_periodic(m.face(1)), 1);
  EXPECT_EQ(drv_curve_touches_periodic_face(m.use(0, 0)), 1);
}

TEST(DrvUvPointClass, IsolatedPointIsSeenOnlyThroughLiveEdgeUses) {
  Uses m({{{{0, 0}, {1, 0}}}});
  drv_face *face = m.face();
  drv_edge *e = m.use(0);
  const int start = e->end_uv_points[0];
  EXPECT_EQ(drv_uv_point_class_has_isolated_point(face, start), 0);
  e->flags3 |= DRV_EDGE_ISOLATED_POINT;
  EXPECT_EQ(drv_uv_point_class_has_isolated_point(face, start), 1);
  // A curve id without an edge use in its slot is passed over.
  drv_intarray_push(drv_face_uv_class(face, start)->curve_ids, m.cad->curve_count + 50);
  // The isolated flag stays set here, so the 0 that follows comes from the removal alone. The scan
  // now has to reject both the removed use and the curve id without a use.
  e->flags1 |= DRV_EDGE_REMOVED;
  EXPECT_EQ(drv_uv_point_class_has_isolated_point(face, start), 0);
  EXPECT_EQ(drv_uv_point_class_has_isolated_point(face, 0), 0);
  EXPECT_EQ(drv_uv_point_class_has_isolated_point(face, 999), 0);
}

TEST(DrvCurveCounts, FreeAndHighOrderCurves) {
  // Three uses: one alone (free), and two on one curve (ordinary); then
  // the ordinary curve gains a third use.
  Uses m({{{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{0, 2}, {1, 2}}}});
  drv_cad *cad = m.cad;
  ASSERT_GT(drv_curve_classes_merge(cad, m.use(1)->curve_id, m.use(2)->curve_id), 0);
  // Starting at -1 shows that a count of zero is really written.
  int free_count = -1, high = -1;
  ASSERT_EQ(drv_count_free_and_high_order_curves(cad, &free_count, &high), 0);
  EXPECT_EQ(free_count, 1);
  EXPECT_EQ(high, 0);
  // Only the stored count changes; no third use is built. The free count must stay at 1 on the
  // second call, so the outputs are set afresh and not added to.
  drv_curve_class(cad, m.use(1)->curve_id)->use_count = 3;
  // A leftover mark must not hide the class from the count, and the count leaves it at 0.
  drv_curve_class(cad, m.use(1)->curve_id)->mark = 9;
  ASSERT_EQ(drv_count_free_and_high_order_curves(cad, &free_count, &high), 0);
  EXPECT_EQ(free_count, 1);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(drv_curve_class(cad, m.use(1)->curve_id)->mark, 0);
  EXPECT_EQ(drv_count_free_and_high_order_curves(nullptr, &free_count, &high), -1);
}

TEST(DrvEdgeShape, DegeneratedAndBelowTolerance) {
  Uses m({{{{0, 0}, {1, 0}}, {{0, 0}, {0, 1}, {1, 1}, {1, 0}}}});
  drv_face *face = m.face();
  face->uv_diagonal = 1;
  face->xyz_diagonal = 100;
  m.kit.session->tolerances.sewing_tolerance = 0.01;
  drv_edge *e = m.use(0);
  struct Case {
    double uv_length, xyz_length;
    bool isolated;
    int degenerated, below;
  };
  // Being short in space is not enough to be degenerated: the last row is below the 0.01
  // tolerance, but its uv length is only 0.001 as well. Zero length in both spaces counts as
  // degenerated only with the isolated point flag.
  for (const Case c : {Case{1, 0.001, false, 1, 1}, Case{1, 0.5, false, 0, 0}, Case{0, 0, false, 0, 1},
                       Case{0, 0, true, 1, 1}, Case{0.001, 0.005, false, 0, 1}}) {
    SCOPED_TRACE(c.xyz_length);
    e->uv_length = c.uv_length;
    e->xyz_length = c.xyz_length;
    // Plain assignment keeps the flag of one row from carrying over to the next.
    e->flags3 = c.isolated ? DRV_EDGE_ISOLATED_POINT : 0;
    EXPECT_EQ(drv_edge_is_degenerated(e), c.degenerated);
    EXPECT_EQ(drv_edge_is_below_tolerance(e), c.below);
  }
}

TEST(DrvEdgeShape, UvReversal) {
  struct Case {
    std::vector<Uv> uv;
    int found, index;
  };
  // The index is the vertex where the direction turns back, or 0 when none is found. In the third
  // row the steps (-0.495, 0) and (0.994, 0) have a negative dot product, so vertex 1 is reported.
  // In the right angle row the product is exactly 0, which still counts as a reversal.
  const std::vector<Case> cases = {
      {{{0, 0}, {1, 0}}, 0, 0},                       // one segment
      {{{0, 0}, {1, 0}, {0.5, 0.01}}, 1, 1},          // long first segment, turns back
      {{{0.5, 0.5}, {0.005, 0.5}, {0.999, 0.5}, {1, 1}}, 1, 1},  // the long segment follows the turn
      {{{0, 0}, {1, 0}, {1, 1}}, 1, 1},               // a right angle is not positive
      {{{0, 0}, {0.5, 0}, {0.9, 0.1}, {0.2, 0.9}}, 0, 0},  // turns, but no long segment
  };
  for (const Case &c : cases) {
    // The second use makes the face's uv points span the unit square in each row, even where the
    // tested polyline is flat in v.
    Uses m({{c.uv, {{0, 0}, {0, 1}, {1, 1}}}});
    int index = -3;
    EXPECT_EQ(drv_edge_find_uv_reversal(m.use(0), &index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST(DrvEdgeShape, RangeEndsDeviationAndIso) {
  Uses m({{{{0.01, 0.2}, {0.02, 0.5}, {0.015, 0.999}}, {{0, 0}, {1, 1}}}});
  const drv_edge *e = m.use(0);
  const double range[2] = {0, 1};
  int low = -1, high = -1;
  // The outputs are counts of edge ends, not vertex indexes. All three u values lie within 0.05 of
  // 0, yet low is 2 because only the first and last vertices count. In v only the last vertex, at
  // 0.999, is near a range end.
  EXPECT_EQ(drv_edge_u_range_ends(e, range, &low, &high, 0.05), 1);
  EXPECT_EQ(low, 2);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(drv_edge_v_range_ends(e, range, &low, &high, 0.05), 1);
  EXPECT_EQ(low, 0);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(drv_edge_u_range_ends(e, range, &low, &high, 0.001), 0);

  int side = -1;
  // Slots 1 and 2 hold u and v. Here u is 0.01 from the upper end, and v = 0.5 is near neither.
  const double near_high[6] = {0, 0.99, 0.5};
  EXPECT_EQ(drv_point_u_near_range_end(near_high, range, &side, 0.02), 1);
  EXPECT_EQ(side, 1);
  EXPECT_EQ(drv_point_v_near_range_end(near_high, range, &side, 0.02), 0);

  // The v distances from 0.5 are 0.3, 0 and 0.499, and the largest is returned.
  EXPECT_DOUBLE_EQ(drv_edge_v_max_deviation(e, 0.5), 0.499);
  EXPECT_DOUBLE_EQ(drv_edge_u_max_deviation(e, 0), 0.02);

  double middle = -1;
  int spans = -1;
  EXPECT_EQ(drv_edge_is_iso_u(e, &middle, &spans, 0.05), 1);
  EXPECT_DOUBLE_EQ(middle, 0.015);
  EXPECT_EQ(spans, 0);  // misses vmin
  // The curve starts at v = 0.2, so it reaches the face's lower v bound of 0 only with the wider
  // tolerance.
  EXPECT_EQ(drv_edge_is_iso_u(e, &middle, &spans, 0.25), 1);
  EXPECT_EQ(spans, 1);
  spans = 7;
  // v runs from 0.2 to 0.999, far beyond the tolerance. On this result middle is reset to 0 but
  // spans keeps its old value, so spans means something only after a return of 1.
  EXPECT_EQ(drv_edge_is_iso_v(e, &middle, &spans, 0.05), 0);
  EXPECT_EQ(middle, 0.0);
  EXPECT_EQ(spans, 7);
}

TEST(DrvEdgeShape, PairRequiredVertices) {
  Uses m({{{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}}});
  drv_edge *a = m.use(0), *b = m.use(1);
  EXPECT_EQ(drv_edge_pair_min_required_vertices(a, b), 0);
  a->required = drv_required_discretization_new(5);
  b->required = drv_required_discretization_new(3);
  ASSERT_TRUE(a->required && b->required);
  a->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  // A record alone is not enough: both uses must carry the flag before the smaller of 5 and 3 is
  // returned.
  EXPECT_EQ(drv_edge_pair_min_required_vertices(a, b), 0);
  b->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  EXPECT_EQ(drv_edge_pair_min_required_vertices(a, b), 3);
}

}  // namespace
