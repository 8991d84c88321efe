// Merging of close edge-use ends of a face.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/uv/drv_close_points.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// A plane face bounded by n edges around the unit circle, each ending gap
// (times the uv diagonal) short of the next one's start.
struct Ring {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  // Unless input_vertices is set, the uses are made with {0, 0} as their last argument. With the
  // kit's default the ends count as distinct input vertices, which must not merge while the input
  // topology is kept.
  Ring(int n, double gap, bool input_vertices = false) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    // The gap is added to u only, as a share of this length: 0.001 gives 0.0028 and 0.02 gives
    // 0.057. The value is that of the full circle's box; with 9 uses the points do not reach all
    // its sides, so there the share is approximate.
    const double s = 2 * std::sqrt(2.0);  // uv diagonal of the circle's box
    for (int i = 0; i < n; ++i) {
      const double a = 2 * std::numbers::pi * i / n, b = 2 * std::numbers::pi * (i + 1) / n;
      const Uv p{std::cos(a), std::sin(a)}, q{std::cos(b) + gap * s, std::sin(b)};
      if (input_vertices) kit.edge(f, {p, q});
      else kit.edge(f, {p, q}, {}, {0, 0});
    }
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    // The bounds come first because the merging limits are shares of the uv diagonal. The
    // topological tolerance is likewise set before the proximity is built, so that it is in force
    // during the build.
    drv_face_uv_bounds(face);
    kit.session->tolerances.trace_level = 100;
    kit.session->tolerances.eps_topo = 1e-3;
    EXPECT_EQ(drv_build_topological_proximity(cad), 0);
  }
  // Ends of consecutive uses that are one uv point and one point.
  int joined() const {
    int count = 0;
    const int n = face->edge_use_count;
    for (int i = 0; i < n; ++i) {
      const drv_edge *e = drv_face_edge(face, i), *g = drv_face_edge(face, (i + 1) % n);
      // Ends are compared through their classes, since a merge shows as one common class and not
      // as equal raw indices.
      const bool uv = drv_face_uv_class(face, e->end_uv_points[1]) == drv_face_uv_class(face, g->end_uv_points[0]);
      const bool point = drv_point_rep_id(cad, e->end_point_ids[1]) == drv_point_rep_id(cad, g->end_point_ids[0]);
      // The uv points and the model points must merge together. A corner joined in one of them
      // only fails here, even if the count returned looks right.
      EXPECT_EQ(uv, point);
      count += uv ? 1 : 0;
    }
    return count;
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvClosePoints, EndsAFewUlpsApartMergeAtOnce) {
  // The gap is 1e-9 x 2.83, about 2.8e-9 in u. Each of the four corners is expected to give
  // exactly one merge text.
  Ring m(4, 1e-9);
  ASSERT_EQ(drv_face_merge_close_points(m.face), 0);
  EXPECT_EQ(m.joined(), 4);
  EXPECT_EQ(m.texts("Merging close points @1 : "), 4);
  EXPECT_EQ(m.texts("| 1 1 | 0 0 | 0 \n"), 4);  // band i, c = 0
  // Each use keeps its two ends apart.
  for (int i = 0; i < 4; ++i) {
    const drv_edge *e = drv_face_edge(m.face, i);
    EXPECT_NE(drv_face_uv_class(m.face, e->end_uv_points[0]), drv_face_uv_class(m.face, e->end_uv_points[1]));
  }
}

TEST(DrvClosePoints, FarEndsStayApart) {
  // The ends are 0.057 apart while one per cent of the diagonal is about 0.028.
  Ring m(4, 0.02);  // beyond 1 % of the diagonal
  ASSERT_EQ(drv_face_merge_close_points(m.face), 0);
  EXPECT_EQ(m.joined(), 0);
}

TEST(DrvClosePoints, DistinctInputVerticesNeverMergeUnlessTopologyIsDiscarded) {
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    Ring m(4, 1e-9, true);
    // Both branches write the flag, so neither case depends on the kit's default. The gap is the
    // one that merges at once without input vertices, so a count of 0 can come only from the
    // vertices.
    if (discard) m.kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
    else m.kit.session->flags_a &= static_cast<std::uint8_t>(~DRV_DISCARD_INPUT_TOPOLOGY);
    ASSERT_EQ(drv_face_merge_close_points(m.face), 0);
    EXPECT_EQ(m.joined(), discard ? 4 : 0);
  }
}

