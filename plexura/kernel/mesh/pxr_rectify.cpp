// Jacobian rectification of quadratic elements.

#include "plexura/kernel/mesh/pxr_rectify.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_side_nodes.h"
#include "common/support/qv_memory.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// A walk across the face gives up after this many element locations.
constexpr int kMaxVisited = 512;

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }

// The face is read from the first location alone, for triangles and quadrangles alike. Null stands
// for an element without a location or face record.
quorvane_cad_face_t *first_face(const pxr_mesh *mesh, const pxr_element &e) {
  if (e.location_count < 1) return nullptr;
  const pxr_face_record *r = mesh->element_locations[e.locations[0]].face_record;
  return r ? r->face : nullptr;
}

int location_vertex(const pxr_mesh *mesh, int location, int corner) {
  return mesh->vertex_locations[mesh->element_locations[location].corner_locations[corner]].vertex;
}

const double *location_uv(const pxr_mesh *mesh, int location, int corner) {
  return mesh->vertex_locations[mesh->element_locations[location].corner_locations[corner]].parameters;
}

// The corners and nodes around failing corner i (1-based) of an element:
// c0 the corner, c1 the next one with s1 the node of (c0, c1), cp the
// previous one with sp the node of (cp, c0).
struct corner_frame {
  int c0, c1, cp, s1, sp;
};

// The first entries of nodes hold the corners, and nodes[4 + k] is the node of the side from
// corner k to the next. For a triangle with i = 1 that gives c0 = nodes[0], c1 = nodes[1], s1 =
// nodes[4], cp = nodes[2] and sp = nodes[6].
bool frame_at(const pxr_element &e, int i, corner_frame *f) {
  const int n = e.corner_count;
  if (i < 1 || i > n) return false;
  const int previous = i == 1 ? n - 1 : i - 2;
  f->c0 = e.nodes[i - 1];
  f->c1 = e.nodes[i % n];
  f->s1 = e.nodes[i + 3];
  f->cp = e.nodes[previous];
  f->sp = e.nodes[previous + 4];
  return true;
}

// A node is straight when it has exactly one location, on nothing.
bool straight(const pxr_mesh *mesh, int node) {
  const pxr_vertex &v = mesh->vertices[node - 1];
  return v.location_count == 1 && mesh->vertex_locations[v.locations[0]].kind == kPxrOnNothing;
}

int queue(pxr_mesh *mesh, pxr_jacobian_work *work, int element) {
  return pxr_jacobian_work_queue_side(mesh, work, element, 1, nullptr);
}

// A one-entry location list for the samplers.
struct single_location {
  // Null when the allocation fails, which the user has to test before calling with(). The object
  // owns the list, and copying is barred so that it is freed once; with() reuses the list, so its
  // result lasts until the next call.
  pxr_int_stack *list = pxr_int_stack_new(2);
  single_location() = default;
  single_location(const single_location &) = delete;
  single_location &operator=(const single_location &) = delete;
  ~single_location() { pxr_int_stack_free(list); }
  pxr_int_stack *with(int location) {
    list->count = 0;
    pxr_int_stack_push(list, location);  // within capacity
    return list;
  }
};

// Fresh state for one sampling call. The distance starts at infinity so that a first sample can
// win, and the minimum weights start at 1, the largest a barycentric weight gets inside a
// triangle. Starting anew for each location keeps one triangle's weights from steering the exit
// from another.
void start_context(pxr_side_node_candidate *c, pxr_mesh *mesh, const pxr_jacobian_work *work, int element,
                   int slot_number, int failing, int h, int q, const double reference_uv[2]) {
  *c = pxr_side_node_candidate{};
  c->mesh = mesh;
  c->element = element;
  c->slot = slot_number;
  c->expected_failing = failing;
  std::copy_n(pxr_mesh_vertex(mesh, h).xyz, 3, c->end1);
  std::copy_n(pxr_mesh_vertex(mesh, q).xyz, 3, c->end2);
  c->ratio = 0.5;
  c->tolerance = work->band_ratio;
  std::fill_n(c->min_weights, 3, 1.0);
  std::copy_n(reference_uv, 2, c->reference_uv);
  c->distance = kInf;
}

