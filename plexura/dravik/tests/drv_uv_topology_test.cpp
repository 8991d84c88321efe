// The input's 2D topology on the uv point classes, the identification rule
// for discretised edges, and the input-id look-ups.

#include "plexura/dravik/kernel/uv/drv_uv_topology.h"

#include <gtest/gtest.h>

#include <numbers>
#include <vector>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::Uv;

// One plane face whose edges are the given uv polylines; the ends of edge
// i are uv points 2 i + 1 and 2 i + 2.
struct Face {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  drv_face *face = nullptr;
  Face(const std::vector<std::vector<Uv>> &edges, double u_period = 0.0) {
    kit.face(cad_test::plane_surface, &plane);
    if (u_period > 0.0) quorvane_cad_face_set_surface_periodicity(kit.faces[0].face, 1, 0, u_period, 0.0);
    for (const auto &uv : edges) kit.edge(0, uv);
    cad = kit.working();
    face = drv_cad_face(cad, 0);
    kit.session->flags_a &= ~DRV_DISCARD_INPUT_2D_TOPOLOGY;  // on by default
  }
  // The input gives uv point `index` the uv extremity id `id`.
  void declare(int index, int id) { drv_intmap_set(face->uv_class_input_vertices, index, id); }
  bool one_point(int a, int b) const { return drv_face_uv_class(face, a) == drv_face_uv_class(face, b); }
};

TEST(DrvUvTopology, EndsSharingAnInputIdBecomeOnePoint) {
  constexpr double two_pi = 2 * std::numbers::pi;
  struct Case {
    const char *name;
    double u_period;
    double u_end;  // where the second edge starts
    int id;
    bool discard;
    bool merged;
  };
  const Case cases[] = {
      {"plane", 0.0, 1.0, 5, false, true},
      {"id 0", 0.0, 1.0, 0, false, false},
      {"discarded", 0.0, 1.0, 5, true, false},
      {"periodic, same period", two_pi, 0.3, 5, false, true},
      {"periodic, other period", two_pi, 6.2, 5, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Edge 1 ends at u = 0.1; edge 2 starts at u_end.
    Face f({{{0.5, 0.5}, {0.1, 0.0}}, {{c.u_end, 0.0}, {0.5, 0.9}}}, c.u_period);
    f.kit.session->tolerances.trace_level = 70;
    if (c.discard) f.kit.session->flags_a |= DRV_DISCARD_INPUT_2D_TOPOLOGY;
    f.declare(2, c.id);
    f.declare(3, c.id);
    f.declare(1, 9);  // alone with its id
    EXPECT_EQ(drv_import_2d_topology(f.cad), 0);
    EXPECT_EQ(f.one_point(2, 3), c.merged);
    EXPECT_FALSE(f.one_point(1, 2));
    EXPECT_FALSE(f.one_point(3, 4));
    EXPECT_EQ(count_texts(f.kit.c.recorder, "to conform to original 2D topology"), c.merged ? 1 : 0);
  }
}

TEST(DrvUvTopology, ChainsOfOneIdAndEdgesOfPropertySixteenCloseTheLoop) {
  // A triangle whose corners the input names 1, 2, 3; the third edge also
  // carries property 16 and so is one point.
  Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {0, 0}}});
  quorvane_cad_edge_set_property(f.kit.faces[0].edges[2].edge, 16);
  const int ids[6] = {1, 2, 2, 3, 3, 1};
  for (int k = 0; k < 6; ++k) f.declare(k + 1, ids[k]);
  EXPECT_EQ(drv_import_2d_topology(f.cad), 0);
  EXPECT_TRUE(f.one_point(2, 3));
  EXPECT_TRUE(f.one_point(4, 5));
  EXPECT_TRUE(f.one_point(6, 1));
  EXPECT_TRUE(f.one_point(5, 6));  // the ends of the property-16 edge
  EXPECT_FALSE(f.one_point(1, 2));
}