TEST(DrvClosePoints, ExhaustiveUpToNineUsesThenTheGrid) {
  // These two sizes lie on either side of the switch. Both must join every corner, and only the
  // trace text tells which method did it.
  for (const int n : {9, 10}) {
    SCOPED_TRACE(n);
    Ring m(n, 1e-9);
    ASSERT_EQ(drv_face_merge_close_points(m.face), 0);
    EXPECT_EQ(m.joined(), n);
    // The two texts cannot be mistaken for each other: the digit 2 directly after "points" keeps
    // the first from matching inside the second.
    EXPECT_EQ(m.texts("Merging close points @1 : "), n == 9 ? 9 : 0);
    EXPECT_EQ(m.texts("Merging close points2 @1 : "), n == 10 ? 10 : 0);
  }
}

TEST(DrvClosePoints, BothEndsOfATinyUseMakeItMicro) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(cad_test::plane_surface, &plane);
  // The first use spans the unit box, which gives a uv diagonal of 1.414; the second, 1e-9 long,
  // is tiny against it.
  kit.edge(f, {{0, 0}, {1, 0}, {1, 1}}, {}, {0, 0});
  kit.edge(f, {{0.5, 0.5}, {0.5 + 1e-9, 0.5}}, {}, {0, 0});
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  drv_face_uv_bounds(face);
  drv_edge *tiny = drv_face_edge(face, 1);
  // The stored length is set by hand to match the distance between the two points.
  tiny->uv_length = 1e-9;
  ASSERT_EQ(drv_face_merge_close_points(face), 0);
  // Elsewhere a use must keep its ends apart. Here both fall into one class, and the use must then
  // carry the micro flag.
  EXPECT_EQ(drv_face_uv_class(face, tiny->end_uv_points[0]), drv_face_uv_class(face, tiny->end_uv_points[1]));
  EXPECT_TRUE(tiny->flags1 & DRV_EDGE_MICRO);
}

}  // namespace

namespace {

TEST(DrvClosePoints, VariantsMergeTheNearestEndWithinOnePercent) {
  using Variant = int (*)(Ring &);
  // Lambdas without captures convert to a plain function pointer, which lets the variant that
  // takes the whole model and the two that take a face run through the same loop.
  const Variant variants[] = {
      [](Ring &m) { return drv_merge_close_uv_points(m.cad); },
      [](Ring &m) { return drv_face_merge_close_uv_points_checked(m.face); },
      [](Ring &m) { return drv_face_merge_close_uv_points_split(m.face); },
  };
  for (const Variant run : variants) {
    for (const double gap : {0.001, 0.02}) {
      SCOPED_TRACE(gap);
      // Merging changes the model, so each variant and gap gets a new ring. With 12 uses a chord
      // is about 0.52 long, well over the limit of 0.028, so the two ends of one use must not be
      // taken for a close pair.
      Ring m(12, gap);
      ASSERT_EQ(run(m), 0);
      EXPECT_EQ(m.joined(), gap < 0.01 ? 12 : 0);
      for (int i = 0; i < 12; ++i) {
        const drv_edge *e = drv_face_edge(m.face, i);
        EXPECT_NE(drv_face_uv_class(m.face, e->end_uv_points[0]), drv_face_uv_class(m.face, e->end_uv_points[1]));
      }
    }
  }
}

TEST(DrvClosePoints, CheckedVariantLeavesCutPoints) {
  Ring m(4, 0.001);
  // The mark goes on the end of use 0 before any merging, while that end is still separate from
  // the start of use 1. That corner stays open and the other three close, hence 3.
  drv_face_uv_class(m.face, drv_face_edge(m.face, 0)->end_uv_points[1])->cut_pair = 1;
  ASSERT_EQ(drv_face_merge_close_uv_points_checked(m.face), 0);
  EXPECT_EQ(m.joined(), 3);
}

}  // namespace