// The side to leave a location through, from the side entered and the
// smallest barycentric weights of the in-band samples.
int exit_side(int entered, const double w[3]) {
  // Side 1 joins corners 0 and 1, side 2 corners 1 and 2, side 3 corners 2 and 0, and a corner's
  // weight falls to zero on the opposite side. The smaller minimum therefore names the side the
  // band runs towards: entered through side 1 with weights 0.05 for corner 0 and 0.4 for corner 1,
  // the walk leaves through side 2.
  switch (entered) {
    case 1:
      return w[1] > w[0] ? 2 : 3;
    case 2:
      return w[1] > w[2] ? 1 : 3;
    default:
      return w[0] > w[2] ? 1 : 2;
  }
}

// Doubling keeps repeated pushes cheap: capacity 4 with 5 needed becomes 8, and an empty list with
// 1 needed becomes 1. Items and capacity are replaced only after success.
int grow_moves(pxr_node_moves *moves, int needed) {
  if (needed <= moves->capacity) return 0;
  const int capacity = std::max(needed, 2 * moves->capacity);
  auto *items = qv::realloc_array(moves->items, capacity);
  if (!items) return QUORVANE_STATUS_NOMEM;
  moves->items = items;
  moves->capacity = capacity;
  return 0;
}

// m must not lie inside moves->items, since growing may move that array before m is copied.
int push_move(pxr_node_moves *moves, const pxr_node_move &m) {
  if (grow_moves(moves, moves->count + 1) != 0) return QUORVANE_STATUS_NOMEM;
  moves->items[moves->count++] = m;
  return 0;
}

// The node of element e with the given periodic id, its slot and side.
bool find_periodic_node(const pxr_mesh *mesh, const pxr_element &e, int periodic_id, int *node, int side[2]) {
  const int last = e.corner_count == 4 ? 8 : 6;
  for (int s = 4; s <= last; ++s) {
    const int n = e.nodes[s];
    if (n < 1 || n > mesh->vertex_count || mesh->vertices[n - 1].periodic_id != periodic_id) continue;
    *node = n;
    if (s == 8) {
      side[0] = e.nodes[4];
      side[1] = e.nodes[1];
    } else {
      side[0] = e.nodes[s - 4];
      side[1] = e.nodes[(s - 3) % e.corner_count];
    }
    return true;
  }
  return false;
}

// The live image of element on face, other than itself; 0 when none.
int image_on_face(const pxr_mesh *mesh, int element, const quorvane_cad_face_t *face) {
  // The visitor returns true to go on and false to stop, so the first match ends the search. Zero
  // can mean none because element numbers start at 1.
  int found = 0;
  pxr_multimap_for_each(mesh->periodic_elements, element, [&](int m) {
    if (m == element || m < 1 || m > mesh->element_count) return true;
    const pxr_element &image = mesh->elements[m - 1];
    if (live(image) && first_face(mesh, image) == face) found = m;
    return found == 0;
  });
  return found;
}

// Turns the list filled for the next pass into the current one and empties the list just worked
// through for reuse. The count is reset after the swap, or the new work would be lost.
struct swap_lists {
  pxr_jacobian_work *work;
  void operator()() const {
    std::swap(work->current, work->next);
    work->next->count = 0;
  }
};

}  // namespace

void pxr_node_moves_free(pxr_node_moves *moves) {
  if (!moves) return;
  quorvane_free(moves->items);
  *moves = pxr_node_moves{};
}

// Rewrites the validity mark of live elements both ways, so a mark from an earlier state is
// corrected, and appends the failing ones to work->current. The list is not emptied first; the
// callers here hand in newly made work.
int pxr_mpp_collect_invalid_elements(pxr_mesh *mesh, pxr_jacobian_work *work) {
  if (!mesh || !work) return -1;
  for (int i = 1; i <= mesh->element_count && i <= work->element_count; ++i) {
    pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) continue;
    int failing = 0;
    double volume = 0.0, ratio = 0.0;
    if (pxr_mesh_element_validity(mesh, i, &failing, &volume, &ratio) != 0) {
      if (pxr_int_stack_push(work->current, i) == 0) return QUORVANE_STATUS_NOMEM;
      work->measures[i] = volume;
      e.flags &= static_cast<std::uint8_t>(~kPxrElementJacobianValid);
    } else {
      work->measures[i] = 1.0;
      e.flags |= kPxrElementJacobianValid;
    }
  }
  return 0;
}

