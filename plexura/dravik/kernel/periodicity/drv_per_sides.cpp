// The periodic curves of each side of a pairing, and the release of the
// whole working state of its recovery.

#include <cstring>

#include "plexura/dravik/kernel/model/drv_classes.h"
#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Builds the table of periodic curves for one side, from a list of edges or of faces, and releases
// the working state. Both builders reduce curves to their representatives, enter each one once
// through a set of seen ids, append entries to a growing table, and finish by trimming it and
// indexing it by curve id. The tables, face sets and indexes belong to the drv_periodicity, so a
// build that fails halfway leaves its parts there for drv_per_work_release.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// Holds references into the drv_periodicity, so writes reach the real fields, and s.table read
// after a resize is already the moved array.
struct Side {
  drv_edges_bis_entry *&table;
  std::int32_t &count, &capacity;
  drv_intmap *&index;
};

Side side_of(drv_periodicity *p, int side) {
  if (side == 1) return {p->edges_bis1, p->edges_bis_count1, p->edges_bis_capacity1, p->curve_index1};
  return {p->edges_bis2, p->edges_bis_count2, p->edges_bis_capacity2, p->curve_index2};
}

// Appends an entry for the representative rep: its index, or -5.
int append(drv_cad *cad, drv_periodicity *p, int side, int first, int rep, bool with_faces) {
  Side s = side_of(p, side);
  // Capacity doubles from 4. The table may move here, so a reference to an entry must be taken
  // after the append.
  if (s.count >= s.capacity) {
    const int status = drv_per_side_resize(p, side, s.capacity > 0 ? 2 * s.capacity : 4);
    if (status != 0) return status;
  }
  const int i = s.count;
  drv_edges_bis_entry &e = s.table[i];
  e = {};
  e.edge = drv_curve_edge(cad, rep);
  // Entities number on from first: with first = 10 the entry at index 0 is 11. Matched pairs are
  // looked up by entity, so entries sharing a number would share their matches.
  e.entity = first + 1 + i;
  e.trial_capacity = 2;
  e.trials = qv::alloc_array<std::int32_t>(2);
  if (with_faces) e.faces = drv_intset_new(4, 4);
  if (!e.trials || (with_faces && !e.faces)) {
    drv_edges_bis_entry_free(&e);
    return kNoMemory;
  }
  // Counted only once its allocations have succeeded, so a failed entry never becomes part of the
  // side.
  ++s.count;
  return i;
}

// The final size and the curve index of a built side.
int finish(drv_periodicity *p, int side) {
  Side s = side_of(p, side);
  const int n = s.count;
  if (n > 0 && n != s.capacity) {
    if (const int status = drv_per_side_resize(p, side, n); status != 0) return status;
  }
  Side t = side_of(p, side);
  t.count = n;
  // The index maps a curve id to its table position and is rebuilt from the final table. An empty
  // side still gets an index, of size one.
  drv_intmap_free(t.index);
  t.index = drv_intmap_new(n > 0 ? n : 1, n > 0 ? n : 1);
  if (!t.index) return kNoMemory;
  for (int i = 0; i < n; ++i)
    if (t.table[i].edge && drv_intmap_set(t.index, t.table[i].edge->curve_id, i) == 0) return kNoMemory;
  return 0;
}

}  // namespace

// Releases what the entry owns, but neither the slot itself nor its edge, which belongs to the
// model. The pointers are cleared because resizing visits slots up to the capacity, including ones
// already released.
void drv_edges_bis_entry_free(drv_edges_bis_entry *entry) {
  if (!entry) return;
  drv_intset_free(entry->faces);
  quorvane_free(entry->trials);
  quorvane_free(entry->piece_marks);
  entry->faces = nullptr;
  entry->trials = nullptr;
  entry->piece_marks = nullptr;
  entry->trial_count = entry->trial_capacity = 0;
}

