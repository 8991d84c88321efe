// Face orientation from the signed uv area of its boundary, and the
// lowest-u fallback.

#include <gtest/gtest.h>

#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// One plane face whose uses are bounding and carry the given orientation.
struct Oriented {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  // The default trace level of 100 lets the tests count the detailed messages; a test of a
  // threshold passes its own.
  Oriented(const std::vector<std::vector<Uv>> &uses, int orientation, int trace = 100) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(f, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    // All uses become bounding with the same orientation. A test that needs an internal or
    // unoriented one changes it afterwards.
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      e->flags2 |= DRV_EDGE_BOUNDING;
      quorvane_cad_edge_set_orientation(e->cad_edge, orientation);
    }
    kit.session->tolerances.trace_level = trace;
    // This derives DRV_FACE_ALL_EDGES_ORIENTED from the orientations just written, so it has to
    // follow the loop, and a later change of an orientation needs another call.
    drv_face_check_edge_orientations(face);
  }
  bool reversed() const { return (face->flags & DRV_FACE_REVERSED) != 0; }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// The unit square counter-clockwise, with signed area +1 when its edges are oriented forward.
const std::vector<std::vector<Uv>> kSquare = {{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}, {{0, 1}, {0, 0}}};

TEST(DrvFaceOrientation, SignedAreaDecides) {
  Oriented forward(kSquare, 1);
  // The flag starts out wrong, to show that the call clears it and does not merely leave it unset.
  forward.face->flags |= DRV_FACE_REVERSED;
  EXPECT_EQ(drv_face_orientation(forward.face), 1);
  EXPECT_FALSE(forward.reversed());
  EXPECT_EQ(forward.texts("face orientation @1! : 1 ("), 1);

  // The same square with its edges taken backwards has area -1: the result is 0 and the flag gets
  // set.
  Oriented backwards(kSquare, -1);
  EXPECT_EQ(drv_face_orientation(backwards.face), 0);
  EXPECT_TRUE(backwards.reversed());
}

TEST(DrvFaceOrientation, UnorientedEdgeGivesOneAndLeavesTheFlag) {
  Oriented m(kSquare, -1);
  // One unoriented edge out of four is enough to make the area undecidable.
  quorvane_cad_edge_set_orientation(drv_face_edge(m.face, 2)->cad_edge, 0);
  ASSERT_EQ(drv_face_check_edge_orientations(m.face), 0);
  EXPECT_FALSE(m.face->flags & DRV_FACE_ALL_EDGES_ORIENTED);
  // The flag is set by hand so that it contradicts the result of 1 below. Result and flag agree
  // just when a decision was made.
  m.face->flags |= DRV_FACE_REVERSED;
  EXPECT_EQ(drv_face_orientation(m.face), 1);
  EXPECT_EQ(drv_face_orientation_lowest_u(m.face), 1);
  EXPECT_TRUE(m.reversed());
  EXPECT_EQ(drv_face_orientation(nullptr), 1);
}

TEST(DrvFaceOrientation, FaceWithOnlyInternalCurvesIsReversed) {
  for (const int trace : {10, 9}) {
    Oriented m({{{0.2, 0.2}, {0.8, 0.8}}}, 1, trace);
    // The one use becomes internal, which leaves the face without any boundary to measure.
    drv_face_edge(m.face, 0)->flags2 &= ~DRV_EDGE_BOUNDING;
    EXPECT_EQ(drv_face_orientation(m.face), 0);
    EXPECT_TRUE(m.reversed());
    // The message appears from trace level 10 on; at 9 the result is the same but nothing is said.
    EXPECT_EQ(m.texts("Empty face 1 -> orientation supposed reversed \n"), trace >= 10 ? 1 : 0);
  }
}

