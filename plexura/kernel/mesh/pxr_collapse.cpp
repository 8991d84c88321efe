// Edge collapse of the surface mesh.

#include "plexura/kernel/mesh/pxr_collapse.h"

#include <algorithm>
#include <cmath>

#include "plexura/kernel/mesh/pxr_adjacency.h"
#include "plexura/kernel/mesh/pxr_grids.h"
#include "plexura/kernel/mesh/pxr_intersect.h"
#include "plexura/kernel/mesh/pxr_local.h"
#include "plexura/kernel/mesh/pxr_measures.h"
#include "plexura/kernel/mesh/pxr_p2_validity.h"
#include "plexura/kernel/mesh/pxr_split_points.h"
#include "plexura/kernel/mesh/pxr_triangle_tests.h"
#include "common/numerics/vec.h"
#include "quorvane/status.h"

namespace {

// Added to a quadrangle's quality wherever it is compared with a triangle's. The quality stored in
// an element does not include it, so evaluate adds it to the old value too.
constexpr double kQuadBonus = 0.6;

inline bool live(const pxr_element &e) { return !(e.flags & kPxrElementDeleted); }
inline bool live(const pxr_edge &e) { return !(e.flags & kPxrEdgeDeleted); }
inline int level(const pxr_vertex &v) { return v.flags & kPxrVertexLevel; }
inline bool has_corner(const pxr_element &e, int v) {
  return std::find(e.nodes, e.nodes + e.corner_count, v) != e.nodes + e.corner_count;
}
inline const double *xyz(pxr_mesh *mesh, int v) { return pxr_mesh_vertex(mesh, v).xyz; }
// The direction in which the edge stores its ends does not matter.
inline bool joins(const pxr_edge &e, int a, int b) {
  return (e.vertices[0] == a && e.vertices[1] == b) || (e.vertices[0] == b && e.vertices[1] == a);
}

// Quality (a quadrangle's with its bonus) and unit normal of corners c.
double quality(pxr_mesh *mesh, const int *c, int n) {
  return n == 3 ? pxr_triangle_quality(xyz(mesh, c[0]), xyz(mesh, c[1]), xyz(mesh, c[2]))
                : pxr_quad_quality(xyz(mesh, c[0]), xyz(mesh, c[1]), xyz(mesh, c[2]), xyz(mesh, c[3])) + kQuadBonus;
}
bool normal(pxr_mesh *mesh, const int *c, int n, double out[3]) {
  return n == 3 ? pxr_triangle_unit_normal(xyz(mesh, c[0]), xyz(mesh, c[1]), xyz(mesh, c[2]), out) != 0
                : pxr_quad_unit_normal(xyz(mesh, c[0]), xyz(mesh, c[1]), xyz(mesh, c[2]), xyz(mesh, c[3]), out) != 0;
}
// The corners of e with m replaced by t, or with m dropped when e holds t.
int moved_corners(const pxr_element &e, int m, int t, int out[4]) {
  // Corner order is kept. With m = 5, triangle (5, 7, 9) becomes (8, 7, 9) for t = 8, but (7, 9)
  // for t = 7, and two corners mean it vanishes. Quadrangle (5, 7, 9, 4) with t = 7 becomes the
  // triangle (7, 9, 4).
  const bool both = has_corner(e, t);
  int n = 0;
  for (int c = 0; c < e.corner_count; ++c) {
    if (e.nodes[c] != m)
      out[n++] = e.nodes[c];
    else if (!both)
      out[n++] = t;
  }
  return n;
}

// What the live mesh edges at one vertex look like: n counts them, required those with a nonzero
// level and tagged those with a nonzero tag. side_is_edge says that one of them joins the two ends
// of the collapse.
struct Line {
  int n = 0, required = 0, tagged = 0;
  bool side_is_edge = false, tags_differ = false;
};
Line line_at(pxr_mesh *mesh, int v, int a, int b) {
  Line l;
  int first_tag = 0;
  pxr_multimap_for_each(mesh->vertex_edges, v, [&](int i) {
    const pxr_edge &e = pxr_mesh_edge(mesh, i);
    if (!live(e)) return true;
    if (l.n == 0) first_tag = e.tag;
    // The comparison is with the first live edge, so an untagged edge beside a tagged one also
    // counts as a difference.
    l.tags_differ = l.tags_differ || e.tag != first_tag;
    ++l.n;
    l.required += (e.flags & kPxrEdgeLevel) != 0;
    l.tagged += e.tag != 0;
    l.side_is_edge = l.side_is_edge || joins(e, a, b);
    return true;
  });
  return l;
}

// n_min and c_min are kept per direction: the worst new quality and the worst cosine between old
// and new normals. The old extremes q_min and q_max are shared by both directions. vanishing stays
// at 2.0 when no element disappears, and the acceptance test in pxr_mpp_collapse relies on that.
struct Evaluation {
  double n_min[2] = {2.0, 2.0}, c_min[2] = {1.0, 1.0};
  double q_min = 2.0, q_max = 0.0, vanishing = 2.0;
};

// Qualities and normals of the elements around m once moved onto t (d the
// direction); false when a curved element would turn invalid.
int evaluate(pxr_mesh *mesh, int m, int t, int d, pxr_int_stack *blocking, Evaluation &ev, bool &valid) {
  int status = 0;
  valid = true;
  pxr_multimap_for_each(mesh->vertex_elements, m, [&](int i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) return true;
    const bool quad = e.corner_count == 4;
    const double q_old = e.quality + (quad ? kQuadBonus : 0.0);
    int c[4];
    const int n = moved_corners(e, m, t, c);
    const bool both = has_corner(e, t);
    double q_new = 1.0;
    // A triangle holding both ends disappears, so it has no new quality and q_new stays 1.0. A
    // quadrangle holding both ends survives as a triangle and is measured like the others.
    if (both && n == 2)
      ev.vanishing = std::min(ev.vanishing, q_old);
    else
      q_new = quality(mesh, c, n);
    ev.q_min = std::min(ev.q_min, q_old);
    ev.q_max = std::max(ev.q_max, q_old);
    ev.n_min[d] = std::min(ev.n_min[d], q_new);
    // If the other end moved instead, this element would keep its shape, so its old quality counts
    // for that direction. With both directions evaluated, the two minima can then be compared.
    if (!both) ev.n_min[1 - d] = std::min(ev.n_min[1 - d], q_old);
    // Normals are compared just for elements that keep three corners and a quality above this
    // bound; others leave c_min as it is.
    if (n >= 3 && q_new > mesh->inverse_bad_aspect_ratio) {
      double before[3], after[3];
      const bool had = normal(mesh, e.nodes, e.corner_count, before), has = normal(mesh, c, n, after);
      double cosine = 1.0;
      if (has && had) cosine = qv::dot3(before, after);
      // An element that had a normal and loses it gets a value below any true cosine, so it fails
      // whichever threshold applies. One that had none before gives no reason to refuse and keeps
      // 1.0.
      if (!has && had) cosine = -1.01;
      ev.c_min[d] = std::min(ev.c_min[d], cosine);
      // A push that returns 0 ran out of memory, and the walk then ends with that status.
      if (blocking && (q_new <= 0 || !has || cosine <= 0.5) && pxr_int_stack_push(blocking, i) == 0)
        status = QUORVANE_STATUS_NOMEM;
    }
    return status == 0;
  });
  if (status != 0 || mesh->element_order != 2 || !pxr_mesh_setting(mesh, kPxrNodesExist)) return status;
  // Curved elements with m standing at t.
  pxr_vertex &vm = pxr_mesh_vertex(mesh, m);
  const double kept[3] = {vm.xyz[0], vm.xyz[1], vm.xyz[2]};
  // The validity test reads coordinates from the mesh, so m is placed at t for its duration. No
  // path leaves between here and the restoring copy below, even when the walk stops at the first
  // invalid element.
  std::copy_n(xyz(mesh, t), 3, vm.xyz);
  pxr_multimap_for_each(mesh->vertex_elements, m, [&](int i) {
    const pxr_element &e = pxr_mesh_element(mesh, i);
    // Elements that hold t as well are skipped, since with m at t one of their sides has no
    // length.
    if (!live(e) || !(e.flags & kPxrElementNodesMade) || has_corner(e, t)) return true;
    int failing = 0;
    double volume = 0.0, ratio = 0.0;
    valid = pxr_mesh_element_validity(mesh, i, &failing, &volume, &ratio) == 0;
    return valid;
  });
  std::copy_n(kept, 3, vm.xyz);
  return 0;
}

