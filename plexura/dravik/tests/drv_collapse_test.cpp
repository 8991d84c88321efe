// Edge-use collapse: the collapse check, empty edges, and u-turn removal on
// polylines of a plane face.

#include "plexura/dravik/kernel/repair/drv_collapse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::Xyz;

struct Polylines {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  // The list of space points may be shorter than the list of uses: a use without an entry gets an
  // empty one and takes its points from the plane.
  explicit Polylines(const std::vector<std::vector<Uv>> &uses, const std::vector<std::vector<Xyz>> &xyz = {}) {
    kit.face(cad_test::plane_surface, &plane);
    for (std::size_t i = 0; i < uses.size(); ++i) kit.edge(0, uses[i], i < xyz.size() ? xyz[i] : std::vector<Xyz>{});
    cad = kit.working();
    kit.session->tolerances.trace_level = 100;
  }
  drv_face *face() const { return drv_cad_face(cad, 0); }
  drv_edge *use(int i) const { return drv_face_edge(face(), i); }
  // Both indices are inclusive, so a use with first equal to last has one point.
  int points(int i) const { return use(i)->last - use(i)->first + 1; }
  // A removed use is only flagged and keeps its place in the list, which is why tests can still
  // look it up by the same index.
  bool gone(int i) const { return (use(i)->flags1 & DRV_EDGE_REMOVED) != 0; }
  int uv_rep(int i, int end) const { return drv_face_uv_class(face(), use(i)->end_uv_points[end])->rep_index; }
};

// Each pair is a cosine and sine whose squares add up to 1. The step from (1, 0) to (1 - kC95,
// kS95) thus has length 1, and its squared cosine against the way back to (0, 0) is 0.95.
const double kC95 = std::sqrt(0.95), kS95 = std::sqrt(0.05);
const double kC90 = std::sqrt(0.9), kS90 = std::sqrt(0.1);

TEST(DrvUturns, TurnBacksInSpaceOrInTheUvPlane) {
  struct Case {
    const char *name;
    std::vector<Uv> uv;
    std::vector<Xyz> xyz;  // from the plane when empty
    int points_left;
    bool collapsed;
  };
  // In the last case the u values are 0, 1, 2, 0.5, 3. The path turns back at 2, which is dropped;
  // now 0, 1, 0.5 turns back at 1, which is dropped as well, leaving 0, 0.5, 3. The second case
  // runs straight in space, so a fold in uv alone is enough to drop a point.
  const Case cases[] = {
      {"A, B, A' drops B and collapses", {{0, 0}, {1, 0}, {0.001, 0}}, {}, 2, true},
      {"uv fold of squared cosine 0.95 with space going on",
       {{0, 0}, {1, 0}, {1 - kC95, kS95}, {1 - kC95, kS95 + 1}},
       {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}},
       3,
       false},
      {"squared cosine 0.9 in both spaces stays",
       {{0, 0}, {1, 0}, {1 - kC90, kS90}, {1 - kC90, kS90 + 1}},
       {},
       4,
       false},
      {"straight", {{0, 0}, {0.5, 0}, {1, 0}}, {}, 3, false},
      // Dropping 2 makes 1 turn back towards 0.5: it goes too.
      {"the previous point tested again", {{0, 0}, {1, 0}, {2, 0}, {0.5, 0}, {3, 0}}, {}, 3, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polylines p({c.uv}, {c.xyz});
    // The result says whether the use changed and is no count of dropped points: the last case
    // loses two points and still expects 1.
    const int changed = c.points_left < static_cast<int>(c.uv.size()) ? 1 : 0;
    EXPECT_EQ(drv_face_remove_uturns(p.face()), changed);
    EXPECT_EQ(p.points(0), c.points_left);
    EXPECT_EQ(p.gone(0), c.collapsed);
    if (changed) {
      EXPECT_GE(count_texts(p.kit.c.recorder, " uturn @1 - "), 1);
    }
    // The collapse must also merge the two ends, not just flag the use as removed.
    if (c.collapsed) {
      EXPECT_EQ(p.uv_rep(0, 0), p.uv_rep(0, 1));
    }
  }
}

