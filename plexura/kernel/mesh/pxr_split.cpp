// Element edge splitting on the CAD.

#include "plexura/kernel/mesh/pxr_split.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_face_path.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_side_nodes.h"
#include "plexura/kernel/mesh/pxr_split_points.h"

namespace {

// Splits a side in two phases. The first collects the triangles on the side, appends the new
// vertex, tests both halves of every triangle in (u,v) and makes all the room; until then,
// dropping the last vertex undoes the work. The second rewrites the mesh edge, the triangles and
// the vertex maps, and relies on that room. A side on a mesh edge gets its point from the CAD
// edges, any other from the face, with the corner locations telling which side of a seam is meant.
// Grids are not touched by the split itself, so a caller that uses them registers the new ball
// afterwards.
inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// The vertex-location indices of a and b among the corner entries of the
// element's first location (and of its second when it has more than one
// own location). false unless both are found.
bool find_corner_locations(const pxr_mesh *mesh, const pxr_element &e, int a, int b, int corners[2]) {
  corners[0] = corners[1] = -1;
  // With no locations nothing is scanned and the result is false. With a second location in play,
  // one corner may come from the first and the other from the second; the first match for each
  // vertex is kept.
  const int scanned = std::min(e.own_location_count != 1 ? 2 : 1, static_cast<int>(e.location_count));
  for (int k = 0; k < scanned && (corners[0] < 0 || corners[1] < 0); ++k) {
    const pxr_element_location &L = mesh->element_locations[e.locations[k]];
    for (int c = 0; c < 3; ++c) {
      const int vertex = mesh->vertex_locations[L.corner_locations[c]].vertex;
      if (vertex == a && corners[0] < 0) corners[0] = L.corner_locations[c];
      if (vertex == b && corners[1] < 0) corners[1] = L.corner_locations[c];
    }
  }
  return corners[0] >= 0 && corners[1] >= 0;
}

// The corner index of vertex in the element, -1 when absent.
int corner_of(const pxr_element &e, int vertex) {
  for (int c = 0; c < e.corner_count; ++c)
    if (e.nodes[c] == vertex) return c;
  return -1;
}

// The face location of n to use in an element of face; -1 when none.
int location_on_face(const pxr_mesh *mesh, int n, const quorvane_cad_face_t *face, bool only_if_several) {
  // Vertex numbers start at 1, table indices at 0.
  const pxr_vertex &v = mesh->vertices[n - 1];
  if (v.location_count == 0) return -1;
  // A lone location is returned without looking at its kind or face; callers that need a match on
  // the face pass false.
  if (only_if_several && v.location_count == 1) return v.locations[0];
  for (int k = 0; k < v.location_count; ++k) {
    const pxr_vertex_location &l = mesh->vertex_locations[v.locations[k]];
    if (l.kind == kPxrOnFace && l.cad_entity == face) return v.locations[k];
  }
  return -1;
}

// Whether both halves of the triangle keep its (u,v) orientation with n on
// the side (a, b); rejected when one would flip.
bool halves_keep_orientation(const pxr_mesh *mesh, const pxr_element &t, int a, int b, int n,
                             bool on_cad_edge, int *rejected) {
  const pxr_element_location &L = mesh->element_locations[t.locations[0]];
  const double *uv_a = nullptr, *uv_b = nullptr, *uv_w = nullptr;
  // Whatever is neither a nor b lands in uv_w. If a or b is not among the corners, its pointer
  // stays null and the test below gives up.
  for (int c = 0; c < 3; ++c) {
    const pxr_vertex_location &l = mesh->vertex_locations[L.corner_locations[c]];
    (l.vertex == a ? uv_a : l.vertex == b ? uv_b : uv_w) = l.parameters;
  }
  // A false without rejected set also makes the caller abandon the split; rejected singles out the
  // case of a flipped half.
  if (!uv_a || !uv_b || !uv_w || !L.face_record) return false;
  const pxr_vertex &v = mesh->vertices[n - 1];
  int at_n = -1;
  if (on_cad_edge)
    at_n = location_on_face(mesh, n, L.face_record->face, false);
  else if (v.location_count > 0)
    at_n = v.locations[0];
  // For a point placed inside the face its first location was taken unseen, so its face is checked
  // here. (u,v) values of different faces cannot be compared.
  if (at_n < 0 || mesh->vertex_locations[at_n].cad_entity != L.face_record->face) return false;
  const double *uv_n = mesh->vertex_locations[at_n].parameters;
  const double whole = pxr_signed_area_2d(uv_a, uv_b, uv_w);
  if (whole == 0.0) return false;
  const double tolerance = L.face_record->uv_tolerance;
  // For a (0,0), b (1,0), w (0,1), the point (0.5,0) gives two halves with the sign of the whole.
  // The point (0.5,0.6) lies beyond side b-w: the half n, b, w changes sign and the split is
  // rejected.
  for (const double half : {pxr_signed_area_2d(uv_a, uv_n, uv_w), pxr_signed_area_2d(uv_n, uv_b, uv_w)}) {
    // Tested before the sign, so a half that is nearly flat fails without being reported as
    // flipped.
    if (std::fabs(half) < tolerance) return false;
    if ((half > 0.0) != (whole > 0.0)) {
      *rejected = 1;
      return false;
    }
  }
  return true;
}

// The elements to split: a few in place, more on the heap.
class element_list {
 public:
  element_list() = default;
  element_list(const element_list &) = delete;
  element_list &operator=(const element_list &) = delete;
  ~element_list() { pxr_int_stack_free(heap_); }
  bool push(int element) {
    // The first 16 elements stay in local_. The 17th push moves them to a heap stack begun with
    // room for 32, and from then on every access goes there.
    if (!heap_ && count_ < kLocal) {
      local_[count_++] = element;
      return true;
    }
    if (!heap_) {
      if (!(heap_ = pxr_int_stack_new(2 * kLocal))) return false;
      for (int k = 0; k < count_; ++k) pxr_int_stack_push(heap_, local_[k]);
    }
    if (pxr_int_stack_push(heap_, element) == 0) return false;
    // count_ mirrors the heap stack's own count; push and truncate have to change both together.
    ++count_;
    return true;
  }
  int &operator[](int k) { return heap_ ? heap_->items[k] : local_[k]; }
  int count() const { return count_; }
  void truncate(int count) {
    count_ = count;
    if (heap_) heap_->count = count;
  }