int drv_per_side_resize(drv_periodicity *p, int side, int n) {
  Side s = side_of(p, side);
  if (n < 0) return -1;
  if (n == 0) {
    for (int i = 0; s.table && i < s.capacity; ++i) drv_edges_bis_entry_free(&s.table[i]);
    quorvane_free(s.table);
    s.table = nullptr;
    s.count = s.capacity = 0;
    return 0;
  }
  if (n == s.capacity && s.table) return 0;
  // Entries cut off by shrinking own memory and must be released while the table still reaches
  // them.
  for (int i = n; i < s.capacity; ++i) drv_edges_bis_entry_free(&s.table[i]);
  auto *grown = qv::realloc_array(s.table, n);
  if (!grown) return kNoMemory;
  // New slots are zeroed, so releasing a slot that was never filled finds null pointers.
  for (int i = s.capacity; i < n; ++i) grown[i] = {};
  const int kept = s.count;
  s.table = grown;
  s.capacity = n;
  // The entries in use stay counted while a build goes on.
  s.count = kept < n ? kept : n;
  return 0;
}

int drv_per_side_from_edges(drv_cad *cad, const drv_intset *ids, int count, int side, drv_periodicity *p,
                            int first) {
  // A null or empty id list is reported with the out-of-memory status too.
  if (!ids || count < 1) return kNoMemory;
  // Four curves per id is a first guess that append can outgrow. Existing entries are kept and
  // counted, so the side should be empty before a build.
  if (const int status = drv_per_side_resize(p, side, 4 * count); status != 0) return status;
  drv_intset *seen = drv_intset_new(4 * count, 4 * count);
  if (!seen) return kNoMemory;
  int status = 0;
  // A representative already seen, or an id that is not positive, adds nothing and is no error.
  const auto contribute = [&](int rep) {
    if (rep <= 0 || drv_intset_find(seen, rep)) return 0;
    if (drv_intset_insert(seen, rep) == 0) return kNoMemory;
    const int i = append(cad, p, side, first, rep, false);
    return i < 0 ? i : 0;
  };
  for (int k = 1; status == 0 && k <= count && k <= ids->count; ++k) {
    int curve = 0;
    if (!p->edge_curve_of || !drv_intmap_find(p->edge_curve_of, ids->keys[k], &curve)) {
      status = -1;
      break;
    }
    // A curve with final links is replaced by its linked pieces; otherwise the curve itself is
    // entered, unless its representative is missing or removed.
    if (p->curve_links_final && qv::key_multimap_key_slot(p->curve_links_final, curve)) {
      qv::key_multimap_cursor cursor;
      qv::key_multimap_cursor_seek(&cursor, p->curve_links_final, curve);
      while (status == 0)
        if (const int *piece = qv::key_multimap_next_tuple(&cursor))
          status = contribute(drv_curve_rep_id(cad, *piece));
        else
          break;
    } else {
      const int rep = drv_curve_rep_id(cad, curve);
      const drv_edge *e = drv_curve_edge(cad, rep);
      if (e && !(e->flags1 & DRV_EDGE_REMOVED)) status = contribute(rep);
    }
  }
  drv_intset_free(seen);
  return status != 0 ? status : finish(p, side);
}

