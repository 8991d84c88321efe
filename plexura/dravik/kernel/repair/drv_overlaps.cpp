// Conformity to the input topology (tiny split pieces, identification of
// the pieces of one input edge) and sewing that stops at face overlaps.

#include "plexura/dravik/kernel/repair/drv_overlaps.h"

#include <algorithm>
#include <cmath>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_collapse.h"
#include "plexura/dravik/kernel/model/drv_containers.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_session.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// A null session gives 0, which is below every trace threshold here, so no message is sent without
// a session.
int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }
// Requiring points lets callers read the first and last point of a usable edge without a further
// test.
bool usable(const drv_edge *e) { return live(e) && !(e->flags1 & DRV_EDGE_DEGENERATE) && e->points; }

// The live face edge use carrying curve id, or null.
drv_edge *live_use(const drv_cad *cad, int curve_id) {
  // The maps hold curve ids, not edges, so the state is looked up at each visit and a piece
  // collapsed earlier in the same run drops out.
  drv_edge *e = drv_curve_edge(cad, curve_id);
  return usable(e) && e->face ? e : nullptr;
}

// Returns 0 both for an edge without an original curve and for one the map does not know; callers
// skip such edges.
int input_edge_of(const drv_cad *cad, int original_curve_id) {
  int id = 0;
  if (original_curve_id == 0 || !cad->original_edge_map ||
      !drv_intmap_find(cad->original_edge_map, original_curve_id, &id))
    return 0;
  return id;
}

// Calls f(value) for every value of key, until f returns false.
template <class F>
void for_values(const drv_intmultimap *map, int key, F f) {
  // A null map has no values. Returning false from f ends just this walk, so a callback reports
  // failure through a captured status, which the caller tests afterwards.
  if (!map) return;
  drv_intmultimap_iter it{map, 0, 0, 0};
  drv_intmultimap_iter_begin(&it, &key);
  for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it))
    if (!f(drv_intmultimap_value(map, entry))) return;
}

// Ends are compared by class representative, so points merged earlier count as equal. A merge can
// change these ids, so they have to be read again after one.
void end_reps(const drv_cad *cad, const drv_edge *e, int *r) {
  r[0] = drv_point_rep_id(cad, e->end_point_ids[0]);
  r[1] = drv_point_rep_id(cad, e->end_point_ids[1]);
}

// Either direction matches: ends {3,7} equal {7,3}.
bool same_ends(const int *r, const int *s) { return (r[0] == s[0] && r[1] == s[1]) || (r[0] == s[1] && r[1] == s[0]); }

// Mean squared distance of the two polylines walked in their relative
// orientation; false when the largest exceeds bound.
bool pair_distance(const drv_edge *e, const drv_edge *f, double bound, double *largest, double *mean) {
  // The bound is a squared distance; HUGE_VAL leaves the pair unlimited, so that the mean just
  // ranks candidates.
  return drv_edge_pair_max_distance(e, f, drv_curve_orientation_compare(e, f), largest, mean, bound) == 1;
}

const double *first_xyz(const drv_edge *e) { return drv_edge_point(e, e->first) + 3; }
const double *last_xyz(const drv_edge *e) { return drv_edge_point(e, e->last) + 3; }
// The square of the rounded distance (not qv::dist2_3): the pairing below
// was tuned on it.
double rounded_dist2(const double *a, const double *b) {
  const double d = drv_dist_3d(a, b);
  return d * d;
}

// Scratch array of plain records grown through the allocation hook.
template <class T>
struct Scratch {
  T *items = nullptr;
  int count = 0, capacity = 0;
  Scratch() = default;
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  ~Scratch() { quorvane_free(items); }
  bool push(const T &value, int initial, int small_step, int small_limit) {
    if (count == capacity) {
      // With the arguments (8, 8, 0) the capacity goes 8, 12, 18; with (71, 11, 23) it goes 71,
      // 106, 159. The fixed step applies just while the capacity is at or below small_limit.
      const int grown = capacity == 0 ? initial : capacity + (capacity > small_limit ? capacity / 2 : small_step);
      // The result goes to its own pointer, so after a failure items still holds the old block for
      // the destructor to free.
      T *next = qv::realloc_array(items, grown);
      if (!next) return false;
      items = next;
      capacity = grown;
    }
    items[count++] = value;
    return true;
  }
};

}  // namespace