int pxr_mpp_record_invalid_jacobians(pxr_mesh *mesh) {
  if (!mesh) return -1;
  if (mesh->element_count < 1) return 0;
  pxr_jacobian_work *work = pxr_jacobian_work_new(std::max(mesh->vertex_count, 1), mesh->element_count);
  if (!work) return QUORVANE_STATUS_NOMEM;
  int status = pxr_mpp_collect_invalid_elements(mesh, work);
  // Borrowed from work, so it has to be read before work is freed below.
  const pxr_int_stack *invalid = work->current;
  if (status == 0 && invalid->count > 0) {
    pxr_mesh_set_setting(mesh, kPxrInvalidJacobiansRemain, true);
    if (!mesh->invalid_jacobian_elements &&
        !(mesh->invalid_jacobian_elements = pxr_int_stack_new(invalid->count)))
      status = QUORVANE_STATUS_NOMEM;
    for (int k = 0; status == 0 && k < invalid->count; ++k)
      if (pxr_int_stack_push(mesh->invalid_jacobian_elements, invalid->items[k]) == 0)
        status = QUORVANE_STATUS_NOMEM;
  }
  pxr_jacobian_work_free(work);
  return status;
}

// Tries the elements around pair[0] until one also has pair[1] among its corners; side nodes are
// outside the range searched. The face test confines a walk to one CAD face, and finding nothing
// is how the walk notices the border.
int pxr_mpp_find_element_across_side(const pxr_mesh *mesh, const quorvane_cad_face_t *face, int excluded,
                                     const int pair[2], int *found) {
  *found = 0;
  pxr_multimap_for_each(mesh->vertex_elements, pair[0], [&](int i) {
    if (i == excluded || i < 1 || i > mesh->element_count) return true;
    const pxr_element &e = mesh->elements[i - 1];
    if (!live(e) || first_face(mesh, e) != face) return true;
    if (std::find(e.nodes, e.nodes + e.corner_count, pair[1]) != e.nodes + e.corner_count) *found = i;
    return *found == 0;
  });
  return *found != 0;
}

