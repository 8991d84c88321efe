// Contours of a face's uv domain and the analysis deciding whether to close
// it along u, v or both.

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// A plane face (xyz = uv) with bounding uses; surface range and parametric
// range [0, su] x [0, sv].
struct Domain {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  // The range is given both to the input face and to the working face's surface_range, and the two
  // must agree. The period is su when u is periodic and 0 otherwise; v is not periodic in these
  // tests.
  Domain(const std::vector<std::vector<Uv>> &uses, double su = 1, double sv = 1, int u_periodic = 0) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(f, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    const double ur[2] = {0, su}, vr[2] = {0, sv};
    quorvane_cad_face_set_surface_parametric_range(face->cad_face, ur, vr);
    quorvane_cad_face_set_surface_periodicity(face->cad_face, u_periodic, 0, u_periodic ? su : 0, 0);
    const double range[4] = {0, su, 0, sv};
    for (int k = 0; k < 4; ++k) face->surface_range[k] = range[k];
    // The uses are marked as bounding and given a forward orientation by hand, so the analysis can
    // take them as the oriented boundary of the domain.
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      e->flags2 |= DRV_EDGE_BOUNDING;
      quorvane_cad_edge_set_orientation(e->cad_edge, 1);
    }
    kit.session->tolerances.trace_level = 100;
  }
  drv_uv_point_class *end(int use, int which) const {
    return drv_face_uv_class(face, drv_face_edge(face, use)->end_uv_points[which]);
  }
  // A result above 0 is required from the merge. In a helper the ASSERT leaves only the helper, so
  // the test itself would go on after a failure.
  void join(int a, int end_a, int b, int end_b) {
    ASSERT_GT(drv_face_point_classes_merge(face, drv_face_edge(face, a)->end_uv_points[end_a],
                                           drv_face_edge(face, b)->end_uv_points[end_b]),
              0);
  }
};

TEST(DrvClosing, FaceWithoutUsesIsClosedBothWays) {
  Domain m({});
  // The start value -1 is none of the expected results, so the checks also prove that both outputs
  // were written.
  int cu = -1, cv = -1;
  ASSERT_EQ(drv_face_closing_analysis(m.face, 0, &cu, &cv), 0);
  EXPECT_EQ(cu, 2);
  EXPECT_EQ(cv, 2);
}

TEST(DrvClosing, FaceWhoseUsesAreAllRemovedIsClosedBothWays) {
  Domain m({{{0.2, 0.2}, {0.8, 0.2}}});
  // A removed use stays in the face's list but must not count, so the result is that of a face
  // with no uses.
  drv_face_edge_remove(drv_face_edge(m.face, 0));
  int cu = -1, cv = -1;
  ASSERT_EQ(drv_face_closing_analysis(m.face, 0, &cu, &cv), 0);
  EXPECT_EQ(cu, 2);
  EXPECT_EQ(cv, 2);
}

TEST(DrvClosing, CylinderBetweenTwoCirclesClosesAlongU) {
  const double p = 2 * std::numbers::pi;
  // The second circle runs back from u = p to 0, so the two uses go round the domain in opposite
  // directions. Both span the whole period, and v stays open between 0 and 10.
  Domain m({{{0, 0}, {p / 2, 0}, {p, 0}}, {{p, 10}, {p / 2, 10}, {0, 10}}}, p, 10, 1);
  int cu = -1, cv = -1;
  ASSERT_EQ(drv_face_closing_analysis(m.face, 0, &cu, &cv), 0);
  EXPECT_EQ(cu, 1);
  EXPECT_EQ(cv, 0);
  EXPECT_EQ(count_texts(m.kit.c.recorder, "cnt @1 : 2-2 | 2-2 (1/1) \n"), 1);
  // The bottom circle lies along vmin and touches umin and umax.
  EXPECT_EQ(drv_face_edge(m.face, 0)->side_codes, 1 | 1 << 2 | 2 << 4);
  EXPECT_TRUE(m.face->flags & DRV_FACE_ALL_EDGES_ORIENTED);
}

TEST(DrvClosing, SideStatesWithinHalfAPercentOfTheRange) {
  // Half a per cent of a range of 1 is 0.005: the start at u = 0.004 is on the umin side, the one
  // at 0.006 is not.
  Domain m({{{0.004, 0.5}, {0.5, 0.5}}, {{0.006, 0.7}, {0.5, 0.7}}});
  ASSERT_EQ(drv_face_closing_analysis(m.face, 0, nullptr, nullptr), 0);
  EXPECT_EQ(drv_uv_class_side_state(m.end(0, 0), DRV_SIDE_UMIN), 1);
  EXPECT_EQ(drv_uv_class_side_state(m.end(1, 0), DRV_SIDE_UMIN), 0);
  // Each side has two bits in side_codes, umin in the lowest: 1 means the use touches the side, 2
  // that it lies along it.
  EXPECT_EQ(drv_face_edge(m.face, 0)->side_codes, 1);
  EXPECT_EQ(drv_face_edge(m.face, 1)->side_codes, 0);
}

TEST(DrvClosing, FilteringClearsLooseStatesOfTheDanglingContour) {
  for (const int preset : {0, 2}) {
    SCOPED_TRACE(preset);
    // A dangles on umin; B and C meet on umin at a point with two uses.
    Domain m({{{0, 0.2}, {0.5, 0.5}}, {{0.5, 0.5}, {0, 0.8}}, {{0, 0.8}, {0.3, 1}}});
    // The joins make one chain, A to B at (0.5, 0.5) and B to C at (0, 0.8), which leaves (0, 0.2)
    // as a loose end on umin.
    m.join(0, 1, 1, 0);
    m.join(1, 1, 2, 0);
    if (preset) drv_uv_class_set_side_state(m.end(1, 1), DRV_SIDE_UMIN, preset);
    ASSERT_EQ(drv_face_closing_analysis(m.face, 1, nullptr, nullptr), 0);
    EXPECT_EQ(drv_uv_class_side_state(m.end(0, 0), DRV_SIDE_UMIN), 1);
    // The preset is also the expected value. A state found by the analysis itself is cleared to 0
    // at this joined point, while a 2 set beforehand survives and no filtering is traced.
    EXPECT_EQ(drv_uv_class_side_state(m.end(1, 1), DRV_SIDE_UMIN), preset);
    EXPECT_EQ(count_texts(m.kit.c.recorder, " cmc filtering @1 on umin"), preset ? 0 : 1);
    // One contour for the three uses.
    EXPECT_EQ(m.face->contour_classes.items[1], m.face->contour_classes.items[3]);
  }
}

TEST(DrvClosing, FailedContourBuildIsReported) {
  Domain m({{{0, 0.2}, {0.5, 0.5}}, {{0.5, 0.5}, {0, 0.8}}});
  m.join(0, 1, 1, 0);
  int cu = 0, cv = 0;
  qv_test::fail_allocation_after(0);
  const int status = drv_face_closing_analysis(m.face, 1, &cu, &cv);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  // Building the contours again on the same face must succeed, so the failed run may not leave it
  // unusable.
  ASSERT_EQ(drv_face_build_contours(m.face), 0);
  // Contour items are counted from 1, so these two belong to the first and second use, joined at
  // (0.5, 0.5).
  EXPECT_EQ(m.face->contour_classes.items[1], m.face->contour_classes.items[2]);
}

}  // namespace