// by_input_edge leads from an input edge to its original curves, and by_original from an original
// curve to the curve ids of its pieces. Each tiny piece is compared with pieces of the sibling
// originals that have the same end classes. It is collapsed when the closest one runs, by its end
// classes, against the direction its coordinates show.
int drv_collapse_tiny_split_pieces(drv_cad *cad, const drv_intmultimap *by_input_edge,
                                   const drv_intmultimap *by_original) {
  if (!cad) return -1;
  // Nothing was split in a working CAD without curves.
  if (cad->curve_count <= 0) return 0;
  drv_intset *handled = drv_intset_new(std::max(1, cad->curve_count), cad->curve_count);
  if (!handled) return QUORVANE_STATUS_NOMEM;
  Scratch<drv_sort_pair> tiny;
  int status = 0;
  for (int fi = 0; fi < cad->face_count && status == 0; ++fi) {
    const drv_face *face = drv_cad_face(cad, fi);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    // An original curve is handled once, so the face that reaches it first sets the limit for all
    // its pieces, whichever face they lie on. A diagonal of 200 gives 0.002.
    const double limit = 1e-5 * face->xyz_diagonal;
    for (int i = 0; i < face->edge_use_count && status == 0; ++i) {
      const drv_edge *q = drv_face_edge(face, i);
      const int o = q ? q->original_curve_id : 0;
      if (!usable(q) || o == 0 || drv_intset_find(handled, o)) continue;
      // The find above has ruled out an id already present, so 0 is taken as a failed allocation.
      // Inserting before the input edge lookup also keeps curves without one from being looked up
      // again.
      if (drv_intset_insert(handled, o) == 0) {
        status = QUORVANE_STATUS_NOMEM;
        break;
      }
      const int input_edge = input_edge_of(cad, o);
      if (input_edge == 0) continue;
      int pieces = 0;
      tiny.count = 0;
      for_values(by_original, o, [&](int id) {
        // Every piece counts, even one no longer live: a single value means that the curve was not
        // split, and its short edge is then left alone.
        ++pieces;
        drv_edge *z = live_use(cad, id);
        if (z && z->xyz_length <= limit) {
          drv_sort_pair p{};
          p.payload.pointer = z;
          p.key = z->xyz_length;
          if (!tiny.push(p, 8, 8, 0)) status = QUORVANE_STATUS_NOMEM;
        }
        return status == 0;
      });
      if (status != 0 || pieces <= 1) continue;
      drv_heapsort_pairs(tiny.count, tiny.items);
      for (int k = 0; k < tiny.count && status == 0; ++k) {
        drv_edge *z = static_cast<drv_edge *>(tiny.items[k].payload.pointer);
        // The list was gathered before any collapse of this round, so the state of the piece is
        // tested again.
        if (!usable(z)) continue;
        int ab[2];
        end_reps(cad, z, ab);
        const drv_edge *best = nullptr;
        double best_distance = HUGE_VAL;
        for_values(by_input_edge, input_edge, [&](int other) {
          if (other == o) return true;
          for_values(by_original, other, [&](int id) {
            const drv_edge *b = live_use(cad, id);
            int r[2];
            if (!b || b == z || b->original_curve_id == z->original_curve_id) return true;
            end_reps(cad, b, r);
            double largest = 0, mean = 0;
            // The first match is taken whatever its mean; later ones have to be strictly closer,
            // so a tie keeps the earlier piece.
            if (same_ends(ab, r) && pair_distance(z, b, HUGE_VAL, &largest, &mean) &&
                (!best || mean < best_distance))
              best = b, best_distance = mean;
            return true;
          });
          return true;
        });
        if (!best) continue;
        // s pairs first with first and last with last, r pairs them crosswise. For z from x = 0 to
        // 1 and best from 1 to 0, s = 2 and r = 0.
        const double s = rounded_dist2(first_xyz(z), first_xyz(best)) + rounded_dist2(last_xyz(z), last_xyz(best));
        const double r = rounded_dist2(first_xyz(z), last_xyz(best)) + rounded_dist2(last_xyz(z), first_xyz(best));
        const bool in_order = drv_point_rep_id(cad, best->end_point_ids[0]) == ab[0] &&
                              drv_point_rep_id(cad, best->end_point_ids[1]) == ab[1];
        // Goes on just where topology and coordinates disagree: the end classes match in order
        // although the crosswise pairing is closer, or the reverse. In the example above, s > r
        // collapses z if the classes match in order. Equal sums leave the piece as it is.
        if (!(in_order ? s > r : s < r) || !drv_edge_may_collapse(z, 0)) continue;
        // The end classes are joined before the edge becomes a point; when memory runs out here,
        // the edge is not collapsed.
        if (drv_point_classes_merge(cad, z->end_point_ids[0], z->end_point_ids[1]) == QUORVANE_STATUS_NOMEM)
          status = QUORVANE_STATUS_NOMEM;
        else drv_edge_collapse(z);
      }
    }
  }
  // Failures after the allocation set status and let the loops run out instead of returning, so
  // the set is freed on those paths too.
  drv_intset_free(handled);
  return status;
}

