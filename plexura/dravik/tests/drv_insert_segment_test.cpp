// Straight uv segments added to a face: ids, the proximity cells they
// cross, refusals, and memory failures.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "testing/alloc_hook.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/tests/drv_ids_check.h"
#include "plexura/dravik/kernel/model/drv_proximity.h"

namespace {

using dravik_test::count_texts;

TEST(DrvInsertSegment, DiagonalOfABoxFaceIsInEveryCellItCrosses) {
  dravik_test::Box box;
  drv_cad *cad = box.cad;
  // The proximity index has to exist before the insertion, because the test then checks that the
  // new curve id was added to its cells.
  ASSERT_EQ(drv_build_topological_proximity(cad), 0);
  box.kit.session->tolerances.trace_level = 100;
  drv_face *face = box.face(0);  // z = 0, uv = (x, y)
  // Read before the insertion: the new ids are checked as these counts plus 1 and, for the second
  // end, plus 2.
  const int curves = cad->curve_count, points = cad->point_count, uv_points = face->uv_point_count;
  const double uv0[2] = {0.0, 0.0}, uv1[2] = {1.0, 1.0};
  drv_edge *e = drv_face_insert_segment(face, uv0, uv1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(count_texts(box.kit.c.recorder, "INSERTING (0.000000e+00, 0.000000e+00) -> (1.000000e+00, 1.000000e+00) seg\n"), 1);
  EXPECT_EQ(face->edge_use_count, 5);
  EXPECT_EQ(e->index, 4);
  EXPECT_EQ(drv_face_edge(face, 4), e);
  EXPECT_EQ(e->curve_id, curves + 1);
  EXPECT_EQ(e->end_point_ids[0], points + 1);
  EXPECT_EQ(e->end_point_ids[1], points + 2);
  EXPECT_EQ(e->end_uv_points[0], uv_points + 1);
  EXPECT_EQ(e->end_uv_points[1], uv_points + 2);
  // The insertion does not merge ends: the new first end keeps a point class apart from that of
  // the first edge use's end.
  EXPECT_NE(drv_point_rep_id(cad, e->end_point_ids[0]), drv_point_rep_id(cad, box.use(0, 0)->end_point_ids[0]));
  EXPECT_NEAR(e->xyz_length, std::sqrt(2.0), 1e-9);
  // Entries 3 and 4 of an edge point are its u and v, so the last point must land on uv1.
  const double *last = drv_edge_point(e, e->last);
  EXPECT_NEAR(last[3], 1.0, 1e-12);
  EXPECT_NEAR(last[4], 1.0, 1e-12);
  // Every cell under the segment holds it, in both directions of the index.
  for (int k = 0; k <= 1000; ++k) {
    const double p[3] = {k / 1000.0, k / 1000.0, 0.0};
    const int cell = drv_grid_cell_of_point(cad, p);
    EXPECT_NE(drv_intset_find(&cad->grid_cells[cell], e->curve_id), 0) << k;
    EXPECT_NE(drv_intset_find(&e->cells, cell), 0) << k;
  }
  // The loop above looks only at cells hit by its 1001 samples. This one walks every cell the edge
  // lists (keys start at 1) and needs the curve id in each.
  for (int k = 1; k <= e->cells.count; ++k) EXPECT_NE(drv_intset_find(&cad->grid_cells[e->cells.keys[k]], e->curve_id), 0);
  dravik_test::expect_ids_consistent(cad);
}

TEST(DrvInsertSegment, TooShortIsRejectedUnlessTheFaceHasNoSize) {
  dravik_test::Box box;
  box.kit.session->tolerances.trace_level = 70;
  drv_face *face = box.face(0);
  const auto before = dravik_test::describe(box.cad);
  // The shortest accepted length on this face lies between the two steps tried here: 1e-9 is
  // refused, 2e-8 goes in.
  const double uv0[2] = {0.5, 0.5}, near[2] = {0.5 + 1e-9, 0.5};
  EXPECT_EQ(drv_face_insert_segment(face, uv0, near), nullptr);
  EXPECT_EQ(count_texts(box.kit.c.recorder, "REJECTED\n"), 1);
  EXPECT_TRUE(dravik_test::describe(box.cad) == before);
  const double enough[2] = {0.5 + 2e-8, 0.5};
  EXPECT_NE(drv_face_insert_segment(face, uv0, enough), nullptr);
  // An infinite diagonal stands for a face without size. The length test then refuses nothing, not
  // even uv0 to uv0, so the count of REJECTED stays at 1.
  face->uv_diagonal = std::numeric_limits<double>::infinity();
  EXPECT_NE(drv_face_insert_segment(face, uv0, uv0), nullptr);
  EXPECT_EQ(count_texts(box.kit.c.recorder, "REJECTED\n"), 1);
  dravik_test::expect_ids_consistent(box.cad);
}

TEST(DrvInsertSegment, MemoryFailuresLeaveTheFaceAsItWas) {
  dravik_test::Box box;
  ASSERT_EQ(drv_build_topological_proximity(box.cad), 0);
  const double uv0[2] = {0.0, 0.0}, uv1[2] = {1.0, 0.5};
  int failures = 0;
  // Pass n lets n allocations through and fails the next one; the loop ends at the first pass that
  // runs without a failure.
  for (long n = 0;; ++n) {
    // Taken anew in each pass, since a pass may lose an allocation and still return an edge, which
    // changes the face for the next one.
    const auto before = dravik_test::describe(box.cad);
    qv_test::fail_allocation_after(n);
    drv_edge *e = drv_face_insert_segment(box.face(1), uv0, uv1);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    if (!e) {
      EXPECT_TRUE(failed);
      EXPECT_TRUE(dravik_test::describe(box.cad) == before) << "allocation " << n + 1;
    }
    if (!failed) {
      ASSERT_NE(e, nullptr);
      break;
    }
    ++failures;
  }
  // Guards against a loop that ends early and so tests hardly any failure point.
  EXPECT_GT(failures, 5);
  dravik_test::expect_ids_consistent(box.cad);
}

}  // namespace