// Plans the move of a node and its periodic images without changing the mesh. It ends with ok = 1
// and the list to apply, with ok = 0 and status 0 when an image cannot follow or no live image is
// met, or with a nonzero status on an error. The caller frees moves in each case. Slot numbers 1
// to 5 stand for nodes[4] to nodes[8].
int pxr_mpp_propagate_node_move(pxr_mesh *mesh, int along_curve, int element, int slot_number, int end_a,
                                int end_b, const double uv[2], const double xyz[3], int found_in,
                                int resolution_1, int resolution_2, pxr_node_moves *moves, int *ok) {
  *ok = 0;
  moves->count = 0;
  if (slot_number < 1 || slot_number > 5) return -1;
  const pxr_element &e = pxr_mesh_element(mesh, element);
  const int node = e.nodes[slot_number + 3];
  if (node < 1 || node > mesh->vertex_count) return -1;
  pxr_node_move first{node, element, {end_a, end_b}, {uv[0], uv[1]}, {xyz[0], xyz[1], xyz[2]}};
  const int periodic_id = pxr_mesh_vertex(mesh, node).periodic_id;
  if (periodic_id == 0) {
    if (push_move(moves, first) != 0) return QUORVANE_STATUS_NOMEM;
    *ok = 1;
    return 0;
  }
  int images = 0;
  pxr_multimap_for_each(mesh->periodic_elements, element, [&](int) { return ++images, true; });
  // Room for the node and its images is taken up front, so the pushes made inside the visitor
  // below find space.
  if (grow_moves(moves, images + 1) != 0 || push_move(moves, first) != 0) return QUORVANE_STATUS_NOMEM;
  pxr_int_stack *patch = pxr_int_stack_new(2);
  if (!patch) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  pxr_multimap_for_each(mesh->periodic_elements, element, [&](int p) {
    if (p == element || p < 1 || p > mesh->element_count) return true;
    const pxr_element &P = pxr_mesh_element(mesh, p);
    if (!live(P)) return true;
    // The node went into found_in: its image lies in found_in's image on
    // P's face.
    const int g = image_on_face(mesh, found_in, first_face(mesh, P));
    int image_node = 0, side[2] = {0, 0};
    // A periodic node whose image cannot be located breaks the pairing, so this is an error; a
    // point that merely does not fit, further down, only clears ok.
    if (g == 0 || !find_periodic_node(mesh, P, periodic_id, &image_node, side)) {
      status = -1;
      return false;
    }
    *ok = 1;
    double target[3];
    if (pxr_mesh_periodic_transfer(mesh, element, p, xyz, target) != 0) {
      *ok = 0;
      return false;
    }
    // The transferred point comes without parameters on the image's face. Sampling the patches of
    // found_in's image yields a nearest surface point together with its (u,v), and that sample,
    // not the transferred point, becomes the new position.
    pxr_nearest_point nearest{};
    std::copy_n(target, 3, nearest.target);
    nearest.distance = kInf;
    const pxr_element &G = pxr_mesh_element(mesh, g);
    patch->count = 0;
    for (int k = 0; k < std::min(G.location_count, 2); ++k) pxr_int_stack_push(patch, G.locations[k]);
    if ((status = pxr_sample_element_patches(mesh, along_curve, patch, resolution_1, resolution_2,
                                             pxr_nearest_point_candidate, &nearest)) != 0)
      return false;
    int slot = 4;
    while (slot <= 8 && P.nodes[slot] != image_node) ++slot;
    int failing = 0;
    // Only the exact value 1.0 counts as valid. One image without a sample, or left invalid by it,
    // rejects the move for the whole periodic group.
    if (!nearest.found || pxr_mesh_element_validity_with_node(mesh, p, slot, nearest.xyz, &failing) != 1.0) {
      *ok = 0;
      return false;
    }
    pxr_node_move m{image_node,
                    p,
                    {side[0], side[1]},
                    {nearest.uv[0], nearest.uv[1]},
                    {nearest.xyz[0], nearest.xyz[1], nearest.xyz[2]}};
    status = push_move(moves, m);
    return status == 0;
  });
  pxr_int_stack_free(patch);
  if (status != 0) *ok = 0;
  return status;
}

