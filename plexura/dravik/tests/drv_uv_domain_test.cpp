// Uv-domain services of a face: hidden periodicity, period jumps, the
// corrected surface range and the size of a face without boundary.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::Xyz;

constexpr double inf = std::numeric_limits<double>::infinity();

// One plane face (z = 0, xyz = 10 uv) holding the given uses, uv box [0, 1]².
struct PlaneFace {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  explicit PlaneFace(const std::vector<std::vector<Uv>> &uses, const std::vector<std::vector<Xyz>> &xyz = {}) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    // xyz may list fewer entries than uses; a use without one passes an empty list to the kit.
    for (std::size_t i = 0; i < uses.size(); ++i) kit.edge(f, uses[i], i < xyz.size() ? xyz[i] : std::vector<Xyz>{});
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    // Set by hand to the diagonal of the 10 by 10 square that the unit uv box covers on this
    // plane.
    face->xyz_diagonal = 10 * std::sqrt(2.0);
    kit.session->tolerances.trace_level = 100;
  }
  drv_edge *use(int i) const { return drv_face_edge(face, i); }
  // Takes a flag and a period for u, then for v. Calling it with both flags 0 still differs from
  // not calling it: the directions are then declared open rather than left undeclared.
  void periodicity(int up, int vp, double upr, double vpr) {
    ASSERT_EQ(quorvane_cad_face_set_surface_periodicity(face->cad_face, up, vp, upr, vpr), 0);
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// A use whose first segment jumps 0.96 in u over 1e-6 in space, and a frame
// giving the face its uv box.
const std::vector<std::vector<Uv>> kJumpAtStart = {{{0.02, 0.5}, {0.98, 0.5}, {0.5, 0.6}, {0.4, 0.7}},
                                                   {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}};
// The first two points are 0.96 apart in u but practically one point in space, which is how a
// hidden period shows. The frame has no entry here.
const std::vector<std::vector<Xyz>> kJumpXyz = {{{0.2, 5, 0}, {0.2 + 1e-6, 5, 0}, {5, 6, 0}, {4, 7, 0}}};

TEST(DrvHiddenPeriodicity, ExtremityJumpIsDroppedAndItsSideFixed) {
  PlaneFace m(kJumpAtStart, kJumpXyz);
  // V is declared periodic and u is not, so u alone can hide a period.
  m.periodicity(0, 1, 0, 1);
  drv_edge *e = m.use(0);
  // Copied before the call, because the dropped point's position has to be found again on the new
  // first point.
  const double start[3] = {drv_edge_point(e, 0)[3], drv_edge_point(e, 0)[4], drv_edge_point(e, 0)[5]};
  ASSERT_EQ(drv_face_mark_hidden_periodicity_on_extremities(m.face), 0);
  EXPECT_EQ(e->first, 1);
  EXPECT_EQ(e->supports[0].first, 1);
  EXPECT_EQ(e->supports[0].last, e->last);
  const double *p = drv_edge_point(e, 1);
  EXPECT_EQ(p[1], 0.98);  // keeps its own uv
  // The new first point takes the xyz of the dropped one, so the use still starts at exactly the
  // same place in space.
  EXPECT_EQ(p[3], start[0]);
  EXPECT_EQ(p[4], start[1]);
  EXPECT_EQ(p[5], start[2]);
  EXPECT_TRUE(m.face->flags & DRV_FACE_HIDDEN_U_PERIODICITY);
  EXPECT_FALSE(m.face->flags & DRV_FACE_HIDDEN_V_PERIODICITY);
  const drv_uv_point_class *c = drv_face_uv_class(m.face, e->end_uv_points[0]);
  // The use now starts at u = 0.98, next to the upper side of the box, so that side is fixed and
  // the lower one is left unset.
  EXPECT_EQ(drv_uv_class_side_state(c, DRV_SIDE_UMAX), 2);
  EXPECT_EQ(drv_uv_class_side_state(c, DRV_SIDE_UMIN), 0);
  EXPECT_EQ(m.texts("hidden uperiodicity on extremity @1\n"), 1);
  EXPECT_EQ(m.use(1)->first, 0);  // the frame has no jump
}

TEST(DrvHiddenPeriodicity, FacesWithoutOpenDirectionAreUntouched) {
  struct Case {
    bool declared;
    int up, vp;
    double upr, vpr;
  };
  // First case: no periodicity declared at all. Second case: both directions already declared
  // periodic, leaving none to hide a period.
  for (const Case c : {Case{false, 0, 0, 0, 0}, Case{true, 1, 1, 1, 1}}) {
    SCOPED_TRACE(c.up);
    PlaneFace m(kJumpAtStart, kJumpXyz);
    if (c.declared) m.periodicity(c.up, c.vp, c.upr, c.vpr);
    ASSERT_EQ(drv_face_mark_hidden_periodicity_on_extremities(m.face), 0);
    EXPECT_EQ(m.use(0)->first, 0);
    EXPECT_EQ(m.face->flags & (DRV_FACE_HIDDEN_U_PERIODICITY | DRV_FACE_HIDDEN_V_PERIODICITY), 0u);
  }
}

TEST(DrvHiddenPeriodicity, TwoPointUseIsSkipped) {
  PlaneFace m({{{0.02, 0.5}, {0.98, 0.5}}, {{0, 0}, {1, 1}}}, {{{0.2, 5, 0}, {0.2 + 1e-6, 5, 0}}});
  // Both directions are declared open, so the use is left alone because of its two points and not
  // for lack of a candidate direction; dropping one would leave a single point.
  m.periodicity(0, 0, 0, 0);
  ASSERT_EQ(drv_face_mark_hidden_periodicity_on_extremities(m.face), 0);
  EXPECT_EQ(m.use(0)->first, 0);
  EXPECT_EQ(m.use(0)->last, 1);
}

TEST(DrvHiddenPeriodicity, ArtifactsAtEndsAreDroppedInsideKept) {
  // Jumps at the end (v) and in the middle (u) of one use.
  PlaneFace m({{{0.1, 0.1}, {0.02, 0.2}, {0.98, 0.2}, {0.3, 0.3}, {0.3, 0.99}, {0.3, 0.02}},
               {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}},
              {{{1, 1, 0}, {2, 2, 0}, {2, 2, 1e-7}, {3, 3, 0}, {3, 9, 0}, {3, 9, 1e-7}}});
  // No periodicity is declared here, yet the artefacts are still handled, unlike in the marking
  // function above.
  ASSERT_EQ(drv_face_remove_hidden_periodicity_artifacts(m.face), 0);
  const drv_edge *e = m.use(0);
  EXPECT_EQ(e->first, 0);
  // Points 4 and 5 jump from 0.99 to 0.02 in v at one place in space, so the last point goes. The
  // u jump between points 1 and 2 lies inside the use: it is reported and the points stay.
  EXPECT_EQ(e->last, 4);
  EXPECT_EQ(e->supports[0].last, 4);
  EXPECT_EQ(m.texts(" unhandled hhidden periodicity artifact @1\n"), 1);
  EXPECT_EQ(m.texts(" hidden vperiodicity artifact @1"), 1);
  EXPECT_EQ(m.use(1)->last, 4);
}

TEST(DrvPeriodJump, FindsTheSegmentCrossingAPeriod) {
  struct Case {
    std::vector<Uv> uv;
    int found, index, u_shift, v_shift;
  };
  const std::vector<Case> cases = {
      {{{0.5, 0.1}, {0.95, 0.1}, {0.02, 0.1}}, 1, 1, 1, 0},
      {{{0.5, 0.1}, {0.02, 0.1}, {0.95, 0.1}}, 1, 1, -1, 0},
      {{{0.1, 0.1}, {0.5, 0.2}, {0.9, 0.3}}, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    PlaneFace m({c.uv});
    m.periodicity(1, 0, 1, 0);
    // Start values no case expects, so the third case also proves that the outputs are written as
    // 0 when no jump is found.
    int index = -7, us = -7, vs = -7;
    EXPECT_EQ(drv_edge_find_period_jump(m.use(0), &index, &us, &vs), c.found);
    // The index is that of the point before the jump, and the shift is what brings the next point
    // close: 0.95 to 0.02 takes +1, giving 1.02, while 0.02 to 0.95 takes -1, giving -0.05.
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(us, c.u_shift);
    EXPECT_EQ(vs, c.v_shift);
  }
  EXPECT_EQ(drv_edge_find_period_jump(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(DrvSurfaceRange, IsWidenedToTheUvBox) {
  struct Case {
    double ur[2];
    double expected[2];
    int warnings;
  };
  const Case cases[] = {
      {{-inf, inf}, {0, 1}, 0},     // unbounded: the uv box
      {{0.2, 3}, {0, 3}, 1},        // short on umin only
      {{-2, 0.5}, {-2, 1}, 1},      // short on umax only
      {{-1, 2}, {-1, 2}, 0},        // contains the box
      {{0.5, 0.5}, {0, 1}, 0},      // empty range
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.ur[0]);
    PlaneFace m({{{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}}});
    // V is unbounded in every case and so always ends up as the box, 0 to 1.
    const double vr[2] = {-inf, inf};
    ASSERT_EQ(quorvane_cad_face_set_surface_parametric_range(m.face->cad_face, c.ur, vr), 0);
    ASSERT_EQ(drv_face_correct_surface_range(m.face), 0);
    EXPECT_EQ(m.face->surface_range[0], c.expected[0]);
    EXPECT_EQ(m.face->surface_range[1], c.expected[1]);
    EXPECT_EQ(m.face->surface_range[2], 0.0);
    EXPECT_EQ(m.face->surface_range[3], 1.0);
    // A warning is due when a usable range falls short of the box, as with 0.2 to 3. Unbounded and
    // empty ranges are replaced silently.
    EXPECT_EQ(m.texts(" Warning : correcting surface range @1 on u"), c.warnings);
  }
}

// A surface that cannot be evaluated; its status 3 must come back unchanged from the size
// function.
int failing_surface(const double *, double *, double *, double *, double *, double *, double *, void *) { return 3; }

TEST(DrvFaceSize, SizesAFaceWithoutBoundaryFromItsSurface) {
  Kit kit;
  cad_test::Cylinder cylinder{100.0};
  kit.face(cad_test::cylinder_surface, &cylinder);
  kit.face(failing_surface, nullptr);
  kit.face(cad_test::cylinder_surface, &cylinder);
  drv_cad *cad = kit.working();
  const double ur[2] = {0, 2 * std::numbers::pi}, vr[2] = {0, 10};
  // The third face is left out here and gets an unbounded range further down.
  for (int f = 0; f < 2; ++f)
    ASSERT_EQ(quorvane_cad_face_set_surface_parametric_range(drv_cad_face(cad, f)->cad_face, ur, vr), 0);

  drv_face *cyl = drv_cad_face(cad, 0);
  ASSERT_EQ(drv_face_size_from_surface(cyl), 0);
  EXPECT_DOUBLE_EQ(cyl->uv_diagonal, std::hypot(ur[1], vr[1]));
  // The box is 200 wide in x and y, the cylinder's diameter, but 7.5 high instead of 10. That fits
  // samples at quarters of each range without its end: heights 0, 2.5, 5 and 7.5.
  EXPECT_NEAR(cyl->xyz_diagonal, std::sqrt(200.0 * 200 + 200.0 * 200 + 7.5 * 7.5), 1e-9);

  drv_face *failing = drv_cad_face(cad, 1);
  // A recognisable value, to show that a failed evaluation leaves the old size in place.
  failing->xyz_diagonal = 5;
  EXPECT_EQ(drv_face_size_from_surface(failing), 3);
  EXPECT_EQ(failing->xyz_diagonal, 5.0);

  // An unbounded range measures nothing.
  drv_face *open = drv_cad_face(cad, 2);
  const double unbounded[2] = {-inf, inf};
  ASSERT_EQ(quorvane_cad_face_set_surface_parametric_range(open->cad_face, unbounded, vr), 0);
  // Status 0 does not mean that a size was set: with an unbounded range the old value stays.
  open->uv_diagonal = 7;
  EXPECT_EQ(drv_face_size_from_surface(open), 0);
  EXPECT_EQ(open->uv_diagonal, 7.0);
  EXPECT_EQ(drv_face_size_from_surface(nullptr), -1);
}

TEST(DrvFaceSize, FaceWithABoundaryIsLeftAlone) {
  PlaneFace m({{{0, 0}, {1, 0}, {1, 1}}});
  // A value the geometry could not give, so any recomputation would show.
  m.face->uv_diagonal = 42;
  EXPECT_EQ(drv_face_size_from_surface(m.face), 0);
  EXPECT_EQ(m.face->uv_diagonal, 42.0);
}

TEST(DrvFaceUvCentre, FallsBackFromBoxToRangeToPeriod) {
  PlaneFace m({{{0, 0}, {1, 0}, {1, 2}}});
  double uv[2];
  ASSERT_EQ(drv_face_uv_centre(m.face, uv), 0);
  EXPECT_EQ(uv[0], 0.5);
  EXPECT_EQ(uv[1], 1.0);
  // An infinite minimum makes the box unusable in both directions and forces the fallbacks.
  m.face->uv_min[0] = -inf;
  m.face->uv_min[1] = -inf;
  const double ur[2] = {2, 4}, vr[2] = {-inf, inf};
  quorvane_cad_face_set_surface_parametric_range(m.face->cad_face, ur, vr);
  m.periodicity(0, 1, 0, 6);
  ASSERT_EQ(drv_face_uv_centre(m.face, uv), 0);
  // U comes from the middle of the range 2 to 4. V has no finite range, so it takes half of the
  // period 6; the two values agree by choice of numbers, not by a shared path.
  EXPECT_EQ(uv[0], 3.0);
  EXPECT_EQ(uv[1], 3.0);
}

}  // namespace
