// Free-end removal and the vertex-move correction.

#include "plexura/kernel/mesh/pxr_free_ends.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_collapse.h"
#include "plexura/kernel/mesh/pxr_geometry.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_placement.h"
#include "plexura/kernel/mesh/pxr_projection.h"
#include "quorvane/cad_face_check.h"
#include "quorvane/status.h"

namespace {

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }
inline bool deleted(pxr_mesh *mesh, int v) { return pxr_mesh_vertex(mesh, v).flags & kPxrVertexDeleted; }

// Owns the three work lists for one call and frees them on every way out. A failed allocation
// shows as a null member, so the user checks all three before use. Copying is deleted because two
// copies would free the same lists.
struct Stacks {
  pxr_int_stack *neighbours = pxr_int_stack_new(3), *blocking = pxr_int_stack_new(21), *around = pxr_int_stack_new(7);
  Stacks() = default;
  Stacks(const Stacks &) = delete;
  Stacks &operator=(const Stacks &) = delete;
  ~Stacks() {
    pxr_int_stack_free(neighbours);
    pxr_int_stack_free(blocking);
    pxr_int_stack_free(around);
  }
};

// Linear search; the lists serve as small sets, tested with this before each push.
bool listed(const pxr_int_stack *s, int x) { return std::find(s->items, s->items + s->count, x) != s->items + s->count; }

// Collapses the first shortest side of element e, either end moving.
int collapse_shortest_side(pxr_mesh *mesh, int e) {
  const pxr_element &E = pxr_mesh_element(mesh, e);
  int a = 0, b = 0;
  // A negative best marks that no side has been measured yet. The strict comparison below keeps
  // the first of equally short sides, so the choice is repeatable.
  double best = -1;
  for (int c = 0; c < E.corner_count; ++c) {
    const int x = E.nodes[c], y = E.nodes[(c + 1) % E.corner_count];
    const double l = pxr_distance(pxr_mesh_vertex(mesh, x).xyz, pxr_mesh_vertex(mesh, y).xyz);
    if (best < 0 || l < best) best = l, a = x, b = y;
  }
  int done = 0;
  // Whether the collapse happened is not reported: the caller simply tries its own collapse again
  // afterwards.
  return pxr_mpp_collapse_edge(mesh, a, b, 1, 1, 1.01, nullptr, 1, 0, &done);
}

}  // namespace