TEST(DrvFaceOrientation, ZeroAreaFallsBackOnLowestU) {
  struct Case {
    std::vector<std::vector<Uv>> uses;
    // An expected 1 means forward and 0 reversed. The second and third cases share a polyline and
    // differ in orientation, which flips the answer.
    int orientation, expected;
  };
  const std::vector<Case> cases = {
      // Out and back along a line through the centre: going down at the
      // lowest u.
      {{{{1, 1}, {0, 0}, {1, 1}}}, 1, 0},
      {{{{0, 1}, {1, 0}, {0, 1}}}, 1, 1},
      {{{{0, 1}, {1, 0}, {0, 1}}}, -1, 0},
      // A horizontal leftmost segment restarts the search; the next start
      // (u = 0.5, going up) decides.
      {{{{0, 0.5}, {0.5, 0.5}, {1, 1}, {0.5, 0.5}, {0, 0.5}}}, 1, 0},
  };
  for (const Case &c : cases) {
    Oriented m(c.uses, c.orientation);
    EXPECT_EQ(drv_face_orientation(m.face), c.expected);
    EXPECT_EQ(m.reversed(), c.expected == 0);
    // The message tells that the area failed to decide. It is said even though the fallback then
    // gives an answer and sets the flag to match.
    EXPECT_EQ(m.texts("Cannot determine face 1 orientation !\n"), 1);
  }
}

TEST(DrvFaceOrientation, LowestUWithoutDecisionOrUses) {
  // The only segment is horizontal and goes neither up nor down, so no start decides and the
  // answer is 1.
  Oriented flat({{{0, 0.5}, {1, 0.5}}}, 1);
  EXPECT_EQ(drv_face_orientation_lowest_u(flat.face), 1);
  EXPECT_EQ(flat.texts("Cannot determine face 1 orientation !\n"), 1);
  Oriented none({{{0, 0.5}, {1, 0.5}}}, 1);
  // With its single use removed the face counts as empty, which gives 0 and not the undecided 1.
  drv_face_edge(none.face, 0)->flags1 |= DRV_EDGE_REMOVED;
  EXPECT_EQ(drv_face_orientation_lowest_u(none.face), 0);
  EXPECT_EQ(none.texts("Empty face 1 -> orientation supposed reversed \n"), 1);
}

// The uv point where use a ends (end 1) or starts (end 0) becomes one with
// where use b does; a's curve comes first in the class's list.
int join(drv_face *face, int a, int end_a, int b, int end_b) {
  // The id is read before the merge and returned; it can still be used afterwards to look up the
  // merged class.
  const int p = drv_face_edge(face, a)->end_uv_points[end_a];
  EXPECT_GT(drv_face_point_classes_merge(face, p, drv_face_edge(face, b)->end_uv_points[end_b]), 0);
  return p;
}

TEST(DrvExtremeEdge, ChoosesTheChordMostAgainstTheDirection) {
  // At the corner (0, 0) use 0 leaves towards (1, 0) and use 3 arrives from (0, 1).
  Oriented m(kSquare, 1);
  const int corner = join(m.face, 0, 0, 3, 1);  // (0, 0)
  struct Case {
    double d[2];
    int use, sense;
  };
  // Seen from the corner, the chords point to (1, 0) and (0, 1). Against d = (1, 0) their cosines
  // are 1 and 0, so use 3 wins, with sense 1 for arriving. Against (-1, 0) they are -1 and 0, and
  // against (0, 1) they are 0 and 1, so use 0 wins both times, with sense -1 for leaving.
  for (const Case c : {Case{{1, 0}, 3, 1}, Case{{-1, 0}, 0, -1}, Case{{0, 1}, 0, -1}}) {
    int id = -1;
    EXPECT_EQ(drv_face_iemax(m.face, corner, c.d, &id), c.sense);
    EXPECT_EQ(id, drv_face_edge(m.face, c.use)->curve_id);
  }
  // Backwards edges swap the senses.
  Oriented back(kSquare, -1);
  const int p = join(back.face, 0, 0, 3, 1);
  const double d[2] = {1, 0};
  // Use 3 has the smallest cosine again, but taken backwards it leaves the corner. The id may be
  // null when just the sense is wanted.
  EXPECT_EQ(drv_face_iemax(back.face, p, d, nullptr), -1);
  EXPECT_EQ(m.texts("iemax "), 3);
}

