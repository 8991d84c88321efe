/*
 * Walks the live elements in index order and fills the slots after their corners: each side takes
 * its node from an element finished earlier or has one placed on the geometry, with a straight
 * midpoint as fallback. A quadrangle then gets its centre node, and wire edges are split once the
 * elements are done. The element flag kPxrElementNodesMade links the steps, since the lookup of
 * shared nodes relies on it.
 */
#include "plexura/kernel/mesh/pxr_second_order.h"

#include <limits>

#include "plexura/kernel/mesh/pxr_containers.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_side_nodes.h"
#include "plexura/kernel/mesh/pxr_split.h"
#include "plexura/kernel/mesh/pxr_split_points.h"
#include "quorvane/status.h"

namespace {

// The node an element with its nodes made already holds for side (d, e).
int shared_side_node(pxr_mesh *mesh, int d, int e) {
  int node = 0;
  // Without this map a side never counts as shared, and the caller places a new node for it.
  if (!mesh->vertex_elements) return 0;
  pxr_multimap_for_each(mesh->vertex_elements, d, [&](int i) {
    if (i < 1 || i > mesh->element_count) return true;
    const pxr_element &x = pxr_mesh_element(mesh, i);
    if ((x.flags & kPxrElementDeleted) || !(x.flags & kPxrElementNodesMade)) return true;
    const int n = x.corner_count;
    for (int l = 0; l < n; ++l) {
      const int p = x.nodes[l], q = x.nodes[(l + 1) % n];
      // Neighbours may run the side either way, so both orders match. In an element with corners
      // 7, 9, 12 the side 9-12 is l = 1 and its node sits in slot 5; side nodes start at slot 4
      // for triangles too.
      if ((p == d && q == e) || (p == e && q == d)) {
        node = x.nodes[4 + l];
        return false;
      }
    }
    return true;
  });
  return node;
}

// Places the node of side (d, e) of element; its vertex in node.
int make_side_node(pxr_mesh *mesh, int element, int d, int e, int *node) {
  *node = 0;
  // The placement calls report only whether they placed something, so a new node is recognised by
  // the growth of the vertex count.
  const int before = mesh->vertex_count;
  int placed = 0;
  int status = pxr_mpp_place_element_edge_point(mesh, element, d, e, &placed, 0.5, 0.02);
  if (status != 0) return status;
  if (!placed) {
    status = pxr_mpp_make_straight_side_node(mesh, d, e, &placed, 0);
    if (status != 0) return status;
  }
  // The side's own node is appended first, before any periodic image's.
  if (placed && mesh->vertex_count > before) *node = before + 1;
  return 0;
}

}  // namespace