TEST(DrvUvTopology, MemoryFailureIsReportedForTheFaceAndReturned) {
  const int ids[6] = {1, 2, 2, 3, 3, 1};
  // Every allocation of the import fails in turn, on a fresh face each time.
  for (long n = 0;; ++n) {
    SCOPED_TRACE(n);
    Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {0, 0}}});
    for (int k = 0; k < 6; ++k) f.declare(k + 1, ids[k]);
    qv_test::fail_allocation_after(n);
    const int status = drv_import_2d_topology(f.cad);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(count_texts(f.kit.c.recorder, " unable to import 2d topology @1\n"), failed ? 1 : 0);
    if (failed) {
      EXPECT_EQ(status, -5);
      continue;
    }
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(f.one_point(2, 3));
    EXPECT_TRUE(f.one_point(6, 1));
    EXPECT_GE(n, 1);
    break;
  }
}

TEST(DrvUvTopology, RemovedFacesAreLeftAlone) {
  Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}});
  f.declare(2, 4);
  f.declare(3, 4);
  f.face->flags |= DRV_FACE_REMOVED;
  EXPECT_EQ(drv_import_2d_topology(f.cad), 0);
  EXPECT_FALSE(f.one_point(2, 3));
  EXPECT_EQ(drv_import_2d_topology(nullptr), -1);
  EXPECT_EQ(drv_face_import_2d_topology(nullptr), -1);
}

TEST(DrvIdentification, DiscretisedEdgesOfDifferentOriginalIds) {
  struct Case {
    const char *name;
    bool a_discretised, b_discretised;
    int a_id, b_id;
    bool a_required;
    bool respect_required;
    bool discard_topology;
    int allowed;
    const char *trace;
  };
  const Case cases[] = {
      {"plain edges", false, false, 4, 7, false, true, false, 1, nullptr},
      {"one discretised", true, false, 4, 7, false, true, false, 1, nullptr},
      {"ids 4 and 7", true, true, 4, 7, false, true, false, 0, " Rejecting identification"},
      {"ids 4 and 7, input topology discarded", true, true, 4, 7, false, true, true, 1, " Warning : identification"},
      {"same id", true, true, 4, 4, false, true, false, 1, nullptr},
      {"missing id", true, true, 4, 0, false, true, false, 1, nullptr},
      {"required, respected", false, false, 4, 4, true, true, false, 0, nullptr},
      {"required, cleared", false, false, 4, 4, true, false, false, 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}});
    drv_session *s = f.kit.session;
    s->tolerances.trace_level = 5;
    s->tolerances.tag_flags &= ~DRV_REQUIRED_MASK;
    s->tolerances.tag_flags |= c.respect_required ? DRV_REQUIRED_RESPECT : DRV_REQUIRED_CLEAR;
    if (c.discard_topology) s->flags_a |= DRV_DISCARD_INPUT_TOPOLOGY;
    drv_edge *a = drv_face_edge(f.face, 0), *b = drv_face_edge(f.face, 1);
    if (c.a_discretised) a->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
    if (c.b_discretised) b->flags2 |= DRV_EDGE_HAS_REQUIRED_DISCRETIZATION;
    if (c.a_required) a->flags2 |= DRV_EDGE_PROPERTY_2;
    drv_intmap_set(f.cad->original_edge_map, a->original_curve_id, c.a_id);
    drv_intmap_set(f.cad->original_edge_map, b->original_curve_id, c.b_id);
    EXPECT_EQ(drv_edges_identification_allowed(a, b), c.allowed);
    EXPECT_EQ(drv_edges_identification_allowed(b, a), c.allowed);
    EXPECT_EQ(count_texts(f.kit.c.recorder, "with different original ids between 1 and 1 \n"), c.trace ? 2 : 0);
    if (c.trace) {
      EXPECT_EQ(count_texts(f.kit.c.recorder, c.trace), 2);
    }
  }
  EXPECT_EQ(drv_edges_identification_allowed(nullptr, nullptr), 0);
}