namespace {

// The unit square in uv, each side ending `gap` short of the next side's
// start, towards the inside of the corner along direction (gu, gv) scaled
// by the uv diagonal.
struct Square {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  // The direction needs no particular length: it is normalised, so the distance between the two
  // ends is gap times the uv diagonal whichever way it points.
  Square(double gap, double gu, double gv) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    const Uv corner[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // For a gap of 0.009, direction (1, 1) gives offsets of 0.009 in both u and v, while (1, 0)
    // puts the whole distance of 0.0127 into u.
    const double s = std::sqrt(2.0), g = gap * s / std::hypot(gu, gv);
    for (int i = 0; i < 4; ++i) {
      const Uv &p = corner[i], &c = corner[(i + 1) % 4];
      // The sign moves the end inwards from whichever corner it belongs to: at (1, 0) with offsets
      // of 0.009 it becomes (0.991, 0.009). The starts stay on the corners, so the box is still
      // the unit square.
      const Uv q{c[0] + (c[0] < 0.5 ? 1 : -1) * gu * g, c[1] + (c[1] < 0.5 ? 1 : -1) * gv * g};
      kit.edge(f, {p, q}, {}, {0, 0});
    }
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    drv_face_uv_bounds(face);
    kit.session->tolerances.trace_level = 100;
  }
  // A corner counts as joined only if the uv points and the model points have both merged; one
  // without the other gives false.
  bool joined(int i) const {
    const drv_edge *e = drv_face_edge(face, i), *g = drv_face_edge(face, (i + 1) % 4);
    return drv_face_uv_class(face, e->end_uv_points[1]) == drv_face_uv_class(face, g->end_uv_points[0]) &&
           drv_point_rep_id(cad, e->end_point_ids[1]) == drv_point_rep_id(cad, g->end_point_ids[0]);
  }
  int joined() const {
    int n = 0;
    for (int i = 0; i < 4; ++i) n += joined(i) ? 1 : 0;
    return n;
  }
};

TEST(DrvReflexPoints, CornerGapsMergeBelowOnePercentOfDiagonalAndExtents) {
  struct Case {
    double gap, gu, gv;
    int joined;
  };
  const Case cases[] = {
      {0.01, 1, 1, 0},   // exactly 1 % of the diagonal: strict
      {0.009, 1, 1, 4},  // offsets 0.9 % of each extent
      {0.009, 1, 0, 0},  // the u offset alone is 1.27 % of du
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.gap);
    Square m(c.gap, c.gu, c.gv);
    // The first case rests on this value. Its gap equals one per cent of the diagonal, so a
    // slightly larger diagonal would put it below the limit and turn the expected 0 into a merge.
    ASSERT_NEAR(m.face->uv_diagonal, std::sqrt(2.0), 1e-15);
    ASSERT_EQ(drv_face_merge_reflex_points(m.face), 0);
    EXPECT_EQ(m.joined(), c.joined);
  }
}

TEST(DrvReflexPoints, CutPairEndsAreLeftAlone) {
  for (const int end : {0, 1}) {
    Square m(0.005, 1, 1);
    // The corner between sides 0 and 1, marked on one or the other end.
    const drv_edge *e = drv_face_edge(m.face, end == 0 ? 0 : 1);
    // With end 0 the mark is on side 0's end, with end 1 on side 1's start. One mark on either
    // side of the gap is enough to keep the corner open.
    drv_face_uv_class(m.face, e->end_uv_points[end == 0 ? 1 : 0])->cut_pair = 1;
    ASSERT_EQ(drv_face_merge_reflex_points(m.face), 0);
    EXPECT_FALSE(m.joined(0));
    // The gap of 0.005 is well within the limit, so the three unmarked corners still merge.
    EXPECT_EQ(m.joined(), 3);
  }
}

