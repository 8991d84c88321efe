// Adjacency and periodic maps, element classes, and the whole-mesh element
// operators of the post-processing.

#include "plexura/kernel/mesh/pxr_adjacency.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstring>
#include <utility>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Rows of the vertex maps: 11 up to 32 incidences, else a third of them.
int vertex_map_rows(int count) {
  // Each entity is counted as two incidences, and the doubling is done in long long so that a
  // large count cannot overflow int. A count of 16 gives 32 and so 11 rows, while a count of 300
  // gives 600 and so 200 rows.
  const long long n = 2LL * count;
  return n <= 32 ? 11 : static_cast<int>(std::min<long long>(n / 3, 0x7ffffff0));
}

// The old map is freed before the slot is overwritten. Passing nullptr therefore empties the slot,
// and a later failed allocation cannot leave it pointing at freed memory.
void replace_map(pxr_multimap **slot, pxr_multimap *map) {
  pxr_multimap_free(*slot);
  *slot = map;
}

inline bool live(const pxr_vertex &v) { return !(v.flags & kPxrVertexDeleted); }
inline bool live(const pxr_edge &e) { return !(e.flags & kPxrEdgeDeleted); }
inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

}  // namespace

// Rebuilds both vertex maps from nothing, so entries of deleted or renumbered entities do not
// linger. The adjacency setting is raised only after both fill loops have succeeded. After a NOMEM
// return the maps may be missing or partly filled.
int pxr_mpp_build_adjacency(pxr_mesh *mesh) {
  replace_map(&mesh->vertex_edges, nullptr);
  replace_map(&mesh->vertex_elements, nullptr);
  const int element_rows = vertex_map_rows(mesh->element_count);
  mesh->vertex_elements = pxr_multimap_new(element_rows, element_rows, 5, 6);
  if (!mesh->vertex_elements) return QUORVANE_STATUS_NOMEM;
  const int edge_rows = vertex_map_rows(mesh->edge_count);
  mesh->vertex_edges = pxr_multimap_new(edge_rows, edge_rows, 3, 3);
  if (!mesh->vertex_edges) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (!live(e)) continue;
    // An edge is filed under both of its ends, so a search around either vertex meets it.
    // find_joining_edge relies on this when it looks around pair[0] alone.
    for (int end : e.vertices)
      if (pxr_multimap_add(mesh->vertex_edges, end, i) == 0) return QUORVANE_STATUS_NOMEM;
  }
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) continue;
    // Only corners are filed here. Second-order nodes sit in slots 4 and up and belong to
    // node_elements, so a lookup by side node finds nothing in this map.
    for (int c = 0; c < e.corner_count; ++c)
      if (pxr_multimap_add(mesh->vertex_elements, e.nodes[c], i) == 0) return QUORVANE_STATUS_NOMEM;
  }
  pxr_mesh_set_setting(mesh, kPxrAdjacencyBuilt, true);
  return 0;
}