int drv_per_side_from_faces(drv_cad *cad, const drv_intset *ids, int count, int side, drv_periodicity *p,
                            int first, int *removed) {
  if (!ids || count < 1) return kNoMemory;
  *removed = 0;
  // The set is stored in the drv_periodicity through this reference. It is filled completely
  // before any curve is entered, since telling a shared curve from a border needs all faces of the
  // side.
  drv_intset *&faces = side == 1 ? p->side_faces1 : p->side_faces2;
  drv_intset_free(faces);
  faces = drv_intset_new(count, count);
  if (!faces) return kNoMemory;
  for (int k = 1; k <= count && k <= ids->count; ++k) {
    int position = 0;
    if (!p->face_index_of_id || !drv_intmap_find(p->face_index_of_id, ids->keys[k], &position) ||
        position < 1 || position > cad->face_count)
      return -1;
    const drv_face *f = drv_cad_face(cad, position - 1);
    if (!f) return -1;
    // A removed face ends the build with status 0 and no new curves, so the caller must look at
    // removed before using the side.
    if (f->flags & DRV_FACE_REMOVED) {
      if (trace_level(cad) > 4)
        drv_send_message(cad->session, 0, "a periodic face has been removed : treat another periodicity\n");
      *removed = 1;
      return 0;
    }
    if (p->face_links_final && qv::key_multimap_key_slot(p->face_links_final, f->id)) {
      qv::key_multimap_cursor cursor;
      qv::key_multimap_cursor_seek(&cursor, p->face_links_final, f->id);
      while (const int *g = qv::key_multimap_next_tuple(&cursor))
        if (drv_intset_insert(faces, *g) == 0) return kNoMemory;
    } else if (drv_intset_insert(faces, f->id) == 0) {
      return kNoMemory;
    }
  }
  if (const int status = drv_per_side_resize(p, side, 4 * count); status != 0) return status;
  drv_intset *seen = drv_intset_new(4 * count, 4 * count);
  if (!seen) return kNoMemory;
  int status = 0;
  for (int k = 1; status == 0 && k <= faces->count; ++k) {
    const int number = faces->keys[k];
    const drv_face *f = number >= 1 && number <= cad->face_count ? drv_cad_face(cad, number - 1) : nullptr;
    for (int u = 0; status == 0 && f && u < f->edge_use_count; ++u) {
      const drv_edge *e = drv_face_edge(f, u);
      if (!e || (e->flags1 & DRV_EDGE_REMOVED)) continue;
      const int r = drv_curve_rep_id(cad, e->curve_id);
      // The first live use met decides the role of a curve; later uses of the same representative
      // are skipped.
      if (r <= 0 || drv_intset_find(seen, r)) continue;
      if (drv_intset_insert(seen, r) == 0) {
        status = kNoMemory;
        break;
      }
      const int i = append(cad, p, side, first, r, true);
      if (i < 0) {
        status = i;
        break;
      }
      drv_edges_bis_entry &entry = side_of(p, side).table[i];
      if (e->flags2 & DRV_EDGE_BOUNDING) {
        const drv_topo_class *c = drv_curve_class(cad, r);
        bool other = false;
        // Only faces of this side count. When face 3 meets a curve of faces 3 and 7, the curve is
        // shared if 7 is on the side too, and a border with face 3 alone if it is not.
        for (int j = 1; c && c->face_ids && j <= c->face_ids->count; ++j) {
          const int g = c->face_ids->keys[j];
          if (!drv_intset_find(faces, g)) continue;
          if (drv_intset_insert(entry.faces, g) == 0) status = kNoMemory;
          other = other || g != number;
        }
        entry.curve_role = other ? DRV_ROLE_SHARED : DRV_ROLE_BORDER;
      } else {
        entry.curve_role = DRV_ROLE_INTERNAL;
        // An isolated point inside a face keeps the internal role but records no face.
        if (!(e->flags3 & DRV_EDGE_ISOLATED_POINT) && drv_intset_insert(entry.faces, number) == 0)
          status = kNoMemory;
      }
    }
  }
  drv_intset_free(seen);
  return status != 0 ? status : finish(p, side);
}

// Frees the working arrays and clears their pointers and counts, so a second call finds nothing to
// free. The drv_periodicity itself stays, as do the link and id maps that the builders only read.
void drv_per_work_release(drv_periodicity *p) {
  if (!p) return;
  drv_per_side_resize(p, 1, 0);
  drv_per_side_resize(p, 2, 0);
  drv_trial_points_resize(p, 0);
  for (std::int32_t **a : {&p->image_choice, &p->choice_fixed, &p->trial_used}) {
    quorvane_free(*a);
    *a = nullptr;
  }
  for (drv_intmap **m : {&p->linked_trials, &p->curve_index1, &p->curve_index2, &p->trial_index1, &p->trial_index2}) {
    drv_intmap_free(*m);
    *m = nullptr;
  }
  for (drv_pairmultimap **m : {&p->matched_pairs, &p->grid_items1, &p->grid_items2}) {
    qv::key_multimap_free(*m);
    *m = nullptr;
  }
  for (drv_intset **s : {&p->side_faces1, &p->side_faces2}) {
    drv_intset_free(*s);
    *s = nullptr;
  }
  for (drv_candidate_list **l : {&p->combination_list1, &p->combination_list2}) {
    drv_candidate_list_free(*l);
    *l = nullptr;
  }
  for (drv_bucket_grid **g : {&p->point_grid1, &p->point_grid2}) {
    drv_grid_free(*g);
    *g = nullptr;
  }
  quorvane_free(p->pieces1);
  quorvane_free(p->pieces2);
  p->pieces1 = p->pieces2 = nullptr;
  p->edges_bis_count1 = p->edges_bis_count2 = p->edges_bis_capacity1 = p->edges_bis_capacity2 = 0;
  p->trial_point_count = p->trial_point_capacity = 0;
  p->extremity_count1 = p->extremity_count = 0;
  p->piece_count1 = p->piece_count2 = 0;
}
