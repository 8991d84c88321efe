// Joining edge uses across a vertex: the CAD edge optimisation removes
// vertices that only split a smooth edge in two, the strong coherency step
// joins chains of two degenerated uses at a pole; and the seam points where
// closing edges meet ordinary ones, for the period origin.

#include <algorithm>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/repair/drv_cleaning.h"
#include "plexura/dravik/kernel/model/drv_curves.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

drv_curve_slot *slot_at(const drv_cad *cad, int id) {
  if (id <= 0 || id >= cad->curve_slots.count || !cad->curve_slots.items) return nullptr;
  return static_cast<drv_curve_slot *>(cad->curve_slots.items[id]);
}

// Null covers an unknown id, an empty slot, a slot holding something other than an edge use, and a
// removed use, so callers need a single test.
drv_edge *live_use(const drv_cad *cad, int id) {
  const drv_curve_slot *s = slot_at(cad, id);
  if (!s || s->kind != DRV_SLOT_EDGE || !s->record) return nullptr;
  auto *e = static_cast<drv_edge *>(s->record);
  return (e->flags1 & DRV_EDGE_REMOVED) ? nullptr : e;
}

drv_topo_class *class_at(const drv_ptrarray &table, int id) {
  if (id <= 0 || id >= table.count || !table.items) return nullptr;
  return static_cast<drv_topo_class *>(table.items[id]);
}

// An index without a class yields its own negative, so it matches no real class and no other such
// index.
int uv_rep(const drv_face *face, int index) {
  if (index <= 0 || index > face->uv_point_count || index >= face->uv_point_classes.count) return -index;
  const drv_uv_point_class *c = drv_face_uv_class(face, index);
  return c ? c->rep_index : -index;
}

bool input_id_in(const drv_intset *set, int id) { return set && drv_intset_find(set, id) != 0; }

// Without a CAD edge the id stays 0, and the callers look that 0 up like any other id.
int edge_input_id(const drv_edge *e) {
  int id = 0;
  if (e->cad_edge) quorvane_cad_edge_get_id(e->cad_edge, &id);
  return id;
}

int face_input_id(const drv_face *f) {
  int id = 0;
  if (f && f->cad_face) quorvane_cad_face_get_id(f->cad_face, &id);
  return id;
}

// Both ids are taken out before the new one goes in, so the new id is listed once even when it
// equals old_id or was already there. A list holding 4 and 9, with 9 replaced by 4, ends up
// holding just 4.
void uv_list_replace(drv_face *face, int index, int old_id, int new_id) {
  if (index <= 0 || index >= face->uv_point_classes.count) return;
  drv_uv_point_class *c = drv_face_uv_class(face, index);
  if (!c || !c->curve_ids) return;
  drv_intarray_remove(c->curve_ids, old_id);
  drv_intarray_remove(c->curve_ids, new_id);
  // Never grows: old_id was listed.
  drv_intarray_push(c->curve_ids, new_id);
}

// Works on the curve set of a vertex as uv_list_replace does on a uv point's list. The id may
// equal a or b, so it has to be inserted after both removals. A null class or set is ignored.
void point_set_replace(drv_topo_class *c, int a, int b, int id) {
  if (!c || !c->curve_ids) return;
  drv_intset_remove(c->curve_ids, a);
  drv_intset_remove(c->curve_ids, b);
  drv_intset_insert(c->curve_ids, id);  // left out when the set cannot grow
}

// J, the join of E and D, takes the curve id `id` with the prepared slot;
// E's and D's slots go, the uv point classes of their ends list J instead,
// and E and D are released.
void replace_by_join(drv_cad *cad, drv_edge *e, drv_edge *d, drv_edge *j, int id, drv_curve_slot *slot) {
  // Both old slots are cleared before the new one is stored, because the callers pass one of the
  // two old ids as id; storing first would lose the join's slot.
  for (const int old : {e->curve_id, d->curve_id}) {
    quorvane_free(slot_at(cad, old));
    cad->curve_slots.items[old] = nullptr;
  }
  j->curve_id = id;
  *slot = {j, DRV_SLOT_EDGE};
  cad->curve_slots.items[id] = slot;
  drv_face *face = j->face;
  // The old curve ids and uv ends are still read from E and D here, so the two can only be
  // released afterwards. Callers must not use either of them once this returns.
  for (const drv_edge *x : {e, d})
    for (int end = 0; end < 2; ++end) uv_list_replace(face, x->end_uv_points[end], x->curve_id, id);
  drv_edge_free(e);
  drv_edge_free(d);
}