// Maps second-order nodes to the live elements that use them. Elements with fewer than three
// corners are passed over, and so are slots holding 0, which means no node.
int pxr_mpp_build_node_elements(pxr_mesh *mesh) {
  replace_map(&mesh->node_elements, nullptr);
  const int rows = std::max(2, mesh->vertex_count / 2);
  mesh->node_elements = pxr_multimap_new(rows, rows, 2, 2);
  if (!mesh->node_elements) return QUORVANE_STATUS_NOMEM;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e) || e.corner_count < 3) continue;
    // Slots 4 to 6 are the side nodes of a triangle. A quadrangle adds its fourth side in slot 7
    // and its centre in slot 8, so the loop runs to 8 for four corners.
    const int last = e.corner_count == 4 ? 8 : 6;
    for (int s = 4; s <= last; ++s)
      if (e.nodes[s] > 0 && pxr_multimap_add(mesh->node_elements, e.nodes[s], i) == 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

namespace {

// One kind of entity for the periodic groups: its count, whether entity i
// is live, and its periodic id.
template <class Entity>
struct periodic_kind {
  // The table is indexed from 0 while entity numbers start at 1, so entity e is table[e - 1].
  Entity *table;
  int count;
  pxr_multimap **map;
  // Counts the live entities with a non-zero periodic id. The result sizes the map and also tells
  // whether there is anything to group.
  int with_id() const {
    int n = 0;
    for (int i = 0; i < count; ++i) n += live(table[i]) && table[i].periodic_id != 0;
    return n;
  }
};

// Links every member of a group to every member, itself included, so a lookup by any member yields
// the whole group. If entities 3, 7 and 9 share an id, 3 stores itself, 7 is paired both ways with
// 3, and 9 is paired both ways with 3 and 7. A group of n members thus takes n * n entries.
template <class Entity>
int group_kind(const periodic_kind<Entity> &kind, int members, pxr_value_hash *first_of, pxr_int_stack *stack) {
  const int rows = std::max(11, members);
  *kind.map = pxr_multimap_new(rows, rows, 2, 2);
  pxr_multimap *map = *kind.map;
  if (!map) return QUORVANE_STATUS_NOMEM;
  // The hash is shared by the vertex, edge and element passes. Without the clear, an id met among
  // vertices would resolve to a vertex number while edges are being grouped.
  qv::int_map_clear(first_of);
  for (int e = 1; e <= kind.count; ++e) {
    const Entity &entity = kind.table[e - 1];
    const int p = entity.periodic_id;
    if (!live(entity) || p == 0) continue;
    int f = 0;
    // The first entity met with an id stands for the group: its list holds all members found so
    // far, and later members read that list.
    if (pxr_value_hash_find(first_of, p, &f) == 0) {
      if (pxr_value_hash_set(first_of, p, e) == 0) return QUORVANE_STATUS_NOMEM;
      f = e;
    }
    // The members are copied out first because the loop below adds entries under f, the very key
    // being walked.
    stack->count = 0;
    bool failed = false;
    pxr_multimap_for_each(map, f, [&](int s) { return !(failed = pxr_int_stack_push(stack, s) == 0); });
    if (failed) return QUORVANE_STATUS_NOMEM;
    for (int k = 0; k < stack->count; ++k) {
      const int s = stack->items[k];
      if (pxr_multimap_add(map, s, e) == 0 || pxr_multimap_add(map, e, s) == 0) return QUORVANE_STATUS_NOMEM;
    }
    // The self entry is what makes the first member's list non-empty. Without it the second member
    // would find nothing under f and the group would never form. It comes after the pairing loop,
    // so e is not yet among the members read from the stack.
    if (pxr_multimap_add(map, e, e) == 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

}  // namespace

// Builds the three periodic maps in one go. One kind with ids is enough to build them all, the
// others then being empty maps. With no id anywhere the function only clears the setting and
// returns, before the maps are touched.
int pxr_mpp_build_periodic_groups(pxr_mesh *mesh) {
  const periodic_kind<pxr_vertex> vertices{mesh->vertices, mesh->vertex_count, &mesh->periodic_vertices};
  const periodic_kind<pxr_edge> edges{mesh->edges, mesh->edge_count, &mesh->periodic_edges};
  const periodic_kind<pxr_element> elements{mesh->elements, mesh->element_count, &mesh->periodic_elements};
  const int counts[3] = {vertices.with_id(), edges.with_id(), elements.with_id()};
  if (counts[0] == 0 && counts[1] == 0 && counts[2] == 0) {
    pxr_mesh_set_setting(mesh, kPxrCarriesPeriodicIds, false);
    return 0;
  }
  for (pxr_multimap **map : {&mesh->periodic_vertices, &mesh->periodic_edges, &mesh->periodic_elements})
    replace_map(map, nullptr);
  // One hash serves all three kinds in turn, so it is sized for the largest of them, not for their
  // sum.
  const int capacity = std::max({counts[0], counts[1], counts[2], 11}) + 11;
  pxr_value_hash *first_of = pxr_value_hash_new(capacity, capacity);
  pxr_int_stack *stack = pxr_int_stack_new(11);
  // Each step runs only if the previous ones succeeded, and control then falls through to the two
  // frees, so the work storage is released on failure as well.
  int status = first_of && stack ? 0 : QUORVANE_STATUS_NOMEM;
  if (status == 0) status = group_kind(vertices, counts[0], first_of, stack);
  if (status == 0) status = group_kind(edges, counts[1], first_of, stack);
  if (status == 0) status = group_kind(elements, counts[2], first_of, stack);
  pxr_value_hash_free(first_of);
  pxr_int_stack_free(stack);
  if (status != 0) return status;
  pxr_mesh_set_setting(mesh, kPxrCarriesPeriodicIds, true);
  pxr_mesh_set_setting(mesh, kPxrPeriodicMapsBuilt, true);
  return 0;
}

// A class is stored as symmetric pairs between all its members, so moving an element means cutting
// its old pairs and adding new ones in both directions. With classes {1, 2} and {3, 4}, moving 1
// to 3 removes 1-2, adds 1-4 and then 1-3, leaving {2} and {1, 3, 4}.
int pxr_mpp_move_element_to_class(pxr_mesh *mesh, int element, int target) {
  if (!mesh->element_classes && !(mesh->element_classes = pxr_multimap_new(11, 11, 2, 2))) return QUORVANE_STATUS_NOMEM;
  pxr_multimap *classes = mesh->element_classes;
  // If the pair already exists the two are in the same class and nothing needs to change.
  if (qv::key_multimap_find(classes, element, &target) != 0) return 0;
  pxr_int_stack *stack = pxr_int_stack_new(3);
  if (!stack) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  // Copies the partners of a key to the stack, since the loops that follow change the lists being
  // read. The comma expression records the failure and yields false, which stops the walk.
  const auto collect = [&](int key) {
    stack->count = 0;
    pxr_multimap_for_each(classes, key, [&](int x) {
      return pxr_int_stack_push(stack, x) != 0 || (status = QUORVANE_STATUS_NOMEM, false);
    });
  };
  collect(element);
  for (int k = 0; status == 0 && k < stack->count; ++k) {
    pxr_multimap_remove(classes, stack->items[k], element);
    pxr_multimap_remove(classes, element, stack->items[k]);
  }
  // The target's partners are read before the element is paired with the target. Read afterwards,
  // they would include the element itself and produce a self pair.
  if (status == 0) collect(target);
  for (int k = 0; status == 0 && k < stack->count; ++k)
    if (pxr_multimap_add(classes, element, stack->items[k]) == 0 ||
        pxr_multimap_add(classes, stack->items[k], element) == 0)
      status = QUORVANE_STATUS_NOMEM;
  // The target is not among its own partners, so its pair with the element has to be added
  // separately.
  if (status == 0 &&
      (pxr_multimap_add(classes, element, target) == 0 || pxr_multimap_add(classes, target, element) == 0))
    status = QUORVANE_STATUS_NOMEM;
  pxr_int_stack_free(stack);
  return status;
}

// The value returned for each live element is not used here. The setting is raised once the loop
// has gone through all of them.
int pxr_mpp_compute_element_qualities(pxr_mesh *mesh) {
  for (int i = 1; i <= mesh->element_count; ++i)
    if (live(pxr_mesh_element(mesh, i))) pxr_mesh_element_quality(mesh, i);
  pxr_mesh_set_setting(mesh, kPxrQualitiesCached, true);
  return 0;
}

// Looks for one live edge or vertex with bit 2 set in its flags and stops at the first; the vertex
// loop does not run at all if an edge was found. The answer is written even when false, so an
// earlier true does not survive, and the second setting tells a negative answer from a scan not
// yet done.
int pxr_mpp_scan_required_levels(pxr_mesh *mesh) {
  bool high = false;
  for (int i = 1; i <= mesh->edge_count && !high; ++i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    high = live(e) && (e.flags & 2);
  }
  for (int i = 1; i <= mesh->vertex_count && !high; ++i) {
    const pxr_vertex &v = pxr_mesh_vertex(mesh, i);
    high = live(v) && (v.flags & 2);
  }
  pxr_mesh_set_setting(mesh, kPxrHasHighRequiredLevel, high);
  pxr_mesh_set_setting(mesh, kPxrRequiredSummaryDone, true);
  return 0;
}

// ---------------------------------------------------------------------------
// Splitting invalid quadratic quadrangles

namespace {

// The failing volume of a 6-node triangle of points x, 0 when valid.
double failing_volume(const pxr_mesh *mesh, const double (*x)[3], const int t[6]) {
  // The six entries of t are slots of x, three corners and then three side nodes. The number of
  // the failing check and the ratio are required by the call but not needed here.
  int failing = 0;
  double volume = 0.0, ratio = 0.0;
  if (pxr_p2_triangle_validity(mesh, x[t[0]], x[t[1]], x[t[2]], x[t[3]], x[t[4]], x[t[5]], &failing, &volume,
                               &ratio) == 0)
    return 0.0;
  return volume;
}

// Rewrites the element in place as a 6-node triangle. Slots 3, 7 and 8 exist only for quadrangles
// and are zeroed, so that no stale corner, side node or centre stays behind.
void set_triangle(pxr_element &e, const int corners[3], const int nodes[3]) {
  for (int k = 0; k < 3; ++k) {
    e.nodes[k] = corners[k];
    e.nodes[4 + k] = nodes[k];
  }
  e.nodes[3] = e.nodes[7] = e.nodes[8] = 0;
  e.corner_count = 3;
}

}  // namespace

// Turns quadrangle q into two triangles: q keeps one half and the other is appended as a new
// element. Return value 0 covers both a split and no split; quadrangle_split_count is what tells
// them apart.
int pxr_mpp_split_quadratic_quadrangle(pxr_mesh *mesh, int q) {
  if (pxr_mesh_element(mesh, q).corner_count != 4) return 0;
  double x[10][3];
  // The points come in the slot order of the nodes, so the same kHalves rows can index both x here
  // and old_nodes below.
  pxr_mesh_element_points(mesh, pxr_mesh_element(mesh, q), x);
  int failing = 0;
  double volume = 0.0, ratio = 0.0;
  if (pxr_p2_quad_validity(mesh, x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7], x[8], &failing, &volume,
                           &ratio) == 0)
    return 0;
  // Slot numbers of the halves: corners then side nodes.
  static constexpr int kHalves[4][6] = {{0, 1, 2, 4, 5, 8}, {3, 0, 2, 7, 8, 6},   // diagonal 0-2
                                        {0, 1, 3, 4, 8, 7}, {2, 3, 1, 6, 8, 5}};  // diagonal 1-3
  // The centre, slot 8, serves as the side node of the diagonal in both halves. If the first split
  // has volumes -0.2 and 0 and the second -0.5 and 0, then A is -0.2 and B is -0.5, A is the
  // greater and diagonal 0-2 is kept. On a tie diagonal 1-3 is kept.
  const double A = failing_volume(mesh, x, kHalves[0]) + failing_volume(mesh, x, kHalves[1]);
  const double B = failing_volume(mesh, x, kHalves[2]) + failing_volume(mesh, x, kHalves[3]);
  if (A == 0.0 && B == 0.0) return 0;
  // Reserving may move the element table, so the references quad and half are taken only after it.
  if (pxr_mesh_reserve(mesh, 0, 0, 1) != 0) return QUORVANE_STATUS_NOMEM;
  const int t = mesh->element_count + 1;
  // The location list of the new slot is released before the clear, which would otherwise drop the
  // pointer to it.
  pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, t));
  pxr_mesh_clear_element(mesh, t);
  mesh->element_count = t;
  if (pxr_mesh_element_copy_locations(mesh, t, q) != 0) {
    // Undoes the append, so that a failed copy leaves the element count as it was and q still a
    // whole quadrangle.
    pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, t));
    pxr_mesh_clear_element(mesh, t);
    mesh->element_count = t - 1;
    return QUORVANE_STATUS_NOMEM;
  }
  pxr_element &quad = pxr_mesh_element(mesh, q);
  pxr_element &half = pxr_mesh_element(mesh, t);
  half.location_count = quad.location_count;
  half.own_location_count = quad.own_location_count;
  // Volumes are signed, lower is worse: keep the diagonal whose halves fail
  // the least.
  const int first = A > B ? 0 : 2;
  // The nodes are saved because set_triangle overwrites quad in place, while the second half and
  // the map updates at the end still need the original slots.
  int old_nodes[10];
  std::copy_n(quad.nodes, 10, old_nodes);
  int corners[2][3], nodes[2][3];
  for (int h = 0; h < 2; ++h)
    for (int k = 0; k < 3; ++k) {
      corners[h][k] = old_nodes[kHalves[first + h][k]];
      nodes[h][k] = old_nodes[kHalves[first + h][3 + k]];
    }
  // The corner that q gives up: its half is 0, 1, 2 for the first diagonal, which leaves out slot
  // 3, and 0, 1, 3 for the second, which leaves out slot 2.
  const int leaving = first == 0 ? old_nodes[3] : old_nodes[2];
  set_triangle(quad, corners[0], nodes[0]);
  set_triangle(half, corners[1], nodes[1]);
  half.tag = quad.tag;
  half.periodic_id = quad.periodic_id;
  // Only the level and nodes-made bits pass to the new half. The Jacobian result belonged to the
  // quadrangle, so it is not handed on and is cleared on q as well.
  half.flags = static_cast<std::uint8_t>(quad.flags & (kPxrElementLevel | kPxrElementNodesMade));
  quad.flags &= static_cast<std::uint8_t>(~kPxrElementJacobianValid);
  quad.stamp = half.stamp = mesh->pass_stamp;
  ++mesh->quadrangle_split_count;
  pxr_mesh_element_update_normal(mesh, q);
  pxr_mesh_element_update_normal(mesh, t);
  pxr_mesh_element_quality(mesh, q);
  pxr_mesh_element_quality(mesh, t);
  // Existing maps are patched rather than rebuilt. In vertex_elements q loses one corner, while
  // the new element is filed under all three of its own.
  if (mesh->vertex_elements) {
    pxr_multimap_remove(mesh->vertex_elements, leaving, q);
    for (int c : corners[1])
      if (pxr_multimap_add(mesh->vertex_elements, c, t) == 0) return QUORVANE_STATUS_NOMEM;
  }
  if (mesh->node_elements) {
    // Drops q from the nodes its triangle no longer uses. With diagonal 0-2 the kept nodes are
    // slots 4, 5 and 8, so slots 6 and 7 are removed. The centre stays filed under q and is added
    // for the new element below.
    for (int s = 4; s <= 8; ++s)
      if (old_nodes[s] > 0 && std::find(nodes[0], nodes[0] + 3, old_nodes[s]) == nodes[0] + 3)
        pxr_multimap_remove(mesh->node_elements, old_nodes[s], q);
    for (int n : nodes[1])
      if (n > 0 && pxr_multimap_add(mesh->node_elements, n, t) == 0) return QUORVANE_STATUS_NOMEM;
  }
  return 0;
}

