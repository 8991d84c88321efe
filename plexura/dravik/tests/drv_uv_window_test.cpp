// The period window: rewindowing edge uses, cutting and trimming their ends
// at the window's boundary, and the contour classes.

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

// One plane face (xyz = uv) with one use, surface range [0, 1]².
struct Window {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  drv_edge *e = nullptr;
  explicit Window(const std::vector<std::vector<Uv>> &uses) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(f, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    e = drv_face_edge(face, 0);
    // The values come out as 0, 1, 0, 1, so u and v both run from 0 to 1, and the trim tests rely
    // on 1 being umax.
    for (int k = 0; k < 4; ++k) face->surface_range[k] = k % 2;
    kit.session->tolerances.trace_level = 100;
  }
  // Slots 1 and 2 of a point hold u and v, and slot 3 holds x, which equals u on this plane.
  double u(int k) const { return drv_edge_point(e, k)[1]; }
  // The state is stored on the uv class of the end, not on the edge, so it has to be looked up
  // through the face.
  int side(int end, int s) const { return drv_uv_class_side_state(drv_face_uv_class(face, e->end_uv_points[end]), s); }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvRewindow, BringsEveryPointIntoOnePeriod) {
  const double p = 2 * std::numbers::pi;
  // The fourth point, -3p - 1, needs four periods added and lands on p - 1.
  Window m({{{p, 0}, {0.5, 0}, {1e12, 0}, {-3 * p - 1, 0}, {0, 0}}});
  ASSERT_EQ(quorvane_cad_face_set_surface_periodicity(m.face->cad_face, 1, 0, p, 0), 0);
  const double ref[2] = {0, 0};
  // The 9s are sentinels: an entry that still holds 9 after the call was not written.
  int us[2] = {9, 9}, vs[2] = {9, 9};
  ASSERT_EQ(drv_edge_rewindow(m.e, ref, us, vs), 0);
  EXPECT_EQ(m.u(0), p);  // the upper bound stays
  EXPECT_EQ(m.u(1), 0.5);
  // Only the bounds are checked, because doubles near 1e12 lie about 0.0001 apart and the reduced
  // value is that coarse.
  EXPECT_GE(m.u(2), 0.0);
  EXPECT_LE(m.u(2), p);
  EXPECT_NEAR(m.u(3), p - 1, 1e-9);
  EXPECT_EQ(m.u(4), 0.0);
  EXPECT_EQ(us[0], 0);
  EXPECT_EQ(us[1], 0);
  EXPECT_EQ(vs[0], 9);  // v is not periodic
  // The fixture's range 0..1 must be replaced by the window itself, 0..p.
  EXPECT_EQ(m.face->surface_range[0], 0.0);
  EXPECT_EQ(m.face->surface_range[1], p);

  Window shifted({{{-0.5, 0}, {2.5, 0}}});
  quorvane_cad_face_set_surface_periodicity(shifted.face->cad_face, 1, 0, 1, 0);
  ASSERT_EQ(drv_edge_rewindow(shifted.e, ref, us, nullptr), 0);
  // The counts are the periods added to the first and last point: -0.5 + 1 and 2.5 - 2 both give
  // 0.5.
  EXPECT_EQ(us[0], 1);
  EXPECT_EQ(us[1], -2);
  EXPECT_EQ(shifted.u(0), 0.5);
  EXPECT_EQ(shifted.u(1), 0.5);
}

TEST(DrvRewindow, BadPeriodIsReportedAndMovesNothing) {
  for (const double period : {0.0, -1.0}) {
    Window m({{{5, 0}, {-7, 0}}});
    quorvane_cad_face_set_surface_periodicity(m.face->cad_face, 1, 0, period, 0);
    const double ref[2] = {0, 0};
    int us[2], vs[2];
    // A period that is not positive is reported by a message while the status stays 0.
    ASSERT_EQ(drv_edge_rewindow(m.e, ref, us, vs), 0);
    EXPECT_EQ(m.u(0), 5.0);
    EXPECT_EQ(m.u(1), -7.0);
    EXPECT_EQ(m.texts(" period inconsistency on u @1 : 1 "), 1);
  }
}

TEST(DrvEdgeCut, MovesAnEndInsideASegment) {
  Window m({{{0, 0}, {1, 0}, {2, 0}, {3, 0}}});
  // Segment 1 joins points 1 and 2, so a quarter of it gives 1 + 0.25. Point 1 is overwritten and
  // becomes the new first point.
  ASSERT_EQ(drv_edge_cut_at(m.e, 0, 1, 0.25), 0);
  EXPECT_EQ(m.e->first, 1);
  EXPECT_EQ(m.u(1), 1.25);
  ASSERT_EQ(drv_edge_cut_at(m.e, 1, 2, 0.0), 0);  // kept off the segment's start
  EXPECT_EQ(m.e->last, 3);
  EXPECT_DOUBLE_EQ(m.u(3), 2.0001);
  // The length is recomputed over what remains: 0.75 from 1.25 to 2, plus 0.0001 up to the new
  // last point.
  EXPECT_DOUBLE_EQ(m.e->xyz_length, 0.7501);
  EXPECT_EQ(drv_edge_cut_at(m.e, 2, 1, 0.5), -1);
  EXPECT_EQ(drv_edge_cut_at(m.e, 0, 7, 0.5), -1);
  EXPECT_EQ(drv_edge_cut_at(nullptr, 0, 1, 0.5), -1);
}