TEST(DrvReflexPoints, ANearerThirdEndKeepsTheGapOpen) {
  // A fifth use ending just outside corner (1, 0): side 1's start is
  // nearer to it than to side 0's end, and merges with it instead.
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const int f = kit.face(cad_test::plane_surface, &plane);
  const double g = 0.005;
  kit.edge(f, {{0, 0}, {1 - g, g}}, {}, {0, 0});
  kit.edge(f, {{1, 0}, {1, 1}}, {}, {0, 0});
  kit.edge(f, {{1, 1}, {0, 1}}, {}, {0, 0});
  kit.edge(f, {{0, 1}, {0, 0}}, {}, {0, 0});
  // Side 1's start (1, 0) is 0.0071 from side 0's end but only 0.00014 from this end. Both
  // distances are below the limit of 0.0141, so it is the nearer end and not the distance that
  // rules out the first pair.
  kit.edge(f, {{0.5, 0.5}, {1 + 1e-4, -1e-4}}, {}, {0, 0});
  drv_cad *cad = kit.working();
  drv_face *face = drv_cad_face(cad, 0);
  drv_face_uv_bounds(face);
  kit.session->tolerances.trace_level = 100;
  ASSERT_EQ(drv_face_merge_reflex_points(face), 0);
  // Tells whether end ka of use a and end kb of use b are now one uv point.
  const auto same = [face](int a, int ka, int b, int kb) {
    return drv_face_uv_class(face, drv_face_edge(face, a)->end_uv_points[ka]) ==
           drv_face_uv_class(face, drv_face_edge(face, b)->end_uv_points[kb]);
  };
  EXPECT_FALSE(same(0, 1, 1, 0));
  EXPECT_TRUE(same(1, 0, 4, 1));
  EXPECT_GE(count_texts(kit.c.recorder, "reflexrejs @1 \n"), 1);
}

// A closed ring of n - 1 uses around the unit circle and a short internal
// use near its centre whose two ends are 1e-2 apart.
TEST(DrvReflexPoints, InternalUseClosesOnItselfOnlyOnSmallFaces) {
  for (const int n : {9, 10}) {
    SCOPED_TRACE(n);
    Kit kit;
    cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const int f = kit.face(cad_test::plane_surface, &plane);
    for (int i = 0; i < n - 1; ++i) {
      const double a = 2 * std::numbers::pi * i / (n - 1), b = 2 * std::numbers::pi * (i + 1) / (n - 1);
      kit.edge(f, {{std::cos(a), std::sin(a)}, {std::cos(b), std::sin(b)}}, {}, {0, 0});
    }
    // The offset of 0.0071 in both u and v makes the ends 0.01 apart, under one per cent of the
    // diagonal for both sizes. The distance therefore cannot explain why the two cases differ.
    kit.edge(f, {{0.1, 0.1}, {0.1 + 0.5e-2 * std::sqrt(2.0), 0.1 + 0.5e-2 * std::sqrt(2.0)}}, {}, {0, 0});
    drv_cad *cad = kit.working();
    drv_face *face = drv_cad_face(cad, 0);
    drv_face_uv_bounds(face);
    kit.session->tolerances.trace_level = 100;
    kit.session->tolerances.eps_topo = 1e-3;
    ASSERT_EQ(drv_build_topological_proximity(cad), 0);
    drv_edge *internal = drv_face_edge(face, n - 1);
    // The bounding flag is cleared by hand on this use alone, which makes it internal while the
    // ring's uses stay as the kit made them.
    internal->flags2 &= static_cast<std::uint8_t>(~DRV_EDGE_BOUNDING);
    ASSERT_EQ(drv_face_merge_reflex_points(face), 0);
    const bool closed = drv_face_uv_class(face, internal->end_uv_points[0]) ==
                        drv_face_uv_class(face, internal->end_uv_points[1]);
    EXPECT_EQ(closed, n == 9);
    EXPECT_EQ(count_texts(kit.c.recorder, "irejl @1 \n"), n == 9 ? 0 : 2);
    EXPECT_EQ(count_texts(kit.c.recorder, "reflexrejl @1 \n"), n == 9 ? 0 : 2);
    // The ring's corners, one uv point each from the start, stay so.
    for (int i = 0; i < n - 1; ++i) {
      // The wrap is at n - 1 and not n, because the last use is the internal one and no part of
      // the ring.
      const drv_edge *e = drv_face_edge(face, i), *g = drv_face_edge(face, (i + 1) % (n - 1));
      EXPECT_EQ(drv_face_uv_class(face, e->end_uv_points[1]), drv_face_uv_class(face, g->end_uv_points[0]));
    }
  }
}

}  // namespace
