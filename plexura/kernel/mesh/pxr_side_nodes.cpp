// Straight quadratic side nodes and the periodic numbering of nodes.

#include "plexura/kernel/mesh/pxr_side_nodes.h"

#include <algorithm>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Grows the block by doubling, from 0 to 4 triples (12 ints), then 8. When the reallocation fails
// the old block and capacity stay in the list, so the caller can still release it.
int append_triple(pxr_side_list *list, int p, int q, int node) {
  if (list->count == list->capacity) {
    const int capacity = std::max(4, 2 * list->capacity);
    int *block = qv::realloc_array(list->triples, 3LL * capacity);
    if (!block) return QUORVANE_STATUS_NOMEM;
    list->triples = block;
    list->capacity = capacity;
  }
  int *t = list->triples + 3 * list->count++;
  t[0] = p;
  t[1] = q;
  t[2] = node;
  return 0;
}

// Two neighbouring elements can hold the same image side; testing its node keeps that side from
// being entered twice.
bool listed_node(const pxr_side_list *list, int node) {
  for (int k = 0; k < list->count; ++k)
    if (list->triples[3 * k + 2] == node) return true;
  return false;
}

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

}  // namespace

// The list is left empty and can be filled again by append_triple.
void pxr_side_list_release(pxr_side_list *list) {
  quorvane_free(list->triples);
  *list = pxr_side_list{};
}

// Enters the side itself first, then looks for images of it: vertices periodic with a, the
// elements around them, and sides whose ends carry the same two periodic ids. On failure the list
// may be partly filled; releasing it is the caller's job.
int pxr_mpp_collect_periodic_sides(pxr_mesh *mesh, int a, int b, int node, pxr_side_list *list) {
  const int pa = pxr_mesh_vertex(mesh, a).periodic_id, pb = pxr_mesh_vertex(mesh, b).periodic_id;
  if (append_triple(list, a, b, node) != 0) return QUORVANE_STATUS_NOMEM;
  // An id of 0 means the vertex is not periodic, so the side has no image and the list keeps its
  // single triple.
  if (pa == 0 || pb == 0) return 0;
  int status = 0;
  pxr_multimap_for_each(mesh->periodic_vertices, a, [&](int v) {
    if (v == a || (pxr_mesh_vertex(mesh, v).flags & kPxrVertexDeleted)) return true;
    pxr_multimap_for_each(mesh->vertex_elements, v, [&](int i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (!live(e) || e.corner_count == 0) return true;
      int candidate[3] = {0, 0, 0};
      bool fresh = false;
      for (int c = 0; c < e.corner_count; ++c) {
        const int p = e.nodes[c], q = e.nodes[(c + 1) % e.corner_count];
        // This drops the whole element, even when an earlier side of it already matched, because
        // nothing is appended until the loop has ended.
        if (p == a || p == b) return true;  // an image never holds the side's own ends
        const int ip = pxr_mesh_vertex(mesh, p).periodic_id, iq = pxr_mesh_vertex(mesh, q).periodic_id;
        // With ids 5 and 8 at the ends of the side, an image side with 5, 8 or 8, 5 matches.
        if ((ip == pa && iq == pb) || (ip == pb && iq == pa)) {
          candidate[0] = p;
          candidate[1] = q;
          candidate[2] = e.nodes[c + 4];
          fresh = !listed_node(list, candidate[2]);
        }
      }
      if (fresh && append_triple(list, candidate[0], candidate[1], candidate[2]) != 0)
        status = QUORVANE_STATUS_NOMEM;
      // Once status is set, both nested walks stop, and the failure reaches the caller.
      return status == 0;
    });
    return status == 0;
  });
  return status;
}

