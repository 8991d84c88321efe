// Thin gaps, stolg artefacts, thin strips and tiny uv edges.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/repair/drv_thin_gaps.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;
using dravik_test::Xyz;

// Each edge on its own plane face unless told, bounding, every point class
// marked by the topology processing.
struct Free {
  Kit kit;
  // Origin and unit axes make xyz equal to uv on z = 0, which is why add() can take a point's
  // first two coordinates as its uv.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  // Edge number k, as returned by add(), maps to its face and its position there. Tests count k
  // from 0 while the ids after @ in the traces count from 1, so k = 2 shows up as @3.
  std::vector<std::array<int, 2>> where;
  // Returns the number to pass to use(), join() and removed(). With a negative face the edge gets
  // a new face of its own and shares nothing until a test joins it. Edges must be added before
  // build() makes the cad.
  int add(const std::vector<Xyz> &xyz, int face = -1) {
    if (face < 0) face = kit.face(cad_test::plane_surface, &plane);
    std::vector<Uv> uv;
    for (const auto &p : xyz) uv.push_back({p[0], p[1]});
    int index = 0;
    // Entries with a null edge are skipped, so the index is the position among the face's real
    // edges, taken before the new one is appended.
    for (const auto &e : kit.faces[face].edges) index += e.edge ? 1 : 0;
    kit.edge(face, uv, xyz);
    where.push_back({face, index});
    return static_cast<int>(where.size()) - 1;
  }
  // Ends the setup: use() and the helpers built on it go through cad, which is null until here.
  // The flags and marks are set at this point because they sit on the uses and point classes of
  // the working cad.
  void build(double tol) {
    cad = kit.working();
    kit.session->tolerances.sewing_tolerance = tol;
    kit.session->tolerances.trace_level = 100;
    for (const auto &[f, i] : where) drv_face_edge(drv_cad_face(cad, f), i)->flags2 |= DRV_EDGE_BOUNDING;
    for (int p = 1; p <= cad->point_count; ++p) drv_point_class(cad, p)->mark = 1;
  }
  drv_edge *use(int k) const { return drv_face_edge(drv_cad_face(cad, where[k][0]), where[k][1]); }
  // End 0 is the first point of an edge and end 1 the last. A failed ASSERT in this void helper
  // leaves join() alone, so the calling test still goes on.
  void join(int a, int end_a, int b, int end_b) {
    ASSERT_GE(drv_point_classes_merge(cad, use(a)->end_point_ids[end_a], use(b)->end_point_ids[end_b]), 0);
  }
  // Compares class representatives rather than the stored ids, so two ends also match when they
  // were brought together through a chain of merges.
  bool same_point(int a, int end_a, int b, int end_b) const {
    return drv_point_rep_id(cad, use(a)->end_point_ids[end_a]) == drv_point_rep_id(cad, use(b)->end_point_ids[end_b]);
  }
  bool removed(int k) const { return (use(k)->flags1 & DRV_EDGE_REMOVED) != 0; }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvThinGaps, ShortestFirstAndStopsAboveTheTolerance) {
  Free m;
  for (const double l : {0.2, 0.05, 0.08}) m.add({{0, 0, 0}, {l, 0, 0}});
  m.build(0.1);
  int collapsed = -1;
  ASSERT_EQ(drv_close_thin_gaps(m.cad, &collapsed, 0), 0);
  EXPECT_EQ(collapsed, 0);  // no gap between other free edges
  std::vector<std::string> order;
  for (const auto &msg : m.kit.c.recorder.messages)
    if (msg.description.rfind("thc", 0) == 0) order.push_back(msg.description);
  ASSERT_EQ(order.size(), 3u);
  // The traces show squared lengths: 0.05 gives 2.5e-3, 0.08 gives 6.4e-3 and 0.2 gives 4.0e-2.
  // The edges went in as 0.2, 0.05, 0.08, hence the ids 2, 3, 1. The first two are below the
  // tolerance 0.1; 0.2 is above it and gets the other tag.
  EXPECT_EQ(order[0].rfind("thcc @2 : (2.5", 0), 0u) << order[0];
  EXPECT_EQ(order[1].rfind("thcc @3 : (6.4", 0), 0u) << order[1];
  EXPECT_EQ(order[2].rfind("thcl @1 : (4.0", 0), 0u) << order[2];
}

