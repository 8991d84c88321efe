// Operations around one vertex or edge for the post-processing passes.

#include "plexura/kernel/mesh/pxr_local.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Element and edge deletion only sets a flag, so the adjacency maps can still list dead ids and
// every walk here has to filter them.
inline bool live(const pxr_edge &e) { return !(e.flags & kPxrEdgeDeleted); }
inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// Calls f with the 1-based id of each live edge at the vertex. f returns true to go on and false
// to stop the walk; a deleted edge counts as true, so it is skipped without ending the walk.
template <class F>
void for_each_live_edge(const pxr_mesh *mesh, int vertex, F f) {
  pxr_multimap_for_each(mesh->vertex_edges, vertex, [&](int i) { return !live(mesh->edges[i - 1]) || f(i); });
}
template <class F>
void for_each_live_element(const pxr_mesh *mesh, int vertex, F f) {
  pxr_multimap_for_each(mesh->vertex_elements, vertex, [&](int i) { return !live(mesh->elements[i - 1]) || f(i); });
}

bool joins(const pxr_edge &e, int a, int b) {
  return (e.vertices[0] == a && e.vertices[1] == b) || (e.vertices[0] == b && e.vertices[1] == a);
}

// The first two corners of the element other than v, smaller first.
qv::int_pair opposite_pair(const pxr_element &e, int v) {
  // Sorting makes the pair independent of the corner order: corners (4, 9, 7) and (7, 4, 9) with v
  // = 9 both give (4, 7), so pairs of different elements can be compared as keys.
  int other[2] = {0, 0}, n = 0;
  // Stopping at n = 2 keeps a four-corner element from writing past other.
  for (int c = 0; c < e.corner_count && n < 2; ++c)
    if (e.nodes[c] != v) other[n++] = e.nodes[c];
  return {std::min(other[0], other[1]), std::max(other[0], other[1])};
}

// Grows a list to hold needed entries (needed + 1 slots). 0 or -5.
int grow_list(std::int32_t **list, std::int32_t *capacity, int needed) {
  if (needed <= *capacity) return 0;
  // The caller's pointer and capacity change only after the allocation succeeded, so a failure
  // leaves the old list in use.
  std::int32_t *block = qv::realloc_array(*list, needed + 1LL);
  if (!block) return QUORVANE_STATUS_NOMEM;
  *list = block;
  *capacity = needed + 1;
  return 0;
}

}  // namespace

int pxr_mesh_append_cleared_vertex(pxr_mesh *mesh) {
  // Refusing to append beyond the capacity means the vertex array is not grown here, so vertex
  // pointers the caller already holds stay valid.
  if (mesh->vertex_count >= mesh->vertex_capacity) return 0;
  const int n = ++mesh->vertex_count;
  pxr_vertex &v = pxr_mesh_vertex(mesh, n);
  // The slot may still own a location list; it has to be freed before the reset below overwrites
  // the pointer to it.
  pxr_mesh_free_vertex_locations(&v);
  v = pxr_vertex{};
  return n;
}

void pxr_mesh_drop_last_vertex(pxr_mesh *mesh) {
  // Needs at least one vertex. It undoes an append only while the appended vertex is still the
  // last one.
  pxr_vertex &v = pxr_mesh_vertex(mesh, mesh->vertex_count);
  pxr_mesh_free_vertex_locations(&v);
  v = pxr_vertex{};
  --mesh->vertex_count;
}

