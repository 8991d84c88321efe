// History reading: the best combination of a pairing is applied to the
// working CAD. Faces of the two sides are associated, the periodic curves
// (and every curve periodic with them) are cut at the chosen interior
// points, and the relations of the pieces are stored, or the recovery runs
// again on the new topology when a cut reached the pairing's own curves.

#include <cmath>
#include <vector>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/model/drv_ids.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "plexura/dravik/kernel/model/drv_predicates.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Works in phases on the matches in p->combination_list1: it marks the trial points in use, pairs
// the faces, then cuts the curves of both sides at marked interior points and repeats each cut on
// the curves of the same periodic group. Pieces are filed under (entity, from, to), where
// drv_per_store_curve_links finds them from the matches. The working maps live in one Reading,
// while marks, groups and the failure flag sit in drv_periodicity. A status of 0 is not enough to
// go on: a pairing that cannot be recovered is reported through p->failure.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

drv_edges_bis_entry &entry_of(drv_periodicity *p, const drv_per_piece &q) {
  return (q.side == 1 ? p->edges_bis1 : p->edges_bis2)[q.curve];
}

// State of one reading. It owns its five maps, which the phases create as needed and the
// destructor releases on every way out; copying is disabled so that they are not freed twice.
struct Reading {
  drv_cad *cad;
  drv_periodicity *p;
  drv_periodic_pairing *pairing;
  int is_face;
  int level;
  drv_intmap *faces12 = nullptr, *faces21 = nullptr;
  drv_triplemap *piece_curves = nullptr;
  drv_intmultimap *splits = nullptr;  // old representative -> representatives of its pieces
  drv_intmap *cuts = nullptr;         // of the cut point under way
  // Set when a cut landed on another curve of the pairing itself.
  bool rerun = false;

  Reading(drv_cad *c, drv_periodicity *periodicity, drv_periodic_pairing *pair, int face, int trace)
      : cad(c), p(periodicity), pairing(pair), is_face(face), level(trace) {}
  Reading(const Reading &) = delete;
  Reading &operator=(const Reading &) = delete;
  ~Reading() {
    drv_intmap_free(faces12);
    drv_intmap_free(faces21);
    drv_triplemap_free(piece_curves);
    drv_intmultimap_free(splits);
    drv_intmap_free(cuts);
  }

  // Gives up the pairing without an error status, so a caller that gets 0 must still test
  // p->failure.
  int fail() {
    p->failure = 1;
    return 0;
  }

  // Phase 1: the ends of every periodic curve must be used. False when not.
  bool mark_used_points() {
    if (level >= 100) drv_send_message(cad->session, 0, "Read history phase 1 : write used_point\n");
    const drv_candidate_list *best = p->combination_list1;
    for (int i = 0; best && i < best->count; ++i)
      for (const drv_per_piece *q : {&best->matches[i].piece1, &best->matches[i].piece2}) {
        drv_edges_bis_entry &e = entry_of(p, *q);
        if (e.piece_marks) e.piece_marks[q->from] = e.piece_marks[q->to] = 1;
      }
    // With 5 trial points, marks 0 and 4 must both be set on each curve; otherwise the combination
    // does not cover it to its ends. Marks 1 to 3 are optional and become the cut points of
    // cut_curve.
    for (int side = 1; side <= 2; ++side) {
      const drv_edges_bis_entry *table = side == 1 ? p->edges_bis1 : p->edges_bis2;
      const int n = side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
      for (int c = 0; c < n; ++c)
        if (!table[c].piece_marks || table[c].trial_count < 1 || !table[c].piece_marks[0] ||
            !table[c].piece_marks[table[c].trial_count - 1])
          return false;
    }
    return true;
  }