// The vertex location of v on the face of the record, -1 when none.
int face_location_of(pxr_mesh *mesh, int v, const pxr_face_record *record) {
  if (!record) return -1;
  const pxr_vertex &x = pxr_mesh_vertex(mesh, v);
  for (int k = 0; k < x.location_count; ++k) {
    const pxr_vertex_location &l = mesh->vertex_locations[x.locations[k]];
    // Matched by the CAD face itself, as a vertex may have locations on several entities.
    if (l.kind == kPxrOnFace && l.cad_entity == record->face) return x.locations[k];
  }
  return -1;
}

// Rewrites the elements, edges and maps for m moved onto t.
int apply(pxr_mesh *mesh, int m, int t, int *done) {
  int status = 0;
  // Room for every new entry under t first.
  int elements = 0, edges = 0;
  pxr_multimap_for_each(mesh->vertex_elements, m, [&](int) { return ++elements, true; });
  pxr_multimap_for_each(mesh->vertex_edges, m, [&](int) { return ++edges, true; });
  // In the worst case each entry under m moves to t, which may be a new key. Reserving that many
  // before any change keeps a lack of memory from leaving the maps half rewritten.
  if (qv::key_multimap_make_room(mesh->vertex_elements, 1, elements) != 0 ||
      (mesh->vertex_edges && qv::key_multimap_make_room(mesh->vertex_edges, 1, edges) != 0))
    return QUORVANE_STATUS_NOMEM;
  const int pair[2] = {m, t};
  // Looked up while the edge from m to t still exists. Its result decides further down whether the
  // mesh edges at m follow to t or are deleted.
  const int curve_edge = pxr_mesh_find_cad_edge_edge(mesh, pair);

  // Every table is made before the first change.
  pxr_int_stack *ball = pxr_int_stack_new(std::max(elements, 2)), *moved = pxr_int_stack_new(std::max(edges, 2));
  if (!ball || !moved) {
    pxr_int_stack_free(ball);
    pxr_int_stack_free(moved);
    return QUORVANE_STATUS_NOMEM;
  }
  // The elements are copied to a list because the loop below takes them out of the map entry being
  // walked. The list was sized from the count above, so the pushes fit.
  pxr_multimap_for_each(mesh->vertex_elements, m, [&](int i) { return pxr_int_stack_push(ball, i), true; });
  for (int k = 0; k < ball->count; ++k) {
    const int i = ball->items[k];
    pxr_element &e = pxr_mesh_element(mesh, i);
    if (!live(e)) continue;
    const bool both = has_corner(e, t);
    int c[4];
    const int n = moved_corners(e, m, t, c);
    pxr_multimap_remove(mesh->vertex_elements, m, i);
    // What is left of a vanished triangle is t and its third corner w. If no other live element
    // uses w, it is deleted with its edges, as nothing of the surface refers to it any more.
    if (n <= 2) {
      e.flags |= kPxrElementDeleted;
      for (int w : std::initializer_list<int>{c[0], c[1]}) {
        if (w == t) continue;
        bool alone = true;
        pxr_multimap_for_each(mesh->vertex_elements, w, [&](int j) {
          alone = !(j != i && live(pxr_mesh_element(mesh, j)));
          return alone;
        });
        if (!alone) continue;
        pxr_mesh_vertex(mesh, w).flags |= kPxrVertexDeleted;
        pxr_multimap_for_each(mesh->vertex_edges, w, [&](int j) {
          pxr_mesh_edge(mesh, j).flags |= kPxrEdgeDeleted;
          return true;
        });
      }
      continue;
    }
    // The face is taken from the first location before the corners change; the new corners are
    // then looked up on that same face.
    const pxr_face_record *record =
        e.location_count > 0 ? mesh->element_locations[e.locations[0]].face_record : nullptr;
    std::copy(c, c + n, e.nodes);
    e.corner_count = static_cast<std::uint8_t>(n);
    if (e.location_count > 0 && record)
      for (int x = 0; x < std::min(n, 3); ++x) {
        // All slots are looked up again, not just the one that held m, because dropping m shifts
        // the later corners: in (5, 7, 9, 4) without 5, slot 0 now belongs to 7.
        const int l = face_location_of(mesh, e.nodes[x], record);
        if (l >= 0) mesh->element_locations[e.locations[0]].corner_locations[x] = l;
      }
    pxr_mesh_element_quality(mesh, i);
    pxr_mesh_element_update_normal(mesh, i);
    e.stamp = mesh->pass_stamp;
    // An element that already held t is listed there, and adding it again would make a duplicate
    // entry.
    if (!both) pxr_multimap_add(mesh->vertex_elements, t, i);
  }
  pxr_int_stack_free(ball);
  pxr_mesh_vertex(mesh, m).flags |= kPxrVertexDeleted;

  // Mesh edges at m follow it along a CAD edge, else go.
  if (mesh->vertex_edges) {
    pxr_multimap_for_each(mesh->vertex_edges, m, [&](int j) {
      pxr_edge &g = pxr_mesh_edge(mesh, j);
      if (!live(g)) return true;
      if (curve_edge == 0) {
        g.flags |= kPxrEdgeDeleted;
        return true;
      }
      for (int &end : g.vertices)
        if (end == m) end = t;
      // With edges (4, m) and (m, t), moving m gives (4, t) and (t, t). The second has no length
      // left and is deleted.
      if (g.vertices[0] == g.vertices[1]) {
        g.flags |= kPxrEdgeDeleted;
      } else {
        pxr_multimap_add(mesh->vertex_edges, t, j);
        pxr_int_stack_push(moved, j);  // within the capacity of all edges at m
      }
      return true;
    });
    // Removal waits until the walk over m has ended. Edges that were merely flagged stay in the
    // map, which is why walks over it test live first.
    for (int k = 0; k < moved->count; ++k) pxr_multimap_remove(mesh->vertex_edges, m, moved->items[k]);
    // Coinciding edges at t merge into the first.
    pxr_multimap_for_each(mesh->vertex_edges, t, [&](int j) {
      pxr_edge &first = pxr_mesh_edge(mesh, j);
      if (!live(first)) return true;
      pxr_multimap_for_each(mesh->vertex_edges, t, [&](int k) {
        pxr_edge &later = pxr_mesh_edge(mesh, k);
        if (k == j || !live(later) || !joins(later, first.vertices[0], first.vertices[1])) return true;
        // The surviving edge keeps the stricter of the two levels: 1 and 3 give 3. The other flag
        // bits of the first edge are untouched.
        const int levels = std::max(first.flags & kPxrEdgeLevel, later.flags & kPxrEdgeLevel);
        first.flags = static_cast<std::uint8_t>((first.flags & ~kPxrEdgeLevel) | levels);
        // An untagged edge takes the tag of the other. Two different tags become a composite one
        // when the setting and a tag system allow it; otherwise the tag of the first edge stays.
        if (first.tag == 0) {
          first.tag = later.tag;
        } else if (later.tag != 0 && later.tag != first.tag && pxr_mesh_setting(mesh, kPxrCreateTagOnCollision) &&
                   mesh->tag_system) {
          const int tags[2] = {first.tag, later.tag};
          status = quorvane_tag_system_get_composite_tag(mesh->tag_system, tags, 2, &first.tag);
        }
        later.flags |= kPxrEdgeDeleted;
        return status == 0;
      });
      return status == 0;
    });
  }
  pxr_int_stack_free(moved);
  if (status != 0) return status;

  // Second-order nodes of the sides on CAD edges back onto their curves.
  if (mesh->element_order == 2 && pxr_mesh_setting(mesh, kPxrNodesExist))
    pxr_multimap_for_each(mesh->vertex_elements, t, [&](int i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (!live(e) || !(e.flags & kPxrElementNodesMade)) return true;
      for (int s = 0; s < e.corner_count && status == 0; ++s) {
        // Side s runs from corner s to the next, and its second-order node sits in slot 4 + s. A
        // zero slot has no node to place.
        const int side[2] = {e.nodes[s], e.nodes[(s + 1) % e.corner_count]};
        const int edge = pxr_mesh_find_cad_edge_edge(mesh, side);
        int placed = 0;
        if (edge != 0 && e.nodes[4 + s] > 0)
          status = pxr_mpp_relocate_vertex_on_edge(mesh, edge, side[0], side[1], e.nodes[4 + s], &placed, 0.5, 0.05, 0);
      }
      return status == 0;
    });
  if (status != 0) return status;
  *done = 1;
  ++mesh->edge_collapsed_count;
  return 0;
}

}  // namespace