// A use of a periodic edge, or of a curve held by a periodic face.
bool periodic_use(const drv_cad *cad, const drv_edge *e) {
  // The use's own input edge is tested first, then each face listed by its curve class, so a use
  // in an ordinary face also counts as periodic when a periodic face shares its curve.
  const drv_periodicity *per = cad->periodicity;
  if (!per) return false;
  if (input_id_in(per->periodic_edge_ids, edge_input_id(e))) return true;
  const drv_topo_class *c = class_at(cad->curve_classes, e->curve_id);
  if (!per->periodic_face_ids || !c || !c->face_ids) return false;
  for (int k = 1; k <= c->face_ids->count; ++k) {
    const int f = c->face_ids->keys[k];
    if (f >= 1 && f <= cad->face_count && input_id_in(per->periodic_face_ids, face_input_id(drv_cad_face(cad, f - 1))))
      return true;
  }
  return false;
}

// A growable list of pointers reused over a step (no allocation once it is
// large enough).
struct Buffer {
  // The table's own count serves as the capacity, and the count below says how many entries are in
  // use. Capacity grows 16, 32, 64 and so on.
  drv_ptrarray items{};
  int count = 0;
  Buffer() = default;
  // A copy would hold the same array and both destructors would release it, so copying is ruled
  // out.
  Buffer(const Buffer &) = delete;
  Buffer &operator=(const Buffer &) = delete;
  ~Buffer() { drv_ptrarray_resize(&items, 0); }
  bool push(void *p) {
    // A resize that still reports the old size means the list could not grow; push then returns
    // false and the entries already held stay as they were.
    if (count == items.count && drv_ptrarray_resize(&items, std::max(16, 2 * items.count)) == count) return false;
    items.items[count++] = p;
    return true;
  }
  template <class T>
  T *at(int i) const {
    return static_cast<T *>(items.items[i]);
  }
};

// The incident live uses of a vertex, its pairs to join with their
// prepared joins (F, H, J, F, H, J...) and their new slots.
struct Scratch {
  // Slot k belongs to the three entries of pairs starting at 3 * k, so slot 1 goes with entries 3,
  // 4 and 5. The clean-up and the commit loop both rely on this.
  Buffer uses, pairs, slots;
  drv_edge *at(int i) const { return uses.at<drv_edge>(i); }
  int count() const { return uses.count; }
};

// A rejected vertex is merely left as it is and the pass moves on, while lack of memory ends the
// whole pass.
enum class Census { kRejected, kAccepted, kNoMemory };

