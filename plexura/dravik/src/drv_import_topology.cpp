// The input model's topology brought back onto the working CAD after the
// geometric steps: a point cut into one use of a shared input edge is cut
// into the other uses too, ends carrying one input vertex become one point,
// and the pieces of one input edge are identified.

#include <algorithm>
#include <limits>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/repair/drv_overlaps.h"
#include "plexura/dravik/kernel/repair/drv_space.h"
#include "quorvane/status.h"

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// Says whether the edge can be measured and split: live, not degenerate, with points and a range
// that is not reversed.
bool usable(const drv_edge *e) {
  return e && !(e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE)) && e->points && e->first <= e->last;
}

// Checks the id against the table before the lookup; 0 and ids past the end give null.
drv_topo_class *point_class(const drv_cad *cad, int id) {
  if (id <= 0 || id >= cad->point_classes.count || !cad->point_classes.items) return nullptr;
  return drv_point_class(cad, id);
}

// Gives 0 both for a curve without an original and for one with no input edge; callers treat the
// two alike.
int input_edge_of(const drv_cad *cad, int original_curve_id) {
  int id = 0;
  if (original_curve_id == 0 || !cad->original_edge_map) return 0;
  return drv_intmap_find(cad->original_edge_map, original_curve_id, &id) ? id : 0;
}

// Calls f(value) for every value of key, until f returns false.
template <class F>
void for_values(const drv_intmultimap *map, int key, F f) {
  drv_intmultimap_iter it{map, 0, 0, 0};
  drv_intmultimap_iter_begin(&it, &key);
  for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it))
    if (!f(drv_intmultimap_value(map, entry))) return;
}

// The lookups shared by the steps of the import: from an input edge to the original curves that
// use it, from an original curve to the pieces it now consists of, and from an input vertex to the
// first point found with it.
struct Tables {
  drv_intmultimap *by_input_edge = nullptr;
  drv_intmultimap *by_original = nullptr;
  drv_intmap *first_point_of_vertex = nullptr;
  int size = 0;
  Tables() = default;
  // Owns its maps: a copy would free them twice.
  Tables(const Tables &) = delete;
  Tables &operator=(const Tables &) = delete;
  ~Tables() {
    drv_intmultimap_free(by_input_edge);
    drv_intmultimap_free(by_original);
    drv_intmap_free(first_point_of_vertex);
  }

  // Frees the earlier pair first, so a second call starts from empty maps. The vertex map is not
  // touched.
  bool make_maps() {
    drv_intmultimap_free(by_input_edge);
    drv_intmultimap_free(by_original);
    by_input_edge = drv_intmultimap_new(std::max(1, size / 3), size, 2 * size, 2);
    by_original = drv_intmultimap_new(std::max(1, size / 3), size, 2 * size, 2);
    return by_input_edge && by_original;
  }

  // The live edge uses of the live faces under their input edge and their
  // original curve.
  int fill(const drv_cad *cad) {
    // Pieces of a split curve keep one original_curve_id: if curve 12 was cut and its new piece is
    // 40, by_original lists 12 and 40 under 12. Edges without an input edge are entered there too,
    // but not in by_input_edge.
    for (int f = 0; f < cad->face_count; ++f) {
      const drv_face *face = drv_cad_face(cad, f);
      if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
      for (int i = 0; i < face->edge_use_count; ++i) {
        const drv_edge *e = drv_face_edge(face, i);
        if (!e || (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE))) continue;
        if (const int k = input_edge_of(cad, e->original_curve_id);
            k != 0 && drv_intmultimap_insert(by_input_edge, k, e->original_curve_id) == 0)
          return kNoMemory;
        if (drv_intmultimap_insert(by_original, e->original_curve_id, e->curve_id) == 0) return kNoMemory;
      }
    }
    return 0;
  }
};

// A point no end numbered by the initialisation stands for.
bool created_point(const drv_cad *cad, int p) {
  // A point that carries an input vertex was numbered from the input. Otherwise its class decides:
  // one merged with a member up to nonperiodic_point_count stands for a numbered end and is not a
  // created point.
  int vertex = 0;
  if (cad->input_vertex_of_point && drv_intmap_find(cad->input_vertex_of_point, p, &vertex)) return false;
  const drv_topo_class *c = point_class(cad, p);
  if (!c || !c->members) return false;
  for (int m = 0; m < c->members->count; ++m)
    if (c->members->items[m] <= cad->nonperiodic_point_count) return false;
  return true;
}