int pxr_mpp_split_quadratic_quadrangles(pxr_mesh *mesh) {
  // The count is read again at each turn and grows with every split. Appended halves are therefore
  // visited too, but they have three corners and are skipped. The reference e is not used after
  // the split, which may move the table.
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e) || e.corner_count != 4) continue;
    const int status = pxr_mpp_split_quadratic_quadrangle(mesh, i);
    if (status != 0) return status;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Sharing face locations

namespace {

// Appends copies of an element's own locations when it has no inherited one.
int inherit_own(pxr_mesh *mesh, int element) {
  // The location list holds the element's own entries first, own_location_count of them, followed
  // by the inherited ones. Equal counts therefore mean that nothing has been inherited yet.
  const int own = pxr_mesh_element(mesh, element).own_location_count;
  if (own <= 0 || pxr_mesh_element(mesh, element).location_count != own) return 0;
  for (int k = 0; k < own; ++k) {
    // Copied out: the add may move the pool.
    const pxr_element_location l = mesh->element_locations[pxr_mesh_element(mesh, element).locations[k]];
    // A location with a face record is added again on that face with the same corner locations;
    // one without is added as a polygon location.
    const int status = l.face_record ? pxr_mesh_element_add_location_on_face(mesh, element, l.face_record->face,
                                                                             l.corner_locations)
                                     : pxr_mesh_element_add_polygon_location(mesh, element);
    if (status != 0) return status;
  }
  return 0;
}

// Searching from own_location_count limits the test to the inherited part, so an index present
// only among the own entries does not count as held.
bool holds(const pxr_element &e, int from, int index) {
  return std::find(e.locations + from, e.locations + e.location_count, index) != e.locations + e.location_count;
}

// Replaces the inherited part of an element by n indices.
int set_inherited(pxr_element &e, const std::int32_t *indices, int n) {
  // The own entries stay in front untouched. With 2 own entries and n = 3 the list ends at 5, and
  // n = 0 drops whatever was inherited. The indices must not point into this element's own list,
  // because the resize may move it.
  const int own = e.own_location_count;
  if (e.location_capacity < own + n && pxr_mesh_resize_element_locations(&e, own + n) != 0) return QUORVANE_STATUS_NOMEM;
  std::copy_n(indices, n, e.locations + own);
  e.location_count = own + n;
  return 0;
}

}  // namespace