  // Phase 2a: 0 with the faces related, failure set, or a status.
  int associate_faces() {
    if (level >= 100) {
      drv_send_message(cad->session, 0, "Read history phase 2 : find face associations\n");
      drv_send_message(cad->session, 0, "passe 1\n");
    }
    const int n1 = p->side_faces1 ? p->side_faces1->count : 0, n2 = p->side_faces2 ? p->side_faces2->count : 0;
    faces12 = drv_intmap_new(n1 > 0 ? n1 : 1, n1 > 0 ? n1 : 1);
    faces21 = drv_intmap_new(n2 > 0 ? n2 : 1, n2 > 0 ? n2 : 1);
    if (!faces12 || !faces21) return kNoMemory;
    const drv_candidate_list *best = p->combination_list1;
    std::vector<char> settled(best ? best->count : 0, 0);
    for (int i = 0; best && i < best->count; ++i) {
      const drv_edges_bis_entry &a = entry_of(p, best->matches[i].piece1), &b = entry_of(p, best->matches[i].piece2);
      // Pass 1 takes only curves with a role up to DRV_ROLE_BORDER and pairs the first face of
      // each side. These matches count as settled even when they give no pair, and a face already
      // paired keeps its first partner.
      if (a.curve_role > DRV_ROLE_BORDER) continue;
      settled[i] = 1;
      if (!a.faces || !b.faces || a.faces->count < 1 || b.faces->count < 1) continue;
      const int f1 = a.faces->keys[1], f2 = b.faces->keys[1];
      if (drv_intmap_find(faces12, f1, nullptr)) continue;
      if (drv_intmap_set(faces12, f1, f2) == 0) return kNoMemory;
      if (!drv_intmap_find(faces21, f2, nullptr) && drv_intmap_set(faces21, f2, f1) == 0) return kNoMemory;
    }
    // The smaller side sets the goal: 3 and 2 faces need 2 pairs. A pair found in one pass can let
    // another match settle later, hence the repetition. Each pass that continues has settled at
    // least one match, so the loop ends.
    const int wanted = n1 < n2 ? n1 : n2;
    for (int v = 2; faces12->count != wanted; ++v) {
      if (level >= 100) drv_send_format(cad->session, 0, "passe %d\n", v);
      bool progress = false;
      for (int i = 0; best && i < best->count; ++i) {
        if (settled[i]) continue;
        const drv_edges_bis_entry &a = entry_of(p, best->matches[i].piece1),
                                  &b = entry_of(p, best->matches[i].piece2);
        int f1 = 0, f2 = 0;
        const int r = a.faces && b.faces ? drv_per_face_pair_remaining(a.faces, b.faces, faces12, faces21, &f1, &f2)
                                         : 0;
        // A negative answer cancels progress made earlier in this pass, so the test below fails
        // the pairing instead of starting another pass.
        if (r < 0) {
          progress = false;
          break;
        }
        if (r == 1) {
          settled[i] = 1;
          progress = true;
          if (drv_intmap_set(faces21, f2, f1) == 0 || drv_intmap_set(faces12, f1, f2) == 0) return kNoMemory;
        }
      }
      // An inconsistent association, or a pass that settles nothing (the
      // next would do the same): the faces cannot be paired.
      if (!progress) {
        if (level >= 5)
          drv_send_message(cad->session, 0,
                           "Unable to recover the face association. Keep meshing without periodicity\n");
        return fail();
      }
    }
    // Faces are linked only once the association is complete, so an abandoned one leaves no
    // relation behind.
    for (int k = 1; k <= faces12->count; ++k)
      if (const int s = drv_per_link_faces(cad, faces12->keys[k], faces12->values[k], pairing->transform,
                                           pairing->transform_data);
          s != 0)
        return s;
    return 0;
  }

  // Cuts the class of w at y. 0 with the new representative in *rep and
  // the piece cut from `own` (null when own is not in the class) in
  // *own_piece; failure set when a use cannot be cut there.
  int cut_class(int w, const double *y, const drv_edge *own, const drv_edge *reference, int *rep,
                int *own_piece) {
    *rep = 0;
    *own_piece = 0;
    const drv_topo_class *c = drv_curve_class(cad, w);
    if (!c || !c->members) return fail();
    struct Use {
      drv_edge *e;
      int segment;
      double s;
      int orientation;
    };
    // All uses are located and tested before the first cut, so a refusal in this loop leaves the
    // curves whole.
    std::vector<Use> uses;
    for (int k = 0; k < c->members->count; ++k) {
      drv_edge *e = drv_curve_edge(cad, c->members->items[k]);
      if (!e || (e->flags1 & (DRV_EDGE_REMOVED | DRV_EDGE_DEGENERATE))) continue;
      Use u{e, 0, 0.0, 1};
      drv_edge_closest_point(y, e, &u.s, &u.segment, HUGE_VAL);
      if (!drv_edge_position_is_interior(e, u.segment, u.s)) {
        if (level >= 5) drv_send_format(cad->session, 0, "Can't split curve %d\n", e->curve_id);
        return fail();
      }
      if (!uses.empty()) u.orientation = drv_curve_orientation_compare(uses.front().e, e) > 0 ? 1 : -1;
      uses.push_back(u);
    }
    if (uses.empty()) return fail();
    int e_orientation = 1;
    for (const Use &u : uses)
      if (u.e == reference) e_orientation = u.orientation;
    ++p->split_count;
    int reference_point = 0, first_piece = 0, last_piece = 0;
    bool own_cut = own == nullptr;
    for (const Use &u : uses) {
      // Uses running opposite to the reference are cut from the other end, so that all pieces
      // cover the same stretch. With the reference at -1, a use at -1 gets head 1 and one at 1
      // gets head 0. Without a reference the first use sets the direction.
      const int head = u.orientation == e_orientation ? 1 : 0;
      int status = 0;
      drv_edge *piece = drv_face_split_edge(u.e, u.segment, 0, 0, head, u.s, &status);
      if (!piece) {
        if (level >= 20)
          drv_send_message(cad->session, 0, "Error, could not split curve : Failure in edges armonising process\n");
        continue;
      }
      drv_curve_class_swap_mark(cad, piece->curve_id, 0);
      drv_curve_class_swap_mark(cad, u.e->curve_id, 0);
      const int end = piece->end_point_ids[head ? 1 : 0];
      // The first piece stands for the new class; the cut points and curves of later pieces are
      // merged with it, so the new pieces form one class again.
      if (first_piece == 0) {
        reference_point = end;
        first_piece = piece->curve_id;
      } else {
        if (drv_point_classes_merge(cad, reference_point, end) < 0 ||
            drv_curve_classes_merge(cad, first_piece, piece->curve_id) < 0)
          return kNoMemory;
      }
      last_piece = piece->curve_id;
      if (u.e == own) {
        own_cut = true;
        *own_piece = piece->curve_id;
      }
    }
    // The curve of the pairing itself must be cut: without its piece the
    // relations cannot be stored.
    if (!own_cut || last_piece == 0) return fail();
    *rep = drv_curve_rep_id(cad, last_piece);
    return 0;
  }