int pxr_mpp_place_point_on_face_segment(pxr_mesh *mesh, int a, int b, const int corner_locations[2], int *placed,
                                        double ratio, double tolerance) {
  *placed = 0;
  // Bisects the (u,v) segment between the two corner locations. The vertex is appended first and
  // taken back on each exit that does not keep it, so a caller sees a new vertex only with placed
  // = 1.
  const int n = pxr_mesh_append_cleared_vertex(mesh);
  if (n == 0) return -1;
  auto give_up = [&](int status) {
    pxr_mesh_drop_last_vertex(mesh);
    return status;
  };
  const pxr_vertex_location &la = mesh->vertex_locations[corner_locations[0]];
  const pxr_vertex_location &lb = mesh->vertex_locations[corner_locations[1]];
  auto *face = static_cast<quorvane_cad_face_t *>(lb.cad_entity);
  if (!face) return give_up(-1);
  const double *pa = pxr_mesh_vertex(mesh, a).xyz, *pb = pxr_mesh_vertex(mesh, b).xyz;
  double lo = 0.0, hi = 1.0, uv[2], p[3];
  // Each step evaluates the surface at the middle of [lo, hi]. With ratio 0.5 and tolerance 0.1 a
  // measured ratio from 0.45 to 0.55 is accepted; 0.6 at s = 0.5 sets hi = 0.5, and the next trial
  // is s = 0.25.
  for (int evaluations = 1;; ++evaluations) {
    const double s = 0.5 * (lo + hi);
    for (int k = 0; k < 2; ++k) uv[k] = la.parameters[k] + s * (lb.parameters[k] - la.parameters[k]);
    const int status = quorvane_cad_face_surface(face, uv, p, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (status != 0) return give_up(status);
    // The ratio is measured by distances in space, because equal steps in (u,v) need not be equal
    // steps on the surface.
    const double da = pxr_distance(p, pa), db = pxr_distance(p, pb);
    // Both distances are zero only when a, b and the surface point coincide; the ratio would then
    // be 0 / 0. This counts as not placed, not as an error.
    if (da + db <= 0.0) return give_up(0);
    const double r = da / (da + db);
    // The choice of half assumes that the ratio grows as s moves from a towards b.
    if (r < (1.0 - tolerance) * ratio)
      lo = s;
    else if (r > (1.0 + tolerance) * ratio)
      hi = s;
    else
      break;
    // The interval is 2^-n wide after n evaluations, so the width test first holds at the 17th
    // (about 7.6e-6). The last point is then still taken if it lies roughly in the middle third,
    // whatever ratio was asked for.
    if (evaluations >= 15 && hi - lo <= 1e-5) {
      if (r > 0.33 && r < 0.66) break;
      return give_up(0);
    }
  }
  // uv and p both come from the last evaluation, so the stored location and the coordinates set
  // below describe the same surface point.
  if (pxr_mesh_resize_vertex_locations(&pxr_mesh_vertex(mesh, n), 2) != 0 ||
      pxr_mesh_vertex_add_location_on_face(mesh, n, face, uv) != 0)
    return give_up(QUORVANE_STATUS_NOMEM);
  pxr_mesh_vertex_set_xyz(mesh, n, p);
  // Rejects a point thrown far off the segment, as a distorted parametrisation can do. With a == b
  // the reference length is zero and the test would refuse nearly every point, so it is skipped.
  if (a != b && pxr_distance(p, pb) > 10.0 * pxr_distance(pa, pb)) return give_up(0);
  *placed = 1;
  return 0;
}

int pxr_mpp_check_collapse_vertex(const pxr_mesh *mesh, const int pair[2], int index, int *along_edge,
                                  int *blocked) {
  *along_edge = *blocked = 0;
  // The vertex is judged first by its live mesh edges, then by its face locations, and last by the
  // elements around it.
  const int v = pair[index];
  int edges = 0;
  bool on_pair = false;
  for_each_live_edge(mesh, v, [&](int i) {
    ++edges;
    on_pair = on_pair || joins(mesh->edges[i - 1], pair[0], pair[1]);
    return true;
  });
  // A vertex on mesh edges may go only when it has exactly two and one of them is the pair: it
  // then lies inside a chain and the collapse slides along that chain. Three or more edges meet in
  // a junction that must stay, and two edges without the pair would be pulled off their line.
  if (edges >= 2) {
    if (on_pair) *along_edge = 1;
    if (!on_pair || edges != 2) {
      *blocked = 1;
      return 0;
    }
  } else {
    // With at most one mesh edge the vertex is blocked when it has locations on two or more faces.
    const pxr_vertex &vertex = mesh->vertices[v - 1];
    int on_faces = 0;
    for (int k = 0; k < vertex.location_count; ++k)
      on_faces += mesh->vertex_locations[vertex.locations[k]].kind == kPxrOnFace;
    if (on_faces >= 2) {
      *blocked = 1;
      return 0;
    }
  }
  // Reached only by vertices that passed the tests above; a single live element with two or more
  // locations still blocks the collapse.
  for_each_live_element(mesh, v, [&](int i) {
    if (mesh->elements[i - 1].location_count >= 2) *blocked = 1;
    return *blocked == 0;
  });
  return 0;
}

int pxr_mpp_check_collapse_duplicates(const pxr_mesh *mesh, int a, int b, int *ok) {
  *ok = 1;
  // Collects the opposite pairs around a, then looks up those around b. Triangles (a, 5, 8) and
  // (b, 8, 5) share the key (5, 8) and would become the same triangle once a and b are one vertex.
  pxr_pair_hash *pairs = qv::key_set_new<qv::pair_key>(6, 6);
  if (!pairs) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  // A triangle on the edge (a, b) itself does not count as a duplicate: with third corner c it
  // gives the pair of b and c here and the pair of a and c in the second walk.
  for_each_live_element(mesh, a, [&](int i) {
    if (pxr_pair_hash_insert(pairs, opposite_pair(mesh->elements[i - 1], a)) == 0)
      status = QUORVANE_STATUS_NOMEM;
    return status == 0;
  });
  // When memory runs out the second walk is skipped and ok keeps its initial 1, so the status has
  // to be checked before ok.
  if (status == 0)
    for_each_live_element(mesh, b, [&](int i) {
      if (qv::key_set_find(pairs, opposite_pair(mesh->elements[i - 1], b)) != 0) *ok = 0;
      return *ok == 1;
    });
  qv::key_set_free(pairs);
  return status;
}

int pxr_mpp_merge_collapsed_edge_locations(pxr_mesh *mesh, int a, int b) {
  // Works in two passes: the first finds the collapsed edge and gives every live edge at a an
  // explicit group list, the second appends. The group sizes of an edge then still add up to its
  // location count.
  int collapsed = 0, status = 0;
  for_each_live_edge(mesh, a, [&](int i) {
    pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (collapsed == 0 && joins(e, a, b)) collapsed = i;
    // An edge without groups is treated as one group holding all its locations. Room for two
    // entries covers this group and one appended group.
    if (e.group_count == 0) {
      if (grow_list(&e.group_sizes, &e.group_capacity, 2) != 0)
        return (status = QUORVANE_STATUS_NOMEM), false;
      e.group_sizes[0] = e.location_count;
      e.group_count = 1;
    }
    return true;
  });
  // Without a live edge (a, b) there is nothing to append; the groups set up above remain.
  if (status != 0 || collapsed == 0) return status;
  for_each_live_edge(mesh, a, [&](int i) {
    // The collapsed edge is the source of the copy and must not be appended to itself.
    if (i == collapsed) return true;
    pxr_edge &d = pxr_mesh_edge(mesh, i);
    const pxr_edge &e = pxr_mesh_edge(mesh, collapsed);
    // Both lists are grown before either count changes, so a failure leaves this edge consistent;
    // edges visited earlier keep what they received.
    if (grow_list(&d.locations, &d.location_capacity, d.location_count + e.location_count) != 0 ||
        grow_list(&d.group_sizes, &d.group_capacity, d.group_count + e.group_count) != 0)
      return (status = QUORVANE_STATUS_NOMEM), false;
    // Example: an edge with 1 location and groups {1} that receives 2 locations in groups {2} ends
    // with 3 locations and groups {1, 2}.
    std::copy(e.locations, e.locations + e.location_count, d.locations + d.location_count);
    std::copy(e.group_sizes, e.group_sizes + e.group_count, d.group_sizes + d.group_count);
    d.location_count += e.location_count;
    d.group_count += e.group_count;
    return true;
  });
  return status;
}

int pxr_mpp_check_ball_uv_orientation(const pxr_mesh *mesh, int a, const double uv[2], int *ok) {
  *ok = 0;
  // With no live element around a nothing can fail and ok becomes 1.
  bool fine = true, first = true;
  double sign = 0.0;
  const quorvane_cad_face_t *face = nullptr;
  for_each_live_element(mesh, a, [&](int i) {
    const pxr_element &t = mesh->elements[i - 1];
    // An element that carries inherited locations, or none at all, has no single (u,v) triangle to
    // test, so the move is refused.
    if (t.location_count != t.own_location_count || t.location_count == 0) return fine = false;
    const pxr_element_location &L = mesh->element_locations[t.locations[0]];
    const double *c[3];
    for (int k = 0; k < 3; ++k) c[k] = mesh->vertex_locations[L.corner_locations[k]].parameters;
    // The moving corner is found through the vertex its location belongs to; when it is neither of
    // the first two it is taken to be the third.
    const int moved = mesh->vertex_locations[L.corner_locations[0]].vertex == a   ? 0
                      : mesh->vertex_locations[L.corner_locations[1]].vertex == a ? 1
                                                                                   : 2;
    // Only the local pointer is replaced. The mesh keeps its parameters, so this is a trial of the
    // move.
    c[moved] = uv;
    const double area = pxr_signed_area_2d(c[0], c[1], c[2]);
    const quorvane_cad_face_t *f = L.face_record ? L.face_record->face : nullptr;
    if (area == 0.0) return fine = false;
    // The first element sets the reference sign and face. Areas 0.2, 0.1 and -0.05 fail at the
    // third, because that triangle would be folded over in (u,v).
    if (first) {
      first = false;
      sign = area;
      face = f;
      return true;
    }
    if (f != face || (area > 0.0) != (sign > 0.0)) return fine = false;
    return true;
  });
  *ok = fine ? 1 : 0;
  return 0;
}

double pxr_mpp_min_ball_quality(const pxr_mesh *mesh, int a) {
  // The stored qualities are read as they are, so after moving a vertex they have to be refreshed
  // before this value means anything. Without live elements the result is 1.
  double smallest = 1.0;
  for_each_live_element(mesh, a, [&](int i) {
    smallest = std::min(smallest, static_cast<double>(mesh->elements[i - 1].quality));
    return true;
  });
  return smallest;
}

double pxr_mpp_wire_edge_deviation(const pxr_mesh *mesh, int edge) {
  const pxr_edge &e = mesh->edges[edge - 1];
  if (e.location_count < 1) return 0.0;
  // Only the first location of the edge is examined; an edge located on anything but a wire has no
  // deviation.
  const pxr_edge_location &l = mesh->edge_locations[e.locations[0]];
  if (l.kind != kPxrEdgeOnWire) return 0.0;
  double t0 = mesh->vertex_locations[l.end_locations[0]].parameters[0];
  double t1 = mesh->vertex_locations[l.end_locations[1]].parameters[0];
  // The edge may run against the wire's parameter, while the span test below needs t0 <= t1.
  if (t0 > t1) std::swap(t0, t1);
  int count = 0;
  double *t = nullptr, *xyz = nullptr;
  if (quorvane_cad_wire_get_support_vertices(static_cast<quorvane_cad_wire_t *>(l.cad_entity), &count, &t, &xyz) !=
          0 ||
      !t || !xyz)
    return 0.0;
  const double *pa = mesh->vertices[e.vertices[0] - 1].xyz, *pb = mesh->vertices[e.vertices[1] - 1].xyz;
  double largest = 0.0;
  for (int k = 0; k < count; ++k) {
    if (t[k] <= t0) continue;
    // Leaving the loop here relies on ascending support parameters. For parameters 0, 1, 2, 3 and
    // a span from 1 to 3 only the point at 2 is measured.
    if (t[k] >= t1) break;
    largest = std::max(largest, pxr_project_point_on_segment(xyz + 3 * k, pa, pb, nullptr));
  }
  return largest;
}

int pxr_mpp_relocate_side_node(pxr_mesh *mesh, const int side[2], int node, int element_a, int element_b,
                               double value) {
  int elements[2] = {element_a, element_b};
  // Searches the elements at side[1] for those that also contain side[0]. It stops at two, which
  // is all the array holds; an entry that is not found keeps the id passed in.
  if (element_a == 0) {
    int n = 0;
    for_each_live_element(mesh, side[1], [&](int i) {
      const pxr_element &e = mesh->elements[i - 1];
      if (std::find(e.nodes, e.nodes + e.corner_count, side[0]) != e.nodes + e.corner_count) elements[n++] = i;
      return n < 2;
    });
  }
  pxr_int_stack *locations = pxr_int_stack_new(5);
  if (!locations) return QUORVANE_STATUS_NOMEM;
  for (int element : elements) {
    if (element == 0) continue;
    const pxr_element &e = pxr_mesh_element(mesh, element);
    // Entries from own_location_count onwards are the inherited locations, and only these are
    // sampled for a new position.
    for (int k = e.own_location_count; k < e.location_count; ++k)
      if (pxr_int_stack_push(locations, e.locations[k]) == 0) {
        pxr_int_stack_free(locations);
        return QUORVANE_STATUS_NOMEM;
      }
  }
  pxr_vertex &v = pxr_mesh_vertex(mesh, node);
  pxr_shared_node_candidate c{};
  c.mesh = mesh;
  c.first = elements[0];
  c.second = elements[1];
  c.node = node;
  std::copy_n(pxr_mesh_vertex(mesh, side[0]).xyz, 3, c.end1);
  std::copy_n(pxr_mesh_vertex(mesh, side[1]).xyz, 3, c.end2);
  c.radius_sq = value;
  const double d1 = pxr_distance(v.xyz, c.end1), d2 = pxr_distance(v.xyz, c.end2);
  // Sum of the squared distances from the node's present position to both side ends, the starting
  // value handed to the candidate callback.
  c.sum = d1 * d1 + d2 * d2;
  for (int k = 0; k < 2; ++k) {
    c.values[k] = -4.0;  // no element
    if (elements[k] == 0) continue;
    int failing = 0;
    double volume = 0.0, ratio = 0.0;
    c.values[k] = pxr_mesh_element_validity(mesh, elements[k], &failing, &volume, &ratio) != 0 ? volume : 1.0;
  }
  // This pointer into the location pool is used again after the sampling, so the callback must not
  // make the pool grow. It is null for a node without locations, and then only the coordinates are
  // updated.
  pxr_vertex_location *first = v.location_count > 0 ? &mesh->vertex_locations[v.locations[0]] : nullptr;
  if (first) {
    c.face = static_cast<quorvane_cad_face_t *>(first->cad_entity);
    std::copy_n(first->parameters, 2, c.uv);
  }
  std::copy_n(v.xyz, 3, c.xyz);
  const int status = pxr_sample_element_patches(mesh, 1, locations, 20, 20, pxr_candidate_shared_node, &c);
  pxr_int_stack_free(locations);
  // The node changes only after a successful sampling that found a candidate; otherwise position,
  // face and parameters stay as they were.
  if (status == 0 && c.found) {
    if (first) {
      first->cad_entity = c.face;
      std::copy_n(c.uv, 2, first->parameters);
    }
    std::copy_n(c.xyz, 3, pxr_mesh_vertex(mesh, node).xyz);
  }
  return status;
}

int pxr_mpp_find_triangle_across_side(const pxr_mesh *mesh, int element, int side) {
  if (side < 1 || side > 3) return 0;
  const pxr_element &e = mesh->elements[element - 1];
  // The modulo closes the triangle: side 3 runs from nodes[2] to nodes[0].
  const int p = e.nodes[side - 1], q = e.nodes[side % 3];
  int found = 0;
  for_each_live_element(mesh, p, [&](int i) {
    const pxr_element &t = mesh->elements[i - 1];
    // The walk covers only elements at p, so finding q among the corners is enough to show that
    // the whole side is shared.
    if (i != element && t.corner_count == 3 && std::find(t.nodes, t.nodes + 3, q) != t.nodes + 3) found = i;
    return found == 0;
  });
  return found;
}

int pxr_mpp_count_ball_elements(const pxr_mesh *mesh, int a, int *triangles, int *quadrilaterals) {
  *triangles = *quadrilaterals = 0;
  for_each_live_element(mesh, a, [&](int i) {
    // Everything that does not have three corners is counted as a quadrilateral.
    ++(mesh->elements[i - 1].corner_count == 3 ? *triangles : *quadrilaterals);
    return true;
  });
  return 0;
}

int pxr_mpp_neighbour_on_face(const pxr_mesh *mesh, int a, const quorvane_cad_face_t *face) {
  int found = 0;
  pxr_multimap_for_each(mesh->element_classes, a, [&](int v) {
    // Listed values that are a itself or lie outside the vertex range are passed over, which also
    // protects the array access below.
    if (v == a || v < 1 || v > mesh->vertex_count) return true;
    const pxr_vertex &vertex = mesh->vertices[v - 1];
    if (vertex.flags & kPxrVertexDeleted) return true;
    for (int k = 0; k < vertex.location_count && !found; ++k) {
      const pxr_vertex_location &l = mesh->vertex_locations[vertex.locations[k]];
      // The entity pointer is untyped, so the location kind is tested along with it.
      found = l.kind == kPxrOnFace && l.cad_entity == face;
    }
    return found == 0;
  });
  return found;
}

int pxr_mpp_queue_side_neighbours_twice(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int queue_element,
                                        const int pair[2], const int second_pair[2]) {
  // The second pair is queued only if the first succeeded, and with 0 in place of queue_element.
  const int status = pxr_jacobian_work_queue_side(mesh, work, element, queue_element, pair);
  return status != 0 ? status : pxr_jacobian_work_queue_side(mesh, work, element, 0, second_pair);
}

double pxr_mpp_snap_vertex(pxr_mesh *mesh, int a, const double point[3], int check, int *moved, double factor) {
  *moved = 0;
  pxr_vertex &v = pxr_mesh_vertex(mesh, a);
  const double distance = pxr_distance(v.xyz, point);
  if (!check) return distance;
  // Without a qualifying wire edge the limit stays infinite, so with a positive factor any finite
  // distance is accepted.
  double shortest = std::numeric_limits<double>::infinity();
  for_each_live_edge(mesh, a, [&](int i) {
    const pxr_edge &e = mesh->edges[i - 1];
    if (e.location_count == 1 && mesh->edge_locations[e.locations[0]].kind == kPxrEdgeOnWire)
      shortest = std::min(shortest, pxr_distance(mesh->vertices[e.vertices[0] - 1].xyz,
                                                 mesh->vertices[e.vertices[1] - 1].xyz));
    return true;
  });
  // With factor 0.1 and a shortest wire edge of 2 the vertex moves by at most 0.2. Only its
  // coordinates change; stored locations and element qualities are left alone.
  if (distance <= factor * shortest) {
    std::copy(point, point + 3, v.xyz);
    *moved = 1;
  }
  return distance;
}

int pxr_mpp_relocate_side_node_simple(pxr_mesh *mesh, int a, int b, int element_a, int element_b, int node) {
  const int side[2] = {a, b};
  return pxr_mpp_relocate_side_node(mesh, side, node, element_a, element_b, 0.0);
}