TEST(DrvUturns, LengthsFollowTheShortenedPolyline) {
  Polylines p({{{0, 0}, {1, 0}, {1 - kC95, kS95}, {1 - kC95, kS95 + 1}}},
              {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}});
  ASSERT_EQ(drv_face_remove_uturns(p.face()), 1);
  const drv_edge *e = p.use(0);
  EXPECT_NEAR(e->xyz_length, 3.0, 1e-12);  // (0,0,0) (2,0,0) (3,0,0)
  // Dropping (1, 0) leaves uv steps of about 0.225 and 1, so the length falls from 3 to 1.225. The
  // space points lie on one line and give 3 either way, so only this check shows that the lengths
  // are renewed.
  EXPECT_NEAR(e->uv_length, std::hypot(1 - kC95, kS95) + 1, 1e-12);
}

// A use short in space against its uv length is degenerated-like: its
// space path turning back (A, B, A') is no reason to drop B.
TEST(DrvUturns, DegeneratedLikeUsesOnlyTurnBackInTheUvPlane) {
  struct Case {
    const char *name;
    bool process_3d;
    bool discard_input;
    double sewing;
    bool kept;
  };
  // The use is about 2e-4 long in space, so it is short against a sewing tolerance of 1e-3 but not
  // against 1e-6. In uv it runs straight from 0 to 1, so a use judged there alone keeps its three
  // points.
  const Case cases[] = {
      {"3D topology, short against the sewing tolerance", true, false, 1e-3, true},
      {"3D topology, longer than the sewing tolerance", true, false, 1e-6, false},
      {"2D, two distinct input vertices keep a true edge", false, false, 1e-3, false},
      {"2D, input topology discarded", false, true, 1e-3, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polylines p({{{0, 0}, {0.5, 0}, {1, 0}}}, {{{0, 0, 0}, {1e-4, 0, 0}, {1e-7, 0, 0}}});
    drv_session *s = p.kit.session;
    // Each flag is either set or cleared, so no case depends on the kit's defaults.
    if (c.process_3d) s->flags_b |= DRV_PROCESS_3D_TOPOLOGY;
    else s->flags_b &= static_cast<std::uint8_t>(~DRV_PROCESS_3D_TOPOLOGY);
    if (c.discard_input) s->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
    else s->flags_a &= static_cast<std::uint8_t>(~DRV_DISCARD_INPUT_TOPOLOGY);
    s->tolerances.sewing_tolerance = c.sewing;
    p.face()->xyz_diagonal = 10;  // xyz / uv of the use (2e-4) well below 0.001 x 10
    EXPECT_EQ(drv_face_remove_uturns(p.face()), c.kept ? 0 : 1);
    EXPECT_EQ(p.points(0), c.kept ? 3 : 2);
    EXPECT_EQ(p.gone(0), !c.kept);
    if (!c.kept) {
      EXPECT_EQ(count_texts(p.kit.c.recorder, " uturn @1 - (0, 1 : 0) : 0/1/2 "), 1);
    }
  }
}

TEST(DrvEmptyEdges, ShortOrSinglePointUsesAreCollapsed) {
  struct Case {
    const char *name;
    double relative_length;  // of the face's uv diagonal
    bool collapsed;
  };
  // The limit lies between 1e-9 and 2e-8 of the uv diagonal.
  const Case cases[] = {{"zero", 0, true}, {"1e-9", 1e-9, true}, {"2e-8", 2e-8, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polylines p({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1e-9}}});
    // Only the stored length changes. The points stay 1e-9 apart in all three cases, yet the last
    // use is kept, so the stored length decides and not the points.
    p.use(1)->uv_length = c.relative_length * p.face()->uv_diagonal;
    // The result is 1 even when no use collapses, so it does not count collapses. A removed face
    // or a null model gives 0.
    EXPECT_EQ(drv_clean_faces_step1(p.cad), 1);
    EXPECT_FALSE(p.gone(0));
    EXPECT_EQ(p.gone(1), c.collapsed);
    EXPECT_EQ(p.uv_rep(1, 0) == p.uv_rep(1, 1), c.collapsed);
  }
  Polylines single({{{0, 0}, {1, 0}}, {{0.5, 0.5}, {0.6, 0.5}}});
  // The points were made 0.1 apart, far from empty by length; here it is the single remaining
  // point that makes the use collapse.
  single.use(1)->last = single.use(1)->first;
  EXPECT_EQ(drv_face_collapse_empty_edges(single.face()), 1);
  EXPECT_TRUE(single.gone(1));
  // A removed face is not visited.
  single.face()->flags |= DRV_FACE_REMOVED;
  EXPECT_EQ(drv_clean_faces_step1(single.cad), 0);
  EXPECT_EQ(drv_clean_faces_step1(nullptr), 0);
}