  bool in_pairing(int curve) const {
    return drv_intmap_find(p->curve_index1, curve, nullptr) || drv_intmap_find(p->curve_index2, curve, nullptr);
  }

  // The pieces cut from the curve of E by this reading (E's own curve
  // first), empty when none.
  std::vector<int> pieces_of(int curve) const {
    std::vector<int> out;
    drv_intmultimap_iter it{splits, 0, 0, 0};
    drv_intmultimap_iter_begin(&it, &curve);
    for (int entry = drv_intmultimap_next(&it); entry != 0; entry = drv_intmultimap_next(&it))
      out.push_back(drv_intmultimap_value(splits, entry));
    return out;
  }

  // from and to are trial indices in increasing order, the same numbering that the matches use.
  int store_piece(int e, int from, int to, int curve) {
    const int key[3] = {e, from, to};
    if (drv_triplemap_set(piece_curves, key, curve) == 0) return kNoMemory;
    if (level >= 100) drv_send_format(cad->session, 0, "debug : add machin : (%d, %d, %d) -> %d\n", e, from, to, curve);
    return 0;
  }

  // Phase 2b for one periodic curve: 0, failure set, or a status.
  int cut_curve(drv_edges_bis_entry &entry) {
    drv_edge *E = entry.edge;
    const int n = entry.trial_count;
    // The last trial index cut so far. With 5 trial points and cuts at 1 and 3, the new pieces are
    // (0, 1) and (1, 3), and (3, 4) stays with E's own curve, which keeps the remainder after each
    // cut.
    int previous = 0;
    for (int k = 1; k <= n - 2; ++k) {
      if (!entry.piece_marks || !entry.piece_marks[k]) continue;
      // The map must hold only the cuts made at this point, because relinking reads the new pieces
      // from it.
      drv_intmap_free(cuts);
      cuts = drv_intmap_new(5, 5);
      if (!cuts) return kNoMemory;
      const double *x = p->trial_points[entry.trials[k] - 1].xyz;
      int target = E->curve_id;
      // After an earlier cut the point may lie on a piece instead of E, so the nearest piece
      // becomes the target; on equal distances the later one wins.
      const std::vector<int> pieces = pieces_of(drv_curve_rep_id(cad, E->curve_id));
      if (!pieces.empty()) {
        double best = HUGE_VAL, s = 0.0;
        int segment = 0;
        const drv_edge *nearest = nullptr;
        for (const int c : pieces) {
          const drv_edge *q = drv_curve_edge(cad, c);
          if (!q) continue;
          double t = 0.0;
          int g = 0;
          const double d = drv_edge_closest_point(x, q, &t, &g, HUGE_VAL);
          if (d <= best) best = d, nearest = q, s = t, segment = g;
        }
        if (!nearest) return fail();
        // A point this close to an end of the piece is not cut again: on the first segment s =
        // 0.05 is skipped, while 0.2 goes on to the cut.
        if ((segment == nearest->first && s < 0.1) || (segment == nearest->last - 1 && s > 0.9)) continue;
        target = nearest->curve_id;
      }
      const drv_edge *own = drv_curve_edge(cad, target);
      const int r = drv_curve_rep_id(cad, target);
      int g = 0;
      std::vector<int> curves;
      // Curves periodic with the target are cut too, so that the group can relate piece to piece.
      // A curve without a group is cut alone, and g = 0 then skips the relinking.
      if (p->curve_group_of && drv_intmap_find(p->curve_group_of, r, &g) && g != 0) {
        drv_intmultimap_iter it{p->group_curves, 0, 0, 0};
        drv_intmultimap_iter_begin(&it, &g);
        for (int e = drv_intmultimap_next(&it); e != 0; e = drv_intmultimap_next(&it))
          curves.push_back(drv_intmultimap_value(p->group_curves, e));
      } else {
        g = 0;
        curves.push_back(r);
      }
      for (const int w : curves) {
        double y[3] = {x[0], x[1], x[2]};
        if (w != r) {
          const int key[2] = {r, w};
          const int *index = drv_pairmap_find(p->curve_transform_index, key);
          // Two curves of a group without a transformation: the cut point
          // has no image.
          if (!index || *index < 0 || *index >= p->curve_transform_count) return fail();
          const drv_transform_pair &t = p->curve_transforms[*index];
          if (const int s = t.fn(x, y, t.data); s != 0) return s;
        }
        const int old_rep = drv_curve_rep_id(cad, w);
        int new_rep = 0, own_piece = 0;
        // Only the target curve has to yield its own piece; the other curves of the group pass
        // null and need just one successful cut.
        if (const int s = cut_class(w, y, w == r ? own : nullptr, w == r ? own : nullptr, &new_rep, &own_piece);
            s != 0 || p->failure)
          return s;
        if (w == r) {
          if (const int s = store_piece(entry.entity, previous, k, own_piece); s != 0) return s;
          previous = k;
        }
        if (drv_intmultimap_insert(splits, old_rep, old_rep) == 0 ||
            drv_intmultimap_insert(splits, old_rep, new_rep) == 0 || drv_intmap_set(cuts, old_rep, new_rep) == 0)
          return kNoMemory;
        // Another curve of this pairing was cut outside its own table entry, so its trial points
        // and pieces no longer describe it.
        if (w != r && in_pairing(old_rep)) rerun = true;
      }
      // This waits until each curve of the group is cut, since relinking looks up a new piece for
      // each.
      if (g != 0)
        if (const int s = drv_per_relink_curve_groups(cad, g, cuts); s != 0) return s;
    }
    return store_piece(entry.entity, previous, n - 1, E->curve_id);
  }