// Tries to move one end of the side onto the other. Mode 0 does nothing, mode 1 tests and reports
// in done without collapsing, mode 2 tests and collapses. Mode 3 moves a onto b without the
// direction and quality tests, though the length and intersection checks still apply. A refusal is
// status 0 with done 0. b may move onto a just when both_ways is set.
int pxr_mpp_collapse(pxr_mesh *mesh, int a, int b, int mode, int both_ways, int respect, double factor,
                     pxr_int_stack *blocking, int transfer, int check_intersections, int *done) {
  *done = 0;
  if (a == b || mode == 0) return 0;
  const int ends[2] = {a, b};
  // allowed[d] says whether ends[d] may move onto the other end. The tests below can clear an
  // entry but never set it again.
  bool allowed[2] = {true, both_ways != 0};
  if (mesh->int_set) {
    if (qv::key_set_find(mesh->int_set, a))
      allowed[0] = false;
    else if (qv::key_set_find(mesh->int_set, b))
      allowed[1] = false;
  }
  const bool respect_required = pxr_mesh_setting(mesh, kPxrRespectRequired);
  const bool respect_tags = pxr_mesh_setting(mesh, kPxrRespectTags);
  const bool respect_geometry = pxr_mesh_setting(mesh, kPxrRespectGeometry);
  int along[2] = {0, 0}, blocked[2] = {0, 0};
  int chosen = 0;
  if (mode == 3) {
    // The direction is already decided, so this call just finds out which location transfers are
    // needed before apply.
    pxr_mpp_check_collapse_vertex(mesh, ends, 0, &along[0], &blocked[0]);
  } else {
    for (int d = 0; d < 2; ++d) {
      const int l = level(pxr_mesh_vertex(mesh, ends[d]));
      // Levels of 2 and above hold a vertex in place under any setting, level 1 when required
      // entities are respected.
      if (l >= 2 || (respect_required && l == 1)) allowed[d] = false;
    }
    if (!allowed[0] && !allowed[1]) return 0;
    const bool line_rules = respect_required || (respect_tags && respect == 1);
    if (line_rules) {
      const int side_edge = pxr_mesh_has_edge_at_level(mesh, ends, 0) ? 1 : 0;
      if (side_edge && respect == 1 && respect_geometry) {
        bool border = false;
        pxr_multimap_for_each(mesh->vertex_edges, a, [&](int j) {
          const pxr_edge &g = pxr_mesh_edge(mesh, j);
          // A side that lies on a free border is not collapsed in either direction while geometry
          // is respected.
          border = border || (live(g) && joins(g, a, b) && (g.flags & kPxrEdgeFreeSide));
          return true;
        });
        if (border) return 0;
      }
      for (int d = 0; d < 2; ++d) {
        if (!allowed[d]) continue;
        const Line l = line_at(mesh, ends[d], a, b);
        // A tagged line may be shortened along itself but not pulled off its course. The vertex
        // stays if it has tagged edges and the side is not an edge, if the tags around it differ,
        // or if it has a single tagged edge, the end of a line.
        if (l.n > 0 && respect == 1 && respect_tags &&
            ((l.tagged > 0 && !l.side_is_edge) || (l.tags_differ && l.side_is_edge) || l.tagged == 1))
          allowed[d] = false;
        // The same idea for required edges. With none the vertex is free; with two it may slide if
        // the side is a mesh edge, as in 4 - m - t, which becomes 4 - t. One or three means a line
        // end or a junction, which must stay.
        if (l.n > 0 && respect_required &&
            ((l.required != 0 && l.required != 2) || (l.required == 2 && !l.side_is_edge)))
          allowed[d] = false;
      }
      if (!allowed[0] && !allowed[1]) return 0;
    }
    for (int d = 0; d < 2; ++d) {
      if (!allowed[d]) continue;
      pxr_mpp_check_collapse_vertex(mesh, ends, d, &along[d], &blocked[d]);
      // Without transfer nothing may be done to the locations beforehand, so a direction that
      // would need it is given up.
      if (!transfer && (along[d] || blocked[d])) allowed[d] = false;
    }
    if (!allowed[0] && !allowed[1]) return 0;
    if (line_rules) {
      bool refused = false;
      pxr_multimap_for_each(mesh->vertex_elements, a, [&](int i) {
        const pxr_element &e = pxr_mesh_element(mesh, i);
        if (!live(e) || e.corner_count != 3) return true;
        for (int c = 0; c < 3 && !refused; ++c) {
          const int w = e.nodes[c];
          if (w == a || w == b) continue;
          // After the collapse the edges from w to a and from w to b would coincide. Two required
          // edges, or two with different nonzero tags, must not be merged, so this refuses both
          // directions.
          const int wa[2] = {w, a}, wb[2] = {w, b};
          const int ea = pxr_mesh_find_cad_edge_edge(mesh, wa);
          if (ea == 0) continue;
          const int eb = pxr_mesh_find_cad_edge_edge(mesh, wb);
          if (eb == 0) continue;
          const pxr_edge &ga = pxr_mesh_edge(mesh, ea), &gb = pxr_mesh_edge(mesh, eb);
          if (respect_required && (ga.flags & kPxrEdgeLevel) && (gb.flags & kPxrEdgeLevel)) refused = true;
          if (respect == 1 && respect_tags && ga.tag && gb.tag && ga.tag != gb.tag) refused = true;
        }
        return !refused;
      });
      if (refused) return 0;
    }

    Evaluation ev;
    for (int d = 0; d < 2; ++d) {
      if (!allowed[d]) continue;
      bool valid = true;
      // Both directions write to the same Evaluation, so q_min and q_max cover the elements around
      // each end that was evaluated. An invalid curved element rules a direction out only for a
      // positive factor.
      const int status = evaluate(mesh, ends[d], ends[1 - d], d, blocking, ev, valid);
      if (status != 0) return status;
      if (!valid && factor > 0) allowed[d] = false;
    }
    if (!allowed[0] && !allowed[1]) return 0;
    // The direction with the better worst quality goes first; on a tie it is b onto a, if allowed.
    const int preferred = allowed[0] && (!allowed[1] || ev.n_min[0] > ev.n_min[1]) ? 0 : 1;
    // The least cosine by which a normal may turn: 0.99 allows about 8 degrees, 0.3 about 72. The
    // other direction is tried when the preferred one turns some element further.
    const double threshold = respect == 1 && respect_geometry ? 0.99 : 0.3;
    if (ev.c_min[preferred] > threshold)
      chosen = preferred;
    else if (allowed[1 - preferred] && ev.c_min[1 - preferred] > threshold)
      chosen = 1 - preferred;
    else
      return 0;
    const double n_new = ev.n_min[chosen];
    // With factor 2 and q_min 0.1, a new minimum of 0.25 is accepted at once. 0.15 falls short of
    // 0.2, but still passes if no triangle vanishes and q_max reaches 0.2. Anything below 0.1 is
    // then refused.
    if (!(n_new >= factor * ev.q_min)) {
      if (n_new < ev.q_min || ev.vanishing != 2.0 || ev.q_max < factor * ev.q_min) return 0;
    }
    int keeps = 0;
    const int status = pxr_mpp_collapse_keeps_link(mesh, ends[chosen], ends[1 - chosen], &keeps);
    if (status != 0) return status;
    if (!keeps) return 0;
  }
  // From here on m is the vertex that disappears and t the one that stays.
  const int m = ends[chosen], t = ends[1 - chosen];

  // The size check first: it is cheap, the intersection check is not.
  if (mesh->max_edge_length > 0) {
    bool too_long = false;
    pxr_multimap_for_each(mesh->vertex_elements, m, [&](int i) {
      const pxr_element &e = pxr_mesh_element(mesh, i);
      if (!live(e)) return true;
      for (int c = 0; c < e.corner_count; ++c) {
        const int w = e.nodes[c];
        // The distances that change are those from the other corners to m, which become distances
        // to t. Squares are compared, so no root is needed.
        if (w == m || w == t) continue;
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) d2 += (xyz(mesh, w)[k] - xyz(mesh, t)[k]) * (xyz(mesh, w)[k] - xyz(mesh, t)[k]);
        too_long = too_long || d2 > mesh->max_edge_length_squared;
      }
      return !too_long;
    });
    if (too_long) return 0;
  }
  if (pxr_mesh_setting(mesh, kPxrTinyEdgeAvoidIntersections) && check_intersections == 1 && mesh->uniform_grid) {
    int free = 1;
    const int status = pxr_mpp_collapse_creates_intersection(mesh, ends, chosen, 1 - chosen, &free);
    if (status != 0) return status;
    if (!free) return 0;
  }
  // The dry run ends here, before locations or elements are touched. Callers can thus test several
  // sides before moving any; blocking may still have received elements.
  if (mode == 1) {
    *done = 1;
    return 0;
  }
  if (along[chosen] || blocked[chosen]) {
    if (!transfer) return 0;
    int status = 0;
    // Transfers come before apply, which looks up a location of each corner on the element's face
    // and needs those of t to be in place.
    if (along[chosen]) status = pxr_mpp_merge_collapsed_edge_locations(mesh, m, t);
    if (status == 0 && blocked[chosen]) status = pxr_mpp_share_locations_around_vertex(mesh, m);
    if (status != 0) return status;
  }
  return apply(mesh, m, t, done);
}