// Gives both elements the union of their inherited locations. If the first inherits 4 and 7 and
// the second 7 and 9, the first grows to 4, 7, 9 and that list then replaces the second's. Calling
// inherit_own beforehand lets an element without inherited entries contribute its own faces.
int pxr_mpp_share_element_locations(pxr_mesh *mesh, int first, int second) {
  int status = inherit_own(mesh, first);
  if (status == 0) status = inherit_own(mesh, second);
  if (status != 0) return status;
  pxr_element &a = pxr_mesh_element(mesh, first);
  const pxr_element &b = pxr_mesh_element(mesh, second);
  for (int k = b.own_location_count; k < b.location_count; ++k) {
    const int index = b.locations[k];
    if (holds(a, a.own_location_count, index)) continue;
    // The reserve may move the list, so the append goes through a.locations again and no pointer
    // into it is held across the call.
    if (pxr_mesh_element_reserve_locations(&a, 1) != 0) return QUORVANE_STATUS_NOMEM;
    a.locations[a.location_count++] = index;
  }
  // For the same element the source and destination would be one list, and the union is already
  // complete.
  if (first == second) return 0;
  return set_inherited(pxr_mesh_element(mesh, second), a.locations + a.own_location_count,
                       a.location_count - a.own_location_count);
}

// Does for all live elements around a vertex what the pair version does for two. It needs
// vertex_elements and does nothing without it.
int pxr_mpp_share_locations_around_vertex(pxr_mesh *mesh, int vertex) {
  if (!mesh->vertex_elements) return 0;
  pxr_int_stack *around = pxr_int_stack_new(8);
  pxr_int_stack *shared = pxr_int_stack_new(8);
  int status = around && shared ? 0 : QUORVANE_STATUS_NOMEM;
  pxr_multimap_for_each(mesh->vertex_elements, vertex, [&](int e) {
    if (live(pxr_mesh_element(mesh, e)) && pxr_int_stack_push(around, e) == 0) status = QUORVANE_STATUS_NOMEM;
    return status == 0;
  });
  // Every element gets its inherited part before any is read, otherwise the union below would miss
  // the faces of elements that had none.
  for (int k = 0; status == 0 && k < around->count; ++k) status = inherit_own(mesh, around->items[k]);
  for (int k = 0; status == 0 && k < around->count; ++k) {
    const pxr_element &e = pxr_mesh_element(mesh, around->items[k]);
    for (int j = e.own_location_count; status == 0 && j < e.location_count; ++j) {
      const int index = e.locations[j];
      // A linear search keeps each index once, in the order first met.
      if (std::find(shared->items, shared->items + shared->count, index) == shared->items + shared->count &&
          pxr_int_stack_push(shared, index) == 0)
        status = QUORVANE_STATUS_NOMEM;
    }
  }
  for (int k = 0; status == 0 && k < around->count; ++k)
    status = set_inherited(pxr_mesh_element(mesh, around->items[k]), shared->items, shared->count);
  pxr_int_stack_free(around);
  pxr_int_stack_free(shared);
  return status;
}