TEST(DrvInputLookups, RepresentativesOfInputPointsAndEdges) {
  Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}});
  drv_cad *cad = f.cad;
  drv_edge *a = drv_face_edge(f.face, 0), *b = drv_face_edge(f.face, 1);
  ASSERT_GT(drv_point_classes_merge(cad, a->end_point_ids[1], b->end_point_ids[0]), 0);
  ASSERT_GT(drv_curve_classes_merge(cad, a->curve_id, b->curve_id), 0);
  int out = -1;
  // Input vertices 2 and 3 are the merged ends.
  EXPECT_EQ(drv_cad_point_rep_of_input_point(cad, 3, &out), 0);
  EXPECT_EQ(out, drv_point_rep_id(cad, a->end_point_ids[1]));
  EXPECT_NE(out, 0);
  EXPECT_EQ(drv_cad_point_rep_of_input_point(cad, 99, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(drv_cad_curve_rep_of_input_edge(cad, 2, &out), 0);
  EXPECT_EQ(out, drv_curve_rep_id(cad, a->curve_id));
  // An edge whose only use lies on a removed face has no representative.
  f.face->flags |= DRV_FACE_REMOVED;
  EXPECT_EQ(drv_cad_curve_rep_of_input_edge(cad, 2, &out), 0);
  EXPECT_EQ(out, 0);
  EXPECT_EQ(drv_cad_curve_rep_of_input_edge(nullptr, 2, &out), -1);
  EXPECT_EQ(drv_cad_point_rep_of_input_point(nullptr, 2, &out), -1);
}

}  // namespace

namespace {

TEST(DrvReportUvTopology, EndsAtOneUvPointBecomeOneVertex) {
  // Three uses of a triangle; the third is removed, a fourth is an isolated
  // point, removed as well.
  Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}, {{0, 1}, {0, 0}}, {{0.2, 0.2}}});
  drv_cad *cad = f.cad;
  drv_edge *e[4];
  for (int i = 0; i < 4; ++i) e[i] = drv_face_edge(f.face, i);
  drv_edge_ends_point_classes_merge(e[0], 1, e[1], 0);
  drv_edge_ends_point_classes_merge(e[1], 1, e[2], 0);
  drv_edge_ends_point_classes_merge(e[2], 1, e[0], 0);
  drv_face_merge_internal_point_classes(f.face);  // one uv point for both ends
  e[2]->flags1 |= DRV_EDGE_REMOVED;
  e[3]->flags1 |= DRV_EDGE_REMOVED;
  // The first point met at corner (0, 0) is merged beforehand with another:
  // the map keeps its representative of that time.
  ASSERT_GT(drv_point_classes_merge(cad, e[0]->end_point_ids[0], e[3]->end_point_ids[0]), 0);
  const auto point = [&](int i, int end) { return drv_point_rep_id(cad, e[i]->end_point_ids[end]); };
  EXPECT_NE(point(0, 1), point(1, 0));
  EXPECT_EQ(drv_report_uv_topology_to_xyz(cad), 0);
  EXPECT_EQ(point(0, 1), point(1, 0));
  // The removed use's ends are ignored; the isolated point's two ends merge.
  EXPECT_NE(point(1, 1), point(2, 0));
  EXPECT_NE(point(0, 0), point(2, 1));
  EXPECT_EQ(point(3, 0), point(3, 1));
  EXPECT_EQ(point(0, 0), point(3, 1));
  // Twice changes nothing.
  std::vector<int> before;
  for (int i = 0; i < 4; ++i)
    for (int end = 0; end < 2; ++end) before.push_back(point(i, end));
  EXPECT_EQ(drv_report_uv_topology_to_xyz(cad), 0);
  std::vector<int> after;
  for (int i = 0; i < 4; ++i)
    for (int end = 0; end < 2; ++end) after.push_back(point(i, end));
  EXPECT_EQ(before, after);
}

TEST(DrvReportUvTopology, NoScratchMapNoChange) {
  Face f({{{0, 0}, {1, 0}}, {{1, 0}, {0, 1}}});
  drv_edge *a = drv_face_edge(f.face, 0), *b = drv_face_edge(f.face, 1);
  drv_edge_ends_point_classes_merge(a, 1, b, 0);
  qv_test::fail_allocation_after(0);
  const int status = drv_report_uv_topology_to_xyz(f.cad);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status, -5);
  EXPECT_NE(drv_point_rep_id(f.cad, a->end_point_ids[1]), drv_point_rep_id(f.cad, b->end_point_ids[0]));
  EXPECT_EQ(drv_report_uv_topology_to_xyz(nullptr), -1);
}

}  // namespace
