// Joining edges across a vertex: two plane faces sharing a straight edge
// split in two, the pole of a sphere made of two degenerated uses, and the
// seam points of closing edges.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// Faces 1 (above) and 2 (below) of the plane z = 0 share the edge from
// (0, 0) to (2, 0), given as two edges split at vertex 2, (1, h). Vertices:
// 1 (0, 0), 2 the split, 3 (2, 0), 4 (2, 1), 5 (0, 1), 6 (0, -1),
// 7 (2, -1). Curves and points are sewn as the topology processing does.
struct SplitEdge {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  explicit SplitEdge(double h = 0, const std::function<void(Kit &)> &before = {}) {
    const Uv v[8] = {{0, 0}, {0, 0}, {1, h}, {2, 0}, {2, 1}, {0, 1}, {0, -1}, {2, -1}};
    const int loops[2][5] = {{1, 2, 3, 4, 5}, {3, 2, 1, 6, 7}};
    for (int f = 0; f < 2; ++f) {
      kit.face(cad_test::plane_surface, &plane);
      for (int s = 0; s < 5; ++s) {
        const int a = loops[f][s], b = loops[f][(s + 1) % 5];
        kit.edge(f, {v[a], v[b]}, {}, {a, b});
      }
    }
    if (before) before(kit);
    cad = kit.working();
    for (int f = 0; f < 2; ++f)
      for (int s = 0; s < 5; ++s) {
        use(f, s)->flags2 |= DRV_EDGE_BOUNDING;
        drv_edge_ends_point_classes_merge(use(f, s), 1, use(f, (s + 1) % 5), 0);
      }
    // The two split pieces are each one curve of both faces.
    drv_curve_classes_merge(cad, use(0, 0)->curve_id, use(1, 1)->curve_id);
    drv_curve_classes_merge(cad, use(0, 1)->curve_id, use(1, 0)->curve_id);
    int first_of[8] = {};
    for (int p = 1; p <= cad->point_count; ++p) {
      int vertex = 0;
      drv_intmap_find(cad->input_vertex_of_point, p, &vertex);
      if (first_of[vertex] == 0)
        first_of[vertex] = p;
      else
        drv_point_classes_merge(cad, first_of[vertex], p);
    }
    kit.session->tolerances.trace_level = 100;
  }
  drv_face *face(int f) const { return drv_cad_face(cad, f); }
  drv_edge *use(int f, int i) const { return drv_face_edge(face(f), i); }
  // The point class of vertex 2 while it is a vertex of the model.
  bool split_vertex_alive() const {
    for (int p = 1; p <= cad->point_count; ++p) {
      int vertex = 0;
      drv_intmap_find(cad->input_vertex_of_point, p, &vertex);
      if (vertex == 2) return drv_point_class(cad, p)->rep_id != 0;
    }
    return false;
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvOptimizeCadEdges, AStraightEdgeSplitByAVertexIsJoined) {
  SplitEdge m;
  EXPECT_EQ(drv_optimize_cad_edges(m.cad), 0);
  EXPECT_EQ(m.texts("  number of merge : 1\n"), 1);
  EXPECT_FALSE(m.split_vertex_alive());
  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f);
    ASSERT_EQ(m.face(f)->edge_use_count, 4);
    // The joined use runs from (0, 0) to (2, 0) (or back) and its curve is
    // held by both faces through one class.
    const drv_edge *j = m.use(f, 0);
    EXPECT_TRUE(j->flags1 & DRV_EDGE_JOINED);
    EXPECT_NEAR(j->xyz_length, 2.0, 1e-12);
    EXPECT_EQ(drv_curve_edge(m.cad, j->curve_id), j);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.use(f, i)->index, i);
  }
  EXPECT_EQ(drv_curve_class(m.cad, m.use(0, 0)->curve_id), drv_curve_class(m.cad, m.use(1, 0)->curve_id));
  // The far vertices list the joined curves.
  const drv_topo_class *far = drv_point_class(m.cad, m.use(0, 0)->end_point_ids[0]);
  EXPECT_TRUE(drv_intset_find(far->curve_ids, m.use(0, 0)->curve_id));
}