// ---------------------------------------------------------------------------
// Periodic second-order nodes

namespace {

// The node's only location when it is on a face, else null.
const pxr_vertex_location *single_face_location(const pxr_mesh *mesh, int node) {
  const pxr_vertex &v = mesh->vertices[node - 1];
  if (v.location_count != 1) return nullptr;
  const pxr_vertex_location &l = mesh->vertex_locations[v.locations[0]];
  return l.kind == kPxrOnFace ? &l : nullptr;
}

// Moves `target`, a node of element b, onto the image of `source`, a node of
// element a, projected on the target's face. A projection that reaches its
// evaluation limit has not converged: the node stays.
int align_node(pxr_mesh *mesh, int a, int source, int b, int target) {
  const pxr_vertex_location *location = single_face_location(mesh, target);
  if (!location) return 0;
  double image[3];
  int status = pxr_mesh_periodic_transfer(mesh, a, b, pxr_mesh_vertex(mesh, source).xyz, image);
  if (status != 0) return status;
  auto *face = static_cast<quorvane_cad_face_t *>(location->cad_entity);
  // The projection starts from the target's present parameters, and the tangents of the surface
  // there form the two columns of J: the u derivative, then the v derivative.
  double uv[2] = {location->parameters[0], location->parameters[1]};
  double xyz[3], su[3], sv[3];
  status = quorvane_cad_face_surface(face, uv, xyz, su, sv, nullptr, nullptr, nullptr);
  if (status != 0) return status;
  double J[3][2];
  for (int k = 0; k < 3; ++k) J[k][0] = su[k], J[k][1] = sv[k];
  int evaluations = 0;
  status = pxr_mpp_project_point_with_jacobian(uv, face, image, J, &evaluations, mesh->tiny_edge_length);
  if (status != 0) return status;
  if (evaluations >= 20) return 0;
  // The projection has changed uv, so the surface is evaluated again; xyz still holds the point of
  // the old parameters.
  status = quorvane_cad_face_surface(face, uv, xyz, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (status != 0) return status;
  return pxr_mesh_vertex_set_single_location(mesh, target, uv, xyz);
}

// Periodic ids of the two ends of side s; false when either has none.
bool side_ids(const pxr_mesh *mesh, const pxr_element &e, int s, int ids[2]) {
  // The second end wraps around: side 3 of a quadrangle runs from corner 3 back to corner 0.
  ids[0] = mesh->vertices[e.nodes[s] - 1].periodic_id;
  ids[1] = mesh->vertices[e.nodes[(s + 1) % e.corner_count] - 1].periodic_id;
  return ids[0] != 0 && ids[1] != 0;
}

// Carries the marks shared by the whole alignment. Nodes are vertices of the same table, so done
// is indexed by node number. Both arrays are indexed from 1, hence the extra entry in their
// allocation.
struct alignment {
  pxr_mesh *mesh;
  std::uint8_t *visited;  // per element
  std::uint8_t *done;     // per vertex

  // Side j of e onto the matching sides of its periodic group.
  int side(int e, int j) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    const int node = E.nodes[4 + j];
    if (node <= 0 || done[node]) return 0;
    // The node is marked before the checks, so a side shared by two elements is tried once, even
    // when its node turns out to be unusable.
    done[node] = 1;
    int ids[2];
    if (!single_face_location(mesh, node) || !side_ids(mesh, E, j, ids)) return 0;
    int status = 0;
    pxr_multimap_for_each(mesh->periodic_elements, e, [&](int t) {
      const pxr_element &T = pxr_mesh_element(mesh, t);
      if (!live(T)) return true;
      // Only the image of side j is done here: marking every side of every
      // member would leave e's other sides, and their images, unaligned.
      for (int s = 0; s < T.corner_count && status == 0; ++s) {
        const int other = T.nodes[4 + s];
        int tids[2];
        // The group of e includes e itself, but its node is already marked done, so it is not
        // aligned onto itself.
        if (other <= 0 || done[other] || !side_ids(mesh, T, s, tids)) continue;
        // The ends may come in either order, because the image can be traversed the other way: ids
        // 3, 8 match 8, 3.
        if ((tids[0] == ids[0] && tids[1] == ids[1]) || (tids[0] == ids[1] && tids[1] == ids[0])) {
          done[other] = 1;
          status = align_node(mesh, e, node, t, other);
        }
      }
      // Members need no turn of their own as the leading element. This mark does not stop e's
      // remaining sides from reaching them, since visited is read only by the outer loop.
      visited[t] = 1;
      return status == 0;
    });
    return status;
  }

  // The centre of quadrangle e onto the centres of its group's quadrangles.
  int centre(int e) {
    // A quadrangle has a single centre, so no end ids have to be matched here.
    const int node = pxr_mesh_element(mesh, e).nodes[8];
    if (node <= 0 || done[node]) return 0;
    done[node] = 1;
    if (!single_face_location(mesh, node)) return 0;
    int status = 0;
    pxr_multimap_for_each(mesh->periodic_elements, e, [&](int t) {
      const pxr_element &T = pxr_mesh_element(mesh, t);
      if (live(T) && T.corner_count == 4 && T.nodes[8] > 0 && !done[T.nodes[8]]) {
        done[T.nodes[8]] = 1;
        status = align_node(mesh, e, node, t, T.nodes[8]);
      }
      return status == 0;
    });
    return status;
  }
};

}  // namespace