TEST(DrvEdgeTrim, LastPointOntoTheWindow) {
  struct Case {
    Uv n, e;
    int force;
    Uv expected;
    double abscissa_change;
  };
  // The last segment n to e meets umax = 1 at tau = (1 - n.u) / (e.u - n.u). The first case gives
  // 0.5 / 0.8 = 0.625, the second 0.5 / 0.4 = 1.25 and the third -0.1 / 0.2 = -0.5. The forced
  // case gives 0.2 / 0.1 = 2, so v goes to 0.1 + 2 * 0.8 = 1.7.
  const std::vector<Case> cases = {
      {{0.5, 0.5}, {1.3, 0.5}, 0, {1, 0.5}, -0.3},   // shortened by 0.3
      {{0.5, 0.5}, {0.9, 0.5}, 0, {1, 0.5}, 0},      // tau > 1 lengthens, delta 0
      {{1.1, 0.5}, {1.3, 0.5}, 0, {1.3, 0.5}, 0},    // tau < 0: no move
      {{0.8, 0.1}, {0.9, 0.9}, 0, {0.9, 0.9}, 0},    // nearly iso-v: left
      {{0.8, 0.1}, {0.9, 0.9}, 1, {1.0, 1.7}, 0},    // unless forced
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.e[0]);
    Window m({{{0.2, 0.5}, c.n, c.e}});
    const double abscissa = m.e->end_abscissa;
    ASSERT_EQ(drv_trim_discretized_edge(m.e, 1, 1, 0, 0, c.force), m.e);
    EXPECT_NEAR(drv_edge_point(m.e, 2)[1], c.expected[0], 1e-12);
    EXPECT_NEAR(drv_edge_point(m.e, 2)[2], c.expected[1], 1e-12);
    EXPECT_NEAR(drv_edge_point(m.e, 2)[3], c.expected[0], 1e-12);  // xyz follows
    // The abscissa follows a shortening only; the lengthened and the forced end keep theirs.
    EXPECT_NEAR(m.e->end_abscissa - abscissa, c.abscissa_change, 1e-12);
    EXPECT_EQ(m.side(1, DRV_SIDE_UMAX), 2);  // codes are set in every case
    EXPECT_EQ(m.side(1, DRV_SIDE_UMIN), 0);
  }
}

TEST(DrvEdgeTrim, FirstPointCodesPartnerAndRequiredBounds) {
  Window m({{{0.3, -0.2}, {0.3, 0.4}, {0.3, 0.6}}, {{0, 0}, {0, 1}}});
  drv_edge *other = drv_face_edge(m.face, 1);
  m.e->required = drv_required_discretization_new(3);
  ASSERT_NE(m.e->required, nullptr);
  const double start = m.e->start_abscissa;
  // Going towards increasing v, the first point lies on vmin.
  ASSERT_EQ(drv_trim_discretized_edge(m.e, 0, 0, 1, other->end_uv_points[0], 0), m.e);
  EXPECT_NEAR(drv_edge_point(m.e, 0)[2], 0.0, 1e-12);
  EXPECT_EQ(m.side(0, DRV_SIDE_VMIN), 2);
  // The partner point sits across the seam, so it receives the opposite side's code.
  EXPECT_EQ(drv_uv_class_side_state(drv_face_uv_class(m.face, other->end_uv_points[0]), DRV_SIDE_VMAX), 2);
  // The first segment loses 0.2 here, yet the start abscissa stays, unlike the end abscissa of a
  // shortened last segment.
  EXPECT_EQ(m.e->start_abscissa, start);
  EXPECT_EQ(m.texts("  Warning : discretized edge with id "), 1);

  Window single({{{0.5, 0.5}, {0.6, 0.5}}});
  // With first equal to last no segment is left to trim, and the call answers null.
  single.e->last = single.e->first;
  EXPECT_EQ(drv_trim_discretized_edge(single.e, 1, 1, 0, 0, 0), nullptr);
}

TEST(DrvContourClasses, CarryTheSeamCodesOfUseAndEnds) {
  Window m({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}});
  drv_edge *a = m.e, *b = drv_face_edge(m.face, 1);
  // Side codes are packed two bits to a side: umax starts at bit 2 and vmin at bit 4.
  a->side_codes = 1 << 4;  // vmin touches
  drv_uv_class_set_side_state(drv_face_uv_class(m.face, b->end_uv_points[1]), DRV_SIDE_UMAX, 2);
  ASSERT_EQ(drv_face_build_contour_classes(m.face), 0);
  ASSERT_EQ(m.face->contour_class_count, 2);
  const auto *ca = static_cast<drv_contour_class *>(m.face->contour_classes.items[a->contour_class]);
  const auto *cb = static_cast<drv_contour_class *>(m.face->contour_classes.items[b->contour_class]);
  EXPECT_EQ(ca->seam_codes, 1 << 4);
  // This code comes from the end's uv class, as the use itself was given none: state 2 at umax is
  // 2 << 2 = 8.
  EXPECT_EQ(cb->seam_codes, 2 << 2);
  EXPECT_EQ(cb->members->items[0], cb->id);
  // Two slots on one class: freed once, by reference count.
  auto *shared = static_cast<drv_contour_class *>(m.face->contour_classes.items[1]);
  ++shared->ref_count;
  auto *dropped = static_cast<drv_contour_class *>(m.face->contour_classes.items[2]);
  // The class replaced in slot 2 is released by hand, members first, because no slot will lead to
  // it any more.
  drv_intarray_free(dropped->members);
  quorvane_free(dropped);
  m.face->contour_classes.items[2] = shared;
  drv_face_free_contour_classes(m.face);
  EXPECT_EQ(m.face->contour_classes.items, nullptr);
  ASSERT_EQ(drv_face_build_contour_classes(m.face), 0);  // freed with the face
}

}  // namespace
