// Numbering of the working CAD: ids in face, edge-use, wire order with the
// periodic ends last, the maps to the input ids, one class per id, and
// memory failures.

#include <gtest/gtest.h>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_box.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/tests/drv_ids_check.h"

namespace {

using dravik_test::Kit;
using dravik_test::Uv;

int mapped(const drv_intmap *map, int key) {
  int value = 0;
  return drv_intmap_find(map, key, &value) ? value : 0;
}

TEST(DrvInitialise, PeriodicEndsAreNumberedLast) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  kit.face(cad_test::plane_surface, &plane);
  kit.edge(0, {{0, 0}, {1, 0}});
  kit.edge(0, {{1, 0}, {1, 1}});
  kit.edge(1, {{0, 0}, {0, 1}});
  drv_cad *cad = kit.build();
  ASSERT_NE(cad, nullptr);
  drv_face_edge(drv_cad_face(cad, 0), 1)->flags2 |= DRV_EDGE_PROPERTY_16;
  kit.session->tolerances.trace_level = 100;
  ASSERT_EQ(drv_initialise(cad), 0);
  const drv_edge *normal = drv_face_edge(drv_cad_face(cad, 0), 0);
  const drv_edge *periodic = drv_face_edge(drv_cad_face(cad, 0), 1);
  const drv_edge *other = drv_face_edge(drv_cad_face(cad, 1), 0);
  EXPECT_EQ(normal->curve_id, 1);
  EXPECT_EQ(periodic->curve_id, 2);
  EXPECT_EQ(other->curve_id, 3);
  EXPECT_EQ(normal->end_point_ids[0], 1);
  EXPECT_EQ(normal->end_point_ids[1], 2);
  EXPECT_EQ(other->end_point_ids[0], 3);
  EXPECT_EQ(other->end_point_ids[1], 4);
  EXPECT_EQ(periodic->end_point_ids[0], 5);
  EXPECT_EQ(periodic->end_point_ids[1], 6);
  EXPECT_EQ(cad->nonperiodic_point_count, 4);
  EXPECT_EQ(cad->point_count, 6);
  EXPECT_EQ(cad->initial_curve_count, 3);
  // Kit vertices: edge n ends at input vertices 2n - 1 and 2n.
  EXPECT_EQ(mapped(cad->input_vertex_of_point, 5), 3);
  EXPECT_EQ(mapped(cad->input_point_map, 6), 4);
  EXPECT_EQ(dravik_test::count_texts(kit.c.recorder, "face : 1, periodic edge 2 : oid1 : 3, oid2 : 4\n"), 1);
  EXPECT_EQ(dravik_test::count_texts(kit.c.recorder, "face : 2, edge 1 : oid1 : 5, oid2 : 6\n"), 1);
  // uv points per face, first end then last end.
  EXPECT_EQ(periodic->end_uv_points[0], 3);
  EXPECT_EQ(periodic->end_uv_points[1], 4);
  EXPECT_EQ(other->end_uv_points[0], 1);
  dravik_test::expect_ids_consistent(cad);
  drv_cad_free(cad);
}