TEST(DrvEdgeCollapse, RequiredDiscretisationIsRefusedByTheCheckButNotByADirectCollapse) {
  Polylines p({{{0, 0}, {1, 0}}});
  drv_edge *e = p.use(0);
  e->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  EXPECT_EQ(drv_edge_may_collapse(e, 0), 0);
  EXPECT_EQ(drv_edge_may_collapse(e, 1), 0);
  // The counter rises with every refused check, whatever the second argument, and once more when
  // the direct collapse below goes ahead in spite of the requirement.
  EXPECT_EQ(p.cad->required_discretization_conflicts, 2);
  EXPECT_EQ(drv_edge_collapse(e), 0);
  EXPECT_TRUE(p.gone(0));
  EXPECT_EQ(p.cad->required_discretization_conflicts, 3);
  EXPECT_EQ(count_texts(p.kit.c.recorder, "Warning : collapsing a curve with a required discretization @1 \n"), 1);
  // Again on a removed use: the warning and the count repeat, the use count does not drop.
  const int uses = drv_curve_class(p.cad, e->curve_id)->use_count;
  drv_edge_collapse(e);
  EXPECT_EQ(drv_curve_class(p.cad, e->curve_id)->use_count, uses);
  EXPECT_EQ(p.cad->required_discretization_conflicts, 4);
  EXPECT_EQ(drv_edge_may_collapse(nullptr, 1), 0);
  EXPECT_EQ(drv_edge_collapse(nullptr), 0);
}