// Moves the node b of a side (h, q) at the failing corner. Neighbours on the same face are walked
// one after another, starting across that side, and sampled for a point that makes the element
// valid. No vertex moves before such a point is found and the periodic images can follow;
// otherwise the element is only queued for another pass.
int pxr_mpp_rectify_element_by_move(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int failing_index,
                                    int *moved, int *attempts) {
  *moved = 0;
  *attempts = 0;
  if (failing_index == -1) return queue(mesh, work, element);
  const pxr_element &E = pxr_mesh_element(mesh, element);
  corner_frame f{};
  if (!frame_at(E, failing_index, &f)) return -1;
  int h = 0, q = 0, b = 0;
  pxr_jacobian_work_choose_node(mesh, work, element, f.c0, f.c1, f.cp, f.s1, f.sp, &h, &q, &b);
  if (h == -1) return queue(mesh, work, element);  // both sides lie on CAD edges
  if (h < 1 || q < 1 || b < 1 || b > mesh->vertex_count) return -1;
  const double L = qv::dist2_3(pxr_mesh_vertex(mesh, h).xyz, pxr_mesh_vertex(mesh, q).xyz);
  quorvane_cad_face_t *F = first_face(mesh, E);
  int slot_number = 0;
  for (int s = 4; s <= 8; ++s)
    if (E.nodes[s] == b) {
      slot_number = s - 3;
      break;
    }
  if (slot_number == 0 || !F) return -1;

  // A failed try is no error: the count on b goes up and the element is queued, so a later pass
  // can retry it with whatever sampling is set by then.
  auto fail = [&] {
    *attempts = ++work->vertices[b].attempts;
    return queue(mesh, work, element);
  };
  const pxr_vertex &B = pxr_mesh_vertex(mesh, b);
  const double *reference = nullptr;
  for (int k = 0; k < B.location_count && !reference; ++k) {
    // A node can have locations on several faces; only parameters that belong to F, or to a node
    // on nothing, are taken as the reference.
    const pxr_vertex_location &l = mesh->vertex_locations[B.locations[k]];
    if (l.cad_entity == F || l.kind == kPxrOnNothing) reference = l.parameters;
  }
  if (!reference) return fail();
  const double reference_uv[2] = {reference[0], reference[1]};

  single_location one;
  if (!one.list) return QUORVANE_STATUS_NOMEM;
  // Locations already sampled. Meeting one again means the walk has turned in a circle, and it
  // then gives up.
  int visited[kMaxVisited], visited_count = 0;
  // State of the walk: the side to cross and the element being left, which is excluded so that the
  // search does not turn back.
  int pair[2] = {h, q}, left = element;
  int resolution_1 = 1, resolution_2 = 1;
  int last_visited = -1, last_exit = 3;
  bool found = false;
  int along_curve = 0, found_in = 0;
  double new_uv[2] = {0, 0}, new_xyz[3] = {0, 0, 0};
  pxr_side_node_candidate c{};

  for (;;) {
    int N = 0;
    if (!pxr_mpp_find_element_across_side(mesh, F, left, pair, &N)) {
      // The walk reached the face's border: try a band beside the last
      // side when it bends away from the straight one.
      if (last_visited < 0) break;
      const pxr_element_location &T = mesh->element_locations[last_visited];
      const double deviation = T.side_deviations[last_exit - 1];
      if (deviation == 0.0) break;
      start_context(&c, mesh, work, element, slot_number, failing_index, h, q, reference_uv);
      // Sides count from 1 and corners from 0: last_exit = 3 gives s0 = 2, s1 = 0 and opposite =
      // 1.
      const int s0 = last_exit - 1, s1 = last_exit % 3, opposite = (last_exit + 1) % 3;
      const int status =
          pxr_sample_side_band(mesh, F, location_uv(mesh, last_visited, s0),
                               location_uv(mesh, last_visited, s1), location_uv(mesh, last_visited, opposite),
                               std::max(resolution_1, resolution_2), deviation, pxr_candidate_side_node, &c);
      if (status == 0 && c.found && c.value == 1.0) {
        found = true;
        along_curve = 1;
        found_in = left;
      }
      break;
    }
    const pxr_element &n = pxr_mesh_element(mesh, N);
    int order[2] = {0, 0}, count = 0;
    if (n.corner_count == 3 && n.location_count >= 1) {
      order[count++] = n.locations[0];
    } else if (n.corner_count == 4 && n.location_count >= 2) {
      int half[2];
      // The two triangles of a quadrangle are taken in walking order, the half with the entered
      // side first, because the second is reached through the first.
      pxr_mesh_quadrangle_half(mesh, N, pair, half);
      if (half[0] < 0) break;
      order[count++] = n.locations[half[0]];
      order[count++] = n.locations[half[1]];
    } else {
      break;
    }
    bool sampled = false, stop = false;
    int exit_pair[2] = {0, 0};
    for (int k = 0; k < count && !found && !stop; ++k) {
      const int T = order[k];
      if (std::find(visited, visited + visited_count, T) != visited + visited_count ||
          visited_count == kMaxVisited) {
        stop = true;
        break;
      }
      visited[visited_count++] = T;
      last_visited = T;
      last_exit = 3;
      const double *p0 = pxr_mesh_vertex(mesh, location_vertex(mesh, T, 0)).xyz;
      const double *p1 = pxr_mesh_vertex(mesh, location_vertex(mesh, T, 1)).xyz;
      const double *p2 = pxr_mesh_vertex(mesh, location_vertex(mesh, T, 2)).xyz;
      const double s01 = qv::dist2_3(p0, p1), s02 = qv::dist2_3(p0, p2), s12 = qv::dist2_3(p1, p2);
      resolution_1 = pxr_sample_count(work, std::min(s01, s02), L);
      resolution_2 = pxr_sample_count(work, std::min(s01, s12), L);
      int entered = -1;
      pxr_mesh_location_side(mesh, T, pair, &entered);
      // For the second half this means the walk left the quadrangle straight from the first, so
      // that half is skipped and the exit already found stays in force.
      if (entered < 1) continue;
      start_context(&c, mesh, work, element, slot_number, failing_index, h, q, reference_uv);
      const int status = pxr_sample_element_patches(mesh, 0, one.with(T), resolution_1, resolution_2,
                                                    pxr_candidate_side_node, &c);
      if (status != 0) return status;
      sampled = true;
      if (c.found && c.value == 1.0 && c.in_band) {
        found = true;
        found_in = N;
        break;
      }
      last_exit = exit_side(entered, c.min_weights);
      exit_pair[0] = location_vertex(mesh, T, last_exit - 1);
      exit_pair[1] = location_vertex(mesh, T, last_exit % 3);
      if (k == 0) std::copy_n(exit_pair, 2, pair);
    }
    if (found || stop || !sampled) break;
    std::copy_n(exit_pair, 2, pair);
    left = N;
  }
  if (!found) return fail();
  std::copy_n(c.uv, 2, new_uv);
  std::copy_n(c.xyz, 3, new_xyz);

  pxr_node_moves moves{};
  int ok = 0;
  // Planned in full before the first write, since moving one periodic node without its images
  // would break the match between them.
  int status = pxr_mpp_propagate_node_move(mesh, along_curve, element, slot_number, h, q, new_uv, new_xyz,
                                           found_in, resolution_1, resolution_2, &moves, &ok);
  if (status == 0 && !ok) {
    // An image cannot follow: nothing moved, which counts as a failed try.
    pxr_node_moves_free(&moves);
    return fail();
  }
  for (int k = 0; status == 0 && k < moves.count; ++k) {
    const pxr_node_move &m = moves.items[k];
    if (pxr_mesh_vertex_set_single_location(mesh, m.node, m.uv, m.xyz) != 0) {
      status = -1;
      break;
    }
    *moved = 1;
    // Elements on the moved side change shape with the node, so they are queued to be tested
    // again, on the images' sides as well.
    status = pxr_jacobian_work_queue_side(mesh, work, m.element, 0, m.side);
  }
  pxr_node_moves_free(&moves);
  return status;
}