TEST(DrvOptimizeCadEdges, RefusedVerticesStayWhole) {
  // At 160 degrees no pair is smooth.
  SplitEdge bent(std::tan(10 * std::numbers::pi / 180));
  EXPECT_EQ(drv_optimize_cad_edges(bent.cad), 0);
  EXPECT_EQ(bent.texts("  arej : 0 2 \n"), 1);
  EXPECT_TRUE(bent.split_vertex_alive());
  EXPECT_EQ(bent.face(0)->edge_use_count, 5);

  // Tags 5 then 0 on the two sides of the vertex.
  SplitEdge tagged(0, [](Kit &k) {
    quorvane_cad_edge_set_tag(k.faces[0].edges[0].edge, 5);
    quorvane_cad_edge_set_tag(k.faces[0].edges[1].edge, 0);
  });
  tagged.kit.session->tolerances.tag_flags |= DRV_TAGS_RESPECT;
  EXPECT_EQ(drv_optimize_cad_edges(tagged.cad), 0);
  EXPECT_GE(tagged.texts("  tag rej : 5 0\n"), 1);
  EXPECT_TRUE(tagged.split_vertex_alive());

  // A required vertex in one face: no face is joined.
  SplitEdge required;
  required.use(1, 0)->flags3 |= DRV_EDGE_END_REQUIRED;
  EXPECT_EQ(drv_optimize_cad_edges(required.cad), 0);
  EXPECT_TRUE(required.split_vertex_alive());
  EXPECT_EQ(required.face(0)->edge_use_count, 5);
  EXPECT_EQ(required.face(1)->edge_use_count, 5);

  // A required discretisation keeps the vertex before the smoothness test.
  SplitEdge discretised;
  discretised.use(0, 1)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  EXPECT_EQ(drv_optimize_cad_edges(discretised.cad), 0);
  EXPECT_TRUE(discretised.split_vertex_alive());
  EXPECT_EQ(discretised.texts("  arej : 2 2"), 0);
  EXPECT_EQ(discretised.texts("  number of merge : 0\n"), 1);
}

TEST(DrvOptimizeCadEdges, AllocationFailuresLeaveNoVertexHalfJoined) {
  int failures = 0;
  for (long n = 0; n < 200; ++n) {
    SplitEdge m;
    m.kit.session->tolerances.trace_level = 0;
    qv_test::fail_allocation_after(n);
    const int status = drv_optimize_cad_edges(m.cad);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    const int joined = (m.face(0)->edge_use_count == 4) + (m.face(1)->edge_use_count == 4);
    if (!failed) {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(joined, 2);
      break;
    }
    ++failures;
    EXPECT_EQ(status, -5);
    EXPECT_EQ(joined, 0) << "allocation " << n;
    EXPECT_TRUE(m.split_vertex_alive());
  }
  EXPECT_GT(failures, 0);
}

// The northern half of the unit sphere whose pole is given as two
// degenerated halves meeting at u = pi; with spur, a third degenerated use
// leaves that point along the pole.
struct SplitPole {
  Kit kit;
  cad_test::Sphere sphere{1.0};
  drv_cad *cad = nullptr;
  explicit SplitPole(bool spur = false) {
    const double pi = std::numbers::pi, top = pi / 2;
    kit.face(cad_test::sphere_surface, &sphere);
    const std::vector<std::vector<Uv>> uses = {
        {{0, 0}, {pi, 0}, {2 * pi, 0}}, {{2 * pi, 0}, {2 * pi, top}}, {{2 * pi, top}, {1.5 * pi, top}, {pi, top}},
        {{pi, top}, {0.5 * pi, top}, {0, top}}, {{0, top}, {0, 0}}};
    for (const auto &uv : uses) kit.edge(0, uv);
    if (spur) kit.edge(0, {{pi, top}, {1.2 * pi, top}});
    cad = kit.working();
    for (int i = 0; i < 5; ++i) drv_edge_ends_point_classes_merge(use(i), 1, use((i + 1) % 5), 0);
    use(2)->flags1 |= DRV_EDGE_DEGENERATE;
    use(3)->flags1 |= DRV_EDGE_DEGENERATE;
    if (spur) {
      drv_edge_ends_point_classes_merge(use(5), 0, use(2), 1);
      use(5)->flags1 |= DRV_EDGE_DEGENERATE;
    }
    kit.session->tolerances.trace_level = 20;
  }
  drv_face *face() const { return drv_cad_face(cad, 0); }
  drv_edge *use(int i) const { return drv_face_edge(face(), i); }
  int degenerated() const {
    int n = 0;
    for (int i = 0; i < face()->edge_use_count; ++i) n += (use(i)->flags1 & DRV_EDGE_DEGENERATE) ? 1 : 0;
    return n;
  }
  int texts(const char *text) const { return count_texts(kit.c.recorder, text); }
};