TEST(DrvInitialise, SharedEdgesPointEdgesWiresAndEmptyFaces) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  for (int f = 0; f < 3; ++f) kit.face(cad_test::plane_surface, &plane);
  kit.edge(0, {{0, 0}, {1, 0}});
  kit.edge(1, {{0, 0}, {1, 0}});
  kit.edge(1, {{0.5, 0.5}});  // an internal point
  kit.wire({{0, 0, 1}, {1, 0, 1}});
  quorvane_cad_edge_set_id(kit.faces[1].edges[0].edge, 1);  // the same input edge as face 1's
  quorvane_cad_edge_set_uv_extremities(kit.faces[0].edges[0].edge, 7, 8);
  quorvane_cad_wire_set_id(kit.wires[0].wire, 9);
  drv_cad *cad = kit.build();
  ASSERT_NE(cad, nullptr);
  const double uv[2] = {0.5, 0.5};
  quorvane_cad_point_t *point = quorvane_cad_point_new(kit.faces[1].face, 42, uv);
  drv_face_edge(drv_cad_face(cad, 1), 1)->cad_point = point;
  ASSERT_EQ(drv_initialise(cad), 0);

  EXPECT_EQ(cad->curve_count, 4);
  EXPECT_EQ(mapped(cad->original_edge_map, 1), 1);
  EXPECT_EQ(mapped(cad->original_edge_map, 2), 1);
  EXPECT_EQ(mapped(cad->input_edge_map, 1), 2);  // the later curve
  EXPECT_EQ(drv_intmap_find(cad->original_edge_map, 3, nullptr), 0);
  EXPECT_EQ(mapped(cad->original_edge_map, 4), 9);
  EXPECT_EQ(mapped(cad->input_edge_map, 9), 4);
  // The point edge: both ends are the CAD point.
  const drv_edge *internal = drv_face_edge(drv_cad_face(cad, 1), 1);
  EXPECT_EQ(mapped(cad->input_vertex_of_point, internal->end_point_ids[0]), 42);
  EXPECT_EQ(mapped(cad->input_vertex_of_point, internal->end_point_ids[1]), 42);
  EXPECT_EQ(drv_cad_face(cad, 1)->uv_class_input_vertices->count, 0);
  // uv extremities of face 1's edge.
  const drv_face *first = drv_cad_face(cad, 0);
  EXPECT_EQ(mapped(first->uv_class_input_vertices, 1), 7);
  EXPECT_EQ(mapped(first->uv_class_input_vertices, 2), 8);
  // The wire: a class without faces, numbered after the edge uses.
  const drv_wire *wire = drv_cad_wire(cad, 0);
  EXPECT_EQ(wire->curve_id, 4);
  EXPECT_EQ(wire->original_curve_id, 4);
  EXPECT_EQ(wire->end_point_ids[0], 7);
  EXPECT_EQ(drv_curve_class(cad, 4)->face_ids->count, 0);
  EXPECT_EQ(drv_curve_class(cad, 4)->use_count, 1);
  EXPECT_EQ(drv_point_class(cad, 7)->face_ids->count, 0);
  // A face without edge uses still has its tables.
  const drv_face *empty = drv_cad_face(cad, 2);
  ASSERT_NE(empty->uv_class_input_vertices, nullptr);
  EXPECT_EQ(empty->uv_class_input_vertices->bucket_count, 1);
  EXPECT_EQ(empty->uv_point_classes.count, 1);
  EXPECT_EQ(empty->uv_point_count, 0);
  dravik_test::expect_ids_consistent(cad);
  // Running it again starts from scratch with the same result.
  const auto before = dravik_test::describe(cad);
  ASSERT_EQ(drv_initialise(cad), 0);
  EXPECT_EQ(dravik_test::describe(cad), before);
  drv_cad_free(cad);
}

TEST(DrvInitialise, BoxClassesAreOnePerId) {
  dravik_test::Box box([](Kit &) {});
  drv_cad *cad = box.cad;
  ASSERT_EQ(drv_initialise(cad), 0);  // the box's merges are undone
  EXPECT_EQ(cad->curve_count, 24);
  EXPECT_EQ(cad->point_count, 48);
  for (int id = 1; id <= 24; ++id) {
    EXPECT_EQ(drv_curve_class(cad, id)->rep_id, id);
    EXPECT_EQ(drv_curve_class(cad, id)->face_ids->count, 1);
    EXPECT_EQ(drv_curve_class(cad, id)->mark, 0);
  }
  for (int id = 1; id <= 48; ++id) EXPECT_EQ(drv_point_class(cad, id)->member_count, 1);
  EXPECT_EQ(cad->curve_classes.count, 24 + 112);
  EXPECT_EQ(cad->point_classes.count, 48 + 112);
  EXPECT_EQ(cad->curve_slots.count, 25);
  EXPECT_EQ(drv_cad_face(cad, 0)->uv_point_classes.count, 9);
  // Corner 1 ends six uses; the map keeps the last end numbered, face 5's
  // closing use (points 39, 40).
  EXPECT_EQ(mapped(cad->input_point_map, 1), 40);
  dravik_test::expect_ids_consistent(cad);
}

TEST(DrvInitialise, MemoryFailuresReleaseTheTableBeingBuilt) {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  kit.face(cad_test::plane_surface, &plane);
  for (int i = 0; i < 6; ++i) kit.edge(0, {{0.1 * i, 0}, {0.1 * i + 0.1, 0}});
  kit.wire({{0, 0, 1}, {1, 0, 1}});
  // The kit's model is built once; each run numbers a fresh working CAD.
  for (long n = 0;; ++n) {
    const long live = qv_test::live_blocks();
    drv_cad *w = kit.build();
    ASSERT_NE(w, nullptr);
    qv_test::fail_allocation_after(n);
    const int status = drv_initialise(w);
    const bool failed = qv_test::allocation_failed();
    qv_test::fail_allocation_after(-1);
    if (!failed) {
      EXPECT_EQ(status, 0);
      dravik_test::expect_ids_consistent(w);
      drv_cad_free(w);
      EXPECT_EQ(qv_test::live_blocks(), live);
      break;
    }
    EXPECT_EQ(status, -5) << "allocation " << n + 1;
    if (!w->curve_classes.items) {
      EXPECT_EQ(w->curve_slots.items, nullptr);
      EXPECT_EQ(w->point_classes.items, nullptr);
      EXPECT_EQ(w->original_edge_map, nullptr);
    }
    drv_cad_free(w);
    EXPECT_EQ(qv_test::live_blocks(), live) << "allocation " << n + 1;
  }
}

}  // namespace