// For each usable edge, every other original curve of its input edge offers at most one partner:
// the closest piece with the same end classes. Their curve classes are then merged. Distance has
// no limit here, as the shared input edge and ends decide the match.
int drv_identify_edges_to_original_topology(drv_cad *cad, const drv_intmultimap *by_input_edge,
                                            const drv_intmultimap *by_original) {
  if (!cad) return -1;
  // Curve ids are used as indices from 1 to curve_count, hence the extra entry. is_done reads
  // entries before mark_done writes any, so the array has to start as zeros.
  auto *done = qv::alloc_array<unsigned char>(static_cast<long long>(cad->curve_count) + 1);
  if (!done) return QUORVANE_STATUS_NOMEM;
  const auto is_done = [&](const drv_edge *e) {
    // An id outside the range reads as not done, and marking it has no effect.
    return e->curve_id > 0 && e->curve_id <= cad->curve_count && done[e->curve_id];
  };
  const auto mark_done = [&](const drv_edge *e) {
    if (e->curve_id > 0 && e->curve_id <= cad->curve_count) done[e->curve_id] = 1;
  };
  const bool trace = trace_level(cad) > 39;
  int status = 0;
  for (int fi = 0; fi < cad->face_count && status == 0; ++fi) {
    const drv_face *face = drv_cad_face(cad, fi);
    if (!face || (face->flags & DRV_FACE_REMOVED)) continue;
    for (int i = 0; i < face->edge_use_count && status == 0; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (!usable(e) || is_done(e)) continue;
      const int input_edge = input_edge_of(cad, e->original_curve_id);
      if (input_edge == 0) continue;
      int cd[2];
      end_reps(cad, e, cd);
      for_values(by_input_edge, input_edge, [&](int t) {
        if (t == e->original_curve_id) return true;
        const drv_edge *best = nullptr;
        double best_distance = HUGE_VAL;
        for_values(by_original, t, [&](int id) {
          const drv_edge *f = live_use(cad, id);
          int r[2];
          // Skipping done pieces keeps a partner from being given to a second edge.
          if (!f || f == e || is_done(f) || f->original_curve_id == e->original_curve_id) return true;
          end_reps(cad, f, r);
          double largest = 0, mean = 0;
          if (same_ends(cd, r) && pair_distance(e, f, HUGE_VAL, &largest, &mean) && (!best || mean < best_distance))
            best = f, best_distance = mean;
          return true;
        });
        if (!best) return true;
        // Marked even when both are already in one class, so the piece is used up although no
        // merge follows.
        mark_done(best);
        if (drv_curve_class(cad, e->curve_id) != drv_curve_class(cad, best->curve_id)) {
          if (trace)
            drv_send_format(cad->session, 0,
                            "Identifying edges %d(%d/%d) and %d(%d/%d) to conform original topology (%e) \n",
                            e->curve_id, drv_curve_rep_id(cad, e->curve_id), face->id, best->curve_id,
                            drv_curve_rep_id(cad, best->curve_id), best->face->id, best_distance);
          if (drv_curve_classes_merge(cad, e->curve_id, best->curve_id) == QUORVANE_STATUS_NOMEM)
            status = QUORVANE_STATUS_NOMEM;
        }
        return status == 0;
      });
      // Marked after all siblings were tried, and also when none matched, so a later edge cannot
      // choose this one as its partner.
      mark_done(e);
    }
  }
  quorvane_free(done);
  return status;
}

