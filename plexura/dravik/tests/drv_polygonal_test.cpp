// Enhanced discretisation, one-point polylines, the copy of polygonal faces
// and unordered pair insertion.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "testing/alloc_hook.h"
#include "testing/cad_shapes.h"
#include "plexura/dravik/tests/drv_cad_kit.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_topology.h"

namespace {

using dravik_test::count_texts;
using dravik_test::Kit;

// A quarter of a cylinder of radius 1 bounded by four straight uv sides;
// the first side, a uv segment, is a quarter circle in space, coarsely
// given by its two ends.
struct Quarter {
  Kit kit;
  cad_test::Cylinder cylinder{1.0};
  drv_cad *cad = nullptr;
  drv_edge *arc = nullptr;
  Quarter() {
    const double h = std::numbers::pi / 2;
    kit.face(cad_test::cylinder_surface, &cylinder);
    const double uv0[2] = {0, 0}, uv1[2] = {h, 0};
    quorvane_cad_edge_t *segment = quorvane_cad_edge_new_segment(kit.faces[0].face, 1, uv0, uv1);
    quorvane_cad_edge_set_extremities(segment, 1, 2);
    kit.faces[0].edges.push_back({segment, {0, 0, 0, 1, 0, 0, 1, h, 0, std::cos(h), 1, 0}});
    kit.edge(0, {{h, 0}, {h, 1}});
    kit.edge(0, {{h, 1}, {0, 1}});
    kit.edge(0, {{0, 1}, {0, 0}});
    cad = kit.working();
    drv_face *face = drv_cad_face(cad, 0);
    face->xyz_diagonal = cad->diagonal;
    arc = drv_face_edge(face, 0);
  }
};

TEST(DrvEnhance, FlatEnoughEdgeStaysAsItIs) {
  Quarter q;
  q.arc->size_limited = 0;
  q.arc->merge_deviation = 0.0;
  const double *before = q.arc->points;
  ASSERT_EQ(drv_edge_enhance_discretization(q.arc), 0);
  EXPECT_EQ(q.arc->points, before);
  EXPECT_EQ(q.arc->last - q.arc->first, 1);
}

TEST(DrvEnhance, RefinesACurvedEdgeUntilItsChordsAreFlat) {
  Quarter q;
  q.arc->size_limited = 1;
  q.cad->session->tolerances.trace_level = 10;
  ASSERT_EQ(drv_edge_enhance_discretization(q.arc), 0);
  const drv_edge *e = q.arc;
  ASSERT_EQ(e->first, 0);
  ASSERT_GT(e->last, 100);
  EXPECT_EQ(e->supports[0].first, 0);
  EXPECT_EQ(e->supports[0].last, e->last);
  double worst = 0.0;
  for (int k = 0; k <= e->last; ++k) {
    const double *p = drv_edge_point(e, k);
    EXPECT_NEAR(std::hypot(p[3], p[4]), 1.0, 1e-12);
    if (k == 0) continue;
    const double *o = p - 6;
    EXPECT_GT(p[0], o[0]);
    // The sagitta of the chord.
    worst = std::fmax(worst, 1.0 - std::hypot(0.5 * (o[3] + p[3]), 0.5 * (o[4] + p[4])));
  }
  EXPECT_LT(worst, 1e-5 * q.cad->diagonal);
  EXPECT_DOUBLE_EQ(drv_edge_point(e, e->last)[1], std::numbers::pi / 2);
  EXPECT_NEAR(e->xyz_length, std::numbers::pi / 2, 1e-4);
  EXPECT_NEAR(e->chord_deviation, drv_edge_chord_deviation(e), 0.0);
  EXPECT_EQ(count_texts(q.kit.c.recorder, " Enhanced curve discretization @1 : 2 -> "), 1);
}

TEST(DrvEnhance, AllocationFailureKeepsThePolyline) {
  Quarter q;
  q.arc->size_limited = 1;
  qv_test::for_each_allocation_failure(
      [&] {
        const int status = drv_edge_enhance_discretization(q.arc);
        if (status != 0) {
          EXPECT_EQ(status, -5);
          EXPECT_EQ(q.arc->last - q.arc->first, 1);
        }
      },
      [] {});
  EXPECT_GT(q.arc->last, 100);
}

TEST(DrvSinglePoint, OnePointFromTheSurface) {
  Quarter q;
  const double uv[2] = {std::numbers::pi / 2, 0.5};
  ASSERT_EQ(drv_edge_set_single_point(q.arc, uv), 0);
  EXPECT_EQ(q.arc->first, 0);
  EXPECT_EQ(q.arc->last, 0);
  EXPECT_NEAR(drv_edge_point(q.arc, 0)[4], 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(drv_edge_point(q.arc, 0)[5], 0.5);
  EXPECT_EQ(q.arc->uv_length, 0.0);
  EXPECT_EQ(q.arc->xyz_length, 0.0);
}

TEST(DrvPairset, UnorderedPairsShareTheirEntry) {
  drv_pairset *set = drv_pairset_new(3, 1);
  ASSERT_NE(set, nullptr);
  const int ab[2] = {4, 9}, ba[2] = {9, 4}, other[2] = {4, 8};
  const int entry = drv_pairset_insert(set, ab);
  EXPECT_EQ(entry, 1);
  EXPECT_EQ(drv_pairset_insert(set, ba), entry);
  EXPECT_EQ(drv_pairset_insert(set, other), 2);  // past the first capacity
  EXPECT_EQ(set->capacity, 22);
  drv_pairset_free(set);
}

// A working CAD of two squares sharing side 2/4 whose input also holds
// polygonal faces over its vertices and edges.
struct Polygons {
  Kit kit;
  cad_test::Plane plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  drv_cad *cad = nullptr;
  Polygons() {
    for (int f = 0; f < 2; ++f) {
      kit.face(cad_test::plane_surface, &plane);
      const double x = f;
      kit.edge(f, {{x, 0}, {x + 1, 0}}, {}, {1 + 2 * f, 3 + 2 * f});
      kit.edge(f, {{x + 1, 0}, {x + 1, 1}}, {}, {3 + 2 * f, 4 + 2 * f});
      kit.edge(f, {{x + 1, 1}, {x, 1}}, {}, {4 + 2 * f, 2 + 2 * f});
      kit.edge(f, {{x, 1}, {x, 0}}, {}, {2 + 2 * f, 1 + 2 * f});
    }
    cad = kit.working();
    // Side 2 of face 1 is side 4 of face 2 (input edges 2 and 8).
    drv_curve_classes_merge(cad, 2, 8);
  }
};

TEST(DrvPolygonalFaces, FiveSidesCopiedWholeWithRepresentativeIds) {
  Polygons p;
  const double xyz[15] = {0, 0, 1, 1, 0, 1, 2, 0, 1, 2, 1, 1, 0, 1, 1};
  quorvane_cad_polygonal_face_t *input = quorvane_cad_polygonal_face_new(p.kit.model, 70, 5, xyz);
  ASSERT_NE(input, nullptr);
  const int points[5] = {1, 3, 5, 6, 2}, point_tags[5] = {1, 2, 3, 4, 5}, required[5] = {1, 0, 1, 0, 1};
  const int edges[5] = {1, 8, 99, 6, 4}, edge_tags[5] = {6, 7, 8, 9, 10};
  quorvane_cad_polygonal_face_set_tag(input, 12);
  quorvane_cad_polygonal_face_set_points_ids(input, points);
  quorvane_cad_polygonal_face_set_points_tags(input, point_tags);
  quorvane_cad_polygonal_face_set_points_required_properties(input, required);
  quorvane_cad_polygonal_face_set_edges_ids(input, edges);
  quorvane_cad_polygonal_face_set_edges_tags(input, edge_tags);
  quorvane_cad_polygonal_face_set_edges_required_properties(input, required);

  quorvane_cad_t *out = quorvane_cad_new(p.kit.c.context);
  ASSERT_EQ(drv_copy_polygonal_faces(p.cad, out), 0);
  quorvane_cad_polygonal_face_t *copy = nullptr;
  ASSERT_EQ(quorvane_cad_get_polygonal_face(out, 1, &copy), 0);
  int n = 0, id = 0, tag = 0;
  quorvane_cad_polygonal_face_get_side_count(copy, &n);
  quorvane_cad_polygonal_face_get_id(copy, &id);
  quorvane_cad_polygonal_face_get_tag(copy, &tag);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(id, 70);
  EXPECT_EQ(tag, 12);
  double got_xyz[15];
  int got_points[5], got_edges[5], got_tags[5], got_required[5];
  quorvane_cad_polygonal_face_get_points_coordinates(copy, got_xyz);
  quorvane_cad_polygonal_face_get_points_ids(copy, got_points);
  quorvane_cad_polygonal_face_get_edges_ids(copy, got_edges);
  quorvane_cad_polygonal_face_get_edges_tags(copy, got_tags);
  quorvane_cad_polygonal_face_get_edges_required_properties(copy, got_required);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(got_xyz[k], xyz[k]);
  const int rep = drv_curve_rep_id(p.cad, 2);
  // Input vertex v is the first point of the curves that start at it.
  int expected_points[5];
  for (int k = 0; k < 5; ++k) {
    int working = 0;
    drv_intmap_find(p.cad->input_point_map, points[k], &working);
    expected_points[k] = drv_point_rep_id(p.cad, working);
    EXPECT_EQ(got_points[k], expected_points[k]);
    EXPECT_EQ(got_tags[k], edge_tags[k]);
    EXPECT_EQ(got_required[k], required[k]);
  }
  // Unknown input edge 99 takes the first number past the curves.
  const int expected_edges[5] = {1, rep, p.cad->curve_count + 1, 6, 4};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(got_edges[k], expected_edges[k]) << k;
  quorvane_cad_delete(out);
}

TEST(DrvPolygonalFaces, RepeatedPointIsRefused) {
  Polygons p;
  const double xyz[9] = {0, 0, 1, 1, 0, 1, 1, 1, 1};
  quorvane_cad_polygonal_face_t *input = quorvane_cad_polygonal_face_new(p.kit.model, 1, 3, xyz);
  const int points[3] = {1, 1, 3}, edges[3] = {1, 2, 3};
  quorvane_cad_polygonal_face_set_points_ids(input, points);
  quorvane_cad_polygonal_face_set_edges_ids(input, edges);
  quorvane_cad_t *out = quorvane_cad_new(p.kit.c.context);
  EXPECT_EQ(drv_copy_polygonal_faces(p.cad, out), -1);
  EXPECT_EQ(drv_copy_polygonal_faces(nullptr, out), -1);
  quorvane_cad_delete(out);
}

}  // namespace