// The piece of original curve u passing closest to x: its segment, fraction
// and squared distance.
drv_edge *closest_piece(const drv_cad *cad, const drv_intmultimap *by_original, int u, const double *x, int *segment,
                        double *fraction, double *distance2) {
  // The three outputs are set together with the returned piece and stay unwritten when no usable
  // piece is found.
  drv_edge *best = nullptr;
  double best_d2 = kInfinity;
  for_values(by_original, u, [&](int curve_id) {
    drv_edge *w = drv_curve_edge(cad, curve_id);
    if (!usable(w)) return true;
    double s = 0.0;
    int k = 0;
    const double d2 = drv_edge_closest_point(x, w, &s, &k, kInfinity);
    // The test on best accepts the first usable piece even if its distance does not compare below
    // infinity.
    if (d2 < best_d2 || !best) {
      best = w;
      best_d2 = d2;
      *segment = w->first == w->last ? w->first : k;
      *fraction = s;
      *distance2 = d2;
    }
    return true;
  });
  return best;
}

}  // namespace

// Carries one created point over to the other uses of the input edge it lies on. It first checks
// that the point cuts a single original curve of one face, then finds the nearest piece of each
// other use and either merges the point with a piece end or splits the piece there. A point that
// does not qualify returns 0 with found at 0.
int drv_import_place_point(drv_cad *cad, int p, const drv_intmultimap *by_input_edge, drv_intmultimap *by_original,
                           int *found) {
  if (found) *found = 0;
  if (!cad || !by_input_edge || !by_original) return -1;
  const drv_topo_class *pc = point_class(cad, p);
  if (!pc || !pc->curve_ids) return 0;

  // The base curve, the face and the position the point has on it.
  int base = 0;
  const drv_face *face = nullptr;
  double x[3] = {0, 0, 0};
  for (int k = 1; k <= pc->curve_ids->count; ++k) {
    const drv_edge *e = drv_curve_edge(cad, pc->curve_ids->keys[k]);
    if (!usable(e)) continue;
    if (base == 0) {
      // A curve without an original cannot be the base, so the search goes on to the next one.
      if (e->original_curve_id == 0) continue;
      base = e->original_curve_id;
      face = e->face;
      // Classes are compared rather than ids, since the end may carry the id of another point
      // merged into the same class.
      const bool at_start = point_class(cad, e->end_point_ids[0]) == pc;
      const double *at = drv_edge_point(e, at_start ? e->first : e->last) + 3;
      std::copy(at, at + 3, x);
      continue;
    }
    // The point already joins several faces, so it is not a cut made in one use alone.
    if (e->face != face) return 0;
    // Two different originals meet here, which makes the point a corner and not a cut inside one
    // curve.
    if (e->original_curve_id != 0 && e->original_curve_id != base) {
      if (trace_level(cad) > 19)
        drv_send_format(cad->session, 0, " Warning : suspect definition for face %d\n", e->face->id);
      return 0;
    }
  }
  if (base == 0) return 0;
  const int input_edge = input_edge_of(cad, base);
  // Without an input edge, or without live uses under it, there is nothing to carry the point to.
  if (input_edge == 0 || qv::key_multimap_count(by_input_edge, input_edge) == 0) return 0;

  // The other uses of the input edge, each taking the point.
  bool split_failed = false;
  int status = 0;
  // The callback adds entries to by_original only, so the by_input_edge entries being walked do
  // not change underneath it.
  for_values(by_input_edge, input_edge, [&](int u) {
    // The base curve already ends at this point.
    if (u == base) return true;
    int g = 0;
    double s = 0.0, d2 = 0.0;
    drv_edge *w = closest_piece(cad, by_original, u, x, &g, &s, &d2);
    if (!w) return true;
    // Relative to the size of the face in uv: a diagonal of 2 gives a bound of 2e-7.
    const double bound = 1e-7 * w->face->uv_diagonal;
    // So close to the start, a split would leave a piece of almost no length, so the existing end
    // is merged with the point instead.
    if (drv_edge_uv_length_between(w, w->first, g, 0.0, s) < bound) {
      if (drv_point_classes_merge(cad, p, w->end_point_ids[0]) < 0) status = kNoMemory;
      return status == 0;
    }
    // The same test from the cut to the end: the last segment starts at last - 1 and is measured
    // up to fraction 1.
    if (drv_edge_uv_length_between(w, g, w->last - 1, s, 1.0) < bound) {
      if (drv_point_classes_merge(cad, p, w->end_point_ids[1]) < 0) status = kNoMemory;
      return status == 0;
    }
    // A cut of one use of a shared curve would leave the others whole.
    if (drv_curve_class_member_count(cad, w->curve_id) > 1) {
      // Ends the walk over the uses. Merges and splits already made for earlier uses remain.
      status = -1;
      return false;
    }
    if (trace_level(cad) > 19) {
      const double ul = drv_edge_uv_length_between(w, w->first, g, 0.0, s);
      const double xl = drv_edge_xyz_length_from(w, w->first, g, 0.0, s);
      const double ur = drv_edge_uv_length_between(w, g, w->last - 1, s, 1.0);
      const double xr = drv_edge_xyz_length_from(w, g, w->last, s, 0.0);
      drv_send_format(cad->session, 0,
                      "Projecting created point to conform to original topology @%i : %e : (%e, %e) (%e, %e) : "
                      "(%e, %e)\n",
                      w->face->id, d2, ul, xl, ur, xr, bound, cad->session->tolerances.nano_tolerance);
    }
    int split_status = 0;
    // p is passed as the point of the cut, so the uses of the input edge end up sharing it. Lack
    // of memory stops the walk; another refusal is remembered while the remaining uses are still
    // tried.
    drv_edge *piece = drv_face_split_edge(w, g, p, 0, 0, s, &split_status);
    if (split_status == kNoMemory) {
      status = kNoMemory;
      return false;
    }
    if (!piece) {
      if (trace_level(cad) > 4)
        drv_send_format(cad->session, 0, "Can't split curve %d for input topology recovering\n", w->curve_id);
      split_failed = true;
      return true;
    }
    // w keeps its own entry and the new piece gets one beside it, so the next point on this
    // original is tested against both halves.
    if (drv_intmultimap_insert(by_original, w->original_curve_id, piece->curve_id) == 0) {
      status = kNoMemory;
      return false;
    }
    return true;
  });
  if (status != 0) return status;
  // Reported only after the other uses have been tried.
  if (split_failed) return -1;
  if (found) *found = 1;
  return 0;
}