namespace {

// A sewing candidate of one edge use.
struct Candidate {
  // Both distances are squared, as they come from pair_distance.
  double largest;
  double mean;
  int curve_id;
};

// The first face of candidate c's class that W holds, 0 when none.
int shared_face(const drv_cad *cad, int curve_id, const drv_intset *w) {
  // The keys of a set are read from 1 to count, not from 0.
  const drv_topo_class *k = drv_curve_class(cad, curve_id);
  if (!k || !k->face_ids) return 0;
  for (int s = 1; s <= k->face_ids->count; ++s)
    if (drv_intset_find(w, k->face_ids->keys[s])) return k->face_ids->keys[s];
  return 0;
}

bool class_holds(const drv_cad *cad, int curve_id, int face_id) {
  const drv_topo_class *k = drv_curve_class(cad, curve_id);
  return k && k->face_ids && drv_intset_find(k->face_ids, face_id);
}

// Where the candidate that first shares a face with those already taken
// comes close to earlier ones, it moves before them, so that the overlap
// stops the sewing before the weaker identifications.
int correct_order(drv_cad *cad, const drv_edge *e, Candidate *c, int n, drv_intset *w) {
  // w starts with the faces of e's own class and takes in those of each candidate passed, as if
  // all of them had been merged. The walk stops at the first candidate l that brings back a face f
  // already held.
  const drv_topo_class *own = drv_curve_class(cad, e->curve_id);
  qv::int_set_clear(w);
  for (int s = 1; own && own->face_ids && s <= own->face_ids->count; ++s)
    if (drv_intset_insert(w, own->face_ids->keys[s]) == 0) return QUORVANE_STATUS_NOMEM;
  int l = 0, f = 0;
  for (; l < n; ++l) {
    f = shared_face(cad, c[l].curve_id, w);
    if (f != 0) break;
    const drv_topo_class *k = drv_curve_class(cad, c[l].curve_id);
    for (int s = 1; k && k->face_ids && s <= k->face_ids->count; ++s)
      if (drv_intset_insert(w, k->face_ids->keys[s]) == 0) return QUORVANE_STATUS_NOMEM;
  }
  // With l at 0 there is nothing to move before, and with l at n no face is met twice.
  if (l == 0 || l == n) return 0;
  int j = -1, kind = 1;
  double dj = 0;
  // If e's own class does not hold f, an earlier candidate brought it in. The search backwards
  // finds the nearest such candidate j, and l may not move to or before it. Otherwise j stays -1
  // and every earlier place is open.
  if (!(own && own->face_ids && drv_intset_find(own->face_ids, f))) {
    kind = 2;
    j = l - 1;
    while (j >= 0 && !class_holds(cad, c[j].curve_id, f)) --j;
    if (trace_level(cad) > 99)
      drv_send_format(cad->session, 0, "checking face overlap2 for %i-%i \n", e->face->id, f);
    if (j < 0) return 0;
    dj = c[j].mean;
  }
  // Half the gap to the mean of j, or to zero if j is -1, decides what counts as close. With means
  // 1, 5, 6, 7, l = 3 and j = 0, m is 3; the differences 1 and 2 are below it, so lowest becomes
  // 1.
  const double m = (c[l].mean - dj) / 2;
  int lowest = l;
  for (int i = l - 1; i > j && c[l].mean - c[i].mean < m; --i) lowest = i;
  if (lowest == l) return 0;
  // A swap, not a shift: the example becomes 1, 7, 6, 5, so the list is no longer sorted by mean
  // from here on.
  std::swap(c[l], c[lowest]);
  if (trace_level(cad) > 49)
    drv_send_format(cad->session, 0, kind == 1 ? "face overlap1 corrected for %i-%i \n"
                                                : "face overlap2 corrected for %i-%i \n",
                    e->face->id, f);
  return 0;
}

}  // namespace