// G and H free, 0.05 apart; E (0.05 long) joins their first ends.
struct Gap : Free {
  int g, h, e;
  explicit Gap(double spacing = 0.05) {
    g = add({{0, 0, 0}, {0.5, 0, 0}, {1, 0, 0}});
    h = add({{0, spacing, 0}, {0.5, spacing, 0}, {1, spacing, 0}});
    e = add({{0, 0, 0}, {0, spacing, 0}});
    build(0.1);
    // The spacing is both the length of E and the distance from G to H. The second ends of G and H
    // stay separate points.
    join(e, 0, g, 0);
    join(e, 1, h, 0);
  }
};

TEST(DrvThinGaps, EdgeClosingAGapIsCollapsed) {
  Gap m;
  int collapsed = 0;
  ASSERT_EQ(drv_close_thin_gaps(m.cad, &collapsed, 0), 0);
  EXPECT_EQ(collapsed, 1);
  EXPECT_TRUE(m.removed(m.e));
  // G and H were never joined directly; their first ends become one point because the two ends of
  // E do.
  EXPECT_TRUE(m.same_point(m.g, 0, m.h, 0));
  EXPECT_FALSE(m.removed(m.g));
  EXPECT_FALSE(m.removed(m.h));
}

TEST(DrvThinGaps, NoGapWhenTheFreeEdgesAreFarOrOnOneSideOnly) {
  Gap wide(0.09);  // E short enough, G and H 0.09 apart: still close
  int collapsed = 0;
  ASSERT_EQ(drv_close_thin_gaps(wide.cad, &collapsed, 0), 0);
  EXPECT_EQ(collapsed, 1);

  // Two free edges at E's first end, none at its second.
  Free m;
  const int g = m.add({{0, 0, 0}, {1, 0, 0}});
  const int h = m.add({{0, 0, 0}, {1, 0.01, 0}});
  const int e = m.add({{0, 0, 0}, {0, 0.05, 0}});
  m.build(0.1);
  m.join(e, 0, g, 0);
  m.join(e, 0, h, 0);
  // collapsed still holds 1 from the first half, so reading 0 afterwards also shows that the call
  // resets it.
  ASSERT_EQ(drv_close_thin_gaps(m.cad, &collapsed, 0), 0);
  EXPECT_EQ(collapsed, 0);
  EXPECT_FALSE(m.removed(e));
}

TEST(DrvThinGaps, RequiredDiscretizationIsCountedNotCollapsed) {
  Gap m;
  m.use(m.e)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  int collapsed = 0;
  ASSERT_EQ(drv_close_thin_gaps(m.cad, &collapsed, 0), 0);
  EXPECT_EQ(collapsed, 0);
  EXPECT_EQ(m.cad->required_discretization_conflicts, 1);
  EXPECT_EQ(m.texts("Warning : Not collapsing a curve because of its required discretization @3 (ts)\n"), 1);
}

TEST(DrvThinGaps, ListAllocationFailureChangesNothing) {
  Gap m;
  // A start value other than 0 shows that the output is cleared even when the call fails.
  int collapsed = 7;
  // Armed just around the call under test. It is switched off before the expectations, which may
  // allocate themselves.
  qv_test::fail_allocation_after(0);
  const int status = drv_close_thin_gaps(m.cad, &collapsed, 0);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_EQ(collapsed, 0);
  EXPECT_FALSE(m.removed(m.e));
  EXPECT_FALSE(m.same_point(m.g, 0, m.h, 0));
}

// Two free edges leaving the origin; chords of 0.09 at the given angle, with
// the given polyline lengths.
struct Stolg : Free {
  int e, g;
  Stolg(double degrees, double length_e, double length_g) {
    const double a = degrees * std::numbers::pi / 180;
    e = add({{0, 0, 0}, {0.09, 0, 0}});
    g = add({{0, 0, 0}, {0.09 * std::cos(a), 0.09 * std::sin(a), 0}});
    build(0.1);
    join(e, 0, g, 0);
    // The lengths are overwritten after build(), when the uses exist. The end points stay 0.09
    // from the origin, so chord and polyline length can be varied apart.
    use(e)->xyz_length = length_e;
    use(g)->xyz_length = length_g;
  }
};