TEST(DrvEdgeCollapse, UvCheckRefusesSeeingAcrossAnEdge) {
  struct Case {
    const char *name;
    std::vector<Uv> o;  // the neighbour at the second end
    int allowed;
  };
  // From (0, 0) the line to (1, 0.8) passes u = 0.625 at v = 0.5 and so cuts the fold's top
  // between 0.2 and 0.8. The line to (1, 0.3) is at v = 0.24 when u = 0.8, below the fold's lowest
  // point there, 0.4.
  const Case cases[] = {
      {"neighbour seen across the first end's edge", {{1, 0}, {1, 0.8}, {0.5, 0.8}}, 0},
      {"neighbour in plain view", {{1, 0}, {1, 0.3}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // E along the bottom; h leaves its first end and folds over it.
    Polylines p({{{0, 0}, {1, 0}}, {{0, 0}, {0.2, 0.5}, {0.8, 0.5}, {0.8, 0.4}}, c.o});
    drv_edge_ends_point_classes_merge(p.use(0), 0, p.use(1), 0);
    drv_edge_ends_point_classes_merge(p.use(0), 1, p.use(2), 0);
    // With 0 as second argument the uv check is left out, so the collapse is allowed in both
    // cases.
    EXPECT_EQ(drv_edge_may_collapse(p.use(0), 0), 1);
    EXPECT_EQ(drv_edge_may_collapse(p.use(0), 1), c.allowed);
    EXPECT_EQ(drv_edge_try_collapse(p.use(0)), c.allowed);
    // A refusal is traced twice, once by the check with argument 1 and once by
    // drv_edge_try_collapse, which makes the same check before it collapses anything.
    EXPECT_EQ(count_texts(p.kit.c.recorder, "  evisife rej @1 : "), 2 * (1 - c.allowed));
  }
}

// A second use joining the two points: the collapse would close it on
// itself, so its chord must not cross it.
TEST(DrvEdgeCollapse, UvCheckOfASecondUseJoiningTheTwoPoints) {
  struct Case {
    const char *name;
    std::vector<Uv> h;
    int allowed;
  };
  // The zigzag's inner segments cross v = 0 at u = 0.35 and 0.5, between the ends of the chord.
  // The arch's only inner segment stays at v = 0.5 and never meets it.
  const Case cases[] = {
      {"zigzag across its chord", {{0, 0}, {0.3, 0.5}, {0.4, -0.5}, {0.6, 0.5}, {1, 0}}, 0},
      {"arch over its chord", {{0, 0}, {0.3, 0.5}, {0.7, 0.5}, {1, 0}}, 1},
      // Three points: only the two end segments, which are not tested.
      {"three points", {{0, 0}, {0.5, -0.5}, {1, 0}}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polylines p({{{0, 0}, {1, 0}}, c.h});
    drv_edge_ends_point_classes_merge(p.use(0), 0, p.use(1), 0);
    drv_edge_ends_point_classes_merge(p.use(0), 1, p.use(1), 1);
    EXPECT_EQ(drv_edge_may_collapse(p.use(0), 1), c.allowed);
    EXPECT_EQ(count_texts(p.kit.c.recorder, "  eevis rej @1 \n"), 1 - c.allowed);
    // The view check for neighbours must stay silent, so that a refusal here comes from the
    // crossing test alone.
    EXPECT_EQ(count_texts(p.kit.c.recorder, "  evisife rej"), 0);
  }
}

}  // namespace

namespace {

TEST(DrvFalseClosures, AUseAlongASideWithBothEndsAtOnePoint) {
  struct Case {
    const char *name;
    std::vector<Uv> uv;
    bool along;  // lies along the umin side
    bool collapsed;
  };
  const double h = std::sqrt(3.0) / 2;
  // The triangle has sides of 1, so its path of 2 is exactly twice the chord of 1 and the use
  // collapses. Three sides of the square make 3 against 1, a real loop, which is kept.
  const Case cases[] = {
      // Path exactly twice the chord: not greater, so no loop.
      {"twice the chord", {{0, 0}, {0.5, h}, {1, 0}}, true, true},
      {"three quarters of a square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, true, false},
      {"not along a side", {{0, 0}, {0.5, h}, {1, 0}}, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Polylines p({c.uv});
    // The points run across u from 0 to 1, so it is the side code and not their position that
    // makes the use lie along the side.
    if (c.along) p.use(0)->side_codes |= 2;  // along umin
    drv_edge_ends_point_classes_merge(p.use(0), 0, p.use(0), 1);
    // The status is 0 whether or not the use was collapsed, so the removed flag has to be checked.
    EXPECT_EQ(drv_face_clean_closures(p.face()), 0);
    EXPECT_EQ(p.gone(0), c.collapsed);
  }
}

TEST(DrvEdgeCollapse, WithItsClassEveryUseGoesAndTheEndsBecomeOneVertex) {
  Polylines p({{{0, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{1, 0}, {1, 1}}});
  // Merging the two curves puts uses 0 and 1 in one class, so a collapse started from use 0 must
  // take use 1 with it. Use 2 has its own curve and stays, though it shares corners with both.
  drv_curve_classes_merge(p.cad, p.use(0)->curve_id, p.use(1)->curve_id);
  EXPECT_EQ(drv_edge_collapse_with_class(p.use(0)), 0);
  EXPECT_TRUE(p.gone(0));
  EXPECT_TRUE(p.gone(1));
  EXPECT_FALSE(p.gone(2));
  EXPECT_EQ(drv_point_class(p.cad, p.use(0)->end_point_ids[0]), drv_point_class(p.cad, p.use(0)->end_point_ids[1]));
  // Each collapsed use is taken off the curve's count, and with both gone it must reach 0.
  EXPECT_EQ(drv_curve_class(p.cad, p.use(0)->curve_id)->use_count, 0);
}

}  // namespace

namespace {

TEST(DrvCollapseCurve, MergingTwoPointsCollapsesShortJoinsAndKeepsLoops) {
  struct Case {
    const char *name;
    double sweep;  // of the arc joining the two points, in turns
    bool collapsed;
  };
  // With radius 0.25 the half circle is 0.785 long over a chord of 0.5, a ratio of 1.57. Three
  // quarters of a turn give 1.178 over 0.354, a ratio of 3.33. Both outcomes fit the limit of
  // twice the chord tested for false closures.
  const Case cases[] = {{"half circle", 0.5, true}, {"three quarters", 0.75, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Uv> arc;
    // The arc has 33 points, so the length of the polyline is close to that of the true arc.
    for (int k = 0; k <= 32; ++k) {
      const double t = 2 * M_PI * c.sweep * k / 32;
      arc.push_back({0.5 + 0.25 * std::cos(t), 0.5 + 0.25 * std::sin(t)});
    }
    Polylines p({arc});
    drv_edge *e = p.use(0);
    EXPECT_EQ(drv_collapse_curve(p.cad, e->end_point_ids[0], e->end_point_ids[1]), 0);
    EXPECT_EQ(p.gone(0), c.collapsed);
    // The two points become one in both cases; a loop that is kept then starts and ends at the
    // same vertex.
    EXPECT_EQ(drv_point_class(p.cad, e->end_point_ids[0]), drv_point_class(p.cad, e->end_point_ids[1]));
  }
  EXPECT_EQ(drv_collapse_curve(nullptr, 1, 2), 0);
}

}  // namespace
