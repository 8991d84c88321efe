// Redundant isolated points, uv cycles and multiple curves of one face.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_removal.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// A plane face of bounding uses; chain joins consecutive uses end to start
// (and the last to the first) in uv and in space.
struct Graph {
  Kit kit;
  // kit.face is handed the address of this member, so it sits in the struct beside the kit and not
  // in the constructor, where it would be gone before the repair runs.
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  explicit Graph(const std::vector<std::vector<Uv>> &uses) {
    kit.face(cad_test::plane_surface, &plane);
    for (const auto &uv : uses) kit.edge(0, uv);
    cad = kit.working();
    // The tolerances are set after working(), so the build runs with the kit's own values. Trace
    // level 100 brings out the messages that the tests count.
    kit.session->tolerances.trace_level = 100;
    kit.session->tolerances.sewing_tolerance = 1e-3;
    // A use that consists of a single point is flagged isolated and does not become bounding.
    for (int i = 0; i < face()->edge_use_count; ++i)
      if (!(use(i)->flags3 & DRV_EDGE_ISOLATED_POINT)) use(i)->flags2 |= DRV_EDGE_BOUNDING;
  }
  drv_face *face() const { return drv_cad_face(cad, 0); }
  drv_edge *use(int i) const { return drv_face_edge(face(), i); }
  // A removed use keeps its place in the face and is merely flagged, so the indices the test
  // started with stay valid after a repair.
  bool gone(int i) const { return (use(i)->flags1 & DRV_EDGE_REMOVED) != 0; }
  bool bounds(int i) const { return (use(i)->flags2 & DRV_EDGE_BOUNDING) != 0; }
  // End 0 is the start of a use and end 1 its last point. Ends that coincide in uv are still
  // joined explicitly by each test.
  void join(int a, int end_a, int b, int end_b) { drv_edge_ends_point_classes_merge(use(a), end_a, use(b), end_b); }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

// Seventeen points on the circle of radius 0.5 around (0.5, 0). For example arc(0, pi) runs from
// (1, 0) over (0.5, 0.5) to (0, 0), the last point exact up to rounding.
std::vector<Uv> arc(double from, double to) {
  std::vector<Uv> points;
  for (int k = 0; k <= 16; ++k) {
    const double t = from + (to - from) * k / 16;
    points.push_back({0.5 + 0.5 * std::cos(t), 0.5 * std::sin(t)});
  }
  return points;
}

TEST(DrvMultipleCurves, TwoHalfCirclesAreACycleButNotOneCurve) {
  // The upper half from (1, 0) to (0, 0), the lower half back.
  Graph g({arc(0, M_PI), arc(-M_PI, 0)});
  // Each half starts where the other ends, which closes the cycle. Both halves have the same two
  // vertices, so it takes their shape to tell them from one curve used twice: at the middle they
  // are 1 apart.
  g.join(0, 1, 1, 0);
  g.join(1, 1, 0, 0);
  EXPECT_EQ(drv_face_remove_cycles_and_multiple_curves(g.face()), 0);
  EXPECT_FALSE(g.gone(0));
  EXPECT_FALSE(g.gone(1));
  EXPECT_TRUE(g.bounds(0) && g.bounds(1));
  EXPECT_GE(g.texts("found cycle @1 : "), 1);
  EXPECT_GE(g.texts(" did not find multiple curve @1 : "), 1);
}

TEST(DrvMultipleCurves, CoincidingUsesKeepOneAsAnInternalCurve) {
  struct Case {
    const char *name;
    bool reversed;         // the twin runs the other way
    bool twin_required;    // the twin carries a required discretisation
    int kept;              // use index
  };
  const Case cases[] = {
      {"same way, smaller original curve id stays", false, false, 0},
      {"reversed twin", true, false, 0},
      {"a required discretisation beats a plain curve", false, true, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The twin's middle point is off by 1e-8, far below the sewing tolerance of 1e-3, so the two
    // uses coincide without being equal.
    std::vector<Uv> twin = {{0, 0}, {0.5, 1e-8}, {1, 0}};
    if (c.reversed) twin = {{1, 0}, {0.5, 1e-8}, {0, 0}};
    // Use 0 and its twin along the bottom, closed by a path over the top.
    Graph g({{{0, 0}, {0.5, 0}, {1, 0}}, twin, {{1, 0}, {1, 1}, {0, 1}, {0, 0}}});
    // Start goes to start and end to end. For the reversed twin, whose point (0, 0) comes last,
    // the end numbers are swapped.
    g.join(0, 0, 1, c.reversed ? 1 : 0);
    g.join(0, 1, 1, c.reversed ? 0 : 1);
    // Use 2 leads from (1, 0) back to (0, 0), so all three uses meet at the same two vertices.
    g.join(0, 1, 2, 0);
    g.join(2, 1, 0, 0);
    if (c.twin_required) g.use(1)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
    EXPECT_EQ(drv_face_remove_cycles_and_multiple_curves(g.face()), 0);
    // The pair is uses 0 and 1, so with kept = 1 the other is 0.
    const int other = 1 - c.kept;
    EXPECT_FALSE(g.gone(c.kept));
    EXPECT_TRUE(g.gone(other));
    // The survivor no longer bounds the face, and its multiplicity of 2 records that it stands for
    // both uses.
    EXPECT_FALSE(g.bounds(c.kept));
    EXPECT_EQ(g.use(c.kept)->multiplicity, 2);
    // The path over the top has no twin. It stays, and the face with it.
    EXPECT_FALSE(g.gone(2));
    EXPECT_EQ(g.texts("  removing one, setting the other internal \n"), 1);
    EXPECT_FALSE(g.face()->flags & DRV_FACE_REMOVED);
  }
}

TEST(DrvMultipleCurves, AFaceBoundedOnlyByOneCurveTwiceGoes) {
  Graph g({{{0, 0}, {0.5, 0}, {1, 0}}, {{1, 0}, {0.5, 0}, {0, 0}}});
  // The message names the original id, 41, and not the face's own number.
  quorvane_cad_face_add_original_id(g.kit.faces[0].face, 41);
  // The second use runs backwards, so its end 1 lies on the start of the first.
  g.join(0, 0, 1, 1);
  g.join(0, 1, 1, 0);
  EXPECT_EQ(drv_face_remove_cycles_and_multiple_curves(g.face()), 0);
  EXPECT_TRUE(g.gone(0));
  EXPECT_TRUE(g.gone(1));
  EXPECT_EQ(g.texts("  removing last curves \n"), 1);
  EXPECT_TRUE(g.face()->flags & DRV_FACE_REMOVED);
  EXPECT_EQ(count_texts(g.kit.c.recorder, "The CAD face with id 41 was optimized out\n"), 1);

  // On a periodic surface the face is closed: one use stays, internal.
  Graph p({{{0, 0}, {0.5, 0}, {1, 0}}, {{1, 0}, {0.5, 0}, {0, 0}}});
  // Periodic in u with period 1, which is just the u length of the uses, and not periodic in v.
  quorvane_cad_face_set_surface_periodicity(p.face()->cad_face, 1, 0, 1.0, 0);
  p.join(0, 0, 1, 1);
  p.join(0, 1, 1, 0);
  EXPECT_EQ(drv_face_remove_cycles_and_multiple_curves(p.face()), 0);
  // Exactly one of the two is gone; which one is left open.
  EXPECT_NE(p.gone(0), p.gone(1));
  EXPECT_FALSE(p.face()->flags & DRV_FACE_REMOVED);
}

TEST(DrvMultipleCurves, OneInputEdgeTwiceUnlessTheInputTopologyIsDiscarded) {
  for (const bool discard : {false, true}) {
    SCOPED_TRACE(discard);
    // The third use goes from (0, 0) round by (0, -1) and (1, -1) to (1, 0), so the face keeps a
    // curve besides the two halves.
    Graph g({arc(0, M_PI), arc(-M_PI, 0), {{0, 0}, {0, -1}, {1, -1}, {1, 0}}});
    g.join(0, 1, 1, 0);
    g.join(1, 1, 0, 0);
    g.join(2, 0, 0, 1);
    g.join(2, 1, 0, 0);
    // Both halves come from input edge 7.
    drv_intmap_set(g.cad->original_edge_map, g.use(0)->original_curve_id, 7);
    // As the first test shows, the halves are too far apart to be one curve by shape. The shared
    // input edge is what makes them multiple here.
    drv_intmap_set(g.cad->original_edge_map, g.use(1)->original_curve_id, 7);
    if (discard) g.kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
    EXPECT_EQ(drv_face_remove_cycles_and_multiple_curves(g.face()), 0);
    // With the input topology discarded the common origin no longer counts, and both halves stay.
    EXPECT_EQ(g.gone(0) || g.gone(1), !discard);
  }
}

TEST(DrvRedundantPoints, AnIsolatedPointOnABoundaryVertexGoes) {
  Graph g({{{0, 0}, {1, 0}}, {{1, 0}}, {{0.5, 0.5}}});
  // Use 1 is the point (1, 0), now one vertex with the end of use 0. The point (0.5, 0.5) is
  // joined to nothing and therefore stays.
  g.join(1, 0, 0, 1);
  EXPECT_EQ(drv_face_remove_redundant_cad_points(g.face()), 0);
  EXPECT_FALSE(g.gone(0));
  EXPECT_TRUE(g.gone(1));
  EXPECT_FALSE(g.gone(2));
  EXPECT_EQ(g.texts("found redundant cad_point @1\n"), 1);
}

TEST(DrvRemoveEdgesAtPoint, EveryLiveUseEndingThereGoes) {
  Graph g({{{0, 0}, {1, 0}}, {{1, 0}, {1, 1}}, {{1, 1}, {0, 1}}});
  g.join(0, 1, 1, 0);
  g.join(1, 1, 2, 0);
  // The result is the number of uses removed. Uses 0 and 1 meet at (1, 0), while use 2 touches use
  // 1 at (1, 1) and survives.
  EXPECT_EQ(drv_face_remove_edges_at_point(g.face(), g.use(0)->end_uv_points[1]), 2);
  EXPECT_TRUE(g.gone(0) && g.gone(1));
  EXPECT_FALSE(g.gone(2));
  // The uses found there are already removed, so a second call counts none. An unknown point id
  // and a null face also give 0.
  EXPECT_EQ(drv_face_remove_edges_at_point(g.face(), g.use(0)->end_uv_points[1]), 0);
  EXPECT_EQ(drv_face_remove_edges_at_point(g.face(), 999), 0);
  EXPECT_EQ(drv_face_remove_edges_at_point(nullptr, 1), 0);
}

}  // namespace
