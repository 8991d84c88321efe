// Curve and wire ends joined in space: merges with curve ends, cuts of
// whole curve classes, the refusals (seam, required, CAD edge ends,
// back-projection far along a curve), the marks deciding which ends a run
// visits, and the wire runs.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/repair/drv_space.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::uv_line;
using dravik_test::Xyz;

// Planar faces holding polylines; the wall's end point sits dz above the
// ground's curve, which runs along x from 0 to 4 in four segments.
struct Scene {
  Kit kit;
  std::array<cad_test::Plane, 4> planes{};
  drv_cad *cad = nullptr;

  int plane(Xyz o, Xyz a, Xyz b) {
    const int i = static_cast<int>(kit.faces.size());
    planes.at(i) = {{o[0], o[1], o[2]}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
    return kit.face(cad_test::plane_surface, &planes[i]);
  }
  int ground() { return plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0}); }  // uv = (x, y)
  int wall() { return plane({0, 0, 0}, {1, 0, 0}, {0, 0, 1}); }    // uv = (x, z)
  int below() { return plane({0, 0, 0}, {1, 0, 0}, {0, -1, 0}); }  // uv = (x, -y)

  void ready(double tolerance) {
    cad = kit.working();
    ASSERT_NE(cad, nullptr);
    kit.session->tolerances.sewing_tolerance = tolerance;
    kit.session->tolerances.eps_topo = 0.01;
    kit.session->tolerances.trace_level = 100;
    for (int w = 0; w < cad->wire_count; ++w) {
      drv_wire *wire = drv_cad_wire(cad, w);
      wire->xyz_length = drv_wire_xyz_length_from(wire, wire->first, wire->last, 0.0, 0.0);
    }
    ASSERT_EQ(drv_build_topological_proximity(cad), 0);
  }
  drv_edge *use(int f, int i) const { return drv_face_edge(drv_cad_face(cad, f), i); }
  int uses(int f) const { return drv_cad_face(cad, f)->edge_use_count; }
  int rep(int point) const { return drv_point_rep_id(cad, point); }
  drv_topo_class *point_class(int point) const { return drv_point_class(cad, point); }
};

// Ground curve a, and the wall's curve b coming down at x = xe to dz above it.
void junction(Scene &s, double xe, double dz = 0.005) {
  s.kit.edge(s.ground(), uv_line({0, 0}, {4, 0}, 4));
  s.kit.edge(s.wall(), uv_line({xe, 1}, {xe, dz}, 2));
}

struct Outcome {
  const char *name;
  double xe;
  int merged_end;  // a's end merged with b's end, -1 for a cut
};

class ProjectionTable : public ::testing::TestWithParam<Outcome> {};

TEST_P(ProjectionTable, EndOnFirstOrLastSegmentMergesElseCuts) {
  const Outcome &o = GetParam();
  Scene s;
  junction(s, o.xe);
  s.ready(0.02);
  const int q = s.use(1, 0)->end_point_ids[1];
  ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  drv_edge *a = s.use(0, 0);
  if (o.merged_end >= 0) {
    EXPECT_EQ(s.uses(0), 1);
    EXPECT_EQ(s.rep(a->end_point_ids[o.merged_end]), s.rep(q));
    EXPECT_NE(s.rep(a->end_point_ids[1 - o.merged_end]), s.rep(q));
    return;
  }
  ASSERT_EQ(s.uses(0), 2);
  drv_edge *piece = s.use(0, 1);
  // a keeps the head, the piece is the tail; the cut lies at xe, in q's class.
  EXPECT_NEAR(drv_edge_point(a, a->last)[3], o.xe, 1e-12);
  EXPECT_NEAR(drv_edge_point(piece, piece->first)[3], o.xe, 1e-12);
  EXPECT_NEAR(drv_edge_point(piece, piece->last)[3], 4.0, 1e-12);
  EXPECT_EQ(s.rep(a->end_point_ids[1]), s.rep(q));
  EXPECT_EQ(s.rep(piece->end_point_ids[0]), s.rep(q));
  EXPECT_NEAR(a->xyz_length + piece->xyz_length, 4.0, 1e-12);
  EXPECT_EQ(s.point_class(q)->mark, 2);  // processed, not far
}