 private:
  static constexpr int kLocal = 16;
  int local_[kLocal] = {};
  pxr_int_stack *heap_ = nullptr;
  int count_ = 0;
};

// Location lists for the slot past the table's end, sized ahead.
int presize_edge_slot(pxr_mesh *mesh, int slot, int locations) {
  pxr_edge &e = pxr_mesh_edge(mesh, slot);
  // The slot may still hold lists from an earlier use. They are freed before the reset, which
  // would otherwise lose their pointers.
  pxr_mesh_free_edge_locations(&e);
  e = pxr_edge{};
  return pxr_mesh_resize_edge_lists(&e, locations, 0);
}
int presize_element_slot(pxr_mesh *mesh, int slot, int locations) {
  pxr_element &e = pxr_mesh_element(mesh, slot);
  pxr_mesh_free_element_locations(&e);
  e = pxr_element{};
  return pxr_mesh_resize_element_locations(&e, locations);
}

}  // namespace

int pxr_mesh_edge_is_seam(const pxr_mesh *mesh, const pxr_edge &e) {
  // A seam is where a closed face meets itself: one mesh edge with two CAD edges that both belong
  // to the same face. A location of another kind or a failed face query answers no.
  if (e.location_count != 2) return false;
  quorvane_cad_face_t *faces[2] = {nullptr, nullptr};
  for (int k = 0; k < 2; ++k) {
    const pxr_edge_location &L = mesh->edge_locations[e.locations[k]];
    if (L.kind != kPxrEdgeOnEdge ||
        quorvane_cad_edge_get_face(static_cast<quorvane_cad_edge_t *>(L.cad_entity), &faces[k]) != 0)
      return false;
  }
  return faces[0] && faces[0] == faces[1];
}

int pxr_mpp_place_split_point(pxr_mesh *mesh, int element, int a, int b, const int corner_locations[2],
                              int *placed, double ratio, double tolerance, int cad_edges_only,
                              int check_path) {
  (void)element;
  *placed = 0;
  // Made before any lookup, since placing the point appends a vertex.
  int status = pxr_mesh_reserve(mesh, 1, 1, 1);
  if (status != 0) return status;
  const int pair[2] = {a, b};
  if (const int edge = pxr_mesh_find_cad_edge_edge(mesh, pair)) {
    // Returns with placed 0 and status 0, which callers read as nothing to do.
    if (cad_edges_only && (pxr_mesh_edge(mesh, edge).flags & kPxrEdgeLevel) >= 2) return 0;
    return pxr_mpp_place_point_on_cad_edges(mesh, edge, a, b, ratio, tolerance, placed);
  }
  if (cad_edges_only) return 0;
  if (check_path) {
    int degenerate = 0, fallback = 0;
    status = pxr_mpp_place_point_on_curved_face(mesh, corner_locations, &degenerate, placed, &fallback);
    // A degenerate parametrisation without fallback ends here, with placed as the curved-face call
    // left it. In the other cases the point is sought on the (u,v) segment below.
    if (status != 0 || (degenerate && !fallback)) return status;
  }
  return pxr_mpp_place_point_on_face_segment(mesh, a, b, corner_locations, placed, ratio, tolerance);
}