// Runs in a fixed order: created points are placed on the other uses, the maps are rebuilt, ends
// with one input vertex are merged, tiny pieces are collapsed, and the remaining pieces are
// identified. The last two steps take the rebuilt maps. A failure returns at once and leaves the
// earlier changes in the model.
int drv_import_input_topology(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  Tables t;
  t.size = std::max(11, cad->initial_curve_count);
  const int points = 2 * std::max(2, cad->curve_count);
  t.first_point_of_vertex = drv_intmap_new(points, points);
  if (!t.make_maps() || !t.first_point_of_vertex) return kNoMemory;
  if (const int status = t.fill(cad); status != 0) return status;

  // Fixed before the loop, so points numbered while it runs are not visited.
  const int created_end = cad->point_count;
  // The range also holds the ends of periodic edges, which were numbered last; created_point
  // passes over those with an input vertex.
  for (int p = cad->nonperiodic_point_count + 1; p <= created_end; ++p) {
    if (!created_point(cad, p)) continue;
    int found = 0;
    if (const int status = drv_import_place_point(cad, p, t.by_input_edge, t.by_original, &found); status != 0)
      return status;
  }
  // Again, with the pieces just cut.
  if (!t.make_maps()) return kNoMemory;
  if (const int status = t.fill(cad); status != 0) return status;

  for (int p = 1; p <= cad->nonperiodic_point_count; ++p) {
    int vertex = 0;
    if (!cad->input_vertex_of_point || !drv_intmap_find(cad->input_vertex_of_point, p, &vertex)) continue;
    int q = 0;
    // The first point with a vertex is recorded and later ones are merged with it: if points 4 and
    // 9 both carry vertex 17, 4 is stored and 9 joins it.
    if (!drv_intmap_find(t.first_point_of_vertex, vertex, &q)) {
      if (drv_intmap_set(t.first_point_of_vertex, vertex, p) == 0) return kNoMemory;
      continue;
    }
    // An earlier merge may already have joined the two, so the representatives are compared and
    // not p and q.
    const int rp = drv_point_rep_id(cad, p), rq = drv_point_rep_id(cad, q);
    if (rp == rq) continue;
    if (trace_level(cad) > 69)
      drv_send_format(cad->session, 0,
                      "Identifying points %d(%d) and %d(%d) oid %d to conform to original topology \n", p, rp, q,
                      rq, vertex);
    if (drv_point_classes_merge(cad, p, q) < 0) return kNoMemory;
  }

  const int status = drv_collapse_tiny_split_pieces(cad, t.by_input_edge, t.by_original);
  if (status != 0) return status;
  return drv_identify_edges_to_original_topology(cad, t.by_input_edge, t.by_original);
}