TEST(DrvMergeDegeneratedCurves, APoleOfTwoUsesBecomesOne) {
  SplitPole m;
  EXPECT_EQ(drv_merge_degenerated_curves(m.cad), 0);
  EXPECT_EQ(m.face()->edge_use_count, 4);
  EXPECT_EQ(m.degenerated(), 1);
  EXPECT_EQ(m.texts(" Merging degenerated curves @1 \n"), 1);
  // The pole now runs from u = 2 pi to u = 0 at the top.
  for (int i = 0; i < 4; ++i)
    if (m.use(i)->flags1 & DRV_EDGE_DEGENERATE) {
      const drv_edge *pole = m.use(i);
      EXPECT_EQ(drv_curve_edge(m.cad, pole->curve_id), pole);
      EXPECT_DOUBLE_EQ(drv_edge_point(pole, pole->first)[1], 2 * std::numbers::pi);
      EXPECT_DOUBLE_EQ(drv_edge_point(pole, pole->last)[1], 0.0);
    }
}

TEST(DrvMergeDegeneratedCurves, PairsThatMustStayApart) {
  SplitPole required;
  required.use(3)->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
  drv_merge_degenerated_curves(required.cad);
  EXPECT_EQ(required.face()->edge_use_count, 5);
  EXPECT_EQ(required.texts(" Merging degenerated curves @1 \n"), 2);  // traced from each side

  // Three degenerated uses at one point: each meets two others.
  SplitPole three(true);
  drv_merge_degenerated_curves(three.cad);
  EXPECT_EQ(three.face()->edge_use_count, 6);
  EXPECT_EQ(three.texts(" Merging degenerated curves"), 0);

  // A degenerated use meeting only ordinary ones.
  SplitPole alone;
  alone.use(3)->flags1 &= static_cast<std::uint8_t>(~DRV_EDGE_DEGENERATE);
  drv_merge_degenerated_curves(alone.cad);
  EXPECT_EQ(alone.face()->edge_use_count, 5);
  EXPECT_EQ(alone.texts(" Merging degenerated curves"), 0);

  SplitPole periodic;
  periodic.cad->periodicity = qv::alloc_array<drv_periodicity>(1);
  periodic.cad->periodicity->periodic_face_ids = drv_intset_new(3, 3);
  drv_intset_insert(periodic.cad->periodicity->periodic_face_ids, 1);
  drv_merge_degenerated_curves(periodic.cad);
  EXPECT_EQ(periodic.face()->edge_use_count, 5);
  EXPECT_EQ(periodic.texts(" Merging degenerated curves"), 0);
}

TEST(DrvSeamPoints, ClosingEdgeEndsMeetingOrdinaryEdges) {
  SplitEdge m;
  m.kit.session->tolerances.trace_level = 100;
  // The left side of face 1 closes its domain.
  drv_edge *closing = m.use(0, 4);
  closing->flags2 |= DRV_EDGE_CLOSING;
  // Seven faces' worth of calls: the list (capacity 2) grows.
  for (int k = 0; k < 4; ++k) ASSERT_EQ(drv_face_record_seam_points(m.face(0)), 0);
  // Each end meets one ordinary edge (the top and the first split piece).
  EXPECT_EQ(m.cad->seam_points.count, 8);
  EXPECT_GE(m.cad->seam_points.capacity, 8);
  EXPECT_EQ(m.texts("Seam c3d !! : ("), 8);
  EXPECT_DOUBLE_EQ(m.cad->seam_points.xyz[1], 1.0);  // the first end at (0, 1)

  SplitEdge discarded;
  discarded.kit.session->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
  discarded.use(0, 4)->flags2 |= DRV_EDGE_CLOSING;
  EXPECT_EQ(drv_face_record_seam_points(discarded.face(0)), 0);
  EXPECT_EQ(discarded.cad->seam_points.xyz, nullptr);
}

}  // namespace
