// Degenerated curves: the pole of a sphere cap.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::uv_line;

constexpr double kPi = std::numbers::pi;


// The northern half of the unit sphere as one face: the equator, the seam
// at u = 2 pi, the pole (u from 2 pi to 0 at v = pi / 2) and the seam at
// u = 0; consecutive ends are one point in the plane and in space. The
// equator's ends are input vertex 1, the pole runs from vertex 2 to
// pole_end (3 unless told).
struct SphereCap {
  Kit kit;
  cad_test::Sphere sphere{1.0};
  drv_cad *cad = nullptr;
  explicit SphereCap(int pole_end = 3) {
    kit.face(cad_test::sphere_surface, &sphere);
    kit.edge(0, uv_line({0, 0}, {2 * kPi, 0}, 16), {}, {1, 1});
    kit.edge(0, uv_line({2 * kPi, 0}, {2 * kPi, kPi / 2}, 8), {}, {1, 2});
    // This side is 2 pi long in the plane but has no length in space, which is what makes it
    // degenerated.
    kit.edge(0, uv_line({2 * kPi, kPi / 2}, {0, kPi / 2}, 16), {}, {2, pole_end});
    kit.edge(0, uv_line({0, kPi / 2}, {0, 0}, 8), {}, {pole_end, 1});
    // The working model is built from the kit's uses, so all of them must be added before this
    // call.
    cad = kit.working();
    drv_face *f = face();
    f->xyz_diagonal = 3;
    for (int i = 0; i < 4; ++i) {
      // End 1 of each use is joined to end 0 of the next, and the modulo closes the loop from use
      // 3 to use 0. The pole's own two ends stay distinct, which leaves their merging to the code
      // under test.
      drv_edge_ends_point_classes_merge(use(i), 1, use((i + 1) % 4), 0);
      drv_point_classes_merge(cad, use(i)->end_point_ids[1], use((i + 1) % 4)->end_point_ids[0]);
    }
    kit.session->tolerances.sewing_tolerance = 1e-6;
    kit.session->tolerances.trace_level = 20;
  }
  drv_face *face() const { return drv_cad_face(cad, 0); }
  drv_edge *use(int i) const { return drv_face_edge(face(), i); }
  bool degenerated(int i) const { return (use(i)->flags1 & DRV_EDGE_DEGENERATE) != 0; }
  bool small(int i) const { return (use(i)->flags1 & DRV_EDGE_SMALL) != 0; }
  bool pole_is_one_vertex() const {
    // Classes are compared, not ids, because the two ends were created as separate points.
    return drv_point_class(cad, use(2)->end_point_ids[0]) == drv_point_class(cad, use(2)->end_point_ids[1]);
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvDegeneratedCurves, DetectionMarksThePoleAndMakesItOneVertex) {
  SphereCap m;
  // In floating point the cosine of pi / 2 is not exactly 0, so the length is tested against a
  // small bound.
  ASSERT_LT(m.use(2)->xyz_length, 1e-12);
  EXPECT_EQ(drv_detect_degenerated_edges(m.cad), 0);
  EXPECT_TRUE(m.degenerated(2));
  EXPECT_FALSE(m.small(2));
  EXPECT_TRUE(m.pole_is_one_vertex());
  // Messages count faces and uses from 1: "@1 : 3" is face 0, use(2).
  EXPECT_EQ(m.texts("degen @1 : 3\n"), 1);
  EXPECT_EQ(m.texts("degenid @1 : 3\n"), 1);
  for (int i : {0, 1, 3}) EXPECT_FALSE(m.degenerated(i));
}

TEST(DrvDegeneratedCurves, DetectionLeavesSharedAndClosedUsesAndRemovedFaces) {
  SphereCap shared;
  // A use count of 2 makes the pole's curve a shared one. It is then marked small but not
  // degenerated, while the long equator gets neither mark.
  drv_curve_class(shared.cad, shared.use(2)->curve_id)->use_count = 2;
  drv_detect_degenerated_edges(shared.cad);
  EXPECT_FALSE(shared.degenerated(2));
  EXPECT_TRUE(shared.small(2));
  EXPECT_FALSE(shared.small(0));

  SphereCap closed;
  // With both uv ends in one class the use is closed in the plane, and detection rejects it with a
  // message.
  drv_edge_ends_point_classes_merge(closed.use(2), 0, closed.use(2), 1);
  drv_detect_degenerated_edges(closed.cad);
  EXPECT_FALSE(closed.degenerated(2));
  EXPECT_EQ(closed.texts("degen rej @1 : 3\n"), 1);

  SphereCap removed;
  removed.face()->flags |= DRV_FACE_REMOVED;
  EXPECT_EQ(drv_detect_degenerated_edges(removed.cad), 0);
  // Both passes skip a removed face and still report success.
  EXPECT_EQ(drv_mark_degenerated_edges(removed.cad), 0);
  EXPECT_FALSE(removed.degenerated(2));
  EXPECT_EQ(drv_detect_degenerated_edges(nullptr), -1);
}

TEST(DrvDegeneratedCurves, MarkingKeepsDistinctInputVerticesApart) {
  struct Case {
    const char *name;
    int pole_end;
    bool discard;
    bool marked;
  };
  const Case cases[] = {
      {"two input vertices", 3, false, false},
      {"two input vertices, input topology discarded", 3, true, true},
      {"one input vertex at both ends", 2, false, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // pole_end is also the start of the last seam, so the input vertices still form a closed loop
    // when it is 2.
    SphereCap m(c.pole_end);
    if (c.discard) m.kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
    EXPECT_EQ(drv_mark_degenerated_edges(m.cad), 0);
    EXPECT_EQ(m.degenerated(2), c.marked);
    // The mark and the merge go together: an unmarked pole must keep two separate vertices.
    EXPECT_EQ(m.pole_is_one_vertex(), c.marked);
    EXPECT_EQ(m.texts("degen2 @1 : 3\n"), c.marked ? 1 : 0);
    for (int i : {0, 1, 3}) EXPECT_FALSE(m.degenerated(i));
  }
}

}  // namespace
