// The input topology brought back after the geometric steps: a cut of one
// use of a shared input edge mirrored on its other use (or merged with a
// point already there), ends of one input vertex made one point, and the
// refusal to cut one use of a curve shared with others.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"
#include "plexura/dravik/kernel/repair/drv_space.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;
using dravik_test::uv_line;

// One input edge (id 1, vertices 1 and 2) along x from 0 to 4, used by the
// ground face and by the face below it; optionally a third face whose
// curve lies elsewhere.
struct Shared {
  Kit kit;
  std::array<cad_test::Plane, 3> planes = {{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                            {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}},
                                            {{0, 0, 5}, {1, 0, 0}, {0, 1, 0}}}};
  drv_cad *cad = nullptr;

  explicit Shared(bool third_face = false) {
    for (int f = 0; f < (third_face ? 3 : 2); ++f) {
      kit.face(cad_test::plane_surface, &planes[f]);
      kit.edge(f, uv_line({0, 0}, {4, 0}, 4), {}, {f < 2 ? 1 : 3, f < 2 ? 2 : 4});
    }
    quorvane_cad_edge_set_id(kit.faces[1].edges[0].edge, 1);
    cad = kit.working();
  }
  drv_edge *use(int f, int i) const { return drv_face_edge(drv_cad_face(cad, f), i); }
  int uses(int f) const { return drv_cad_face(cad, f)->edge_use_count; }
  int rep(int p) const { return drv_point_rep_id(cad, p); }
  drv_edge *cut(int f, int segment, double s) const {
    int status = 0;
    drv_edge *piece = drv_face_split_edge(use(f, 0), segment, 0, 0, 0, s, &status);
    EXPECT_NE(piece, nullptr);
    return piece;
  }
  // The end of edge use e lying at x.
  int point_at(const drv_edge *e, double x) const {
    if (std::fabs(drv_edge_point(e, e->first)[3] - x) < 1e-6) return e->end_point_ids[0];
    EXPECT_NEAR(drv_edge_point(e, e->last)[3], x, 1e-6);
    return e->end_point_ids[1];
  }
};

TEST(DrvImportInputTopology, CutOfASharedEdgeIsMirroredOnItsOtherUse) {
  Shared m;
  m.kit.session->tolerances.trace_level = 20;
  m.cut(0, 1, 0.5);
  ASSERT_EQ(drv_import_input_topology(m.cad), 0);
  ASSERT_EQ(m.uses(1), 2);
  const drv_edge *mirror = m.use(1, 1);
  EXPECT_NEAR(drv_edge_point(mirror, mirror->first)[3], 1.5, 1e-12);
  const int cut = m.rep(m.point_at(m.use(0, 0), 1.5));
  EXPECT_EQ(m.rep(m.point_at(m.use(0, 1), 1.5)), cut);
  EXPECT_EQ(m.rep(m.point_at(m.use(1, 0), 1.5)), cut);
  EXPECT_EQ(m.rep(m.point_at(mirror, 1.5)), cut);
  // Ends of one input vertex are one point; the pieces of the input edge
  // between the same points are one curve.
  EXPECT_EQ(m.rep(m.use(0, 0)->end_point_ids[0]), m.rep(m.use(1, 0)->end_point_ids[0]));
  EXPECT_EQ(drv_curve_rep_id(m.cad, m.use(0, 0)->curve_id), drv_curve_rep_id(m.cad, m.use(1, 0)->curve_id));
  EXPECT_EQ(drv_curve_rep_id(m.cad, m.use(0, 1)->curve_id), drv_curve_rep_id(m.cad, mirror->curve_id));
  EXPECT_EQ(count_texts(m.kit.c.recorder, "Projecting created point to conform to original topology @2"), 1);
}

TEST(DrvImportInputTopology, PointAlreadyAtThePositionIsMergedNotCut) {
  Shared m;
  m.cut(1, 2, 0.0);   // the face below already has a point at x = 2
  m.cut(0, 2, 1e-8);  // within 1e-7 of the uv diagonal (4) of it
  ASSERT_EQ(drv_import_input_topology(m.cad), 0);
  EXPECT_EQ(m.uses(0), 2);
  EXPECT_EQ(m.uses(1), 2);
  const int cut = m.rep(m.point_at(m.use(1, 0), 2.0));
  EXPECT_EQ(m.rep(m.point_at(m.use(0, 0), 2.0)), cut);
  EXPECT_EQ(m.rep(m.point_at(m.use(0, 1), 2.0)), cut);
}