// A side without periodic ends is collapsed directly, and one with a single periodic end is left
// alone. Otherwise each image of the side must pass a dry run in the same direction before the
// first is collapsed, so that the periodic sides keep matching meshes.
int pxr_mpp_collapse_edge(pxr_mesh *mesh, int a, int b, int both_ways, int respect, double factor,
                          pxr_int_stack *blocking, int transfer, int check_intersections, int *done) {
  *done = 0;
  const int pa = pxr_mesh_vertex(mesh, a).periodic_id, pb = pxr_mesh_vertex(mesh, b).periodic_id;
  if (pa == 0 && pb == 0)
    return pxr_mpp_collapse(mesh, a, b, 2, both_ways, respect, factor, blocking, transfer, check_intersections, done);
  if (pa == 0 || pb == 0 || !mesh->periodic_edges) return 0;

  // The side's periodic images, m moving onto t in each.
  auto images = [&](int m, int t, int &edge, bool &ok) -> int {
    ok = false;
    edge = 0;
    int periodic = 0;
    pxr_multimap_for_each(mesh->vertex_edges, m, [&](int j) {
      const pxr_edge &g = pxr_mesh_edge(mesh, j);
      if (!live(g) || g.periodic_id == 0) return true;
      ++periodic;
      if (edge == 0 && joins(g, m, t)) edge = j;
      return true;
    });
    // Both ends may be periodic while the side itself is not; then it has no images to follow and
    // the move is refused.
    if (edge == 0) return 0;
    const int pm = pxr_mesh_vertex(mesh, m).periodic_id, pt = pxr_mesh_vertex(mesh, t).periodic_id;
    int status = 0;
    ok = true;
    pxr_multimap_for_each(mesh->periodic_edges, edge, [&](int j) {
      const pxr_edge &g = pxr_mesh_edge(mesh, j);
      if (!live(g)) return true;
      // x is the end in the periodic group of m and y the other one, so that each image moves the
      // same way whatever order its edge stores its ends in.
      const int x = pxr_mesh_vertex(mesh, g.vertices[0]).periodic_id == pm ? g.vertices[0] : g.vertices[1];
      const int y = x == g.vertices[0] ? g.vertices[1] : g.vertices[0];
      // An image that touches the side would be changed by the first collapse, and one whose other
      // end is outside the group of t is not a true counterpart.
      if (j != edge && (x == m || x == t || y == m || y == t || pxr_mesh_vertex(mesh, y).periodic_id != pt)) {
        ok = false;
        return false;
      }
      int passes = 0;
      status = pxr_mpp_collapse(mesh, x, y, 1, 0, respect, factor, blocking, transfer, check_intersections, &passes);
      ok = status == 0 && passes;
      return ok;
    });
    // More than two live periodic edges at m mean that several periodic lines meet there, and m
    // must stay.
    if (ok && periodic > 2) ok = false;
    return status;
  };
  int m = a, t = b, edge = 0;
  bool ok = false;
  int status = images(m, t, edge, ok);
  if (status != 0) return status;
  // The reverse direction is tested from scratch, as the edges counted at m and the roles of x and
  // y all change.
  if (!ok && both_ways) {
    m = b, t = a;
    if ((status = images(m, t, edge, ok)) != 0) return status;
  }
  if (!ok) return 0;
  *done = 1;
  // Read after the direction is settled, since m may now be b.
  const int pm = pxr_mesh_vertex(mesh, m).periodic_id;
  pxr_int_stack *group = pxr_int_stack_new(4);
  if (!group) return QUORVANE_STATUS_NOMEM;
  // The group is listed first because each collapse rewrites or deletes edges. It includes the
  // side itself, so no separate call is made for it.
  pxr_multimap_for_each(mesh->periodic_edges, edge, [&](int j) {
    if (live(pxr_mesh_edge(mesh, j)) && pxr_int_stack_push(group, j) == 0) status = QUORVANE_STATUS_NOMEM;
    return status == 0;
  });
  for (int k = 0; status == 0 && k < group->count; ++k) {
    const pxr_edge &g = pxr_mesh_edge(mesh, group->items[k]);
    // Both ends are copied as numbers before the call, which may change the vertices stored in
    // this edge.
    const int x = pxr_mesh_vertex(mesh, g.vertices[0]).periodic_id == pm ? g.vertices[0] : g.vertices[1];
    const int y = x == g.vertices[0] ? g.vertices[1] : g.vertices[0];
    int made = 0;
    status = pxr_mpp_collapse(mesh, x, y, 3, 0, respect, factor, blocking, transfer, check_intersections, &made);
    // A refusal at this stage is an error, not a plain no: other images may already have moved and
    // the periodic sides would no longer correspond.
    if (status == 0 && !made) status = -1;
  }
  pxr_int_stack_free(group);
  return status;
}

