// Attachment of free wire ends to the wires they nearly touch.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/repair/drv_wire_ends.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Xyz;

// Wire 0 along the x axis from 0 to 3; wire 1 leaving the point `start`
// upwards.
struct Wires {
  Kit kit;
  drv_cad *cad = nullptr;
  // The further points reuse the x of the start, so wire 1 rises straight up and only its first
  // point comes near wire 0.
  explicit Wires(Xyz start, double tolerance = 0.01)
      : Wires(std::vector<Xyz>{start, {start[0], 1, 0}, {start[0], 2, 0}}, tolerance) {}
  Wires(const std::vector<Xyz> &second, double tolerance,
        const std::vector<Xyz> &first = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}) {
    kit.wire(first);
    kit.wire(second);
    cad = kit.working();
    kit.session->tolerances.eps_topo = 0.01;
    kit.session->tolerances.sewing_tolerance = tolerance;
    kit.session->tolerances.trace_level = 100;
    // The tolerances are set before the proximity is built, and the attachment tests run on that
    // result. EXPECT is used because a fatal ASSERT cannot return from a constructor.
    EXPECT_EQ(drv_build_topological_proximity(cad), 0);
  }
  drv_wire *wire(int i) const { return drv_cad_wire(cad, i); }
  // Attached ends keep their own point ids, so a merge shows only in equal representatives.
  int rep(int w, int end) const { return drv_point_rep_id(cad, wire(w)->end_point_ids[end]); }
  int mark(int w, int end) const { return drv_point_class(cad, wire(w)->end_point_ids[end])->mark; }
};

TEST(DrvWireEnds, AnEndAHairFromAWireEndIsAttached) {
  // The gap to the end (3, 0, 0) is about 0.0011, well within the tolerance 0.01.
  Wires m({3.001, 0.0005, 0});
  ASSERT_EQ(drv_attach_wire_ends(m.cad, 0), 0);
  EXPECT_EQ(m.rep(1, 0), m.rep(0, 1));
  // The two checks after this one make sure that neither wire was closed onto itself by the merge.
  EXPECT_NE(m.rep(0, 0), m.rep(0, 1));
  EXPECT_NE(m.rep(1, 0), m.rep(1, 1));
  // Processed near their ends (6), with bits 2 and 3 cleared at the end.
  EXPECT_EQ(m.mark(1, 0), 2);
  EXPECT_EQ(m.mark(0, 0), 2);
}

TEST(DrvWireEnds, AWireOfOneSegmentGivesOnlyItsNearerEnd) {
  // Both ends of wire 0 bound the same segment here, so the choice between them rests on distance:
  // about 0.001 against 3.
  Wires m({{3.001, 0.0005, 0}, {3.001, 1, 0}}, 0.01, {{0, 0, 0}, {3, 0, 0}});
  ASSERT_EQ(drv_attach_wire_ends(m.cad, 0), 0);
  EXPECT_EQ(m.rep(1, 0), m.rep(0, 1));
  EXPECT_NE(m.rep(0, 0), m.rep(0, 1));
}

TEST(DrvWireEnds, AProjectionInsideAWireIsNeverAttached) {
  // The start is only 0.001 from wire 0 but 1.5 from either of its ends.
  Wires m({1.5, 0.001, 0});
  ASSERT_EQ(drv_attach_wire_ends(m.cad, 0), 0);
  for (int w = 0; w < 2; ++w)
    for (int k = 0; k < 2; ++k)
      for (int v = 0; v < 2; ++v)
        for (int l = 0; l < 2; ++l)
          if (w != v) { EXPECT_NE(m.rep(w, k), m.rep(v, l)); }
}

TEST(DrvWireEnds, AnEndWhoseProjectionIsFarAlongItsOwnWireStays) {
  // Wire 1 leaves 0.004 past wire 0's end and hooks back over it: the
  // projection on wire 0 is 0.005 along wire 1 from its start.
  Wires m({{3.004, 0, 0}, {3.004, 0.001, 0}, {3.0, 0.001, 0}, {3.0, 0.002, 0}}, 0.01);
  ASSERT_EQ(drv_attach_wire_ends(m.cad, 0), 0);
  EXPECT_NE(m.rep(1, 0), m.rep(0, 1));
  EXPECT_EQ(m.mark(1, 0), 1);  // 9 before bits 2 and 3 are cleared
  EXPECT_EQ(m.mark(0, 1), 2);
}

TEST(DrvWireEnds, SkippedEndsRequiredWiresAndAnInfiniteTolerance) {
  struct Case {
    const char *name;
    double tolerance;
    bool required;
    int skip_marks;
  };
  const Case cases[] = {
      {"infinite tolerance", HUGE_VAL, false, 0},
      {"required", 0.01, true, 0},
      {"skip marks", 0.01, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Wires m({3.001, 0.0005, 0}, c.tolerance);
    // The flag is put on wire 0, the wire being approached, and this is enough to prevent the
    // attachment.
    if (c.required) m.wire(0)->flags |= DRV_WIRE_REQUIRED;
    if (c.skip_marks) {
      // Both facing ends are marked, so neither of them can start the attachment.
      drv_point_class(m.cad, m.wire(0)->end_point_ids[1])->mark = 1;
      drv_point_class(m.cad, m.wire(1)->end_point_ids[0])->mark = 1;
    }
    ASSERT_EQ(drv_attach_wire_ends(m.cad, c.skip_marks), 0);
    EXPECT_NE(m.rep(1, 0), m.rep(0, 1));
  }
  // Bit 3 overrides the skip marks.
  Wires m({3.001, 0.0005, 0});
  // The mark is 1 + 8 = 9, and the call below still asks for marked ends to be skipped.
  drv_point_class(m.cad, m.wire(1)->end_point_ids[0])->mark = 1 | 8;
  ASSERT_EQ(drv_attach_wire_ends(m.cad, 1), 0);
  EXPECT_EQ(m.rep(1, 0), m.rep(0, 1));
}

TEST(DrvWireEnds, StorageFailureIsReportedWithoutLeaks) {
  Wires m({3.001, 0.0005, 0});
  // Counted after the fixture is built, so the comparison covers only blocks of the attachment
  // itself.
  const long before = qv_test::live_blocks();
  qv_test::fail_allocation_after(0);
  const int status = drv_attach_wire_ends(m.cad, 0);
  // The hook is switched off before the checks, so that later allocations work again.
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(qv_test::live_blocks(), before);
  EXPECT_NE(m.rep(1, 0), m.rep(0, 1));
}

}  // namespace