// Steps 2 to 4 of a vertex: tags, the two curve classes of as many uses
// each, and nothing that must stay.
Census census(drv_cad *cad, const drv_topo_class *K, Scratch &scratch, int *n) {
  drv_session *s = cad->session;
  const bool tags = (s->tolerances.tag_flags & DRV_TAGS_MASK) == DRV_TAGS_RESPECT;
  const bool required = (s->tolerances.tag_flags & DRV_REQUIRED_MASK) == DRV_REQUIRED_RESPECT;
  const bool trace = trace_level(cad) >= 100;
  if (tags) {
    int reference = 0;
    // The scan goes on after a mismatch, so that with tracing on each one is reported before the
    // vertex is rejected.
    bool rejected = false;
    for (int k = 1; k <= K->curve_ids->count; ++k) {
      const drv_edge *e = live_use(cad, K->curve_ids->keys[k]);
      for (int i = 0; e && i < e->support_count; ++i) {
        int tag = 0;
        if (e->supports[i].edge) quorvane_cad_edge_get_tag(e->supports[i].edge, &tag);
        if (reference == 0) {
          reference = tag;
        } else if (tag != reference) {
          if (trace) drv_send_format(s, 0, "  tag rej : %i %i\n", reference, tag);
          rejected = true;
        }
      }
    }
    if (rejected) return Census::kRejected;
  }
  // Only the count is reset, so the storage from earlier vertices is used again.
  scratch.uses.count = 0;
  int rep[2] = {0, 0}, uses[2] = {0, 0}, classes = 0;
  bool refuse = false;
  // A value of -1 means no use has been seen yet; the first one sets the reference, and all later
  // ones must agree with it on being bounding or not.
  int bounding = -1;
  for (int k = 1; k <= K->curve_ids->count; ++k) {
    const int id = K->curve_ids->keys[k];
    const drv_curve_slot *slot = slot_at(cad, id);
    // Free wires have a slot of another kind: they go on to the class counting below with e null,
    // but are not put into the scratch list. Removed edge uses are dropped altogether.
    if (!slot || !slot->record) continue;
    drv_edge *e = slot->kind == DRV_SLOT_EDGE ? live_use(cad, id) : nullptr;
    if (slot->kind == DRV_SLOT_EDGE && !e) continue;
    if (e) {
      if (!scratch.uses.push(e)) return Census::kNoMemory;
      const int b = (e->flags2 & DRV_EDGE_BOUNDING) ? 1 : 0;
      if (bounding < 0) bounding = b;
      // Any one of these conditions on a single use keeps the vertex. A use whose two ends are the
      // same vertex is among them, and far_vertex depends on that, because such a use has no other
      // end to return.
      refuse = refuse || b != bounding || (e->flags1 & DRV_EDGE_DEGENERATE) ||
               (e->flags2 & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) ||
               drv_point_rep_id(cad, e->end_point_ids[0]) == drv_point_rep_id(cad, e->end_point_ids[1]) ||
               (required && (e->flags2 & DRV_EDGE_PROPERTY_2)) || (e->flags3 & DRV_EDGE_ISOLATED_POINT) ||
               periodic_use(cad, e);
    }
    // Edge uses and free wires count in their curve class.
    const int r = drv_curve_rep_id(cad, id);
    // For two curves meeting here, each used by the same two faces, the loop ends with two classes
    // of 2 uses and n becomes 2. If one curve had a third use, the counts 3 and 2 would differ and
    // the vertex would stay, since some use would have no partner to join.
    if (classes > 0 && r == rep[0]) {
      ++uses[0];
    } else if (classes > 1 && r == rep[1]) {
      ++uses[1];
    } else if (classes < 2) {
      rep[classes] = r;
      uses[classes++] = 1;
    } else {
      refuse = true;  // a third class
    }
  }
  if (refuse || classes != 2 || uses[0] != uses[1]) return Census::kRejected;
  *n = uses[0];
  return Census::kAccepted;
}