int pxr_mpp_rectify_jacobians_on_geometry(pxr_mesh *mesh) {
  if (!mesh) return -1;
  if (mesh->element_count < 1) return 0;
  // The deviations have to be in place first: at a face border the walk reads them to size the
  // band it samples.
  int status = pxr_mesh_compute_side_deviations(mesh);
  if (status != 0) return status;
  pxr_jacobian_work *work = pxr_jacobian_work_new(std::max(mesh->vertex_count, 1), mesh->element_count);
  if (!work) return QUORVANE_STATUS_NOMEM;
  status = pxr_mpp_collect_invalid_elements(mesh, work);
  work->sampling_factor = 2;
  work->band_ratio = 0.1;
  // At most 11 passes. Running out of them is not an error: status stays 0 while elements may
  // still be invalid.
  for (int k = 0; status == 0 && k <= 10 && work->current->count > 0;) {
    const int previous = work->current->count;
    // Clearing the marks lets an element queued in an earlier pass be queued again. Elements count
    // from 1, hence the extra entry.
    std::memset(work->marks, 0, static_cast<std::size_t>(work->element_count) + 1);
    int attempts = 0;
    for (int j = 0; status == 0 && j < work->current->count; ++j) {
      const int i = work->current->items[j];
      int failing = 0, moved = 0;
      double volume = 0.0, ratio = 0.0;
      // A move made earlier in this pass may have repaired the element already, so validity is
      // computed anew; this also supplies the failing index.
      if (pxr_mesh_element_validity(mesh, i, &failing, &volume, &ratio) == 0) continue;
      status = pxr_mpp_rectify_element_by_move(mesh, work, i, failing, &moved, &attempts);
    }
    swap_lists{work}();
    pxr_adjust_sampling(mesh, work, attempts);
    ++k;
    // From the tenth pass on, an unchanged count ends the loop: with 7 elements before and 7 after
    // it, no eleventh pass is made.
    if (k > 9 && work->current->count == previous) break;
  }
  pxr_jacobian_work_free(work);
  return status;
}