// Tries to remove v by moving it onto the next corner of the triangle, then onto the previous one.
// If v is not a corner of the triangle, nothing happens and the status is 0.
int pxr_mpp_collapse_triangle_vertex(pxr_mesh *mesh, int triangle, int v, int *done) {
  *done = 0;
  const pxr_element &e = pxr_mesh_element(mesh, triangle);
  int c = 0;
  while (c < 3 && e.nodes[c] != v) ++c;
  if (c == 3) return 0;
  // Both neighbours are read before any collapse, which may rewrite or delete this triangle.
  const int next = e.nodes[(c + 1) % 3], previous = e.nodes[(c + 2) % 3];
  // One way only, so v is the vertex that goes. The factor of 0.01 is lenient: with an old minimum
  // quality of 0.5, a new one of 0.005 is enough.
  int status = pxr_mpp_collapse(mesh, v, next, 2, 0, 1, 0.01, nullptr, 0, 0, done);
  int survivor = next;
  if (status == 0 && !*done) {
    status = pxr_mpp_collapse(mesh, v, previous, 2, 0, 1, 0.01, nullptr, 0, 0, done);
    survivor = previous;
  }
  if (status != 0 || !*done) return status;
  // The elements that were around v now surround the survivor with new shapes, so its ball is
  // registered when a grid is in use.
  return mesh->uniform_grid ? pxr_mpp_register_ball_in_grids(mesh, survivor, 0) : 0;
}
