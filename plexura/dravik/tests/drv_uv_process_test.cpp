// Repair of faces in their parameter plane: degenerate sides, the closing
// of open domains, doubled curves, the last-chance joins and the step over
// every face.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "plexura/dravik/kernel/uv/drv_close_points.h"
#include "plexura/dravik/kernel/uv/drv_crossing_ends.h"
#include "plexura/dravik/kernel/uv/drv_smoothing.h"
#include "plexura/dravik/kernel/uv/drv_uv_domain.h"
#include "plexura/dravik/kernel/uv/drv_uv_process.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::uv_line;

constexpr double kPi = std::numbers::pi;

// One or more faces of the kit with their uses, ranges and tolerances set.
struct Model {
  Kit kit;
  cad_test::Sphere sphere{1.0};
  cad_test::Cylinder cylinder{1.0};
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  std::vector<std::vector<std::vector<Uv>>> uses;

  int add(quorvane_cad_surf_fn surface, void *data, const std::vector<std::vector<Uv>> &face_uses) {
    const int f = kit.face(surface, data);
    for (const auto &uv : face_uses) kit.edge(f, uv);
    return f;
  }
  // Builds the working CAD; every use bounds its face, with a known
  // orientation.
  void build() {
    cad = kit.working();
    ASSERT_NE(cad, nullptr);
    for (int f = 0; f < cad->face_count; ++f) {
      drv_face *fc = face(f);
      for (int i = 0; i < fc->edge_use_count; ++i) {
        drv_edge *e = drv_face_edge(fc, i);
        e->flags2 |= DRV_EDGE_BOUNDING;
        if (e->cad_edge) quorvane_cad_edge_set_orientation(e->cad_edge, 1);
      }
      fc->xyz_diagonal = 2.0;
    }
    kit.session->tolerances.sewing_tolerance = 1e-6;
    kit.session->tolerances.trace_level = 100;
  }
  // Surface periodicity and range of face f; its surface range the same.
  void range(int f, double u0, double u1, double v0, double v1, int u_periodic, int v_periodic = 0) {
    drv_face *fc = face(f);
    const double ur[2] = {u0, u1}, vr[2] = {v0, v1};
    quorvane_cad_face_set_surface_parametric_range(fc->cad_face, ur, vr);
    quorvane_cad_face_set_surface_periodicity(fc->cad_face, u_periodic, v_periodic, u_periodic ? u1 - u0 : 0,
                                              v_periodic ? v1 - v0 : 0);
    const double r[4] = {u0, u1, v0, v1};
    for (int k = 0; k < 4; ++k) fc->surface_range[k] = r[k];
  }
  drv_face *face(int f = 0) const { return drv_cad_face(cad, f); }
  drv_edge *use(int i, int f = 0) const { return drv_face_edge(face(f), i); }
  // Joins the end of use a to the start of use b, in the plane and in space.
  void chain(int a, int b, int f = 0) {
    drv_edge_ends_point_classes_merge(use(a, f), 1, use(b, f), 0);
    drv_point_classes_merge(cad, use(a, f)->end_point_ids[1], use(b, f)->end_point_ids[0]);
  }
  void loop(int first, int count, int f = 0) {
    for (int i = 0; i < count; ++i) chain(first + i, first + (i + 1) % count, f);
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
  int live_uses(int f = 0) const {
    int n = 0;
    for (int i = 0; i < face(f)->edge_use_count; ++i) n += (use(i, f)->flags1 & DRV_EDGE_REMOVED) ? 0 : 1;
    return n;
  }
};

int box_code(const drv_face *f, int k) { return drv_face_box_side_code(f, k); }
int range_code(const drv_face *f, int k) { return drv_face_range_side_code(f, k); }

// ---------------------------------------------------------------------------
// Degenerate sides

// A sphere patch u in [0, 1] reaching the north pole: its right side passes
// just above the pole before coming back to it, its top runs along the pole.
struct PolePatch : Model {
  const double above = kPi / 2 + 0.005;
  PolePatch() {
    add(cad_test::sphere_surface, &sphere,
        {uv_line({0, 0}, {1, 0}, 4), {{1, 0}, {1, 0.7}, {1, 1.4}, {1, above}, {1, kPi / 2}},
         uv_line({1, kPi / 2}, {0, kPi / 2}, 4), uv_line({0, kPi / 2}, {0, 0}, 4)});
    build();
    range(0, 0, 2 * kPi, -kPi / 2, kPi / 2, 1);
    face()->surface_range[1] = 1;
    face()->surface_range[3] = above;
    loop(0, 4);
  }
};

TEST(DrvDegenerateTrim, PoleSideIsCodedAndTheCurveAlongItRemoved) {
  PolePatch m;
  drv_face *f = m.face();
  const int pole_start = m.use(2)->end_uv_points[0];
  ASSERT_EQ(drv_face_trim_degenerate_curves(f), 0);
  // vmax: the box side trimmed (2), the surface's side degenerate; the south
  // pole is degenerate too but far from the box. Periodic u: no u codes.
  EXPECT_EQ(box_code(f, 3), 2);
  EXPECT_EQ(range_code(f, 3), 1);
  EXPECT_EQ(range_code(f, 1), 1);
  EXPECT_EQ(box_code(f, 1), 0);
  for (int k : {0, 2}) {
    EXPECT_EQ(box_code(f, k), 0);
    EXPECT_EQ(range_code(f, k), 0);
  }
  EXPECT_EQ(f->surface_range[3], kPi / 2);
  EXPECT_EQ(m.texts("  correcting surface range (2) @1 on vmax"), 1);
  // The point above the pole is gone, the pole's ends are left alone.
  const drv_edge *right = m.use(1);
  for (int k = right->first; k <= right->last; ++k) { EXPECT_LE(drv_edge_point(right, k)[2], kPi / 2); }
  EXPECT_EQ(right->last - right->first, 3);
  EXPECT_TRUE(m.use(2)->flags1 & DRV_EDGE_REMOVED);
  EXPECT_EQ(m.texts(" dtr01\n"), 1);
  const drv_uv_point_class *c = drv_face_uv_class(f, pole_start);
  EXPECT_EQ(c->member_count, 1);
  EXPECT_NE(drv_face_uv_class(f, m.use(1)->end_uv_points[1]), c);
  EXPECT_LE(f->uv_max[1], kPi / 2);
}

TEST(DrvDegenerateTrim, PointEndingASpanStaysAboveThePole) {
  PolePatch m;
  drv_edge *right = m.use(1);
  ASSERT_EQ(right->support_count, 1);
  // The first support ends at the point above the pole.
  right->supports[0].last = 3;
  ASSERT_EQ(drv_face_trim_degenerate_curves(m.face()), 0);
  EXPECT_EQ(right->last - right->first, 4);
}

TEST(DrvDegenerateTrim, NonPositiveUvDiagonalLeavesTheFaceAlone) {
  PolePatch m;
  m.face()->uv_diagonal = 0;
  EXPECT_EQ(drv_face_trim_degenerate_curves(m.face()), -1);
  EXPECT_EQ(m.face()->flags & DRV_FACE_DEGENERATE_BOX_SIDES, 0u);
}

// ---------------------------------------------------------------------------
// Closing

// A cylinder face between two circles, open along its seam.
struct OpenCylinder : Model {
  explicit OpenCylinder(bool with_seams = false) {
    std::vector<std::vector<Uv>> cylinder_uses = {uv_line({0, 0}, {2 * kPi, 0}, 8),
                                                  uv_line({2 * kPi, 1}, {0, 1}, 8)};
    if (with_seams) cylinder_uses = {uv_line({0, 0}, {0, 1}, 2), uv_line({2 * kPi, 0}, {2 * kPi, 1}, 2)};
    add(cad_test::cylinder_surface, &cylinder, cylinder_uses);
    build();
    range(0, 0, 2 * kPi, 0, 1, 1);
    drv_face_closing_analysis(face(), 0, nullptr, nullptr);
  }
};

TEST(DrvCloseDomain, CylinderOpenAlongItsSeamGetsOneSeamCurveOnBothSides) {
  OpenCylinder m;
  ASSERT_FALSE(drv_face_boundary_is_closed(m.face()));
  ASSERT_EQ(drv_face_close_domain(m.face(), 1, 0), 0);
  ASSERT_EQ(m.face()->edge_use_count, 4);
  drv_edge *a = m.use(2), *b = m.use(3);
  for (drv_edge *s : {a, b}) {
    EXPECT_EQ(s->flags2 & (DRV_EDGE_BOUNDING | DRV_EDGE_CLOSING), DRV_EDGE_BOUNDING | DRV_EDGE_CLOSING);
    EXPECT_NEAR(std::fabs(drv_edge_point(s, s->last)[2] - drv_edge_point(s, s->first)[2]), 1.0, 1e-12);
  }
  // One segment per side, declared one curve with its ends two points.
  EXPECT_NEAR(drv_edge_point(a, a->first)[1], 0.0, 1e-12);
  EXPECT_NEAR(drv_edge_point(b, b->first)[1], 2 * kPi, 1e-12);
  EXPECT_EQ(drv_curve_class(m.cad, a->curve_id), drv_curve_class(m.cad, b->curve_id));
  EXPECT_EQ(drv_point_class(m.cad, a->end_point_ids[0]), drv_point_class(m.cad, b->end_point_ids[0]));
  EXPECT_EQ(drv_point_class(m.cad, a->end_point_ids[1]), drv_point_class(m.cad, b->end_point_ids[1]));
  EXPECT_NE(drv_point_class(m.cad, a->end_point_ids[0]), drv_point_class(m.cad, a->end_point_ids[1]));
  EXPECT_TRUE(drv_face_boundary_is_closed(m.face()));
}

TEST(DrvCloseDomain, SwitchCollisionAbortsAndTheBoxesAreStillRecomputed) {
  OpenCylinder m(true);
  m.face()->uv_min[0] = -7;
  m.face()->uv_max[1] = 42;
  ASSERT_EQ(drv_face_close_domain(m.face(), 1, 0), 0);
  EXPECT_EQ(m.texts("warning : collision when switching curve !\n"), 1);
  EXPECT_EQ(m.face()->edge_use_count, 2);
  EXPECT_EQ(m.face()->uv_min[0], 0.0);
  EXPECT_EQ(m.face()->uv_max[1], 1.0);
}

TEST(DrvCloseDomain, EmptyTablesOnAnOrientedFaceInsertTheFourCorners) {
  Model m;
  m.add(cad_test::plane_surface, &m.plane,
        {uv_line({0.2, 0.2}, {0.8, 0.2}, 2), uv_line({0.8, 0.2}, {0.8, 0.8}, 2), uv_line({0.8, 0.8}, {0.2, 0.8}, 2),
         uv_line({0.2, 0.8}, {0.2, 0.2}, 2)});
  m.build();
  m.range(0, 0, 1, 0, 1, 0);
  m.loop(0, 4);
  drv_face_check_edge_orientations(m.face());
  drv_face_closing_analysis(m.face(), 0, nullptr, nullptr);
  ASSERT_EQ(drv_face_close_domain(m.face(), 1, 1), 0);
  ASSERT_EQ(m.face()->edge_use_count, 8);
  // The domain's four sides, meeting at its corners.
  for (int i = 4; i < 8; ++i) {
    const drv_edge *s = m.use(i);
    EXPECT_FALSE(s->flags1 & DRV_EDGE_REMOVED);
    for (int end = 0; end < 2; ++end) {
      const double *p = drv_edge_point(s, end ? s->last : s->first);
      EXPECT_TRUE((p[1] == 0 || p[1] == 1) && (p[2] == 0 || p[2] == 1));
      EXPECT_EQ(drv_uv_class_boundary_count(m.face(), s->end_uv_points[end]), 2);
    }
  }
  EXPECT_TRUE(drv_face_boundary_is_closed(m.face()));
  EXPECT_EQ(m.face()->uv_min[0], 0.0);
  EXPECT_EQ(m.face()->uv_max[1], 1.0);
}

// A unit square's plane with the given uses (xyz = uv), its range the
// square, the side states set.
struct Plane : Model {
  explicit Plane(const std::vector<std::vector<Uv>> &plane_uses) {
    add(cad_test::plane_surface, &plane, plane_uses);
    build();
    range(0, 0, 1, 0, 1, 0);
  }
  void sides() { drv_face_closing_analysis(face(), 0, nullptr, nullptr); }
  int cls(int use, int end) const { return use_end(use, end); }
  int use_end(int use_index, int end) const { return use(use_index)->end_uv_points[end]; }
};

TEST(DrvSeamTables, OfTwoPointsWithOneKeyTheOneNearerTheSideStays) {
  Plane m({{{0.004, 0.5}, {0.5, 0.6}}, {{0, 0.5}, {0.5, 0.4}}, {{0.5, 0}, {0.5, 1}}});
  m.sides();
  ASSERT_EQ(drv_face_close_domain(m.face(), 1, 0), 0);
  EXPECT_EQ(m.texts("  ufiltering dbl min pt 0(1)/2 \n"), 1);
  char kept[96];
  std::snprintf(kept, sizeof kept, " minu 0/1 : %i  (0.000000e+00, 5.000000e-01)\n", m.use_end(1, 0));
  EXPECT_EQ(m.texts(kept), 1);
}

// A point on umin at v = 0.2 and one on umax at v = 0.2 + gap; the uv box
// spans v from 0 to 1.
struct Across : Plane {
  explicit Across(double gap)
      : Plane({{{0, 0.2}, {0.4, 0.2}}, {{1, 0.2 + gap}, {0.6, 0.2 + gap}}, {{0.5, 0}, {0.5, 1}}}) {
    sides();
  }
  void label(int value) {
    drv_face_uv_class(face(), use_end(0, 0))->cut_pair = value;
    drv_face_uv_class(face(), use_end(1, 0))->cut_pair = value;
  }
  int rows() {
    return texts(" minu 0/1 : ") == 1 && texts(" maxu 0/1 : ") == 1 ? 1 : texts(" minu 0/2 : ") == 1 ? 2 : 0;
  }
};

TEST(DrvSeamTables, PointsPairAcrossWithinFivePercentOrByTheirCutLabel) {
  struct Case {
    double gap;
    int label;
    int rows;
  };
  for (const Case c : {Case{0.04, 0, 1}, Case{0.06, 0, 2}, Case{0.7, 3, 1}}) {
    SCOPED_TRACE(c.gap);
    Across m(c.gap);
    m.label(c.label);
    ASSERT_EQ(drv_face_close_domain(m.face(), 1, 0), 0);
    EXPECT_EQ(m.rows(), c.rows);
  }
}

TEST(DrvSeamTables, ProximityPairingStopsAtANearerFollowingRow) {
  // A third point on umin 0.01 above the umax point is nearer to it.
  Plane m({{{0, 0.2}, {0.4, 0.2}}, {{1, 0.23}, {0.6, 0.23}}, {{0, 0.24}, {0.4, 0.3}}, {{0.5, 0}, {0.5, 1}}});
  m.sides();
  ASSERT_EQ(drv_face_close_domain(m.face(), 1, 0), 0);
  EXPECT_EQ(m.texts(" minu 0/2 : "), 1);
  EXPECT_EQ(m.texts(" maxu 1/2 : "), 1);
  EXPECT_EQ(m.texts(" minu 1/2 : "), 1);
}

// Points of a degenerate umin side too close for a segment are one point.
TEST(DrvCloseDomain, ClosePointsOfADegenerateSideBecomeOneUvPoint) {
  const double near = 0.5 + 1e-10;
  for (int third : {0, 1}) {
    SCOPED_TRACE(third);
    std::vector<std::vector<Uv>> uses = {{{0, 0.5}, {0.5, 0.5}}, {{0.5, 0.7}, {0, near}}, {{0.5, 0}, {0.5, 1}}};
    if (third) uses.push_back({{0.5, 0.9}, {0, 0.8}});
    Plane m(uses);
    m.face()->flags |= 1u << 6;  // umin box side degenerate
    m.sides();
    ASSERT_EQ(drv_face_close_domain(m.face(), 1, 0), 0);
    EXPECT_EQ(drv_face_uv_class(m.face(), m.use_end(0, 0)), drv_face_uv_class(m.face(), m.use_end(1, 1)));
    EXPECT_EQ(m.texts("REJECTED\n"), 1);
    // The merged point is closed, so the walk inserts nothing: without a
    // third point it stops at its end row, with one it goes on to it.
    EXPECT_EQ(m.face()->edge_use_count, 3 + third);
    EXPECT_EQ(drv_uv_class_boundary_count(m.face(), m.use_end(0, 0)), 2);
  }
}

// ---------------------------------------------------------------------------
// Doubled curves

struct Doubled : Model {
  // Three copies of the bottom side of a unit square whose other sides are
  // one open path, then the use left open at the top.
  Doubled() {
    add(cad_test::plane_surface, &plane,
        {uv_line({0, 0}, {1, 0}, 4), uv_line({0, 0}, {1, 0}, 4), uv_line({0, 0}, {1, 0}, 4),
         uv_line({1, 0}, {1, 1}, 2), uv_line({1, 1}, {0.5, 1}, 2)});
    build();
    range(0, 0, 1, 0, 1, 0);
    for (int i = 1; i < 3; ++i)
      for (int end = 0; end < 2; ++end) {
        drv_edge_ends_point_classes_merge(use(0), end, use(i), end);
        drv_point_classes_merge(cad, use(0)->end_point_ids[end], use(i)->end_point_ids[end]);
      }
  }
};

TEST(DrvDuplicateCurves, RequiredDiscretizationOutranksRequiredEdgeAndAbsorbsTheOthers) {
  Doubled m;
  m.use(0)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  m.use(1)->flags2 |= DRV_EDGE_PROPERTY_2;
  m.use(0)->multiplicity = 200;
  m.use(1)->multiplicity = 100;
  m.use(2)->multiplicity = 1;
  EXPECT_EQ(drv_face_remove_duplicate_curves(m.face()), 3);
  EXPECT_TRUE(m.use(1)->flags1 & DRV_EDGE_REMOVED);
  EXPECT_TRUE(m.use(2)->flags1 & DRV_EDGE_REMOVED);
  const drv_edge *s = m.use(0);
  EXPECT_FALSE(s->flags1 & DRV_EDGE_REMOVED);
  EXPECT_FALSE(s->flags2 & DRV_EDGE_BOUNDING);
  EXPECT_TRUE(s->flags2 & DRV_EDGE_PROPERTY_2);
  // 200 + 100 + 1 saturates.
  EXPECT_EQ(s->multiplicity, 255);
}

TEST(DrvDuplicateCurves, EqualRanksKeepTheSmallerOriginalCurve) {
  Doubled m;
  m.use(0)->original_curve_id = 9;
  // The outer curve goes at its first pair: it is not compared again, nor
  // counted twice.
  EXPECT_EQ(drv_face_remove_duplicate_curves(m.face()), 4);
  EXPECT_TRUE(m.use(0)->flags1 & DRV_EDGE_REMOVED);
  EXPECT_FALSE(m.use(1)->flags2 & DRV_EDGE_BOUNDING);
  EXPECT_EQ(m.use(1)->multiplicity, 2);
  EXPECT_EQ(m.use(2)->flags1 & DRV_EDGE_REMOVED, 0);
  EXPECT_TRUE(m.use(2)->flags2 & DRV_EDGE_BOUNDING);
}

TEST(DrvDuplicateCurves, LastTwoCurvesGoTogether) {
  Model m;
  m.add(cad_test::plane_surface, &m.plane, {uv_line({0, 0}, {1, 0}, 4), uv_line({1, 0}, {0, 0}, 4)});
  m.build();
  EXPECT_EQ(drv_face_remove_duplicate_curves(m.face()), 0);
  EXPECT_EQ(m.live_uses(), 0);
}

TEST(DrvCloseDomain, CornerWhoseTwoEndsFindOneCurveIsNotInserted) {
  // The domain's own boundary, counter-clockwise: at each corner the ends
  // of both tables find the same curve.
  Plane m({uv_line({0, 0}, {1, 0}, 2), uv_line({1, 0}, {1, 1}, 2), uv_line({1, 1}, {0, 1}, 2),
           uv_line({0, 1}, {0, 0}, 2)});
  m.loop(0, 4);
  drv_face_check_edge_orientations(m.face());
  m.sides();
  ASSERT_EQ(drv_face_close_domain(m.face(), 1, 1), 0);
  EXPECT_EQ(m.texts("       0  0 \n       0  0 \n"), 1);
  EXPECT_EQ(m.face()->edge_use_count, 4);
  EXPECT_TRUE(drv_face_boundary_is_closed(m.face()));
}

// ---------------------------------------------------------------------------
// Reflex points and crossing ends

// Two uses of a plane whose facing ends are `gap` apart along u (the uv box
// 1 x 1, so 1 % of the diagonal is 0.01414).
struct Corner : Plane {
  explicit Corner(double gap) : Plane({{{0, 1}, {0.5, 0.5}}, {{0.5 + gap, 0.5}, {1, 0}}}) {}
  bool merged() const {
    return drv_face_uv_class(face(), use_end(0, 1)) == drv_face_uv_class(face(), use_end(1, 0));
  }
};

TEST(DrvReflexPoints, EndsMergeBelowOnePercentOfTheDiagonalAndOfTheExtent) {
  struct Case {
    double gap;
    bool merged;
  };
  // 0.009: under 1 % of both the diagonal and the extent; 0.0105 is over 1 %
  // of the u extent (1.0105 here) though under 1 % of the diagonal.
  for (const Case c : {Case{0.009, true}, Case{0.0105, false}, Case{0.015, false}}) {
    SCOPED_TRACE(c.gap);
    Corner m(c.gap);
    EXPECT_EQ(drv_face_merge_reflex_points(m.face()), 0);
    EXPECT_EQ(m.merged(), c.merged);
    if (c.merged) { EXPECT_EQ(drv_point_class(m.cad, m.use(0)->end_point_ids[1]), drv_point_class(m.cad, m.use(1)->end_point_ids[0])); }
  }
}

TEST(DrvReflexPoints, EndsOfACutPairAndEndsWithANearerThirdStayApart) {
  Corner cut(0.005);
  drv_face_uv_class(cut.face(), cut.use_end(1, 0))->cut_pair = 4;
  drv_face_merge_reflex_points(cut.face());
  EXPECT_FALSE(cut.merged());
  // A third end nearer to the second use's start than the first use's end.
  Plane m({{{0, 1}, {0.5, 0.5}}, {{0.508, 0.5}, {1, 0}}, {{0.506, 0.5}, {0.7, 0.9}}});
  m.kit.session->tolerances.trace_level = 20;
  drv_face_merge_reflex_points(m.face());
  EXPECT_NE(drv_face_uv_class(m.face(), m.use_end(0, 1)), drv_face_uv_class(m.face(), m.use_end(1, 0)));
  EXPECT_GE(m.texts("reflexrejs @1 \n"), 1);
}

// On a face whose vmin side is degenerate: two curves reaching the side and
// crossing just above it.
struct Crossing : Plane {
  explicit Crossing(bool crossing)
      : Plane({{{0.2, 1}, {0.45, 0.05}, {crossing ? 0.6 : 0.48, 0}},
               {{0.8, 1}, {0.55, 0.05}, {crossing ? 0.4 : 0.52, 0}},
               {{0, 0.5}, {1, 0.5}}}) {
    face()->flags |= 1u << 16;  // vmin side of the surface degenerate
  }
};

TEST(DrvCrossingEnds, DanglingEndsWhoseCurvesCrossAreJoinedAtTheCrossing) {
  Crossing m(true);
  ASSERT_EQ(drv_face_join_crossing_dangling_ends(m.face()), 0);
  EXPECT_EQ(m.texts(" dgaf found @1 "), 1);
  EXPECT_EQ(drv_face_uv_class(m.face(), m.use_end(0, 1)), drv_face_uv_class(m.face(), m.use_end(1, 1)));
  // Both cut back near their crossing point, above the side.
  EXPECT_GT(drv_edge_point(m.use(0), m.use(0)->last)[2], 0.0);
  EXPECT_GT(drv_edge_point(m.use(1), m.use(1)->last)[2], 0.0);
}

TEST(DrvCrossingEnds, CurvesThatDoNotCrossOrAFaceWithoutDegenerateSideStayApart) {
  Crossing apart(false);
  drv_face_join_crossing_dangling_ends(apart.face());
  EXPECT_EQ(apart.texts(" dgaf strong candidate"), 0);
  EXPECT_NE(drv_face_uv_class(apart.face(), apart.use_end(0, 1)), drv_face_uv_class(apart.face(), apart.use_end(1, 1)));
  Crossing plain(true);
  plain.face()->flags &= ~(3u << 16);
  drv_face_join_crossing_dangling_ends(plain.face());
  EXPECT_EQ(plain.texts(" dgaf"), 0);
}

// ---------------------------------------------------------------------------
// Last chance

// A dangling end 0.002 above the middle of an open curve.
struct Dangling : Plane {
  Dangling() : Plane({{{0.5, 0.3}, {0.5, 0.002}}, uv_line({0, 0}, {1, 0}, 4)}) {}
};

TEST(DrvDanglingEnds, EndAgainstTheInsideOfACurveCutsIt) {
  Dangling m;
  ASSERT_EQ(drv_face_identify_dangling_ends(m.face()), 0);
  EXPECT_EQ(m.texts("trimming curve for uv topo @1 (0 0-1-4 1.000000e+00 : 0)\n"), 1);
  ASSERT_GE(m.face()->edge_use_count, 3);
  // The piece before the cut is collapsed; the dangling end meets the rest.
  EXPECT_TRUE(m.use(1)->flags1 & DRV_EDGE_REMOVED);
  const drv_edge *tail = m.use(2);
  EXPECT_EQ(drv_edge_point(tail, tail->first)[1], 0.5);
  EXPECT_EQ(drv_face_uv_class(m.face(), tail->end_uv_points[0]), drv_face_uv_class(m.face(), m.use_end(0, 1)));
}

TEST(DrvDanglingEnds, FailingGrowthOfTheEdgeArrayIsReported) {
  Dangling m;
  m.kit.session->tolerances.trace_level = 0;
  qv_test::fail_allocation_after(0);
  const int status = drv_face_identify_dangling_ends(m.face());
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(m.face()->edge_use_count, 2);
}

TEST(DrvDanglingEnds, EndFacingAClosedCornerIsRejectedAndItsCurveGoes) {
  Plane m({{{0.5, 0.3}, {0.5, 0.002}}, uv_line({0, 0}, {1, 0}, 4), {{1, 0}, {0.5, -0.5}, {0, 0}}});
  m.chain(1, 2);
  m.chain(2, 1);
  ASSERT_EQ(drv_face_identify_dangling_ends(m.face()), 0);
  EXPECT_EQ(m.texts("iduvid lrej for uv topo @1 "), 2);
  EXPECT_TRUE(m.use(0)->flags1 & DRV_EDGE_REMOVED);
  EXPECT_EQ(m.live_uses(), 2);
  EXPECT_TRUE(drv_face_boundary_is_closed(m.face()));
}

TEST(DrvDanglingEnds, SingleOpenCurveHasNoCandidate) {
  Plane m({uv_line({0, 0}, {1, 1}, 3)});
  ASSERT_EQ(drv_face_identify_dangling_ends(m.face()), 0);
  EXPECT_EQ(m.live_uses(), 1);
  EXPECT_EQ(m.texts("iduvid"), 0);
}

// ---------------------------------------------------------------------------
// The step

// A unit square on a plane with a gap of `gap` at its first corner.
struct GappedSquare : Model {
  explicit GappedSquare(double gap, int faces = 1) {
    for (int f = 0; f < faces; ++f)
      add(cad_test::plane_surface, &plane,
          {uv_line({gap, 0}, {1, 0}, 4), uv_line({1, 0}, {1, 1}, 4), uv_line({1, 1}, {0, 1}, 4),
           uv_line({0, 1}, {0, gap}, 4)});
    build();
    for (int f = 0; f < faces; ++f) {
      range(f, 0, 1, 0, 1, 0);
      for (int i = 0; i < 3; ++i) chain(i, i + 1, f);
    }
  }
};

TEST(DrvProcessUvTopology, ClosedSquareIsCoherent) {
  GappedSquare m(0);
  m.chain(3, 0);
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_TRUE(m.face()->flags & DRV_FACE_UV_VALID);
  EXPECT_FALSE(m.face()->flags & (DRV_FACE_REMOVED | DRV_FACE_SUSPECT));
  EXPECT_EQ(m.cad->suspect_face_definitions, 0);
}

TEST(DrvProcessUvTopology, FaceClosedByTheLastChanceIsSuspect) {
  GappedSquare m(0.05);
  m.kit.session->tolerances.trace_level = 20;
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_EQ(m.texts("last chance corr @1 : 0 \n"), 1);
  EXPECT_EQ(m.face()->flags & (DRV_FACE_UV_VALID | DRV_FACE_SUSPECT | DRV_FACE_REMOVED),
            DRV_FACE_UV_VALID | DRV_FACE_SUSPECT);
  EXPECT_EQ(m.cad->suspect_face_definitions, 1);
  EXPECT_EQ(m.cad->removed_undefined_faces, 0);
}

// One open curve: nothing can close the face.
struct OpenCurve : Model {
  OpenCurve() {
    add(cad_test::plane_surface, &plane, {uv_line({0, 0}, {1, 0}, 4), uv_line({1, 0}, {1, 1}, 4)});
    build();
    range(0, 0, 1, 0, 1, 0);
    chain(0, 1);
  }
};

TEST(DrvProcessUvTopology, FaceLeftOpenIsRemovedWith8002) {
  OpenCurve m;
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_TRUE(m.face()->flags & DRV_FACE_REMOVED);
  EXPECT_EQ(m.cad->removed_undefined_faces, 1);
  EXPECT_EQ(m.texts("The CAD face with id 1 was discarded because of its unrecoverable defintion\n"), 1);
  EXPECT_EQ(m.texts(" removing face 1 \n"), 1);
}

TEST(DrvProcessUvTopology, FaceNamedByAPeriodicityStaysOpen) {
  OpenCurve m;
  m.cad->periodicity = qv::alloc_array<drv_periodicity>(1);
  ASSERT_NE(m.cad->periodicity, nullptr);
  m.cad->periodicity->periodic_face_ids = drv_intset_new(3, 3);
  drv_intset_insert(m.cad->periodicity->periodic_face_ids, 1);
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_FALSE(m.face()->flags & (DRV_FACE_REMOVED | DRV_FACE_UV_VALID));
  EXPECT_EQ(m.cad->removed_undefined_faces, 0);
}

TEST(DrvProcessUvTopology, FailingFaceIsReportedAndTheNextOneGoesOn) {
  Model m;
  m.add(cad_test::plane_surface, &m.plane, {uv_line({0, 0}, {1, 0}, 4), uv_line({1, 0}, {1, 1}, 4)});
  m.add(cad_test::plane_surface, &m.plane,
        {uv_line({0, 0}, {1, 0}, 4), uv_line({1, 0}, {1, 1}, 4), uv_line({1, 1}, {0, 1}, 4),
         uv_line({0, 1}, {0, 0}, 4)});
  m.build();
  m.range(0, 0, 1, 0, 1, 0);
  m.range(1, 0, 1, 0, 1, 0);
  m.chain(0, 1, 0);
  m.loop(0, 4, 1);
  // Periodic without a period: no period window can be chosen for the open
  // face.
  quorvane_cad_face_set_surface_periodicity(m.face(0)->cad_face, 1, 0, 0, 0);
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_EQ(m.texts(" unable to find best period origin @1 : (1,0) (0.000000e+00, 0.000000e+00) \n"), 1);
  EXPECT_FALSE(m.face(0)->flags & (DRV_FACE_REMOVED | DRV_FACE_UV_VALID));
  EXPECT_EQ(m.live_uses(0), 2);
  EXPECT_TRUE(m.face(1)->flags & DRV_FACE_UV_VALID);
}

TEST(DrvProcessUvTopology, FailingImportIsReported) {
  GappedSquare m(0);
  m.chain(3, 0);
  m.kit.session->flags_a &= static_cast<std::uint8_t>(~DRV_DISCARD_INPUT_2D_TOPOLOGY);
  qv_test::fail_allocation_after(0);
  const int status = drv_process_uv_topology(m.cad);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(m.texts(" unable to import 2d topology @1\n"), 1);
  EXPECT_FALSE(m.face()->flags & DRV_FACE_UV_VALID);
}

TEST(DrvProcessUvTopology, SkipsRemovedFaces) {
  OpenCurve m;
  m.face()->flags |= DRV_FACE_REMOVED;
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_EQ(m.cad->removed_undefined_faces, 0);
  EXPECT_EQ(m.texts("The CAD face with id 1"), 0);
}

// A cylinder band whose circles each cross the seam once.
struct CrossingBand : Model {
  CrossingBand() {
    add(cad_test::cylinder_surface, &cylinder, {uv_line({1, 0}, {1 + 2 * kPi, 0}, 8), uv_line({1 + 2 * kPi, 1}, {1, 1}, 8)});
    build();
    range(0, 0, 2 * kPi, 0, 1, 1);
    chain(0, 0);
    chain(1, 1);
  }
};

TEST(DrvProcessUvTopology, BandCrossingTheSeamIsCutAndClosed) {
  CrossingBand m;
  ASSERT_EQ(drv_process_uv_topology(m.cad), 0);
  EXPECT_FALSE(m.face()->flags & DRV_FACE_REMOVED);
  EXPECT_TRUE(m.face()->flags & DRV_FACE_UV_VALID);
  for (int i = 0; i < m.face()->edge_use_count; ++i) {
    const drv_edge *e = m.use(i);
    if (e->flags1 & DRV_EDGE_REMOVED) continue;
    int g = 0, du = 0, dv = 0;
    EXPECT_EQ(drv_edge_find_period_jump(const_cast<drv_edge *>(e), &g, &du, &dv), 0);
  }
}

TEST(DrvProcessUvTopology, FailingAllocationInThePeriodCutsIsReported) {
  int failures = 0;
  for (long n = 0; n < 4000; ++n) {
    CrossingBand m;
    m.kit.session->tolerances.trace_level = 0;
    qv_test::fail_allocation_after(n);
    const int status = drv_process_uv_topology(m.cad);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    if (!failed) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_TRUE(status == 0 || status == -5) << n;
    failures += status == -5;
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

namespace {

TEST(DrvProcessUvTopology, MissingRecordsAreRefused) {
  EXPECT_EQ(drv_process_uv_topology(nullptr), -1);
  EXPECT_EQ(drv_face_process_uv_topology(nullptr), -1);
  EXPECT_EQ(drv_face_trim_degenerate_curves(nullptr), -1);
  EXPECT_EQ(drv_face_close_domain(nullptr, 1, 1), -1);
  EXPECT_EQ(drv_face_identify_dangling_ends(nullptr), -1);
  EXPECT_EQ(drv_face_remove_duplicate_curves(nullptr), -1);
  EXPECT_EQ(drv_uv_class_boundary_count(nullptr, 1), 0);
  EXPECT_EQ(drv_face_merge_reflex_points(nullptr), 0);
  EXPECT_EQ(drv_face_join_crossing_dangling_ends(nullptr), 0);
}

}  // namespace
