// Numbering of the working CAD: faces, curves (edge uses, then free wires),
// curve ends and uv points, the maps between those ids and the input
// model's, and one class per id for the later passes to merge.

#include <algorithm>
#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;
// Room added to the curve and point class tables beyond the ids numbered here; those entries stay
// null.
constexpr int kSpareClasses = 112;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool is_point_edge(const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; }
bool is_periodic(const drv_edge *e) { return (e->flags2 & DRV_EDGE_PROPERTY_16) != 0; }

// A table of n entries, all empty; false (nothing kept) on failure.
bool new_table(drv_ptrarray *table, int n) {
  *table = {};
  // The resized table must be cleared because its entries are bare pointers: the builders fill in
  // only the ids in use, and null marks the others.
  if (drv_ptrarray_resize(table, n) != n) return false;
  std::memset(table->items, 0, sizeof(void *) * static_cast<std::size_t>(n));
  return true;
}

int total_edge_uses(const drv_cad *cad) {
  long long n = 0;
  for (int f = 0; f < cad->face_count; ++f) n += drv_cad_face(cad, f)->edge_use_count;
  // The sum is capped at 2^29, so that doubling it for a map size still fits an int. The total
  // only sizes maps, so the cap leaves no edge out.
  return static_cast<int>(std::min<long long>(n, 1 << 29));
}

// Two maps of the same size, or none.
bool new_map_pair(drv_intmap **a, drv_intmap **b, int buckets) {
  *a = drv_intmap_new(buckets, 2 * buckets);
  *b = drv_intmap_new(buckets, 2 * buckets);
  if (*a && *b) return true;
  // One of the two may exist; both are released and nulled so that the caller does not keep half a
  // pair.
  drv_intmap_free(*a);
  drv_intmap_free(*b);
  *a = *b = nullptr;
  return false;
}

// Both directions of a link between an id of ours and a non-zero input id.
bool link(drv_intmap *ours_to_input, drv_intmap *input_to_ours, int ours, int input) {
  // An input id of 0 means there is nothing to link, which counts as success. Otherwise, when
  // several of our ids share one input id, each keeps its own forward entry while the reverse map
  // holds the id linked last.
  if (input == 0) return true;
  return drv_intmap_set(ours_to_input, ours, input) != 0 && drv_intmap_set(input_to_ours, input, ours) != 0;
}

// Gives 0 for a point edge, for an edge without a CAD edge and for a failed query, so that link
// skips all three.
int edge_input_id(const drv_edge *e) {
  int id = 0;
  if (!is_point_edge(e) && e->cad_edge && quorvane_cad_edge_get_id(e->cad_edge, &id) != 0) id = 0;
  return is_point_edge(e) ? 0 : id;
}

// Input vertex ids of the two ends: a point edge's CAD point for both.
void edge_vertices(const drv_edge *e, int *v1, int *v2) {
  *v1 = *v2 = 0;
  if (is_point_edge(e)) {
    if (e->cad_point && quorvane_cad_point_get_id(e->cad_point, v1) != 0) *v1 = 0;
    *v2 = *v1;
  } else if (e->cad_edge && quorvane_cad_edge_get_extremities(e->cad_edge, v1, v2) != 0) {
    *v1 = *v2 = 0;
  }
}

// Gives edge uses consecutive ids face by face, then continues with the wires: faces with 4 and 3
// uses and one wire get 1 to 4, 5 to 7 and 8.
int number_curves(drv_cad *cad) {
  const int buckets = std::max(2, (total_edge_uses(cad) + cad->wire_count) / 2);
  if (!new_map_pair(&cad->original_edge_map, &cad->input_edge_map, buckets)) return kNoMemory;
  cad->curve_count = 0;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      // The two ids start equal. The original one is the key of original_edge_map, through which
      // later passes find the input edge.
      e->curve_id = e->original_curve_id = ++cad->curve_count;
      if (!link(cad->original_edge_map, cad->input_edge_map, e->curve_id, edge_input_id(e))) return kNoMemory;
    }
  }
  for (int w = 0; w < cad->wire_count; ++w) {
    drv_wire *wire = drv_cad_wire(cad, w);
    wire->curve_id = wire->original_curve_id = ++cad->curve_count;
    int id = 0;
    if (quorvane_cad_wire_get_id(wire->cad_wire, &id) != 0) id = 0;
    if (!link(cad->original_edge_map, cad->input_edge_map, wire->curve_id, id)) return kNoMemory;
  }
  return 0;
}