// The first unvisited element of each group leads, and its nodes are the ones the others are moved
// to. Without the periodic map there are no groups and nothing is done.
int pxr_mpp_align_periodic_nodes(pxr_mesh *mesh) {
  if (!mesh->periodic_elements) return 0;
  alignment run{mesh, qv::alloc_array<std::uint8_t>(mesh->element_count + 1LL),
                qv::alloc_array<std::uint8_t>(mesh->vertex_count + 1LL)};
  int status = run.visited && run.done ? 0 : QUORVANE_STATUS_NOMEM;
  for (int e = 1; status == 0 && e <= mesh->element_count; ++e) {
    const pxr_element &E = pxr_mesh_element(mesh, e);
    if (!live(E) || run.visited[e] || E.corner_count < 3) continue;
    for (int j = 0; j < E.corner_count && status == 0; ++j) status = run.side(e, j);
    if (status == 0 && E.corner_count == 4) status = run.centre(e);
    run.visited[e] = 1;
  }
  quorvane_free(run.visited);
  quorvane_free(run.done);
  // A node that cannot follow ends the alignment without failing the pass.
  return status == -1 ? 0 : status;
}

namespace {

// The first live edge around pair[0] joining the pair (either order) that
// accepts, 0 when none.
template <class Accept>
int find_joining_edge(const pxr_mesh *mesh, const int pair[2], Accept accept) {
  // Only edges filed under pair[0] are walked, so vertex_edges has to be up to date. An edge that
  // joins the pair but is refused by accept does not end the search.
  int found = 0;
  pxr_multimap_for_each(mesh->vertex_edges, pair[0], [&](int i) {
    const pxr_edge &e = mesh->edges[i - 1];
    if (!live(e)) return true;
    const bool joins = (e.vertices[0] == pair[0] && e.vertices[1] == pair[1]) ||
                       (e.vertices[0] == pair[1] && e.vertices[1] == pair[0]);
    if (joins && accept(e)) found = i;
    return found == 0;
  });
  return found;
}

double squared_distance2(const double a[2], const double b[2]) {
  const double dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// Largest squared (u,v) distance from the straight side [ua, ub] to the
// support points of the CAD edge between parameters t0 and t1, ignoring
// points bulging towards the opposite corner uo.
double side_bulge(const double ua[2], const double ub[2], const double uo[2], int count, const double *t,
                  const double *uv, double t0, double t1) {
  // The mesh edge may run against the CAD edge, hence the sorted bounds. Points at the bounds
  // themselves are left out, and the break relies on the support parameters being in ascending
  // order.
  const double lo = std::min(t0, t1), hi = std::max(t0, t1);
  const double d[2] = {ub[0] - ua[0], ub[1] - ua[1]};
  const double length2 = d[0] * d[0] + d[1] * d[1];
  double j = 0.0;
  for (int k = 0; k < count; ++k) {
    if (t[k] <= lo) continue;
    if (t[k] >= hi) break;
    const double *w = uv + 2 * k;
    double x[2] = {ub[0], ub[1]};
    if (length2 > 0.0) {
      // The point is projected onto the side and clamped to its ends. If both ends coincide there
      // is no direction to project on, and x stays at ub.
      const double s = std::clamp(((w[0] - ua[0]) * d[0] + (w[1] - ua[1]) * d[1]) / length2, 0.0, 1.0);
      x[0] = ua[0] + s * d[0];
      x[1] = ua[1] + s * d[1];
    }
    // With the side from (0,0) to (4,0) and uo at (2,3), the point (2,-1) projects to (2,0). Its
    // squared distance to uo is 16 against 9, so it counts, with a bulge of 1. The point (2,1)
    // gives 4 against 9 and is skipped.
    if (squared_distance2(uo, x) > squared_distance2(uo, w)) continue;  // bulges inwards
    j = std::max(j, squared_distance2(w, x));
  }
  return j;
}

}  // namespace

// Returns the number of the edge, or 0. Only the first location of an edge is examined for its
// kind.
int pxr_mesh_find_cad_edge_edge(const pxr_mesh *mesh, const int pair[2]) {
  return find_joining_edge(mesh, pair, [&](const pxr_edge &e) {
    return e.location_count >= 1 && mesh->edge_locations[e.locations[0]].kind == kPxrEdgeOnEdge;
  });
}

// The level bits are masked out of the flags and compared as a number. The edge number found is
// reduced to 0 or 1.
int pxr_mesh_has_edge_at_level(const pxr_mesh *mesh, const int pair[2], int level) {
  return find_joining_edge(mesh, pair, [&](const pxr_edge &e) { return (e.flags & kPxrEdgeLevel) >= level; }) != 0;
}

// The return value is 0 whatever happens, so a caller learns the outcome through moved.
int pxr_mesh_snap_vertex_near_wire(pxr_mesh *mesh, int vertex, const double point[3], int *moved) {
  pxr_mpp_snap_vertex(mesh, vertex, point, 1, moved, 0.01);
  return 0;
}

int pxr_mesh_compute_side_deviations(pxr_mesh *mesh) {
  int status = 0;
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &element = pxr_mesh_element(mesh, i);
    if (!live(element)) continue;
    for (int k = 0; k < element.own_location_count; ++k) {
      pxr_element_location &L = mesh->element_locations[element.locations[k]];
      const pxr_vertex_location *corner[3];
      for (int c = 0; c < 3; ++c) corner[c] = &mesh->vertex_locations[L.corner_locations[c]];
      for (int s = 0; s < 3; ++s) {
        // Side s runs from corner s to the next, and o is the corner opposite: for s = 1 the
        // corners are 1, 2 and 0.
        const pxr_vertex_location &a = *corner[s], &b = *corner[(s + 1) % 3], &o = *corner[(s + 2) % 3];
        const int pair[2] = {a.vertex, b.vertex};
        const int edge = pxr_mesh_find_cad_edge_edge(mesh, pair);
        // A side that does not lie on a CAD edge keeps the deviation it already had.
        if (edge == 0) continue;
        const pxr_edge &e = pxr_mesh_edge(mesh, edge);
        double deviation = 0.0;
        for (int l = 0; l < e.location_count; ++l) {
          const pxr_edge_location &el = mesh->edge_locations[e.locations[l]];
          if (el.kind != kPxrEdgeOnEdge) continue;
          auto *cad_edge = static_cast<quorvane_cad_edge_t *>(el.cad_entity);
          quorvane_cad_face_t *face = nullptr;
          // The support points are given in the parameters of the CAD edge's face. They can be
          // compared with the corners only if this is also the face of the location L.
          if (quorvane_cad_edge_get_face(cad_edge, &face) != 0 || face != L.face_record->face) continue;
          int count = 0;
          double *t = nullptr, *uv = nullptr, *xyz = nullptr;
          status = quorvane_cad_edge_get_support_vertices(cad_edge, &count, &t, &uv, &xyz);
          if (status != 0 || count <= 0 || !t || !uv || !xyz) continue;
          const double t0 = mesh->vertex_locations[el.end_locations[0]].parameters[0];
          const double t1 = mesh->vertex_locations[el.end_locations[1]].parameters[0];
          // side_bulge works with squares, so the root is taken here and the result is a distance
          // in (u,v). The first usable location decides.
          deviation = std::sqrt(side_bulge(a.parameters, b.parameters, o.parameters, count, t, uv, t0, t1));
          break;
        }
        L.side_deviations[s] = deviation;
      }
    }
  }
  return status;
}