// Step 5: pairs of uses of one face continuing each other almost straight.
int smooth_pairs(const drv_cad *cad, const Scratch &scratch) {
  const bool trace = trace_level(cad) >= 100;
  int s = 0;
  for (int i = 0; i < scratch.count(); ++i) {
    const drv_edge *O = scratch.at(i);
    const drv_face *face = O->face;
    for (int j = i + 1; j < scratch.count(); ++j) {
      const drv_edge *U = scratch.at(j);
      if (U->face != face) continue;
      // The index k runs over the four pairings of ends, k / 2 being the end of O and k % 2 the
      // end of U: 0 is start-start, 1 start-end, 2 end-start and 3 end-end. The first pairing that
      // shares a uv class is taken.
      int ko = -1, ku = -1;
      for (int k = 0; k < 4 && ko < 0; ++k)
        if (uv_rep(face, O->end_uv_points[k / 2]) == uv_rep(face, U->end_uv_points[k % 2])) {
          ko = k / 2;
          ku = k % 2;
        }
      if (ko < 0) {
        if (trace)
          drv_send_format(cad->session, 0, "  trej : %i-%i %i-%i\n", uv_rep(face, O->end_uv_points[0]),
                          uv_rep(face, O->end_uv_points[1]), uv_rep(face, U->end_uv_points[0]),
                          uv_rep(face, U->end_uv_points[1]));
        // This gives up on O alone. The pair is then missing from the count, so the total falls
        // short of n and the caller leaves the vertex alone.
        break;
      }
      const auto tagged = [](const drv_edge *e, int end) {
        return (e->flags3 & (end == 0 ? DRV_EDGE_START_TAGGED : DRV_EDGE_END_TAGGED)) != 0;
      };
      if (tagged(O, ko) || tagged(U, ku)) {
        if (trace)
          drv_send_format(cad->session, 0, "  tag rej2 : %i-%i %i-%i\n", tagged(O, 0), tagged(O, 1), tagged(U, 0),
                          tagged(U, 1));
        break;
      }
      // A use of one point has no direction: no smooth pair.
      const auto inward = [](const drv_edge *e, int end, double *d) {
        d[0] = d[1] = d[2] = 0;
        if (e->last <= e->first) return;
        // The three values from offset 3 of a point are its space coordinates. The difference goes
        // from the shared end to the neighbouring point, so both directions lead away from the
        // vertex whichever way the uses run.
        const double *p = drv_edge_point(e, end == 0 ? e->first : e->last) + 3;
        const double *q = drv_edge_point(e, end == 0 ? e->first + 1 : e->last - 1) + 3;
        for (int c = 0; c < 3; ++c) d[c] = q[c] - p[c];
      };
      double dO[3], dU[3];
      inward(O, ko, dO);
      inward(U, ku, dU);
      const double dot = dO[0] * dU[0] + dO[1] * dU[1] + dO[2] * dU[2];
      // Two uses that continue each other straight have opposite directions here. For unit
      // vectors, a bend of 5 degrees gives about -0.996 and counts, while one of 15 degrees gives
      // about -0.966 and does not. The comparison is strict, so a zero direction (0 < 0) does not
      // count either.
      if (dot < -0.9848 * qv::norm3(dO) * qv::norm3(dU)) ++s;
    }
  }
  return s;
}

// The far vertex of a use at vertex p: the class of its other end.
drv_topo_class *far_vertex(const drv_cad *cad, const drv_edge *e, int p) {
  const int start = drv_point_rep_id(cad, e->end_point_ids[0]);
  return class_at(cad->point_classes, start == p ? e->end_point_ids[1] : e->end_point_ids[0]);
}