// Each usable, non-closing edge use gathers the curves of its grid cell that have the same end
// classes and lie within the sewing tolerance. It merges them closest first, until one shares a
// face with the class grown so far. The class mark records the outcome and keeps other uses of the
// class from repeating the work.
int drv_correct_face_overlaps(drv_cad *cad, int skip_mask) {
  if (!cad || !cad->session) return -1;
  if (!(cad->session->flags_b & DRV_PROCESS_3D_TOPOLOGY)) return 0;
  const double t = cad->session->tolerances.sewing_tolerance;
  drv_intset *w = drv_intset_new(20, 10);
  if (!w) return QUORVANE_STATUS_NOMEM;
  Scratch<Candidate> candidates;
  Scratch<drv_sort_quad> order;
  int status = 0;
  for (int fi = 0; fi < cad->face_count && status == 0; ++fi) {
    const drv_face *face = drv_cad_face(cad, fi);
    if (!face) continue;
    for (int i = 0; i < face->edge_use_count && status == 0; ++i) {
      const drv_edge *e = drv_face_edge(face, i);
      if (!usable(e) || (e->flags2 & DRV_EDGE_CLOSING)) continue;
      drv_topo_class *own = drv_curve_class(cad, e->curve_id);
      // Bit 4 means handled in this call, and skip_mask names results of earlier calls to pass
      // over. Bit 8 overrides both. A mark of 5 or 6 contains bit 4, so the next use of that class
      // is skipped.
      if (!own || !((own->mark & 8) || !(own->mark & (skip_mask | 4)))) continue;
      if (!cad->grid_cells || cad->grid_cell_count <= 0) continue;
      // Just the cell of the first point is searched, so a curve not filed there is no candidate.
      const drv_intset &cell = cad->grid_cells[drv_grid_cell_of_point(cad, first_xyz(e))];
      int ends[2];
      end_reps(cad, e, ends);
      candidates.count = 0;
      for (int s = 1; s <= cell.count && status == 0; ++s) {
        const drv_edge *f = live_use(cad, cell.keys[s]);
        int r[2];
        if (!f || f == e) continue;
        end_reps(cad, f, r);
        Candidate c{0, 0, f->curve_id};
        if (same_ends(ends, r) && pair_distance(f, e, t * t, &c.largest, &c.mean) &&
            !candidates.push(c, 71, 11, 23))
          status = QUORVANE_STATUS_NOMEM;
      }
      if (status != 0 || candidates.count == 0) continue;
      // Closest first.
      order.count = 0;
      for (int k = 0; k < candidates.count && status == 0; ++k) {
        // The mean goes first because it is the sort key; the copy back below restores the order
        // of Candidate, largest before mean.
        drv_sort_quad q{candidates.items[k].mean, candidates.items[k].largest, candidates.items[k].curve_id, 0};
        if (!order.push(q, candidates.capacity, 11, 23)) status = QUORVANE_STATUS_NOMEM;
      }
      if (status != 0) break;
      drv_heapsort_quads(order.count, order.items);
      for (int k = 0; k < order.count; ++k)
        candidates.items[k] = {order.items[k].second, order.items[k].key, order.items[k].value};
      if (correct_order(cad, e, candidates.items, candidates.count, w) != 0) {
        status = QUORVANE_STATUS_NOMEM;
        break;
      }
      int k = 0;
      for (; k < candidates.count; ++k) {
        const int id = candidates.items[k].curve_id;
        // Read again on each turn, because the merge of the turn before can change the class of e.
        drv_topo_class *mine = drv_curve_class(cad, e->curve_id);
        const drv_topo_class *theirs = drv_curve_class(cad, id);
        if (theirs == mine) continue;
        const drv_edge *f = drv_curve_edge(cad, id);
        if (drv_curve_classes_share_face(cad, id, e->curve_id) || (f->flags2 & DRV_EDGE_CLOSING)) {
          // The break leaves the remaining candidates unmerged and k below the count, so the mark
          // of 5 is not replaced by the 6 below.
          mine->mark = 5;
          break;
        }
        // A pair that may not be identified is passed over, and the next candidate still gets its
        // turn.
        if (drv_edges_identification_allowed(e, f) && drv_curve_classes_merge(cad, e->curve_id, id) == QUORVANE_STATUS_NOMEM) {
          status = QUORVANE_STATUS_NOMEM;
          break;
        }
      }
      // Reached with k at the count just when no candidate stopped the loop; the class is looked
      // up anew after the merges.
      if (k == candidates.count) drv_curve_class(cad, e->curve_id)->mark = 6;
    }
  }
  drv_intset_free(w);
  // Clears bits 4 and 8, also after a failure, so that the next call starts fresh: 5 becomes 1 and
  // 6 becomes 2, the values skip_mask can select. Curves of one class clear the same mark
  // repeatedly, with no further effect.
  for (int id = 1; id <= cad->curve_count && id < cad->curve_classes.count; ++id)
    if (drv_topo_class *k = drv_curve_class(cad, id)) k->mark &= ~12;
  return status;
}