// Gathers the neighbours of v first, then tries ever stronger ways to collapse v onto one of them,
// stopping at the first that works. A return of 0 with removed still 0 means that every permitted
// strategy was tried and v is still there.
int pxr_mpp_remove_ghost_vertex(pxr_mesh *mesh, int v, int aggressive, int *removed) {
  *removed = 0;
  Stacks s;
  if (!s.neighbours || !s.blocking || !s.around) return QUORVANE_STATUS_NOMEM;
  int status = 0;
  // The neighbours are copied out before any collapse, so the loops below do not walk the edge map
  // while collapses change the mesh. The visitor returns false to stop once a push has failed.
  pxr_multimap_for_each(mesh->vertex_edges, v, [&](int j) {
    const pxr_edge &g = pxr_mesh_edge(mesh, j);
    // Deleted edges and those of a level other than 3 offer no target for v.
    if ((g.flags & kPxrEdgeDeleted) || (g.flags & kPxrEdgeLevel) != 3) return true;
    const int w = g.vertices[0] == v ? g.vertices[1] : g.vertices[0];
    if (!listed(s.neighbours, w) && pxr_int_stack_push(s.neighbours, w) == 0) status = QUORVANE_STATUS_NOMEM;
    return status == 0;
  });
  if (status != 0) return status;
  int done = 0;
  // Argument order matters: v is the vertex that goes and w the one it goes onto. A non-null
  // blocking list collects the elements that prevented the collapse.
  auto collapse = [&](int w, int respect, pxr_int_stack *blocking) {
    return pxr_mpp_collapse_edge(mesh, v, w, 0, respect, 0, blocking, 1, 0, &done);
  };
  auto finish = [&] {
    *removed = 1;
    ++mesh->ghost_removed_count;
    return 0;
  };
  // Strategies 1 and 2: every neighbour is tried with respect 1 before any is tried with 0, so the
  // milder collapse wins even when it belongs to the last neighbour.
  for (int respect : {1, 0})
    for (int k = 0; k < s.neighbours->count; ++k) {
      if ((status = collapse(s.neighbours->items[k], respect, nullptr)) != 0) return status;
      if (done) return finish();
    }
  // Strategy 3: clear what blocks, then again.
  for (int k = 0; k < s.neighbours->count; ++k) {
    const int w = s.neighbours->items[k];
    s.blocking->count = 0;
    if ((status = collapse(w, 0, s.blocking)) != 0) return status;
    if (done) return finish();
    // Each collapse here can delete elements further down the list, so liveness is tested again
    // for every entry just before it is used.
    for (int b = 0; b < s.blocking->count; ++b)
      if (live(pxr_mesh_element(mesh, s.blocking->items[b])) &&
          (status = collapse_shortest_side(mesh, s.blocking->items[b])) != 0)
        return status;
    if ((status = collapse(w, 0, nullptr)) != 0) return status;
    if (done) return finish();
  }
  if (!aggressive) return 0;
  // Strategy 4: gather the corners of what blocks onto v.
  for (int k = 0; k < s.neighbours->count; ++k) {
    const int w = s.neighbours->items[k];
    s.blocking->count = 0;
    if ((status = collapse(w, 0, s.blocking)) != 0) return status;
    if (done) return finish();
    s.around->count = 0;
    for (int b = 0; b < s.blocking->count; ++b) {
      const pxr_element &e = pxr_mesh_element(mesh, s.blocking->items[b]);
      if (!live(e)) continue;
      for (int c = 0; c < e.corner_count; ++c) {
        const int x = e.nodes[c];
        // The corners kept are those that are neither v, nor a possible target of v, nor already
        // listed. Pulling a target onto v would remove the very vertex v is meant to reach.
        if (x != v && !listed(s.neighbours, x) && !listed(s.around, x) && pxr_int_stack_push(s.around, x) == 0)
          return QUORVANE_STATUS_NOMEM;
      }
    }
    for (int r = 0; r < s.around->count; ++r) {
      const int x = s.around->items[r];
      // An earlier gathering collapse may have taken this vertex along.
      if (deleted(mesh, x)) continue;
      int gathered = 0;
      // The direction is reversed here: x goes onto v. The collapse of v is retried after each
      // gathered corner, so no more corners are pulled in than needed.
      if ((status = pxr_mpp_collapse_edge(mesh, x, v, 0, 0, 0, nullptr, 1, 0, &gathered)) != 0) return status;
      if ((status = collapse(w, 0, nullptr)) != 0) return status;
      if (done) return finish();
    }
  }
  return 0;
}

