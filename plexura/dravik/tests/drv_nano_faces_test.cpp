// Faces made of two coincident curves: identified and emptied; faces with
// three uses, far curves and refused identifications stay.

#include <gtest/gtest.h>

#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/tests/drv_ids_check.h"
#include "plexura/dravik/kernel/model/drv_session.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// Face 1: a sliver of two uses `gap` apart at their middle (plus a third
// use when asked); face 2: a unit square.
struct Sliver {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  // The gap is measured at the middle point; the ends of the two uses coincide for any gap.
  Sliver(double gap, bool third) {
    kit.face(cad_test::plane_surface, &plane);
    kit.face(cad_test::plane_surface, &plane);
    kit.edge(0, {{0, 0}, {0.5, 0}, {1, 0}});
    // This use runs back from (1, 0) to (0, 0), so the two uses enclose a triangle of height gap.
    kit.edge(0, {{1, 0}, {0.5, gap}, {0, 0}});
    if (third) kit.edge(0, {{0, 0}, {0, -gap}});
    // The first corner is repeated at the end so that the fourth side can close the square.
    const Uv square[5] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int s = 0; s < 4; ++s) kit.edge(1, {square[s], square[s + 1]});
    cad = kit.working();
    // Gaps are judged against 1e-4: the 1e-6 of most cases lies below it and 1e-3 above. It is set
    // after working(), so the build does not see it.
    kit.session->tolerances.nano_tolerance = 1e-4;
    kit.session->tolerances.trace_level = 20;
  }
  drv_edge *use(int f, int i) const { return drv_face_edge(drv_cad_face(cad, f), i); }
  bool removed(int f, int i) const { return (use(f, i)->flags1 & DRV_EDGE_REMOVED) != 0; }
};

TEST(DrvNanoFaces, TwoCoincidentUsesCollapseOnce) {
  Sliver s(1e-6, false);
  s.use(0, 0)->flags1 |= DRV_EDGE_DEGENERATE;  // not active: the face has one use
  EXPECT_EQ(drv_collapse_nano_faces(s.cad), 0);
  EXPECT_FALSE(s.removed(0, 1));
  // With the flag cleared the face has two active uses again and qualifies.
  s.use(0, 0)->flags1 = 0;
  EXPECT_EQ(drv_collapse_nano_faces(s.cad), 0);
  // The two curves are merged into one class before their uses go, and the removed uses still lead
  // to it.
  EXPECT_EQ(drv_curve_rep_id(s.cad, s.use(0, 0)->curve_id), drv_curve_rep_id(s.cad, s.use(0, 1)->curve_id));
  EXPECT_TRUE(s.removed(0, 0));
  EXPECT_TRUE(s.removed(0, 1));
  // Removal also has to take the uses out of the counts: the curve class has no use left and the
  // uv class no edge end.
  EXPECT_EQ(drv_curve_class(s.cad, s.use(0, 0)->curve_id)->use_count, 0);
  EXPECT_EQ(drv_face_uv_class(drv_cad_face(s.cad, 0), s.use(0, 0)->end_uv_points[0])->edge_end_count, 0);
  // The face is emptied but not flagged as removed, so a caller cannot tell from the flag that it
  // collapsed.
  EXPECT_FALSE(drv_cad_face(s.cad, 0)->flags & DRV_FACE_REMOVED);
  // The bottom side of the square lies along the sliver in face 2, which must not be touched.
  for (int i = 0; i < 4; ++i) { EXPECT_FALSE(s.removed(1, i)); }
  EXPECT_EQ(s.cad->removed_collapsed_faces, 1);
  EXPECT_EQ(count_texts(s.kit.c.recorder, "  number of nano faces collapsed : 1\n"), 1);
  // Nothing active is left: a rerun does nothing.
  const auto after = dravik_test::describe(s.cad);
  EXPECT_EQ(drv_collapse_nano_faces(s.cad), 0);
  EXPECT_TRUE(dravik_test::describe(s.cad) == after);
  // The counter adds up over calls and is not reset, so it still shows the first collapse.
  EXPECT_EQ(s.cad->removed_collapsed_faces, 1);
  // Two totals of 0 have been said by now: by the call with the degenerated use and by the rerun.
  EXPECT_EQ(count_texts(s.kit.c.recorder, "  number of nano faces collapsed : 0\n"), 2);
}

TEST(DrvNanoFaces, FacesThatStay) {
  struct Case {
    const char *name;
    double gap;
    bool third;
    int required;  // 1: both uses carry required discretisations of different edges
    bool discard_topology;
    bool collapses;
  };
  // The last two cases have the same geometry and flags and differ just in the input topology
  // being discarded, which turns the rejection into a warning.
  const Case cases[] = {
      {"three uses", 1e-6, true, 0, false, false},
      {"curves farther apart than eps_nano", 1e-3, false, 0, false, false},
      {"required discretisations of two input edges", 1e-6, false, 1, false, false},
      {"the same with the input topology discarded", 1e-6, false, 1, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Sliver s(c.gap, c.third);
    if (c.required) {
      // Both uses need the flag, as the conflict is between two required discretisations.
      for (int i = 0; i < 2; ++i) s.use(0, i)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
    }
    if (c.discard_topology) s.kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
    EXPECT_EQ(drv_collapse_nano_faces(s.cad), 0);
    EXPECT_EQ(s.removed(0, 0), c.collapses);
    EXPECT_EQ(s.cad->removed_collapsed_faces, c.collapses ? 1 : 0);
    // Either way the conflict is reported once; the wording tells whether the identification went
    // ahead.
    if (c.required) {
      EXPECT_EQ(count_texts(s.kit.c.recorder, c.discard_topology
                                                   ? " Warning : identification of two discretized edges"
                                                   : " Rejecting identification of two discretized edges"),
                1);
    }
  }
}

TEST(DrvNanoFaces, UsesAlreadyOneCurveAreSkipped) {
  Sliver s(1e-6, false);
  // The curves are merged by hand first, so the call finds nothing to identify.
  ASSERT_GT(drv_curve_classes_merge(s.cad, s.use(0, 0)->curve_id, s.use(0, 1)->curve_id), 0);
  EXPECT_EQ(drv_collapse_nano_faces(s.cad), 0);
  // The face is then not emptied either, although its two uses coincide: the collapse depends on
  // the merge being made by the call itself.
  EXPECT_FALSE(s.removed(0, 0));
  EXPECT_EQ(s.cad->removed_collapsed_faces, 0);
}

}  // namespace