const Outcome kOutcomes[] = {
    {"first_segment_any_parameter", 0.3, 0},
    {"first_segment_near_its_end", 0.9, 0},
    {"last_segment", 3.6, 1},
    {"interior", 1.5, -1},
    {"interior_at_a_vertex", 2.0, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, ProjectionTable, ::testing::ValuesIn(kOutcomes),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

// A curve of one segment: its first segment is its last; the end merges
// with the nearer curve end, never the far one.
TEST(DrvProjectCurveEnds, SingleSegmentCurveMergesWithItsNearerEnd) {
  for (const double xe : {0.1, 3.9}) {
    Scene s;
    s.kit.edge(s.ground(), uv_line({0, 0}, {4, 0}, 1));
    s.kit.edge(s.wall(), uv_line({xe, 1}, {xe, 0.005}, 2));
    s.ready(0.2);
    const int q = s.use(1, 0)->end_point_ids[1];
    ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
    const drv_edge *a = s.use(0, 0);
    EXPECT_EQ(s.rep(a->end_point_ids[xe < 2 ? 0 : 1]), s.rep(q)) << xe;
    EXPECT_NE(s.rep(a->end_point_ids[xe < 2 ? 1 : 0]), s.rep(q)) << xe;
  }
}

TEST(DrvProjectCurveEnds, InteriorProjectionCutsEveryUseOfTheClassOnOneSide) {
  Scene s;
  junction(s, 1.5);
  // The ground curve's other use runs the other way on the face below.
  s.kit.edge(s.below(), uv_line({4, 0}, {0, 0}, 4));
  s.ready(0.02);
  ASSERT_GT(drv_curve_classes_merge(s.cad, s.use(0, 0)->curve_id, s.use(2, 0)->curve_id), 0);
  const int q = s.use(1, 0)->end_point_ids[1];
  ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  ASSERT_EQ(s.uses(0), 2);
  ASSERT_EQ(s.uses(2), 2);
  drv_edge *p0 = s.use(0, 1), *p2 = s.use(2, 1);
  EXPECT_EQ(drv_curve_rep_id(s.cad, p0->curve_id), drv_curve_rep_id(s.cad, p2->curve_id));
  EXPECT_NE(drv_curve_rep_id(s.cad, p0->curve_id), drv_curve_rep_id(s.cad, s.use(0, 0)->curve_id));
  // Both new pieces hold x = 4: the same side of the cut.
  for (const drv_edge *p : {p0, p2}) {
    const double x0 = drv_edge_point(p, p->first)[3], x1 = drv_edge_point(p, p->last)[3];
    EXPECT_NEAR(std::fmax(x0, x1), 4.0, 1e-12);
    EXPECT_NEAR(std::fmin(x0, x1), 1.5, 1e-12);
  }
  for (const drv_edge *e : {s.use(0, 0), s.use(2, 0), p0, p2}) {
    const int cut = std::fabs(drv_edge_point(e, e->first)[3] - 1.5) < 1e-12 ? 0 : 1;
    EXPECT_EQ(s.rep(e->end_point_ids[cut]), s.rep(q));
  }
  EXPECT_EQ(drv_curve_class(s.cad, s.use(0, 0)->curve_id)->mark, 0);
}

TEST(DrvProjectCurveEnds, SharedCurveTakesOnlyVeryCloseEnds) {
  Scene s;
  junction(s, 1.5, 0.015);  // beyond 1 % of the wall curve's length
  s.kit.edge(s.below(), uv_line({4, 0}, {0, 0}, 4));
  s.ready(0.02);
  drv_curve_classes_merge(s.cad, s.use(0, 0)->curve_id, s.use(2, 0)->curve_id);
  ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  EXPECT_EQ(s.uses(0), 1);
  EXPECT_EQ(count_texts(s.kit.c.recorder, " nmsr : "), 1);
}

// What stops or skips an interior cut.
struct Refusal {
  const char *name;
  void (*prepare)(Scene &);
  const char *trace;  // null: none of the refusal traces
  int cut;            // pieces expected on the ground face
};

const Refusal kRefusals[] = {
    {"seam", [](Scene &s) { s.use(0, 0)->flags2 |= DRV_EDGE_CLOSING; }, " seamprojrej @2->1\n", 1},
    {"required_respected", [](Scene &s) { s.use(0, 0)->flags2 |= DRV_EDGE_PROPERTY_2; }, nullptr, 1},
    {"required_not_respected",
     [](Scene &s) {
       s.use(0, 0)->flags2 |= DRV_EDGE_PROPERTY_2;
       s.kit.session->tolerances.tag_flags &= ~DRV_REQUIRED_MASK;
     },
     " projection on a required entity @2->1 (0) \n", 2},
    {"two_cad_edges", [](Scene &s) { s.use(0, 0)->support_count = 2; }, "hotpla ", 1},
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(Refusals, InteriorProjection) {
  const Refusal &r = GetParam();
  Scene s;
  junction(s, 1.5);
  s.ready(0.02);
  r.prepare(s);
  ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  s.use(0, 0)->support_count = 1;
  EXPECT_EQ(s.uses(0), r.cut);
  if (r.trace) {
    EXPECT_EQ(count_texts(s.kit.c.recorder, r.trace), 1) << r.trace;
  }
  EXPECT_EQ(count_texts(s.kit.c.recorder, "Rejecting projection"), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

TEST(DrvProjectCurveEnds, FarBackProjectionStopsAndMarksTheEnd) {
  Scene s;
  junction(s, 1.5);
  // A second wall curve leaves b's end, goes up and comes back down through
  // the ground curve right beside the projection, far along its length.
  const int wall = 1;
  s.kit.edge(wall, {{1.5, 0.005}, {1.5, 0.5}, {1.502, 0.5}, {1.502, -0.5}, {1.6, -0.5}});
  s.ready(0.02);
  drv_edge *b = s.use(1, 0), *loop = s.use(1, 1);
  loop->flags2 |= DRV_EDGE_BOUNDING;
  drv_point_classes_merge(s.cad, b->end_point_ids[1], loop->end_point_ids[0]);
  ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  EXPECT_EQ(s.uses(0), 1);
  EXPECT_EQ(s.point_class(b->end_point_ids[1])->mark, 1);  // 9 with the run's bits cleared
}

TEST(DrvProjectCurveEnds, EndWithoutCandidateKeepsItsMark) {
  Scene s;
  junction(s, 1.5, 0.5);
  s.ready(0.02);
  const int q = s.use(1, 0)->end_point_ids[1];
  s.point_class(q)->mark = 0;
  ASSERT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  EXPECT_EQ(s.point_class(q)->mark, 0);
  EXPECT_EQ(s.uses(0), 1);
}

struct MarkCase {
  int mark;
  int mode;
  bool visited;
};

TEST(DrvProjectCurveEnds, MarksDecideWhichEndsARunVisits) {
  const MarkCase cases[] = {{0, 1, true},  {0, 3, true},  {2, 1, true},  {2, 3, false},
                            {1, 1, false}, {1, 3, false}, {9, 3, true},  {6, 1, false}};
  for (const MarkCase &c : cases) {
    Scene s;
    junction(s, 1.5);
    s.ready(0.02);
    const int q = s.use(1, 0)->end_point_ids[1];
    s.point_class(q)->mark = c.mark;
    const int other = s.use(0, 0)->end_point_ids[0];
    s.point_class(other)->mark = 0x0F;
    ASSERT_EQ(drv_project_curve_ends(s.cad, c.mode), 0);
    EXPECT_EQ(s.uses(0), c.visited ? 2 : 1) << c.mark << " mode " << c.mode;
    EXPECT_EQ(s.point_class(other)->mark, 0x03);  // bits 0x04 and 0x08 cleared
    if (!c.visited) {
      EXPECT_EQ(s.point_class(q)->mark, c.mark & ~0x0C);
    }
  }
}

TEST(DrvProjectCurveEnds, BrokenToleranceDoesNothing) {
  for (const double t : {0.0, -1.0, std::nan(""), 1e200, HUGE_VAL}) {
    Scene s;
    junction(s, 1.5);
    s.ready(0.02);
    s.kit.session->tolerances.sewing_tolerance = t;
    const int q = s.use(1, 0)->end_point_ids[1];
    s.point_class(q)->mark = 0x0F;
    EXPECT_EQ(drv_project_curve_ends(s.cad, 1), 0) << t;
    EXPECT_EQ(s.uses(0), 1) << t;
    EXPECT_EQ(s.point_class(q)->mark, 0x0F) << t;
  }
}

TEST(DrvProjectCurveEnds, NoGridNoWork) {
  Scene s;
  junction(s, 1.5);
  s.ready(0.02);
  drv_proximity_release(s.cad);
  EXPECT_EQ(drv_project_curve_ends(s.cad, 1), 0);
  EXPECT_EQ(s.uses(0), 1);
  EXPECT_EQ(drv_project_curve_ends(nullptr, 1), 0);
}

TEST(DrvProjectCurveEnds, FailingAllocationsGiveMinusFiveOrNothingAndLeakNothing) {
  // The work records first, then failures further and further into the cuts.
  for (long n = 0;; n = n < 6 ? n + 1 : n * 3 / 2) {
    Scene s;
    junction(s, 1.5);
    s.kit.edge(s.below(), uv_line({4, 0}, {0, 0}, 4));
    s.kit.wire({{2.5, 0.005, 0}, {2.5, 1, 0}});
    s.ready(0.02);
    drv_curve_classes_merge(s.cad, s.use(0, 0)->curve_id, s.use(2, 0)->curve_id);
    s.kit.session->tolerances.trace_level = 0;
    qv_test::fail_allocation_after(n);
    const int status = drv_project_curve_ends(s.cad, 1);
    const int wires = drv_project_wire_ends(s.cad, 1);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    EXPECT_TRUE(status == 0 || status == -5) << n;
    EXPECT_TRUE(wires == 0 || wires == -5) << n;
    if (!failed) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(s.uses(0), 3);  // cut at 1.5 by the curve, at 2.5 by the wire
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Wires

TEST(DrvWireEnds, MergeJoinsWireEndsOnlyAtEndSegments) {
  struct Case {
    double x;
    bool merged;
  };
  for (const Case c : {Case{0.1, true}, Case{0.9, true}, Case{0.5, false}}) {
    Scene s;
    s.kit.wire({{0, 0, 0}, {0.25, 0, 0}, {0.5, 0, 0}, {0.75, 0, 0}, {1, 0, 0}});
    s.kit.wire({{c.x, 0.005, 0}, {c.x, 1, 0}});
    s.ready(0.02);
    const drv_wire *w1 = drv_cad_wire(s.cad, 0), *w2 = drv_cad_wire(s.cad, 1);
    const int count = s.cad->point_count;
    ASSERT_EQ(drv_merge_wire_ends(s.cad), 0);
    const int target = w1->end_point_ids[c.x < 0.5 ? 0 : 1];
    EXPECT_EQ(s.rep(w2->end_point_ids[0]) == s.rep(target), c.merged) << c.x;
    EXPECT_EQ(s.cad->point_count, count);  // never a cut
    if (!c.merged) {
      EXPECT_NE(s.rep(w2->end_point_ids[0]), s.rep(w1->end_point_ids[0]));
    }
  }
}

// The ground curve, and a wire whose first end lies just beside its middle.
void wire_over_curve(Scene &s) {
  s.kit.edge(s.ground(), uv_line({0, 0}, {4, 0}, 4));
  s.kit.wire({{1.5, 0.005, 0}, {1.5, 1, 0}});
  s.ready(0.02);
}

TEST(DrvWireEnds, ProjectionCutsAFaceCurveAndJoinsTheEnd) {
  Scene s;
  wire_over_curve(s);
  drv_wire *w = drv_cad_wire(s.cad, 0);
  ASSERT_EQ(drv_project_wire_ends(s.cad, 1), 0);
  ASSERT_EQ(s.uses(0), 2);
  EXPECT_EQ(w->end_flags, DRV_WIRE_FIRST_END_JOINED);
  EXPECT_EQ(s.rep(w->end_point_ids[0]), s.rep(s.use(0, 0)->end_point_ids[1]));
}

TEST(DrvWireEnds, JoinedEndIsSkippedByProjectionButStillMerged) {
  Scene s;
  wire_over_curve(s);
  drv_wire *w = drv_cad_wire(s.cad, 0);
  w->end_flags = DRV_WIRE_FIRST_END_JOINED;
  ASSERT_EQ(drv_project_wire_ends(s.cad, 1), 0);
  EXPECT_EQ(s.uses(0), 1);

  Scene t;
  t.kit.wire({{1.5, 0.005, 0}, {1.5, 1, 0}});
  t.kit.wire({{0.5, 0.005, 0}, {1.0, 0.005, 0}, {1.49, 0.005, 0}});
  t.ready(0.02);
  drv_wire *joined = drv_cad_wire(t.cad, 0);
  joined->end_flags = DRV_WIRE_FIRST_END_JOINED;
  ASSERT_EQ(drv_merge_wire_ends(t.cad), 0);
  EXPECT_EQ(t.rep(joined->end_point_ids[0]), t.rep(drv_cad_wire(t.cad, 1)->end_point_ids[1]));
}

TEST(DrvWireEnds, RequiredWiresTakeNoPartWhenRespected) {
  for (const bool respect : {true, false}) {
    Scene s;
    wire_over_curve(s);
    if (!respect) s.kit.session->tolerances.tag_flags &= ~DRV_REQUIRED_MASK;
    drv_cad_wire(s.cad, 0)->flags |= DRV_WIRE_REQUIRED;
    ASSERT_EQ(drv_project_wire_ends(s.cad, 1), 0);
    EXPECT_EQ(s.uses(0), respect ? 1 : 2);
  }
}

}  // namespace