// Picks which of the two side nodes next to a corner is to be moved. A node on a CAD edge side is
// not picked; if both are on one, the three outputs are set to -1 and the return value is still 0.
int pxr_jacobian_work_choose_node(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int corner,
                                  int next_corner, int previous_corner, int next_node, int previous_node,
                                  int *shared, int *other, int *node) {
  pxr_jacobian_vertex *R = work->vertices;
  const int next_pair[2] = {corner, next_corner}, previous_pair[2] = {corner, previous_corner};
  const bool on_next = pxr_mesh_find_cad_edge_edge(mesh, next_pair) != 0;
  const bool on_previous = pxr_mesh_find_cad_edge_edge(mesh, previous_pair) != 0;
  // The marks are set before the early return, so they are recorded even when neither node can be
  // picked.
  if (on_next) R[corner].on_cad_edge_side = R[next_corner].on_cad_edge_side = R[next_node].on_cad_edge_side = 1;
  if (on_previous)
    R[corner].on_cad_edge_side = R[previous_corner].on_cad_edge_side = R[previous_node].on_cad_edge_side = 1;
  if (on_next && on_previous) {
    *shared = *other = *node = -1;
    return 0;
  }
  *shared = corner;
  // The node moved keeps, as its choice, the side left in place.
  auto record = [&](int moved, int end, int kept_end, int kept_node) {
    const int choice[4] = {corner, kept_end, kept_node, element};
    std::copy(choice, choice + 4, R[moved].choice);
    *node = moved;
    *other = end;
  };
  auto take = [&](int moved, int end, int from, bool copy) {
    *node = moved;
    *other = end;
    // Corner numbers start at 1, so a first entry of 0 means no choice has been recorded yet. An
    // existing choice is kept, whereas record overwrites it.
    if (copy && R[moved].choice[0] == 0) std::copy(R[from].choice, R[from].choice + 4, R[moved].choice);
  };
  // Both sides being on CAD edges has been dealt with above, so here the node of the other side is
  // free to move.
  if (on_previous) {
    record(next_node, next_corner, previous_corner, previous_node);
  } else if (on_next) {
    record(previous_node, previous_corner, next_corner, next_node);
  } else if (R[next_node].attempts < R[previous_node].attempts) {
    // With both sides free, the node with fewer attempts is taken, so the two take turns: attempts
    // of 1 and 3 pick the first.
    take(next_node, next_corner, previous_node, true);
  } else if (R[previous_node].attempts < R[next_node].attempts) {
    take(previous_node, previous_corner, next_node, true);
  } else if (R[next_node].key != R[previous_node].key) {
    // At equal attempts the node with the larger key is taken: keys of 5 for next_node and 9 for
    // previous_node pick previous_node. No choice is copied in this case.
    if (R[next_node].key < R[previous_node].key)
      take(previous_node, previous_corner, next_node, false);
    else
      take(next_node, next_corner, previous_node, false);
  } else {
    // With attempts and keys both equal, next_node is taken, which keeps the result determined.
    take(next_node, next_corner, previous_node, true);
  }
  return 0;
}