TEST(DrvThinGaps, StolgArtefactsMergeTheirFarEnds) {
  struct Case {
    double degrees, length_g;
    bool merged;
  };
  // The far ends are 0.047 apart at 30 degrees and 0.062 at 40, both under the tolerance 0.1, so
  // distance does not separate the cases. A length ratio of 1.5 at 30 degrees merges; a ratio of
  // 2.5, or an angle of 40, does not.
  for (const Case c : {Case{30, 1.5, true}, Case{30, 2.5, false}, Case{40, 1.5, false}}) {
    SCOPED_TRACE(c.degrees + c.length_g);
    Stolg m(c.degrees, 1.0, c.length_g);
    int collapsed = 0;
    ASSERT_EQ(drv_close_thin_gaps(m.cad, &collapsed, 0), 0);
    EXPECT_EQ(m.same_point(m.e, 1, m.g, 1), c.merged);
    EXPECT_EQ(m.texts(c.merged ? "  Correcting stolg artifact @1 : 1 : " : "  Correcting stolg artifact @1 : 0 : "), 1);
  }
}

TEST(DrvThinStrips, CollapseIdentifiesTheFreeEdgesBroughtTogether) {
  // G on face 1 and H on face 2 run side by side between the same two
  // points once E (face 3) is collapsed.
  Free m;
  const int g = m.add({{0, 0, 0}, {1, 0, 0}});
  const int h = m.add({{0, 0.02, 0}, {1, 0, 0}});
  const int e = m.add({{0, 0, 0}, {0, 0.02, 0}});
  m.build(0.1);
  m.join(e, 0, g, 0);
  m.join(e, 1, h, 0);
  // With the second ends shared, collapsing E makes both ends of G and H coincide, and the test
  // then expects their curves to fall into one class.
  m.join(g, 1, h, 1);
  ASSERT_EQ(drv_close_thin_strips(m.cad), 0);
  EXPECT_TRUE(m.removed(e));
  EXPECT_EQ(drv_curve_class(m.cad, m.use(g)->curve_id), drv_curve_class(m.cad, m.use(h)->curve_id));
  EXPECT_EQ(m.texts("fixing thc @3 - 1 - 2 \n"), 1);
}

// One square face with a tiny edge along its bottom side.
struct Tiny : Free {
  int tiny;
  explicit Tiny(bool remove_all, int split = 0) {
    const int f = kit.face(cad_test::plane_surface, &plane);
    // Two original ids on one face: the tests expect one message for each of them, in this order.
    for (int id : {21, 22}) quorvane_cad_face_add_original_id(kit.faces[f].face, id);
    add({{0, 0, 0}, {1, 0, 0}}, f);
    tiny = add({{1, 0, 0}, {1 + 1e-7, 0, 0}}, f);
    add({{1 + 1e-7, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, f);
    build(0.1);
    // The option is set or cleared explicitly, so neither case depends on the session's default.
    if (remove_all) kit.session->flags_a |= DRV_REMOVE_TINY_UV_EDGES;
    else kit.session->flags_a &= static_cast<std::uint8_t>(~DRV_REMOVE_TINY_UV_EDGES);
    if (split) use(tiny)->flags3 |= DRV_EDGE_SPLIT_PIECE;
  }
  std::vector<int> reported(int code) const {
    std::vector<int> ids;
    for (const auto &msg : kit.c.recorder.messages)
      if (msg.code == code && msg.integers.size() == 1) ids.push_back(msg.integers[0]);
    return ids;
  }
};

TEST(DrvTinyEdges, RemovedOrReportedKeptPerOriginalId) {
  Tiny kept(false);
  ASSERT_EQ(drv_face_remove_tiny_edges(drv_cad_face(kept.cad, 0)), 0);
  EXPECT_FALSE(kept.removed(kept.tiny));
  EXPECT_TRUE(kept.use(kept.tiny)->flags1 & DRV_EDGE_MICRO);
  EXPECT_EQ(kept.reported(3008042), std::vector<int>({21, 22}));
  EXPECT_EQ(kept.texts("A tiny CAD edge on face with id 22 was left in the CAD as a results of the specified options\n"),
            1);
  EXPECT_TRUE(kept.reported(3008041).empty());

  for (const int split : {0, 1}) {
    // split 0 turns the option on for an ordinary edge; split 1 leaves the option off and marks
    // the edge as a split piece. Either condition alone is enough for removal.
    Tiny removed(!split, split);
    ASSERT_EQ(drv_face_remove_tiny_edges(drv_cad_face(removed.cad, 0)), 0);
    EXPECT_TRUE(removed.removed(removed.tiny));
    EXPECT_TRUE(removed.same_point(removed.tiny, 0, removed.tiny, 1));
    EXPECT_EQ(removed.reported(3008041), std::vector<int>({21, 22}));
    EXPECT_EQ(removed.texts("A tiny CAD edge on face with id 21 has been removed\n"), 1);
  }
  // Only the tiny edge is touched.
  EXPECT_FALSE(kept.removed(0));
}

}  // namespace