// Slot 8 is written last, so a failure leaves the element's nodes as they were. A return of 0
// alone does not mean success: the caller has to look at placed too.
int pxr_mpp_add_quad_centre_node(pxr_mesh *mesh, int element, int *placed) {
  if (!placed) return -1;
  *placed = 0;
  if (!mesh || element < 1 || element > mesh->element_count) return -1;
  pxr_element &q = pxr_mesh_element(mesh, element);
  if (q.corner_count != 4 || q.location_count < 2) return -1;
  pxr_quad_centre_candidate best{};
  best.mesh = mesh;
  best.element = element;
  best.value = -std::numeric_limits<double>::infinity();
  best.distance = std::numeric_limits<double>::infinity();
  // The weights add up to 1 (4/12 + 4/6), so the target moves with the element. For a flat square
  // with x from 0 to 12 the corners give 24/12 = 2 and the side nodes 24/6 = 4, together 6, the
  // middle.
  for (int k = 0; k < 3; ++k) {
    double s = 0.0;
    for (int c = 0; c < 4; ++c)
      s += pxr_mesh_vertex(mesh, q.nodes[c]).xyz[k] / 12.0 +
           pxr_mesh_vertex(mesh, q.nodes[4 + c]).xyz[k] / 6.0;
    best.centre[k] = s;
  }
  if (pxr_mesh_reserve(mesh, 1, 1, 1) != 0) return QUORVANE_STATUS_NOMEM;
  pxr_int_stack *list = pxr_int_stack_new(2);
  if (!list) return QUORVANE_STATUS_NOMEM;
  // A push returns 0 on failure, the reverse of the status convention used elsewhere here.
  if (pxr_int_stack_push(list, q.locations[0]) == 0 || pxr_int_stack_push(list, q.locations[1]) == 0) {
    pxr_int_stack_free(list);
    return QUORVANE_STATUS_NOMEM;
  }
  int status = pxr_sample_element_patches(mesh, 0, list, 4, 4, pxr_candidate_quad_centre, &best);
  pxr_int_stack_free(list);
  if (!best.found) return status;
  const int v = mesh->vertex_count + 1;
  if ((status = pxr_mesh_set_vertex_count(mesh, v)) != 0) return status;
  pxr_mesh_vertex_set_xyz(mesh, v, best.xyz);
  pxr_element &quad = pxr_mesh_element(mesh, element);
  status = pxr_mesh_vertex_add_location_on_face(
      mesh, v, mesh->element_locations[quad.locations[0]].face_record->face, best.uv);
  // Undoes the new vertex: its locations go first, then its contents, then the count.
  if (status != 0) {
    pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, v));
    pxr_mesh_clear_vertex(mesh, v);
    pxr_mesh_set_vertex_count(mesh, v - 1);
    return status;
  }
  quad.nodes[8] = v;
  *placed = 1;
  return 0;
}

// An error returns at once without rolling back: elements finished before it keep their nodes and
// flags.
int pxr_mpp_make_second_order(pxr_mesh *mesh) {
  if (!mesh) return -1;
  for (int i = 1; i <= mesh->element_count; ++i) {
    if ((pxr_mesh_element(mesh, i).flags & kPxrElementDeleted) || pxr_mesh_element(mesh, i).corner_count == 0)
      continue;
    const int n = pxr_mesh_element(mesh, i).corner_count;
    for (int j = 0; j < n; ++j) {
      // Placements may grow the tables: the element is re-read each time.
      const int d = pxr_mesh_element(mesh, i).nodes[j], e = pxr_mesh_element(mesh, i).nodes[(j + 1) % n];
      int node = shared_side_node(mesh, d, e);
      if (node == 0) {
        const int status = make_side_node(mesh, i, d, e, &node);
        if (status != 0) return status;
      }
      pxr_mesh_element(mesh, i).nodes[4 + j] = node;
      if (node > 0) pxr_mesh_vertex(mesh, node).flags |= kPxrVertexNode;
    }
    if (n == 4) {
      // The centre comes after the side loop because its target point reads slots 4 to 7.
      int placed = 0;
      const int status = pxr_mpp_add_quad_centre_node(mesh, i, &placed);
      if (status != 0) return status;
      if (!placed) return -1;
      pxr_mesh_vertex(mesh, pxr_mesh_element(mesh, i).nodes[8]).flags |= kPxrVertexNode;
    }
    // Set only when every slot is filled, so shared_side_node never reads a half-filled element.
    pxr_mesh_element(mesh, i).flags |= kPxrElementNodesMade;
  }
  pxr_mesh_set_setting(mesh, kPxrNodesExist, true);
  for (int i = 1; i <= mesh->edge_count; ++i) {
    const pxr_edge &g = pxr_mesh_edge(mesh, i);
    if ((g.flags & kPxrEdgeDeleted) || g.location_count != 1 ||
        mesh->edge_locations[g.locations[0]].kind != kPxrEdgeOnWire)
      continue;
    if (pxr_mesh_reserve(mesh, 1, 0, 0) != 0) return QUORVANE_STATUS_NOMEM;
    int placed = 0;
    const int status = pxr_mpp_split_wire_edge(mesh, i, 0, &placed, 0.02);
    // An edge that gets no middle node is accepted here, unlike a quadrangle without a centre.
    if (status != 0) return status;
  }
  return 0;
}