// Callers set split_done to 0 beforehand: the early returns for sides that are left alone do not
// write it, whereas rejected is cleared at once.
int pxr_mpp_split_element_edge(pxr_mesh *mesh, int element, int a, int b, double ratio, double tolerance,
                               int *split_done, int *rejected, int cad_edges_only) {
  *rejected = 0;
  if (!mesh->vertex_elements || element < 1 || element > mesh->element_count || a == b) return -1;
  int corners[2];
  {
    const pxr_element &e = pxr_mesh_element(mesh, element);
    if (!live(e) || e.location_count == 0 ||
        mesh->element_locations[e.locations[0]].kind == kPxrElementOnPolygon)
      return 0;
    // A pair that is not a side of the element cannot be split.
    if (!find_corner_locations(mesh, e, a, b, corners)) return 0;
  }
  const int pair[2] = {a, b};
  const int edge = pxr_mesh_find_cad_edge_edge(mesh, pair);
  if (edge != 0) {
    const pxr_edge &e = pxr_mesh_edge(mesh, edge);
    if ((e.flags & kPxrEdgeLevel) >= 2 || pxr_mesh_edge_is_seam(mesh, e)) return 0;
  }

  element_list stack;
  int status = 0;
  // The elements sharing the side: with a mesh edge every element on both
  // ends, else only those on the same side of a seam (same corner
  // locations).
  pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
    const pxr_element &t = pxr_mesh_element(mesh, i);
    if (!live(t) || t.corner_count == 0 || t.location_count == 0) return true;
    int matches = 0;
    if (edge != 0) {
      // Two matches mean both ends are corners. On a mesh edge the triangles of both sides count,
      // whatever location each uses.
      for (int c = 0; c < t.corner_count; ++c) matches += t.nodes[c] == a || t.nodes[c] == b;
    } else {
      // Without a mesh edge, vertex numbers alone could also pick triangles across a seam, where
      // the same vertices carry other (u,v) values. Comparing corner locations keeps to the side
      // that the starting element lies on.
      const pxr_element_location &L = mesh->element_locations[t.locations[0]];
      for (int c = 0; c < std::min<int>(t.corner_count, 3); ++c)
        matches += (t.nodes[c] == a && L.corner_locations[c] == corners[0]) ||
                   (t.nodes[c] == b && L.corner_locations[c] == corners[1]);
    }
    // Returning false on a failed push ends the walk; the status is acted on further down.
    if (matches == 2 && !stack.push(i)) status = QUORVANE_STATUS_NOMEM;
    return status == 0;
  });
  // Only triangles are split; a quadrangle on the side keeps its corners.
  int halves = 0, copied_locations = 0;
  for (int k = 0; status == 0 && k < stack.count(); ++k) {
    const pxr_element &t = pxr_mesh_element(mesh, stack[k]);
    // b is looked for again because an element that lists a twice also reaches two matches above.
    // The list is packed in place, halves never passing k.
    if (t.corner_count == 3 && corner_of(t, b) >= 0) {
      stack[halves++] = stack[k];
      copied_locations += t.location_count;
    }
  }
  stack.truncate(halves);
  if (status == 0) status = pxr_mesh_reserve(mesh, 0, 0, halves);
  if (status == 0)
    status = pxr_mpp_place_split_point(mesh, element, a, b, corners, split_done, ratio, tolerance,
                                       cad_edges_only, 0);
  if (status != 0 || !*split_done) return status;
  // The placed point is the last vertex, which is what lets undo remove it by dropping the end of
  // the table.
  const int n = mesh->vertex_count;
  // Usable only while no edge, element or map refers to n, that is, before the rewriting starts.
  auto undo = [&](int result) {
    pxr_mesh_drop_last_vertex(mesh);
    *split_done = 0;
    return result;
  };
  // Every triangle is tested before anything changes, since one refusal abandons the split for all
  // of them.
  for (int k = 0; k < halves; ++k)
    if (!halves_keep_orientation(mesh, pxr_mesh_element(mesh, stack[k]), a, b, n, edge != 0, rejected))
      return undo(0);

  // Room for every change below, so that none of them can fail.
  const int edge_locations = edge != 0 ? pxr_mesh_edge(mesh, edge).location_count : 0;
  status = pxr_mesh_reserve(mesh, 0, edge != 0 ? 1 : 0, halves);
  if (status == 0) status = pxr_mesh_reserve_locations(mesh, 0, edge_locations, copied_locations);
  if (status == 0 && edge != 0) status = presize_edge_slot(mesh, mesh->edge_count + 1, edge_locations + 1);
  for (int k = 0; status == 0 && k < halves; ++k)
    status = presize_element_slot(mesh, mesh->element_count + 1 + k,
                                  pxr_mesh_element(mesh, stack[k]).location_count + 1);
  // The new key is n; the three entries are the new edge at q and both edges at n.
  if (status == 0 && edge != 0) status = qv::key_multimap_make_room(mesh->vertex_edges, 1, 3);
  // Each triangle adds four entries: the new half at b, at n and at w, and the old half at n. Two
  // triangles on the side need eight.
  if (status == 0) status = qv::key_multimap_make_room(mesh->vertex_elements, 1, 4 * halves);
  if (status != 0) {
    // These slots lie past the table counts, so their lists are released here by hand.
    if (edge != 0) pxr_mesh_free_edge_locations(&pxr_mesh_edge(mesh, mesh->edge_count + 1));
    for (int k = 0; k < halves; ++k)
      pxr_mesh_free_element_locations(&pxr_mesh_element(mesh, mesh->element_count + 1 + k));
    return undo(QUORVANE_STATUS_NOMEM);
  }

  if (edge != 0) {
    const int added = ++mesh->edge_count;
    pxr_edge &e = pxr_mesh_edge(mesh, edge), &f = pxr_mesh_edge(mesh, added);
    // Edge (3, 8) split at vertex 20 becomes (3, 20) under its old number and (20, 8) under the
    // new one. The entry at vertex 3 stays valid; vertex 8 swaps the old edge for the new.
    const int q = e.vertices[1];
    e.vertices[1] = n;
    f.vertices[0] = n;
    f.vertices[1] = q;
    f.tag = e.tag;
    f.stamp = mesh->pass_stamp;
    pxr_multimap_remove(mesh->vertex_edges, q, edge);
    pxr_multimap_add(mesh->vertex_edges, q, added);
    pxr_multimap_add(mesh->vertex_edges, n, added);
    pxr_multimap_add(mesh->vertex_edges, n, edge);
    // The k-th CAD-edge location of n splits the k-th location of the
    // edge: the old part keeps p, the new one keeps q.
    const pxr_vertex &v = pxr_mesh_vertex(mesh, n);
    // j walks all locations of n, but k moves on only for those on a CAD edge, so face locations
    // of n do not upset the pairing.
    for (int j = 0, k = 0; j < v.location_count && k < pxr_mesh_edge(mesh, edge).location_count; ++j) {
      const int at_n = v.locations[j];
      if (mesh->vertex_locations[at_n].kind != kPxrOnEdge) continue;
      const int location = pxr_mesh_edge(mesh, edge).locations[k++];
      int ends[2];
      // The call returns which end entry gives way to n and fills ends for the new half, so it has
      // to come before the location is added below.
      mesh->edge_locations[location].end_locations[pxr_mesh_split_location_ends(mesh, location, q, at_n, ends)] =
          at_n;
      pxr_mesh_edge_add_location_on_edge(
          mesh, added, static_cast<quorvane_cad_edge_t *>(mesh->edge_locations[location].cad_entity), ends[0],
          ends[1]);
    }
    pxr_mesh_edge(mesh, added).own_location_count = pxr_mesh_edge(mesh, added).location_count;
  }

  for (int k = 0; k < halves; ++k) {
    const int old = stack[k];
    const int added = ++mesh->element_count;
    pxr_mesh_element_copy_locations(mesh, added, old);
    pxr_element &t = pxr_mesh_element(mesh, old), &h = pxr_mesh_element(mesh, added);
    h.location_count = t.location_count;
    h.own_location_count = t.own_location_count;
    h.corner_count = 3;
    std::copy(t.nodes, t.nodes + 3, h.nodes);
    h.tag = t.tag;
    // Corner indices sum to 3, so with a at 0 and b at 2 the third corner is at 1. All three are
    // read before the nodes change.
    const int ca = corner_of(t, a), cb = corner_of(t, b), w = t.nodes[3 - ca - cb];
    const pxr_face_record *record = mesh->element_locations[t.locations[0]].face_record;
    // A point inside the face has one location and gets it directly; one on a CAD edge has
    // several, and the one on this triangle's face is picked.
    const int at_n = location_on_face(mesh, n, record ? record->face : nullptr, true);
    // Triangle (a, b, w) becomes (a, n, w) under the old number and (n, b, w) under the new. Since
    // n takes over the place of the vertex it replaces, both keep the corner order and so the
    // orientation.
    h.nodes[ca] = n;
    t.nodes[cb] = n;
    pxr_element_location &lh = mesh->element_locations[h.locations[0]];
    pxr_element_location &lt = mesh->element_locations[t.locations[0]];
    // The corner entries follow the corner order of the element.
    lh.corner_locations[ca] = at_n;
    lt.corner_locations[cb] = at_n;
    lh.element = added;
    h.stamp = t.stamp = mesh->pass_stamp;
    // b leaves the old half, while a keeps its entry as it was. w belongs to both halves and only
    // gains the new one.
    pxr_multimap_remove(mesh->vertex_elements, b, old);
    pxr_multimap_add(mesh->vertex_elements, b, added);
    pxr_multimap_add(mesh->vertex_elements, n, old);
    pxr_multimap_add(mesh->vertex_elements, n, added);
    pxr_multimap_add(mesh->vertex_elements, w, added);
    // Done last, once nodes and corner locations of both halves are final.
    for (int i : {old, added}) {
      pxr_mesh_element_quality(mesh, i);
      pxr_mesh_element_update_normal(mesh, i);
    }
  }
  *split_done = 1;
  return 0;
}