// Straightens the nodes of both sides at the failing corner and lists them in
// off_geometry_vertices. The element is queued first, so it is tested again even if neither side
// needs a change; straightened is only added to, so the caller sets its start value.
int pxr_mpp_straighten_corner_nodes(pxr_mesh *mesh, pxr_jacobian_work *work, int element, int failing_index,
                                    int *flag, int *straightened) {
  *flag = 0;
  if (!mesh->off_geometry_vertices) {
    // The set is created on first use with room for one vertex in a hundred but not below 11: 5000
    // vertices give 50, 500 give 11.
    const int room = std::max(11, static_cast<int>(mesh->vertex_count * 0.01));
    if (!(mesh->off_geometry_vertices = qv::key_set_new<qv::int_key>(room, room))) return QUORVANE_STATUS_NOMEM;
  }
  corner_frame f{};
  if (!frame_at(pxr_mesh_element(mesh, element), failing_index, &f)) return -1;
  int status = queue(mesh, work, element);
  if (status != 0) return status;
  auto straighten = [&](int end, int node) {
    if (node < 1 || node > mesh->vertex_count || straight(mesh, node)) return 0;
    ++*straightened;
    int done = 0;
    const int made = pxr_mpp_make_straight_side_node(mesh, f.c0, end, &done, node);
    if (made == QUORVANE_STATUS_NOMEM) return QUORVANE_STATUS_NOMEM;
    if (made != 0 || !done) return -1;
    if (qv::key_set_insert(mesh->off_geometry_vertices, node) == 0) return QUORVANE_STATUS_NOMEM;
    // A neighbour across the side shares the node, so it has to be tested again too.
    const int side[2] = {f.c0, end};
    return pxr_jacobian_work_queue_side(mesh, work, element, 0, side);
  };
  if ((status = straighten(f.c1, f.s1)) != 0) return status;
  return straighten(f.cp, f.sp);
}

// Repeats until no element is queued or 101 passes are done. Straightening a side can turn the
// neighbour invalid, which is why the work spreads outwards through the queue.
int pxr_mpp_rectify_jacobians_by_straightening(pxr_mesh *mesh) {
  if (!mesh) return -1;
  if (mesh->element_count < 1) return 0;
  pxr_jacobian_work *work = pxr_jacobian_work_new(std::max(mesh->vertex_count, 1), mesh->element_count);
  if (!work) return QUORVANE_STATUS_NOMEM;
  int status = pxr_mpp_collect_invalid_elements(mesh, work);
  // Marks are never cleared: an element is queued at most once.
  for (int k = 0; status == 0 && k <= 100 && work->current->count > 0; ++k) {
    for (int j = 0; status == 0 && j < work->current->count; ++j) {
      const int i = work->current->items[j];
      int failing = 0, flag = 0, straightened = 0;
      double volume = 0.0, ratio = 0.0;
      // A failing index of -1 names no corner, so there are no sides to straighten; unlike in the
      // moving variant, the element is dropped here and not queued.
      if (pxr_mesh_element_validity(mesh, i, &failing, &volume, &ratio) == 0 || failing == -1) continue;
      status = pxr_mpp_straighten_corner_nodes(mesh, work, i, failing, &flag, &straightened);
      pxr_mesh_set_setting(mesh, kPxrNodesStraightened, true);
    }
    swap_lists{work}();
  }
  pxr_jacobian_work_free(work);
  return status;
}