// Needs the ids from number_curves. Creates one class per curve and a slot leading from the id
// back to its edge or wire record; entry 0 stays empty as ids start at 1.
int build_curve_classes(drv_cad *cad) {
  const int n = cad->curve_count;
  if (!new_table(&cad->curve_classes, n + kSpareClasses)) return kNoMemory;
  if (!new_table(&cad->curve_slots, n + 1)) return kNoMemory;
  for (int id = 1; id <= n; ++id)
    if (!(cad->curve_classes.items[id] = drv_topo_class_new(id, 0, 0, 0))) return kNoMemory;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      // Only edge uses record a face here; the class of a wire keeps an empty face set.
      if (drv_intset_insert(drv_curve_class(cad, e->curve_id)->face_ids, face->id) == 0) return kNoMemory;
      if (!(cad->curve_slots.items[e->curve_id] = drv_curve_slot_new_edge(e))) return kNoMemory;
    }
  }
  for (int w = 0; w < cad->wire_count; ++w) {
    drv_wire *wire = drv_cad_wire(cad, w);
    if (!(cad->curve_slots.items[wire->curve_id] = drv_curve_slot_new_wire(wire))) return kNoMemory;
  }
  return 0;
}

// Numbers the two ends of a curve and links them to their input vertices.
bool number_ends(drv_cad *cad, int *ends, int v1, int v2) {
  // The ends of a curve get neighbouring ids and are not shared with other curves yet, even when
  // the input vertex is the same. Points are joined later by merging their classes.
  ends[0] = ++cad->point_count;
  ends[1] = ++cad->point_count;
  return link(cad->input_vertex_of_point, cad->input_point_map, ends[0], v1) &&
         link(cad->input_vertex_of_point, cad->input_point_map, ends[1], v2);
}

// Called once for each value of periodic, so that the ends of periodic edges can be numbered after
// everything else.
int number_edge_ends(drv_cad *cad, bool periodic) {
  const int trace = trace_level(cad);
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    for (int i = 0; i < face->edge_use_count; ++i) {
      drv_edge *e = drv_face_edge(face, i);
      if (is_periodic(e) != periodic) continue;
      int v1 = 0, v2 = 0;
      edge_vertices(e, &v1, &v2);
      if (trace > 99)
        drv_send_format(cad->session, 0, periodic ? "face : %d, periodic edge %d : oid1 : %d, oid2 : %d\n"
                                                  : "face : %d, edge %d : oid1 : %d, oid2 : %d\n",
                        face->id, i + 1, v1, v2);
      if (!number_ends(cad, e->end_point_ids, v1, v2)) return kNoMemory;
    }
  }
  return 0;
}

// Gives each edge use two uv points of its own within the face and notes the input's uv vertex for
// each where there is one. Data from an earlier numbering is freed first, and a failure frees what
// was built for this face.
int number_uv_points(drv_face *face) {
  drv_face_point_classes_free(face);
  const int n = face->edge_use_count;
  const int buckets = std::max(1, n);
  face->uv_class_input_vertices = drv_intmap_new(buckets, 2 * buckets);
  face->uv_point_count = 0;
  face->cut_pair_count = 0;
  // Two entries per edge use plus the unused entry 0: 4 uses need 9.
  if (!face->uv_class_input_vertices || !new_table(&face->uv_point_classes, 2 * n + 1)) {
    drv_face_point_classes_free(face);
    return kNoMemory;
  }
  for (int i = 0; i < n; ++i) {
    drv_edge *e = drv_face_edge(face, i);
    for (int end = 0; end < 2; ++end) {
      e->end_uv_points[end] = drv_face_point_class_new(e);
      // 0 is the failure value and not a uv point id.
      if (e->end_uv_points[end] == 0) {
        drv_face_point_classes_free(face);
        return kNoMemory;
      }
    }
    int ids[2] = {0, 0};
    if (is_point_edge(e) || !e->cad_edge || quorvane_cad_edge_get_uv_extremities(e->cad_edge, ids, ids + 1) != 0)
      ids[0] = ids[1] = 0;
    // Only the way from our uv point to the input vertex is stored, and ends with id 0 get no
    // entry.
    for (int end = 0; end < 2; ++end)
      if (ids[end] != 0 && drv_intmap_set(face->uv_class_input_vertices, e->end_uv_points[end], ids[end]) == 0) {
        drv_face_point_classes_free(face);
        return kNoMemory;
      }
  }
  return 0;
}

}  // namespace

