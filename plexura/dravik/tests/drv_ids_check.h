/*
 * Walks a working CAD in two ways: one function asserts that ids, classes and back references
 * agree, the other flattens the state into a list of numbers. Both go through curves, points,
 * faces with their edge uses, and then wires or grid cells. Sets and arrays pass through the two
 * sorting helpers first, so the order in which entries were stored does not matter. The
 * consistency check needs a CAD whose ids are already assigned. To test that an operation leaves
 * the state unchanged, call describe before and after it and compare the two vectors.
 */
#ifndef DRV_IDS_CHECK_H
#define DRV_IDS_CHECK_H

// Checks of the working CAD's ids and classes, and a printout of its whole
// topological state to compare before and after an operation.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plexura/dravik/kernel/model/drv_cad.h"
#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"

namespace dravik_test {

// Keys sit in slots 1 to count, unlike the items of a drv_intarray, which start at 0. A null set
// gives an empty list.
inline std::vector<int> sorted_keys(const drv_intset *set) {
  std::vector<int> keys;
  for (int k = 1; set && k <= set->count; ++k) keys.push_back(set->keys[k]);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Duplicates are kept, so the size of the result equals the array's count. The order is needed by
// std::binary_search in the checks below.
inline std::vector<int> sorted_items(const drv_intarray *array) {
  std::vector<int> items;
  for (int k = 0; array && k < array->count; ++k) items.push_back(array->items[k]);
  std::sort(items.begin(), items.end());
  return items;
}

// Every id has its class, every class holds the ids that point to it, every
// curve's slot holds its carrier, every end lists the curve that ends there.
inline void expect_ids_consistent(const drv_cad *cad) {
  for (int id = 1; id <= cad->curve_count; ++id) {
    const drv_topo_class *c = drv_curve_class(cad, id);
    // A fatal assertion leaves this function before the null class is used, but the calling test
    // goes on unless it checks for fatal failures itself.
    ASSERT_NE(c, nullptr) << "curve " << id;
    const auto members = sorted_items(c->members);
    EXPECT_TRUE(std::binary_search(members.begin(), members.end(), id)) << "curve " << id;
    // Compares addresses: merged ids must share one class object, and equal copies would not do.
    for (int m : members) EXPECT_EQ(drv_curve_class(cad, m), c);
    EXPECT_EQ(c->member_count, static_cast<int>(members.size()));
    ASSERT_NE(cad->curve_slots.items[id], nullptr) << "curve " << id;
  }
  for (int id = 1; id <= cad->point_count; ++id) {
    const drv_topo_class *c = drv_point_class(cad, id);
    ASSERT_NE(c, nullptr) << "point " << id;
    for (int m : sorted_items(c->members)) EXPECT_EQ(drv_point_class(cad, m), c);
  }
  for (int f = 0; f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    // Holds once ids are assigned; straight after drv_cad_new the face ids are still 0.
    EXPECT_EQ(face->id, f + 1);
    for (int i = 1; i <= face->uv_point_count; ++i) ASSERT_NE(drv_face_uv_class(face, i), nullptr);
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      EXPECT_EQ(e->index, i);
      // A curve id leads back to exactly one edge use, so two uses need different curve ids even
      // when their classes are merged.
      EXPECT_EQ(drv_curve_edge(cad, e->curve_id), e);
      for (int end = 0; end < 2; ++end) {
        const drv_topo_class *p = drv_point_class(cad, e->end_point_ids[end]);
        ASSERT_NE(p, nullptr);
        // The point class must list the use's own curve id, not merely the representative of its
        // class.
        EXPECT_NE(drv_intset_find(p->curve_ids, e->curve_id), 0) << "curve " << e->curve_id << " end " << end;
        EXPECT_NE(drv_intset_find(p->face_ids, face->id), 0);
        const drv_uv_point_class *u = drv_face_uv_class(face, e->end_uv_points[end]);
        ASSERT_NE(u, nullptr);
        const auto curves = sorted_items(u->curve_ids);
        EXPECT_TRUE(std::binary_search(curves.begin(), curves.end(), e->curve_id));
      }
    }
  }
  for (int w = 0; w < cad->wire_count; ++w) EXPECT_EQ(drv_curve_wire(cad, drv_cad_wire(cad, w)->curve_id), drv_cad_wire(cad, w));
}

// The topological state of the working CAD as numbers, to compare whole.
inline std::vector<double> describe(const drv_cad *cad) {
  // Values are kept unrounded, so comparing two results with == shows even a change in the last
  // bit of a coordinate.
  std::vector<double> out;
  const auto put = [&](double x) { out.push_back(x); };
  const auto keys = [&](const drv_intset *s) {
    const auto k = sorted_keys(s);
    // The size goes in front of the keys to keep neighbouring sets apart: {1}, {2, 3} gives 1 1 2
    // 2 3, while {1, 2}, {3} gives 2 1 2 1 3.
    put(static_cast<double>(k.size()));
    out.insert(out.end(), k.begin(), k.end());
  };
  const auto items = [&](const drv_intarray *a) {
    const auto k = sorted_items(a);
    put(static_cast<double>(k.size()));
    out.insert(out.end(), k.begin(), k.end());
  };
  put(cad->curve_count);
  put(cad->point_count);
  put(cad->required_discretization_conflicts);
  for (int id = 1; id <= cad->curve_count; ++id) {
    const drv_topo_class *c = drv_curve_class(cad, id);
    // The factor 1.0 turns the integers into doubles, as the braced list needs one element type.
    for (double x : {1.0 * c->rep_id, 1.0 * c->use_count, 1.0 * c->member_count}) put(x);
    items(c->members);
    keys(c->face_ids);
  }
  for (int id = 1; id <= cad->point_count; ++id) {
    const drv_topo_class *c = drv_point_class(cad, id);
    put(c->rep_id);
    put(c->member_count);
    items(c->members);
    keys(c->curve_ids);
    keys(c->face_ids);
  }
  for (int f = 0; f < cad->face_count; ++f) {
    const drv_face *face = drv_cad_face(cad, f);
    for (double x : {1.0 * face->id, 1.0 * face->edge_use_count, 1.0 * face->uv_point_count, 1.0 * face->cut_pair_count})
      put(x);
    for (int i = 1; i <= face->uv_point_count; ++i) {
      const drv_uv_point_class *u = drv_face_uv_class(face, i);
      for (double x : {1.0 * u->rep_index, 1.0 * u->member_count, 1.0 * u->edge_end_count, 1.0 * u->cut_pair}) put(x);
      items(u->members);
      items(u->curve_ids);
    }
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      for (double x : {1.0 * e->curve_id, 1.0 * e->original_curve_id, 1.0 * e->end_point_ids[0],
                       1.0 * e->end_point_ids[1], 1.0 * e->end_uv_points[0], 1.0 * e->end_uv_points[1],
                       1.0 * e->flags1, 1.0 * e->flags2, 1.0 * e->flags3, 1.0 * e->first, 1.0 * e->last,
                       e->xyz_length, e->start_abscissa, e->end_abscissa})
        put(x);
      // Each polyline point is six doubles. The range starts at first, which need not be 0, and
      // both bounds were put before it, so a shifted range shows too.
      for (int k = e->first; k <= e->last; ++k) out.insert(out.end(), drv_edge_point(e, k), drv_edge_point(e, k) + 6);
      keys(&e->cells);
    }
  }
  for (int c = 0; cad->grid_cells && c < cad->grid_cell_count; ++c) {
    if (cad->grid_cells[c].count == 0) continue;
    // Empty cells are skipped, so the cell number is needed to notice a key that moved to another
    // cell.
    put(c);
    keys(&cad->grid_cells[c]);
  }
  return out;
}

}  // namespace dravik_test

#endif