  // Marks come first because cut_curve cuts only at marked points. Faces are paired before the
  // cuts, so a failed association leaves the curves whole.
  int run() {
    if (!mark_used_points()) return fail();
    if (is_face)
      if (const int s = associate_faces(); s != 0 || p->failure) return s;
    if (level >= 100) drv_send_message(cad->session, 0, "Read history phase 2 : try to split edges\n");
    piece_curves = drv_triplemap_new(5, 5);
    splits = drv_intmultimap_new(10, 10, 20, 2);
    if (!piece_curves || !splits) return kNoMemory;
    for (int side = 1; side <= 2; ++side) {
      drv_edges_bis_entry *table = side == 1 ? p->edges_bis1 : p->edges_bis2;
      const int n = side == 1 ? p->edges_bis_count1 : p->edges_bis_count2;
      for (int c = 0; c < n; ++c)
        if (const int s = cut_curve(table[c]); s != 0 || p->failure) return s;
    }
    return 0;
  }
};

}  // namespace

int drv_per_read_history(drv_cad *cad, drv_periodic_pairing *pairing, int is_face) {
  if (!cad || !cad->periodicity || !pairing) return -1;
  drv_periodicity *p = cad->periodicity;
  bool rerun = false;
  {
    // The enclosing block releases the maps of this reading before the recovery below starts; only
    // the rerun flag outlives it.
    Reading reading{cad, p, pairing, is_face, trace_level(cad)};
    if (const int s = reading.run(); s != 0 || p->failure) return s;
    rerun = reading.rerun;
    if (!rerun) {
      const int s = drv_per_store_curve_links(cad, p, reading.piece_curves, p->combination_list1, reading.faces12,
                                              is_face, pairing->transform, pairing->transform_data);
      if (s != 0) drv_send_message(cad->session, 0, "Periodicity failure, cannot stock the periodicity information\n");
      return s;
    }
  }
  // A cut reached the pairing's own curves: everything is built again.
  if (++p->history_depth > p->history_limit) {
    // With a limit of 3 and a count starting at 0, three reruns are allowed and the fourth request
    // gives up here, through p->failure and status 0.
    if (trace_level(cad) >= 20) drv_send_message(cad->session, 0, "fail in armonizing process : too much iteration\n");
    p->failure = 1;
    return 0;
  }
  const int s = drv_per_recover(cad, pairing, is_face, -1);
  // An error status from the recovery raises the flag as well, so both signals agree.
  if (s != 0) p->failure = 1;
  return s;
}