// Step 7: joins the uses of each face at vertex p. 1 done (or nothing to
// join), 0 when a join would be refused (nothing changed), -5 (nothing
// changed unless a join itself ran out of memory).
int join_at_vertex(drv_cad *cad, drv_topo_class *K, int p, Scratch &scratch) {
  // The work has two phases: every pair is first checked and prepared, with undo as the way out,
  // and only then are the joins put in place. Faces sharing the two curves are thus joined
  // together or not at all.
  const int n = scratch.count();
  // T is the curve class of the first use and V the other one found at this vertex; A and B are
  // the vertices at their far ends. Both vertex sets have to be updated once the curves become
  // one.
  drv_edge *first = n > 0 ? scratch.at(0) : nullptr;
  const int T = first ? drv_curve_rep_id(cad, first->curve_id) : 0;
  drv_topo_class *A = first ? far_vertex(cad, first, p) : nullptr, *B = nullptr;
  int V = 0;
  for (int i = 1; i < n && !V; ++i)
    if (const int r = drv_curve_rep_id(cad, scratch.at(i)->curve_id); r != T) {
      V = r;
      B = far_vertex(cad, scratch.at(i), p);
    }
  // Both curves lead to the same far vertex, so joining them would leave a use that starts and
  // ends at one point.
  if (A == B) return 1;  // a closed loop of two edges
  if (A == K || B == K || !T || !V || T == V) {
    drv_send_message(cad->session, -1, "ouchcccsc! \n");
    return 1;
  }
  // Each use with the first later use of its face; every pair checked,
  // its join prepared and its slot made before the first change.
  scratch.pairs.count = 0;
  // Releases what has been prepared; F and H are still live uses of their faces and are not
  // touched. A slot is stored before its join exists, so the last slot may lack one: with two
  // slots and three pair entries, slot 1 looks for entry 5 and frees no join.
  const auto undo = [&scratch](int status) {
    for (int k = 0; k < scratch.slots.count; ++k) {
      quorvane_free(scratch.slots.at<drv_curve_slot>(k));
      if (3 * k + 2 < scratch.pairs.count) drv_edge_free(scratch.pairs.at<drv_edge>(3 * k + 2));
    }
    scratch.slots.count = 0;
    scratch.pairs.count = 0;
    return status;
  };
  for (int i = 0; i < n; ++i) {
    drv_edge *F = scratch.at(i);
    if (!F) continue;
    for (int j = i + 1; j < n; ++j) {
      drv_edge *H = scratch.at(j);
      if (!H || H->face != F->face) continue;
      // One refused pair cancels the whole vertex, because otherwise the curve would be joined in
      // one face and still split in another.
      if (!drv_edge_join_allowed(F, H)) return undo(0);
      auto *slot = qv::alloc_array<drv_curve_slot>(1);
      // A slot that could not be stored is unknown to undo, so it is freed here directly.
      if (!slot || !scratch.slots.push(slot)) {
        quorvane_free(slot);
        return undo(QUORVANE_STATUS_NOMEM);
      }
      drv_edge *J = drv_edge_join_prepare(F, H);
      if (!J) return undo(QUORVANE_STATUS_NOMEM);
      // If one of these pushes fails, J is not in the buffer and is freed here, and the incomplete
      // group is cut off: after F and H alone the count is 5, and 5 % 3 = 2 brings it back to 3.
      if (!scratch.pairs.push(F) || !scratch.pairs.push(H) || !scratch.pairs.push(J)) {
        drv_edge_free(J);
        // J is in the buffer only when the last push succeeded.
        scratch.pairs.count -= scratch.pairs.count % 3;
        return undo(QUORVANE_STATUS_NOMEM);
      }
      // H now has its partner; clearing its entry keeps it from being paired a second time when i
      // or j reaches it.
      scratch.uses.items.items[j] = nullptr;
      break;
    }
  }
  // This loop has no failing exit, since the slots and joined edges were all made beforehand.
  for (int k = 0; k < scratch.slots.count; ++k) {
    drv_edge *F = scratch.pairs.at<drv_edge>(3 * k), *H = scratch.pairs.at<drv_edge>(3 * k + 1);
    drv_edge *J = scratch.pairs.at<drv_edge>(3 * k + 2);
    drv_edge_join_commit(J, F, H);
    drv_face_install_join(J, F, H);
    // The join takes the id of whichever use belongs to class T, so the joins of all faces stay in
    // one curve class. With F as curve 12 in T and H as 15 in V it gets 12; in a face where the
    // order is swapped it is H's id that stays.
    const int id = drv_curve_rep_id(cad, F->curve_id) == T ? F->curve_id : H->curve_id;
    // Both far vertices are updated before replace_by_join, which frees F and H and with them the
    // curve ids read here.
    point_set_replace(A, F->curve_id, H->curve_id, id);
    point_set_replace(B, F->curve_id, H->curve_id, id);
    replace_by_join(cad, F, H, J, id, scratch.slots.at<drv_curve_slot>(k));
  }
  // Slots and joins now belong to the cad and its faces, so the lists are emptied without freeing.
  // Entries left behind would be released by undo at a later vertex.
  scratch.slots.count = 0;
  scratch.pairs.count = 0;
  // A representative of 0 retires the vertex, and drv_optimize_cad_edges skips such classes.
  K->rep_id = 0;
  return 1;
}

}  // namespace