// Numbers the ends of non-periodic edges, then of wires, then of periodic edges, and afterwards
// builds one class per point. It reads the curve ids, so curves must be numbered first. It
// allocates new maps without freeing old ones, which is why drv_initialise clears the point
// classes before the call.
int drv_number_points(drv_cad *cad) {
  if (!cad) return -1;
  const int buckets = std::max(1, total_edge_uses(cad));
  if (!new_map_pair(&cad->input_vertex_of_point, &cad->input_point_map, buckets)) return kNoMemory;
  cad->point_count = 0;
  const auto fail = [cad] {
    drv_point_classes_free(cad);
    return kNoMemory;
  };
  if (number_edge_ends(cad, false) != 0) return fail();
  const int trace = trace_level(cad);
  for (int w = 0; w < cad->wire_count; ++w) {
    drv_wire *wire = drv_cad_wire(cad, w);
    int v1 = 0, v2 = 0;
    if (quorvane_cad_wire_get_extremities(wire->cad_wire, &v1, &v2) != 0) v1 = v2 = 0;
    if (trace > 99) drv_send_format(cad->session, 0, "wire %d : oid1 : %d, oid2 : %d\n", w + 1, v1, v2);
    if (!number_ends(cad, wire->end_point_ids, v1, v2)) return fail();
  }
  // Marks where the periodic ends begin: with 3 plain edges, 1 wire and 2 periodic edges this is
  // 8, and the periodic ends are 9 to 12. The topology import uses it to tell numbered points from
  // later ones.
  cad->nonperiodic_point_count = cad->point_count;
  if (number_edge_ends(cad, true) != 0) return fail();

  // Sized only now, when all ends have been counted.
  if (!new_table(&cad->point_classes, cad->point_count + kSpareClasses)) return fail();
  for (int id = 1; id <= cad->point_count; ++id)
    if (!(cad->point_classes.items[id] = drv_topo_class_new(id, 0, 0, 1))) return fail();
  // Enters a curve, and its face if there is one, in the class of an end point. Wires pass 0 as
  // the face number, which leaves the face set alone.
  const auto attach = [cad](int point, int curve, int face_number) {
    drv_topo_class *c = drv_point_class(cad, point);
    return drv_intset_insert(c->curve_ids, curve) != 0 &&
           (face_number == 0 || drv_intset_insert(c->face_ids, face_number) != 0);
  };
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    for (int i = 0; i < face->edge_use_count; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      for (int end = 0; end < 2; ++end)
        if (!attach(e->end_point_ids[end], e->curve_id, face->id)) return fail();
    }
  }
  for (int w = 0; w < cad->wire_count; ++w) {
    const drv_wire *wire = drv_cad_wire(cad, w);
    for (int end = 0; end < 2; ++end)
      if (!attach(wire->end_point_ids[end], wire->curve_id, 0)) return fail();
  }
  return 0;
}

// Faces come first because the classes store face ids, curves next because point classes store
// curve ids, and uv points last, face by face. Existing classes are released before each
// numbering.
int drv_initialise(drv_cad *cad) {
  if (!cad) return -1;
  // Faces are indexed from 0 but numbered from 1, which leaves 0 free to mean no face.
  for (int f = 0; f < cad->face_count; ++f) drv_cad_face(cad, f)->id = f + 1;

  drv_curve_classes_free(cad);
  if (number_curves(cad) != 0 || build_curve_classes(cad) != 0) {
    drv_curve_classes_free(cad);
    return kNoMemory;
  }

  drv_point_classes_free(cad);
  const int status = drv_number_points(cad);
  if (status != 0) return status;

  for (int f = 0; f < cad->face_count; ++f)
    if (number_uv_points(drv_cad_face(cad, f)) != 0) return kNoMemory;

  // Recorded once the numbering has succeeded; the topology import sizes its maps from it.
  cad->initial_curve_count = cad->curve_count;
  return 0;
}