TEST(DrvExtremeEdge, EmptyListAndNullChords) {
  // Both uses return to where they began, so their chords are null and have no direction to
  // compare. Each one draws a warning.
  Oriented m({{{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {0.5, 1}, {0, 0}}}, 1);
  const int p = join(m.face, 0, 0, 1, 0);
  const double d[2] = {1, 0};
  int id = -1;
  EXPECT_EQ(drv_face_iemax(m.face, p, d, &id), 0);
  // The id is reset to 0 when no use is chosen, so the caller's -1 does not survive.
  EXPECT_EQ(id, 0);
  EXPECT_EQ(m.texts(" Warning : computing iemax on a null uv sized curve \n"), 2);
  EXPECT_EQ(drv_face_iemaxo(m.face, p, d, &id, 1), 1);

  drv_intarray *ids = drv_face_uv_class(m.face, p)->curve_ids;
  const int count = ids->count;
  // Setting the count to 0 makes the list look empty without losing its entries; the count is put
  // back below.
  ids->count = 0;
  // The number of messages before the call shows that an empty list is passed over silently,
  // unlike the null chords.
  const int before = static_cast<int>(dravik_test::texts(m.kit.c.recorder).size());
  EXPECT_EQ(drv_face_iemax(m.face, p, d, &id), 0);
  EXPECT_EQ(static_cast<int>(dravik_test::texts(m.kit.c.recorder).size()), before);
  ids->count = count;
  EXPECT_EQ(drv_face_iemax(m.face, 0, d, &id), 0);
  EXPECT_EQ(drv_face_iemax(m.face, 999, d, &id), 0);
  EXPECT_EQ(drv_face_iemax(nullptr, p, d, &id), 0);
}

TEST(DrvExtremeEdge, IemaxoTieGoesToTheLaterPreferredSense) {
  // At (0, 0): use 0 leaves towards (0, 1); use 1 arrives from (5e-4, 1),
  // a cosine 5e-4 higher against (1, 0).
  Oriented m({{{0, 0}, {0, 1}}, {{5e-4, 1}, {0, 0}}, {{1, 1}, {1, 0}}}, 1);
  const int p = join(m.face, 0, 0, 1, 1);
  const double d[2] = {1, 0};
  const int leaving = drv_face_edge(m.face, 0)->curve_id, arriving = drv_face_edge(m.face, 1)->curve_id;
  // A result of 2 reports a tie. The cosines, 0 and 5e-4, are close enough for that, and the
  // preferred sense then picks the use: 1 the arriving one, -1 the leaving one. With 0, no
  // preference, the later in the list is taken, which is the arriving one.
  struct Case {
    double preferred;
    int result, id;
  };
  for (const Case c : {Case{1, 2, arriving}, Case{-1, 2, leaving}, Case{0, 2, arriving}}) {
    int id = 0;
    EXPECT_EQ(drv_face_iemaxo(m.face, p, d, &id, c.preferred), c.result);
    EXPECT_EQ(id, c.id);
  }
  // Without the band the smaller cosine wins.
  int id = 0;
  EXPECT_EQ(drv_face_iemax(m.face, p, d, &id), -1);
  EXPECT_EQ(id, leaving);
}

// A cylinder face wrapping around in u (period 2 pi) between two circles,
// v in [0, 10]; the surface range in v is wider on both ends.
struct Wrapped : Oriented {
  static constexpr double twopi = 6.283185307179586;
  // The lower circle runs along increasing u and the upper one back, so with orientation 1 the
  // boundary has the face on its left.
  explicit Wrapped(int orientation)
      : Oriented({{{0, 0}, {twopi / 2, 0}, {twopi, 0}}, {{twopi, 10}, {twopi / 2, 10}, {0, 10}}}, orientation) {
    quorvane_cad_face_set_surface_periodicity(face->cad_face, 1, 0, twopi, 0);
    // The range in v, from -5 to 20, exceeds the boundary's 0 to 10 by 5 below and 10 above, so a
    // cut at either end shows up separately.
    const double range[4] = {0, twopi, -5, 20};
    for (int k = 0; k < 4; ++k) face->surface_range[k] = range[k];
    // The four ends lie on the seam, at u = 0 or u = 2 pi. The upper circle runs backwards, so its
    // start is on the maximum side and its end on the minimum side.
    side(0, 0, DRV_SIDE_UMIN);
    side(0, 1, DRV_SIDE_UMAX);
    side(1, 0, DRV_SIDE_UMAX);
    side(1, 1, DRV_SIDE_UMIN);
  }
  void side(int use, int end, int s) {
    drv_uv_class_set_side_state(drv_face_uv_class(face, drv_face_edge(face, use)->end_uv_points[end]), s, 2);
  }
};

TEST(DrvTrimRange, CutsTheWrappedEndsBackToTheBox) {
  Wrapped m(1);
  ASSERT_EQ(drv_face_trim_surface_range(m.face), 0);
  // Entries 2 and 3 are the v bounds, now equal to the v of the two circles.
  EXPECT_EQ(m.face->surface_range[2], 0.0);
  EXPECT_EQ(m.face->surface_range[3], 10.0);
  EXPECT_EQ(m.texts("  trimming srange on vmin "), 1);
  EXPECT_EQ(m.texts("  trimming srange on vmax "), 1);
}

// The variant decided from the senses at the extreme ends: its traces go
// through the message callback, never to standard output.
TEST(DrvTrimRange, HitsVariantDecidesFromTheSensesAtTheSeamEnds) {
  for (const int orientation : {1, -1}) {
    SCOPED_TRACE(orientation);
    Wrapped m(orientation);
    testing::internal::CaptureStdout();
    ASSERT_EQ(drv_face_trim_surface_range_hits(m.face), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // One trace for each of the four ends on the seam.
    EXPECT_EQ(m.texts("iuvd : "), 4);
    EXPECT_EQ(m.texts(" hitpv : "), 1);
    if (orientation == 1) {
      EXPECT_EQ(m.face->surface_range[2], 0.0);
      EXPECT_EQ(m.face->surface_range[3], 10.0);
      EXPECT_EQ(m.texts(" hitpv inconsistency"), 0);
    } else {
      // The boundary runs the wrong way round at every end.
      EXPECT_EQ(m.texts(" hitpv inconsistency : 1 1 1 1 \n"), 1);
      // With all four ends inconsistent the range is left as it was, not cut to the box.
      EXPECT_EQ(m.face->surface_range[2], -5.0);
      EXPECT_EQ(m.face->surface_range[3], 20.0);
    }
  }
  // Below trace level 100 nothing is said.
  Wrapped quiet(1);
  // Level 99 is just below the threshold, so the traces must be missing although the same work is
  // done.
  quiet.kit.session->tolerances.trace_level = 99;
  drv_face_trim_surface_range_hits(quiet.face);
  EXPECT_EQ(quiet.texts("iuvd : "), 0);
  EXPECT_EQ(drv_face_trim_surface_range_hits(nullptr), 0);
}

// Each change takes away one condition of the trimming: a forward boundary, the flag that all
// edges are oriented, and a surface that is periodic in exactly one direction.
TEST(DrvTrimRange, LeavesOtherFacesAlone) {
  enum Change { kReversed, kUnoriented, kBothPeriodic, kNotPeriodic };
  for (const Change c : {kReversed, kUnoriented, kBothPeriodic, kNotPeriodic}) {
    SCOPED_TRACE(c);
    Wrapped m(c == kReversed ? -1 : 1);
    // The flag is cleared directly; the edges themselves keep their orientation.
    if (c == kUnoriented) m.face->flags &= ~DRV_FACE_ALL_EDGES_ORIENTED;
    if (c == kBothPeriodic) quorvane_cad_face_set_surface_periodicity(m.face->cad_face, 1, 1, Wrapped::twopi, 10);
    if (c == kNotPeriodic) quorvane_cad_face_set_surface_periodicity(m.face->cad_face, 0, 0, 0, 0);
    ASSERT_EQ(drv_face_trim_surface_range(m.face), 0);
    // Both variants run on the same face. If the first one changed the range, the final checks
    // would show it as well.
    ASSERT_EQ(drv_face_trim_surface_range_hits(m.face), 0);
    EXPECT_EQ(m.face->surface_range[2], -5.0);
    EXPECT_EQ(m.face->surface_range[3], 20.0);
  }
}

}  // namespace