int pxr_mpp_split_opposite_edges(pxr_mesh *mesh, int element, int neighbour) {
  const pxr_element &e = pxr_mesh_element(mesh, element);
  const pxr_element &m = pxr_mesh_element(mesh, neighbour);
  auto in_neighbour = [&](int v) { return corner_of(m, v) >= 0; };
  // The corner that the neighbour lacks: for element (4, 7, 9) and a neighbour holding 4 and 9, d
  // is 1. Both sides to split start there.
  const int d = !in_neighbour(e.nodes[2]) ? 2 : !in_neighbour(e.nodes[1]) ? 1 : 0;
  for (int step : {1, 2}) {
    // Read afresh, as the first split changes the element. The split keeps a in the old element
    // and replaces b: with d 0, (7, 9, 4) becomes (7, n, 4), so corner d stays in place and the
    // second side 7-4 is still whole.
    const pxr_element &t = pxr_mesh_element(mesh, element);
    const int a = t.nodes[d], b = t.nodes[(d + step) % 3];
    const int pair[2] = {a, b};
    if (pxr_mesh_find_cad_edge_edge(mesh, pair) != 0) continue;
    int done = 0, rejected = 0;
    // A split that is refused or not made is no error; the loop goes on to the other side.
    int status = pxr_mpp_split_element_edge(mesh, element, a, b, 0.5, 0.1, &done, &rejected, 0);
    // The vertex just made is the last in the table, so its number is the vertex count. This comes
    // before the next split appends another.
    if (status == 0 && done) status = pxr_mpp_register_ball_in_grids(mesh, mesh->vertex_count, 1);
    if (status != 0) return status;
  }
  return 0;
}

int pxr_mpp_place_element_edge_point(pxr_mesh *mesh, int element, int a, int b, int *placed, double ratio,
                                     double tolerance) {
  *placed = 0;
  int corners[2];
  // A pair without corner locations in the element returns 0 with nothing placed; the straight
  // node is not tried for it.
  if (!find_corner_locations(mesh, pxr_mesh_element(mesh, element), a, b, corners)) return 0;
  const int status = pxr_mpp_place_split_point(mesh, element, a, b, corners, placed, ratio, tolerance, 0, 1);
  if (status != 0 || *placed) return status;
  // Reached when neither the CAD edges nor the face gave a point and no error occurred. Node 0
  // asks for a new vertex, at the same ratio between the ends.
  return pxr_mpp_make_side_node_at_ratio(mesh, a, b, placed, 0, ratio);
}