int pxr_mpp_correct_by_vertex_move(pxr_mesh *mesh, int t1, int t2, const pxr_mpp_params *params) {
  double na[3], nb[3];
  const pxr_element &A = pxr_mesh_element(mesh, t1), &B = pxr_mesh_element(mesh, t2);
  const bool va = pxr_triangle_unit_normal(pxr_mesh_vertex(mesh, A.nodes[0]).xyz, pxr_mesh_vertex(mesh, A.nodes[1]).xyz,
                                           pxr_mesh_vertex(mesh, A.nodes[2]).xyz, na);
  const bool vb = pxr_triangle_unit_normal(pxr_mesh_vertex(mesh, B.nodes[0]).xyz, pxr_mesh_vertex(mesh, B.nodes[1]).xyz,
                                           pxr_mesh_vertex(mesh, B.nodes[2]).xyz, nb);
  // The absolute cosine of the angle between the planes, so triangles facing opposite ways also
  // count as coplanar. A triangle without a normal gives 0 and is treated as perpendicular.
  const double k = va && vb ? std::fabs(na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2]) : 0.0;
  // Below 0.01 the planes are within about 0.6 degrees of perpendicular.
  if (!params->late && k < 0.01) return 0;
  const int nearly_coplanar = k > 0.9999;

  // One corner with its projection onto the other triangle's face. There are at most six, three
  // from each triangle; entries that turn out unusable keep valid false and are passed over later.
  struct Candidate {
    int corner, other, located;
    double uv[2], xyz[3], value;
    bool valid;
  };
  Candidate candidates[6];
  int count = 0;
  const int triangles[2] = {t1, t2};
  for (int which = 0; which < 2; ++which) {
    const int own = triangles[which], other = triangles[1 - which];
    for (int c = 0; c < 3; ++c) {
      const pxr_element &O = pxr_mesh_element(mesh, own);
      const int corner = O.nodes[c];
      const pxr_vertex &v = pxr_mesh_vertex(mesh, corner);
      const pxr_face_record *own_face =
          O.location_count > 0 ? mesh->element_locations[O.locations[0]].face_record : nullptr;
      // A corner with a single location can be tested against its own face's bounds. If it lies
      // outside and its collapse succeeds, the function returns at once, since the triangles the
      // remaining candidates rest on have changed.
      if (v.location_count == 1 && own_face && own_face->face) {
        int inside = 1;
        const pxr_vertex_location &l = mesh->vertex_locations[v.locations[0]];
        if (quorvane_cad_face_check_uv(own_face->face, l.parameters, 0, &inside) == 0 && !inside) {
          int done = 0;
          const int status = pxr_mpp_collapse_triangle_vertex(mesh, own, corner, &done);
          if (status != 0 || done) return status;
          continue;
        }
      }
      Candidate &cand = candidates[count++];
      cand = Candidate{corner, other, 0, {0, 0}, {0, 0, 0}, 0.0, false};
      const pxr_element &T = pxr_mesh_element(mesh, other);
      const pxr_element_location *target =
          T.location_count > 0 ? &mesh->element_locations[T.locations[0]] : nullptr;
      if (!target || !target->face_record || !target->face_record->face) continue;
      int improved = 0;
      int status = pxr_mpp_project_vertex_on_element_face(mesh, corner, &T, cand.uv, cand.xyz, &improved);
      if (status != 0) return status;
      if (!improved || target->kind == kPxrElementOnPolygon) continue;
      if ((status = pxr_mesh_locate_uv_on_element_face(mesh, other, cand.uv, &cand.located)) != 0) return status;
      // A located of 0 means that no element holds the projection. Elements with a periodic
      // counterpart are not used as targets.
      if (cand.located == 0 || pxr_mesh_element(mesh, cand.located).periodic_id != 0) continue;
      const double away = pxr_distance(v.xyz, cand.xyz);
      // Distance of the projection from the holding element's plane, relative to the distance the
      // corner would move. A move of 0.1 ending 0.02 off the plane scores 0.2 and goes before a
      // move of 0.02 ending 0.01 off, which scores 0.5. A corner already at its projection scores
      // 0.
      cand.value = away > 0 ? pxr_distance_to_element_plane(mesh, cand.xyz, cand.located) / away : 0.0;
      cand.valid = true;
    }
  }
  // The stable sort keeps equal scores in the order found: corners of t1 before those of t2.
  std::stable_sort(candidates, candidates + count,
                   [](const Candidate &x, const Candidate &y) { return x.value < y.value; });
  for (int n = 0; n < count; ++n) {
    const Candidate &cand = candidates[n];
    if (!cand.valid) continue;
    const pxr_element &T = pxr_mesh_element(mesh, cand.other);
    quorvane_cad_face_t *face = mesh->element_locations[T.locations[0]].face_record->face;
    // Insertion needs an every_third iteration and, when element classes are kept, a corner
    // without a neighbour on the target face.
    const int allow_insert =
        params->every_third && !(mesh->element_classes && pxr_mpp_neighbour_on_face(mesh, cand.corner, face));
    // Taken before placing, because placed is non-zero both for a moved corner and for an inserted
    // vertex; a grown count tells them apart.
    const int vertices = mesh->vertex_count;
    int placed = 0;
    int status = pxr_mpp_place_point(mesh, cand.corner, cand.other, cand.uv, cand.xyz, cand.located, allow_insert,
                                     params, nearly_coplanar, &placed);
    if (status != 0) return status;
    // A new vertex only when the count grew; it stands for the corner.
    if (placed != 0 && mesh->vertex_count > vertices && (status = pxr_mpp_move_element_to_class(mesh, placed, cand.corner)) != 0)
      return status;
    // One placed corner ends the call. With placed 0 the next best candidate gets its turn.
    if (placed != 0) return 0;
  }
  return 0;
}