TEST(DrvImportInputTopology, WithoutInputEdgeIdsCutsStayButVerticesStillJoin) {
  Kit kit;
  cad_test::Plane planes[2] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}}};
  for (int f = 0; f < 2; ++f) {
    kit.face(cad_test::plane_surface, &planes[f]);
    kit.edge(f, uv_line({0, 0}, {4, 0}, 4), {}, {1, 2});
    quorvane_cad_edge_set_id(kit.faces[f].edges[0].edge, 0);
  }
  drv_cad *cad = kit.working();
  int status = 0;
  ASSERT_NE(drv_face_split_edge(drv_face_edge(drv_cad_face(cad, 0), 0), 1, 0, 0, 0, 0.5, &status), nullptr);
  ASSERT_EQ(drv_import_input_topology(cad), 0);
  EXPECT_EQ(drv_cad_face(cad, 1)->edge_use_count, 1);
  const drv_edge *a = drv_face_edge(drv_cad_face(cad, 0), 0), *b = drv_face_edge(drv_cad_face(cad, 1), 0);
  EXPECT_EQ(drv_point_rep_id(cad, a->end_point_ids[0]), drv_point_rep_id(cad, b->end_point_ids[0]));
}

TEST(DrvImportInputTopology, CurveSharedWithOthersCannotBeCut) {
  Shared m(true);
  ASSERT_GT(drv_curve_classes_merge(m.cad, m.use(1, 0)->curve_id, m.use(2, 0)->curve_id), 0);
  m.cut(0, 1, 0.5);
  EXPECT_EQ(drv_import_input_topology(m.cad), -1);
  EXPECT_EQ(m.uses(1), 1);
}

TEST(DrvImportInputTopology, EndsOfOneInputVertexBecomeOnePoint) {
  Kit kit;
  cad_test::Plane plane = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  // Points 2, 5 and 9 carry vertex 7.
  const std::array<int, 2> vertices[5] = {{1, 7}, {3, 4}, {7, 6}, {8, 10}, {7, 11}};
  for (int k = 0; k < 5; ++k) kit.edge(0, uv_line({0, 1.0 * k}, {1, 1.0 * k}, 1), {}, vertices[k]);
  drv_cad *cad = kit.working();
  kit.session->tolerances.trace_level = 70;
  ASSERT_EQ(drv_import_input_topology(cad), 0);
  const int rep = drv_point_rep_id(cad, 2);
  EXPECT_EQ(drv_point_rep_id(cad, 5), rep);
  EXPECT_EQ(drv_point_rep_id(cad, 9), rep);
  EXPECT_NE(drv_point_rep_id(cad, 1), rep);
  EXPECT_NE(drv_point_rep_id(cad, 6), rep);
  EXPECT_EQ(count_texts(kit.c.recorder,
                        "Identifying points 5(5) and 2(2) oid 7 to conform to original topology \n"),
            1);
  EXPECT_EQ(count_texts(kit.c.recorder, "Identifying points 9(9) and 2("), 1);
  EXPECT_EQ(count_texts(kit.c.recorder, "Identifying points "), 2);
}

TEST(DrvImportInputTopology, PlacePointLeavesPointsOfSeveralFacesAlone) {
  Shared m;
  drv_point_classes_merge(m.cad, m.use(0, 0)->end_point_ids[1], m.use(1, 0)->end_point_ids[0]);
  drv_edge *piece = m.cut(0, 1, 0.5);
  // The cut point also ends a curve of the other face.
  drv_point_classes_merge(m.cad, piece->end_point_ids[0], m.use(1, 0)->end_point_ids[1]);
  drv_intmultimap *by_input_edge = drv_intmultimap_new(4, 4, 8, 2);
  drv_intmultimap *by_original = drv_intmultimap_new(4, 4, 8, 2);
  drv_intmultimap_insert(by_input_edge, 1, 1);
  drv_intmultimap_insert(by_input_edge, 1, 2);
  int found = -1;
  EXPECT_EQ(drv_import_place_point(m.cad, piece->end_point_ids[0], by_input_edge, by_original, &found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(drv_import_place_point(m.cad, piece->end_point_ids[0], nullptr, by_original, &found), -1);
  drv_intmultimap_free(by_input_edge);
  drv_intmultimap_free(by_original);
  EXPECT_EQ(drv_import_input_topology(nullptr), -1);
}

TEST(DrvImportInputTopology, FailingAllocationsGiveAStatusAndLeakNothing) {
  // The tables first, then failures further and further into the step.
  for (long n = 0;; n = n < 8 ? n + 1 : n * 3 / 2) {
    Shared m;
    m.cut(0, 1, 0.5);
    qv_test::fail_allocation_after(n);
    const int status = drv_import_input_topology(m.cad);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    if (!failed) {
      EXPECT_EQ(status, 0);
      break;
    }
    EXPECT_TRUE(status == -5 || status == -1 || status == 0) << n << " " << status;
  }
}

}  // namespace