// A single pass over the vertices is made, each working on the uses left by earlier joins. In a
// chain a-b-c-d the uses are joined at b first, and the result can then be joined again at c.
int drv_optimize_cad_edges(drv_cad *cad) {
  if (!cad || !cad->session) return -1;
  const int level = trace_level(cad);
  Scratch scratch;
  int merges = 0, status = 0;
  for (int p = 1; p <= cad->point_count && status == 0; ++p) {
    drv_topo_class *K = class_at(cad->point_classes, p);
    if (!K || K->rep_id == 0 || K->rep_id != p || !K->curve_ids) continue;
    int n = 0;
    const Census c = census(cad, K, scratch, &n);
    // The continue on the next line leads back to the loop condition, which sees the status and
    // ends the pass.
    if (c == Census::kNoMemory) status = QUORVANE_STATUS_NOMEM;
    if (c != Census::kAccepted) continue;
    // All n pairs have to be smooth: with two faces on the edge n is 2, and a single smooth pair
    // is not enough.
    if (const int s = smooth_pairs(cad, scratch); s != n) {
      if (level >= 100) drv_send_format(cad->session, 0, "  arej : %i %i \n", s, n);
      continue;
    }
    const int joined = join_at_vertex(cad, K, p, scratch);
    if (joined < 0) status = joined;
    if (joined > 0) ++merges;
  }
  if (level > 19) drv_send_format(cad->session, 0, "  number of merge : %i\n", merges);
  return status;
}

int drv_merge_degenerated_curves(drv_cad *cad) {
  if (!cad) return 0;
  const bool trace = trace_level(cad) > 19;
  const drv_periodicity *per = cad->periodicity;
  for (int f = 0; f < cad->face_count; ++f) {
    drv_face *face = drv_cad_face(cad, f);
    if (!face || (per && input_id_in(per->periodic_face_ids, face_input_id(face)))) continue;
    // A join frees E and D and changes the face's list of uses, so the scan starts over from the
    // first use rather than going on with stale positions. Each round turns two uses into one,
    // which bounds the number of rounds.
    bool restart = true;
    while (restart) {
      restart = false;
      for (int i = 0; i < face->edge_use_count && !restart; ++i) {
        drv_edge *E = drv_face_edge(face, i);
        if (!E || (E->flags1 & DRV_EDGE_REMOVED) || !(E->flags1 & DRV_EDGE_DEGENERATE)) continue;
        for (int k = 0; k < 2 && !restart; ++k) {
          const int index = E->end_uv_points[k];
          if (index <= 0 || index >= face->uv_point_classes.count) continue;
          const drv_uv_point_class *c = drv_face_uv_class(face, index);
          if (!c || !c->curve_ids) continue;
          drv_edge *D = nullptr;
          // The uv point must have exactly one other live use, and that one must be degenerate. If
          // an ordinary edge also ends there, others is 2 and the point has to stay.
          int others = 0;
          for (int m = 0; m < c->curve_ids->count; ++m) {
            drv_edge *G = live_use(cad, c->curve_ids->items[m]);
            if (!G || G == E) continue;
            ++others;
            if (G->flags1 & DRV_EDGE_DEGENERATE) D = G;
          }
          if (!D || others != 1) continue;
          if (trace) drv_send_format(cad->session, 0, " Merging degenerated curves @%i \n", face->id);
          if (per && per->periodic_edge_ids &&
              (input_id_in(per->periodic_edge_ids, edge_input_id(E)) ||
               input_id_in(per->periodic_edge_ids, edge_input_id(D))))
            continue;
          // Whether E's end is required is kept in a different flag byte for each end: flags2 for
          // the start (k = 0) and flags3 for the end.
          const bool end_required =
              k == 0 ? (E->flags2 & DRV_EDGE_START_REQUIRED) != 0 : (E->flags3 & DRV_EDGE_END_REQUIRED) != 0;
          if (((E->flags2 | D->flags2) & DRV_EDGE_HAS_REQUIRED_DISCRETIZATION) || end_required) continue;
          // The slot first: a join whose id could not be held is not made.
          auto *slot = qv::alloc_array<drv_curve_slot>(1);
          if (!slot) return QUORVANE_STATUS_NOMEM;
          drv_edge *J = drv_edge_join_prepare(E, D);
          if (!J) {
            // Here a join that can't be prepared only leaves this point unmerged; the unused slot
            // is given back and the scan goes on.
            quorvane_free(slot);
            continue;
          }
          drv_edge_join_commit(J, E, D);
          drv_face_install_join(J, E, D);
          const int id = E->curve_id;
          // J keeps E's id, and D's id leaves the vertex. The two ends of a degenerated use are
          // one vertex, so updating the class at end k is enough. This has to come before E and D
          // are freed on the next line.
          point_set_replace(class_at(cad->point_classes, E->end_point_ids[k]), E->curve_id, D->curve_id, id);
          replace_by_join(cad, E, D, J, id, slot);
          restart = true;
        }
      }
    }
  }
  return 0;
}