// Collects the triples, reserves room for all of them, then places one node per triple on the
// straight line between its ends. A nonzero node is moved there and its former locations are
// replaced. done becomes 1 only when the whole list was handled; after a failure, nodes already
// placed stay.
int pxr_mpp_make_side_node_at_ratio(pxr_mesh *mesh, int a, int b, int *done, int node, double ratio) {
  *done = 0;
  pxr_side_list list{};
  int status = pxr_mpp_collect_periodic_sides(mesh, a, b, node, &list);
  // A vertex for every node still to make, and a location for every node.
  int missing = 0;
  for (int k = 0; k < list.count; ++k) missing += list.triples[3 * k + 2] == 0;
  // Both reservations must come before the loop, which raises the vertex and location counts
  // directly and holds references into those tables.
  if (status == 0) status = pxr_mesh_reserve(mesh, missing, 0, 0);
  if (status == 0) status = pxr_mesh_reserve_locations(mesh, list.count, 0, 0);
  for (int k = 0; status == 0 && k < list.count; ++k) {
    const int p = list.triples[3 * k], q = list.triples[3 * k + 1];
    int n = list.triples[3 * k + 2];
    if (n == 0) {
      n = ++mesh->vertex_count;
      pxr_mesh_free_vertex_locations(&pxr_mesh_vertex(mesh, n));
      pxr_mesh_clear_vertex(mesh, n);
    }
    const int pair[2] = {p, q};
    const bool along_cad_edge = pxr_mesh_find_cad_edge_edge(mesh, pair) != 0;
    pxr_vertex &v = pxr_mesh_vertex(mesh, n);
    const double *xp = pxr_mesh_vertex(mesh, p).xyz, *xq = pxr_mesh_vertex(mesh, q).xyz;
    // A ratio of 0.25 between 2 and 10 gives 2 + 0.25 * 8 = 4.
    for (int c = 0; c < 3; ++c) v.xyz[c] = xp[c] + ratio * (xq[c] - xp[c]);
    auto *own = qv::alloc_array<std::int32_t>(2);
    if (!own) {
      status = QUORVANE_STATUS_NOMEM;
      break;
    }
    // The old locations are given up only after the new array has been allocated.
    pxr_mesh_free_vertex_locations(&v);
    v.locations = own;
    v.location_capacity = 2;
    // The vertex stores just the index of its location; the record itself lies in the mesh-wide
    // table.
    const int index = mesh->vertex_location_count++;
    pxr_vertex_location &l = mesh->vertex_locations[index];
    l = pxr_vertex_location{};
    l.original_parameters[0] = along_cad_edge ? 1.0 : 0.0;
    l.vertex = n;
    v.locations[0] = index;
    v.location_count = 1;
  }
  pxr_side_list_release(&list);
  if (status == 0) *done = 1;
  return status;
}

int pxr_mpp_make_straight_side_node(pxr_mesh *mesh, int a, int b, int *done, int node) {
  return pxr_mpp_make_side_node_at_ratio(mesh, a, b, done, node, 0.5);
}

// Gives a side node and its images on periodic elements one common new id, and does the same for
// quadrangle centres. It needs the side nodes in place and the corners' periodic ids set, as sides
// are matched by those.
int pxr_mpp_number_periodic_nodes(pxr_mesh *mesh) {
  // Elements and vertices count from 1, hence the extra entry.
  auto *visited = qv::alloc_array<std::uint8_t>(mesh->element_count + 1LL);
  auto *numbered = qv::alloc_array<std::uint8_t>(mesh->vertex_count + 1LL);
  if (!visited || !numbered) {
    quorvane_free(visited);
    quorvane_free(numbered);
    return QUORVANE_STATUS_NOMEM;
  }
  // The range test lets an empty node slot (0) pass without effect.
  auto give_id = [&](int node, int id) {
    if (node < 1 || node > mesh->vertex_count) return;
    pxr_mesh_vertex(mesh, node).periodic_id = id;
    numbered[node] = 1;
  };
  for (int i = 1; i <= mesh->element_count; ++i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e) || visited[i] || e.periodic_id == 0) continue;
    const int corners = e.corner_count;
    for (int k = 0; k < corners; ++k) {
      const int pi = pxr_mesh_vertex(mesh, e.nodes[k]).periodic_id;
      const int pj = pxr_mesh_vertex(mesh, e.nodes[(k + 1) % corners]).periodic_id;
      const int h = e.nodes[k + 4];
      // A node shared with a neighbour may already have its id; keeping the first one leaves it
      // equal to that of its images.
      if (h < 1 || h > mesh->vertex_count || numbered[h]) continue;
      // If the highest id so far is 40, this node and its images all get 41.
      const int id = ++mesh->max_vertex_periodic_id;
      give_id(h, id);
      pxr_multimap_for_each(mesh->periodic_elements, i, [&](int m) {
        const pxr_element &image = pxr_mesh_element(mesh, m);
        if (m == i || !live(image)) return true;
        for (int s = 0; s < image.corner_count; ++s) {
          const int qi = pxr_mesh_vertex(mesh, image.nodes[s]).periodic_id;
          const int qj = pxr_mesh_vertex(mesh, image.nodes[(s + 1) % image.corner_count]).periodic_id;
          if ((qi == pi && qj == pj) || (qi == pj && qj == pi)) {
            give_id(image.nodes[s + 4], id);
            break;
          }
        }
        // Centre nodes are numbered without a look at numbered, so this mark is what keeps the
        // image from taking its own turn and drawing another id for the same centres.
        visited[m] = 1;
        return true;
      });
    }
    // A quadrangle has one centre, so its images need no matching by corners.
    if (corners == 4) {
      const int id = ++mesh->max_vertex_periodic_id;
      give_id(e.nodes[8], id);
      pxr_multimap_for_each(mesh->periodic_elements, i, [&](int m) {
        if (m != i && live(pxr_mesh_element(mesh, m))) give_id(pxr_mesh_element(mesh, m).nodes[8], id);
        return true;
      });
    }
  }
  quorvane_free(visited);
  quorvane_free(numbered);
  return 0;
}