// Collects the space points where a closing use meets an ordinary one in the uv plane, and maps
// the input edge of the ordinary use to the point's number. The list and the map belong to the
// cad, so calls for further faces add to them.
int drv_face_record_seam_points(drv_face *face) {
  if (!face || !face->cad || !face->cad->session) return -1;
  drv_cad *cad = face->cad;
  if (cad->session->flags_a & DRV_DISCARD_INPUT_TOPOLOGY) return 0;
  if (cad->face_count <= 0) return QUORVANE_STATUS_NOMEM;
  drv_point_list &list = cad->seam_points;
  if (!list.xyz) {
    // The factor 3LL makes the size a 64-bit product, three coordinates for each point.
    list.xyz = qv::alloc_array<double>(3LL * cad->face_count);
    if (!list.xyz) return QUORVANE_STATUS_NOMEM;
    list.count = 0;
    list.capacity = cad->face_count;
    cad->seam_point_map = drv_intmultimap_new(cad->face_count, cad->face_count, 2 * cad->face_count, 2);
    if (!cad->seam_point_map) return QUORVANE_STATUS_NOMEM;
  }
  // An earlier call may have made the list and then failed on the map; as the list exists, the
  // block above would not try again.
  if (!cad->seam_point_map) return QUORVANE_STATUS_NOMEM;
  for (int i = 0; i < face->edge_use_count; ++i) {
    const drv_edge *E = drv_face_edge(face, i);
    if (!E || (E->flags1 & DRV_EDGE_REMOVED) || !(E->flags2 & DRV_EDGE_CLOSING) || !E->points) continue;
    for (int end = 0; end < 2; ++end) {
      const double *q = drv_edge_point(E, end == 0 ? E->first : E->last) + 3;
      const int index = E->end_uv_points[end];
      if (index <= 0 || index >= face->uv_point_classes.count) continue;
      const drv_uv_point_class *K = drv_face_uv_class(face, index);
      if (!K || !K->curve_ids) continue;
      for (int m = 0; m < K->curve_ids->count; ++m) {
        const drv_edge *G = live_use(cad, K->curve_ids->items[m]);
        // Another closing use at the same uv point is no crossing with an ordinary edge, so it is
        // passed over.
        if (!G || (G->flags2 & DRV_EDGE_CLOSING)) continue;
        int o = 0;
        // Only uses whose input edge has a nonzero entry in the map are recorded. The point is
        // stored once for each such use, so one position may appear under several numbers.
        if (!cad->input_edge_map || !drv_intmap_find(cad->input_edge_map, edge_input_id(G), &o) || o == 0) continue;
        // Room first, so that a failure loses no point already counted.
        if (list.count + 1 >= list.capacity) {
          double *grown = qv::realloc_array(list.xyz, 3LL * 2 * list.capacity);
          if (!grown) return QUORVANE_STATUS_NOMEM;
          // The pointer is replaced only after success; on failure the old list, with the points
          // already in it, remains in place.
          list.xyz = grown;
          list.capacity *= 2;
        }
        // Point numbers start at 1, so number 3 occupies the values at offsets 6 to 8. The map
        // stores this number, not the offset.
        const int number = ++list.count;
        std::copy(q, q + 3, list.xyz + 3LL * (number - 1));
        if (trace_level(cad) >= 100)
          drv_send_format(cad->session, 0, "Seam c3d !! : (%lf, %lf, %lf) -> %d\n", q[0], q[1], q[2], o);
        if (drv_intmultimap_insert(cad->seam_point_map, o, number) == 0) return QUORVANE_STATUS_NOMEM;
      }
    }
  }
  return 0;
}
