// Curve, point and uv point classes: merges, splits, release and tests.

#include "plexura/dravik/kernel/model/drv_classes.h"

#include <climits>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Keeps the tables in which an id's slot points at the class record it shares with equivalent ids,
// and merges, splits and frees those records for curves, points and the uv points of a face. A
// merge first grows the surviving class to hold both sides, then moves the members and re-points
// their slots, and frees the emptied class last, so running out of memory is reported before
// anything has moved. The member count must equal the number of slots pointing at a class, because
// the release functions count it down to find the last slot. Loops and checks start at id 1; slot
// 0 holds no class.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

// Room in target for the keys of source.
int reserve_union(drv_intset *target, const drv_intset *source) {
  // A missing target counts as success because take_union will then hand over source's set whole,
  // which needs no room.
  if (!target || !source) return 0;
  // The sum is an upper bound, since keys found in both sets are counted twice: sets of 3 and 2
  // keys sharing one make 4 keys, but room for 5 is asked. It is formed in 64 bits so that two
  // large counts cannot overflow int.
  return drv_intset_fit(target, static_cast<long long>(target->count) + source->count);
}

// Union into *target, grown beforehand; a missing target takes source's set
// whole.
void take_union(drv_intset **target, drv_intset **source) {
  if (!*source) return;
  // Handing the set over must also clear the source pointer, or freeing the source class later in
  // merge_topo would release a set the target now owns.
  if (!*target) {
    *target = *source;
    *source = nullptr;
    return;
  }
  // Set entries are numbered from 1, so the loop includes count itself.
  for (int e = 1; e <= (*source)->count; ++e) qv::int_set_insert(*target, (*source)->keys[e]);
}

int reserve_array(drv_intarray **array, long long n) {
  // Checked before the narrowing casts below, which would otherwise turn an oversized total into a
  // wrong capacity.
  if (n > INT_MAX) return kNoMemory;
  // A missing list is created here, not at the time of the merge, so that move_members finds a
  // list to push to. Its room is at least 2 even when n is 0 or 1.
  if (!*array) {
    *array = qv::int_array_new(n > 2 ? static_cast<int>(n) : 2);
    return *array ? 0 : kNoMemory;
  }
  return qv::int_array_reserve(*array, static_cast<int>(n));
}

// Tests the id before the slot is read: it must be positive, inside the table, and its slot
// filled. Growth leaves spare null slots at the end of a table, so being in range alone does not
// mean that a class exists.
bool valid_id(const drv_ptrarray &table, int id) { return id > 0 && id < table.count && table.items[id]; }

// Moves every member of source into target and re-points their entries;
// the target's lists were grown beforehand, so nothing can fail here.
void move_members(drv_ptrarray &table, drv_intarray *target, const drv_intarray *source, void *record) {
  if (!source) return;
  for (int k = 0; k < source->count; ++k) {
    const int id = source->items[k];
    qv::int_array_push(target, id);
    // Each moved id must have its slot re-pointed, because the source record is freed right after
    // the move and a slot left behind would dangle. An id outside the table is still listed as a
    // member but has no slot to update.
    if (id > 0 && id < table.count) table.items[id] = record;
  }
}

// Merge of two topology classes of one table into target; -5 (nothing
// changed) when the target cannot grow.
int merge_topo(drv_ptrarray &table, drv_topo_class *target, drv_topo_class *source) {
  // This is the one step that can fail, so it comes before any change; the steps after it have
  // their room already and go unchecked.
  if (drv_topo_class_reserve_union(target, source) != 0) return kNoMemory;
  take_union(&target->curve_ids, &source->curve_ids);
  take_union(&target->face_ids, &source->face_ids);
  move_members(table, target->members, source->members, target);
  target->member_count += source->member_count;
  target->use_count += source->use_count;
  // Taken before the free below, after which the source record may not be read.
  const int moved = source->member_count;
  drv_topo_class_free(source);
  return moved;
}

// A cad without the map has no input vertices. Only presence matters, so no place for the mapped
// value is passed.
bool has_input_vertex(const drv_cad *cad, int point_id) {
  return cad->input_vertex_of_point && drv_intmap_find(cad->input_vertex_of_point, point_id, nullptr) != 0;
}

// Last id a release loop may visit: the smaller of the id count and the table's last index, so
// with count 5 and a table of 4 slots it is 3. A table never allocated gives 0, and loops starting
// at 1 then do nothing.
int table_end(std::int32_t count, const drv_ptrarray &table) {
  if (!table.items) return 0;
  return count < table.count - 1 ? count : table.count - 1;
}

bool live(const drv_edge *e) { return e && !(e->flags1 & DRV_EDGE_REMOVED); }

}  // namespace

// ---------------------------------------------------------------------------
// Curve and point classes

drv_topo_class *drv_topo_class_new(int id, int face_number, int curve_id, int point) {
  // The record is relied on to start zeroed: curve_ids is not assigned for the curve form, yet
  // drv_topo_class_free releases it whenever a later step fails.
  auto *c = qv::alloc_array<drv_topo_class>(1);
  if (!c) return nullptr;
  c->rep_id = id;
  c->member_count = 1;
  c->use_count = 1;
  c->members = drv_intarray_new(2);
  c->face_ids = drv_intset_new(point ? 3 : 2, point ? 3 : 2);
  if (point) c->curve_ids = drv_intset_new(4, 4);
  // From here ok carries the first failure forward, and each insertion runs only while it is still
  // true, so no list is touched unless it was made. The single exit below then frees whatever
  // exists.
  bool ok = c->members && c->face_ids && (!point || c->curve_ids);
  ok = ok && drv_intarray_push(c->members, id) != 0;
  if (ok && face_number > 0) ok = drv_intset_insert(c->face_ids, face_number) != 0;
  if (ok && point && curve_id > 0) ok = drv_intset_insert(c->curve_ids, curve_id) != 0;
  if (!ok) {
    drv_topo_class_free(c);
    return nullptr;
  }
  return c;
}

int drv_topo_class_reserve_union(drv_topo_class *target, const drv_topo_class *source) {
  // Either class may lack a member list, which counts as empty. The 0LL in the next line makes the
  // sum 64-bit, and reserve_array refuses it if it exceeds int.
  const int source_members = source->members ? source->members->count : 0;
  const long long members = (target->members ? target->members->count : 0LL) + source_members;
  // A failure part way may leave the target with more room, or with a new empty member list, but
  // without any new entries, so the classes still mean the same and the merge can be tried again.
  if (reserve_union(target->face_ids, source->face_ids) != 0 ||
      reserve_union(target->curve_ids, source->curve_ids) != 0 ||
      reserve_array(&target->members, members) != 0)
    return kNoMemory;
  return 0;
}

void drv_topo_class_free(drv_topo_class *c) {
  if (!c) return;
  drv_intset_free(c->curve_ids);
  drv_intset_free(c->face_ids);
  drv_intarray_free(c->members);
  quorvane_free(c);
}

int drv_curve_classes_merge(drv_cad *cad, int a, int b) {
  // An unusable id gives -1, distinct from 0 for ids already in one class and from the
  // out-of-memory status.
  if (!cad || !valid_id(cad->curve_classes, a) || !valid_id(cad->curve_classes, b)) return -1;
  // After a successful merge one of these two records is freed, so a pointer to a class kept from
  // before the call may dangle; look the class up again by id.
  drv_topo_class *A = drv_curve_class(cad, a), *B = drv_curve_class(cad, b);
  if (A == B) return 0;
  // The larger class survives; the first argument's on equal counts.
  return A->member_count < B->member_count ? merge_topo(cad->curve_classes, B, A)
                                           : merge_topo(cad->curve_classes, A, B);
}

int drv_point_classes_merge(drv_cad *cad, int a, int b) {
  if (!cad || !valid_id(cad->point_classes, a) || !valid_id(cad->point_classes, b)) return -1;
  drv_topo_class *A = drv_point_class(cad, a), *B = drv_point_class(cad, b);
  if (A == B) return 0;
  // A representative that is an input vertex wins, whatever the sizes.
  const bool input_a = has_input_vertex(cad, A->rep_id), input_b = has_input_vertex(cad, B->rep_id);
  // Size decides first, with a tie going to the first argument, and the input vertex test
  // overrides it only when exactly one side passes. If A has 5 members and B has 2 but only B's
  // representative is an input vertex, B survives and 5 is returned.
  bool keep_a = A->member_count >= B->member_count;
  if (input_a != input_b) keep_a = input_a;
  const drv_topo_class *source = keep_a ? B : A;
  // Counted before the merge, which frees the source. This result comes from the list, whereas the
  // curve version returns the record's member count.
  const int moved = source->members ? source->members->count : 0;
  const int status = keep_a ? merge_topo(cad->point_classes, A, B) : merge_topo(cad->point_classes, B, A);
  return status < 0 ? status : moved;
}

void drv_curve_classes_free(drv_cad *cad) {
  if (!cad) return;
  drv_ptrarray &classes = cad->curve_classes;
  for (int id = 1, end = table_end(cad->curve_count, classes); id <= end; ++id) {
    auto *c = static_cast<drv_topo_class *>(classes.items[id]);
    // Several slots share one record, so each visit takes one off the member count and the last
    // visit frees it. A class with members 2, 5 and 9 drops to 2, then 1, and is freed at id 9;
    // freeing it at id 2 would leave the later slots pointing at released memory.
    if (c && --c->member_count == 0) drv_topo_class_free(c);
  }
  quorvane_free(classes.items);
  // Resetting the table to empty makes a second call harmless, since table_end then returns 0.
  classes = {};
  drv_ptrarray &slots = cad->curve_slots;
  for (int id = 1, end = table_end(cad->curve_count, slots); id <= end; ++id) quorvane_free(slots.items[id]);
  quorvane_free(slots.items);
  slots = {};
  drv_intmap_free(cad->original_edge_map);
  drv_intmap_free(cad->input_edge_map);
  cad->original_edge_map = cad->input_edge_map = nullptr;
}

void drv_point_classes_free(drv_cad *cad) {
  if (!cad) return;
  drv_ptrarray &classes = cad->point_classes;
  for (int id = 1, end = table_end(cad->point_count, classes); id <= end; ++id) {
    auto *c = static_cast<drv_topo_class *>(classes.items[id]);
    // Same countdown as for curves: the record goes when the last slot that shares it is reached.
    if (c && --c->member_count == 0) drv_topo_class_free(c);
  }
  quorvane_free(classes.items);
  classes = {};
  drv_intmap_free(cad->input_vertex_of_point);
  drv_intmap_free(cad->input_point_map);
  cad->input_vertex_of_point = cad->input_point_map = nullptr;
}

namespace {

int share_face(const drv_topo_class *a, const drv_topo_class *b) {
  if (!a || !b || !a->face_ids || !b->face_ids) return 0;
  // Walks a's faces and looks each one up in b, stopping at the first match. A class compared with
  // itself therefore shares a face as soon as it has one.
  for (int e = 1; e <= a->face_ids->count; ++e)
    if (qv::int_set_find(b->face_ids, a->face_ids->keys[e]) != 0) return 1;
  return 0;
}

}  // namespace

int drv_point_classes_share_face(drv_cad *cad, int a, int b) {
  // Invalid ids answer 0 here, the same as two classes with no common face, so callers cannot tell
  // the two apart.
  if (!cad || !valid_id(cad->point_classes, a) || !valid_id(cad->point_classes, b)) return 0;
  return share_face(drv_point_class(cad, a), drv_point_class(cad, b));
}

int drv_curve_classes_share_face(drv_cad *cad, int a, int b) {
  if (!cad || !valid_id(cad->curve_classes, a) || !valid_id(cad->curve_classes, b)) return 0;
  return share_face(drv_curve_class(cad, a), drv_curve_class(cad, b));
}

int drv_edge_has_support_vertices(drv_edge *edge) {
  if (!edge || !edge->cad_edge) return 0;
  int count = 0;
  double *t = nullptr, *uv = nullptr, *xyz = nullptr;
  // A failed query counts as having none. The arrays are requested only to satisfy the call; just
  // the count is used.
  return quorvane_cad_edge_get_support_vertices(edge->cad_edge, &count, &t, &uv, &xyz) == 0 && count != 0 ? 1
                                                                                                          : 0;
}

// ---------------------------------------------------------------------------
// Uv point classes

drv_uv_point_class *drv_uv_point_class_new(int i, int curve_id, int size) {
  auto *c = qv::alloc_array<drv_uv_point_class>(1);
  if (!c) return nullptr;
  c->members = qv::int_array_new(size);
  c->curve_ids = qv::int_array_new(size);
  // Both lists must exist before the pushes below, whose results are not checked; size therefore
  // has to leave room for the one entry each receives.
  if (!c->members || !c->curve_ids) {
    drv_uv_point_class_free(c);
    return nullptr;
  }
  qv::int_array_push(c->members, i);
  qv::int_array_push(c->curve_ids, curve_id);
  c->rep_index = i;
  c->member_count = 1;
  return c;
}

void drv_uv_point_class_free(drv_uv_point_class *c) {
  if (!c) return;
  drv_intarray_free(c->members);
  drv_intarray_free(c->curve_ids);
  quorvane_free(c);
}

int drv_face_point_classes_merge(drv_face *face, int a, int b) {
  if (!face || a > face->uv_point_count || b > face->uv_point_count || !valid_id(face->uv_point_classes, a) ||
      !valid_id(face->uv_point_classes, b))
    return -1;
  drv_uv_point_class *A = drv_face_uv_class(face, a), *B = drv_face_uv_class(face, b);
  if (A == B) return 0;
  // The smaller class is emptied so that fewer slots need re-pointing; on equal counts b's class
  // is the source and a's survives.
  drv_uv_point_class *source = A->member_count < B->member_count ? A : B;
  drv_uv_point_class *target = source == A ? B : A;
  // Both lists are grown before either is filled, so a failure on the second cannot leave members
  // moved without their curves.
  if (reserve_array(&target->members,
                    static_cast<long long>(target->members->count) + source->members->count) != 0 ||
      reserve_array(&target->curve_ids,
                    static_cast<long long>(target->curve_ids->count) + source->curve_ids->count) != 0)
    return kNoMemory;
  move_members(face->uv_point_classes, target->members, source->members, target);
  for (int k = 0; k < source->curve_ids->count; ++k)
    qv::int_array_push(target->curve_ids, source->curve_ids->items[k]);
  target->member_count += source->member_count;
  target->edge_end_count += source->edge_end_count;
  // Only the no-dissociation bit is inherited, so one restricted side restricts the merged class.
  // The source's per-side bits and reflex mark are dropped and the target keeps its own.
  target->side_states |= source->side_states & DRV_UV_NO_DISSOCIATION;
  // The target's own pair number wins; the source's is taken only when the target has none.
  if (target->cut_pair == 0) target->cut_pair = source->cut_pair;
  const int moved = source->members->count;
  drv_uv_point_class_free(source);
  return moved;
}

int drv_face_point_class_new(drv_edge *edge) {
  if (!edge || !edge->face) return 0;
  drv_face *face = edge->face;
  // Leaves headroom for i + 11 below to stay within int.
  if (face->uv_point_count >= INT_MAX - 12) return 0;
  const int i = face->uv_point_count + 1;
  drv_uv_point_class *c = drv_uv_point_class_new(i, edge->curve_id, 3);
  if (!c) return 0;
  c->edge_end_count = live(edge) ? 1 : 0;
  // The table grows before the count moves, so a failure leaves the face as
  // it was.
  drv_ptrarray &table = face->uv_point_classes;
  // Growth is in steps that leave 11 spare slots: the first point of an empty face makes a table
  // of 12, which lasts through index 11, and index 12 then grows it to 23.
  if (i >= table.count) {
    const int old = table.items ? table.count : 0;
    if (drv_ptrarray_resize(&table, i + 11) != i + 11) {
      drv_uv_point_class_free(c);
      return 0;
    }
    // Resizing does not clear the added slots, and valid_id takes a non-null slot for a class, so
    // they must be zeroed.
    std::memset(table.items + old, 0, sizeof(void *) * static_cast<std::size_t>(table.count - old));
  }
  face->uv_point_count = i;
  table.items[i] = c;
  return i;
}

int drv_face_point_class_split(drv_edge *edge, int i) {
  if (!edge || !edge->face) return 0;
  drv_face *face = edge->face;
  if (i > face->uv_point_count || !valid_id(face->uv_point_classes, i)) return 0;
  drv_uv_point_class *q = drv_face_uv_class(face, i);
  // A class of one has nothing to split off. Past this test at least one member remains, which is
  // why items[0] can be read below.
  if (q->member_count <= 1) return 0;
  // Built before the old class is touched, so an allocation failure changes nothing.
  drv_uv_point_class *c = drv_uv_point_class_new(i, edge->curve_id, 2);
  if (!c) return 0;
  face->uv_point_classes.items[i] = c;
  qv::int_array_remove(q->members, i);
  qv::int_array_remove(q->curve_ids, edge->curve_id);
  --q->member_count;
  // The departing point may have been the representative, so one is picked again from those left.
  // Splitting 4 from a class of 4 and 7 leaves 7 as representative and returns 7.
  q->rep_index = q->members->items[0];
  return q->rep_index;
}

int drv_face_point_class_replace_curve(drv_edge *new_edge, drv_edge *old_edge, int i) {
  if (!new_edge || !old_edge || !old_edge->face) return 0;
  drv_face *face = old_edge->face;
  if (i > face->uv_point_count || !valid_id(face->uv_point_classes, i)) return 0;
  drv_uv_point_class *c = drv_face_uv_class(face, i);
  // Removing first lets the push reuse the freed place when the old curve was listed. The face
  // comes from the old edge; the new edge supplies only its curve id.
  qv::int_array_remove(c->curve_ids, old_edge->curve_id);
  return qv::int_array_push(c->curve_ids, new_edge->curve_id) != 0 ? i : 0;
}

void drv_face_point_classes_free(drv_face *face) {
  if (!face) return;
  drv_ptrarray &table = face->uv_point_classes;
  for (int i = 1, end = table_end(face->uv_point_count, table); i <= end; ++i) {
    auto *c = static_cast<drv_uv_point_class *>(table.items[i]);
    // As with the cad tables, the record is freed at the last slot that shares it.
    if (c && --c->member_count == 0) drv_uv_point_class_free(c);
  }
  quorvane_free(table.items);
  table = {};
  drv_intmap_free(face->uv_class_input_vertices);
  face->uv_class_input_vertices = nullptr;
}

namespace {

template <class Pick>
int merge_end_classes(drv_face *face, Pick pick) {
  if (!face) return -1;
  // Bounded by both the face's use count and the list's length, so a count ahead of the list
  // cannot read past it.
  for (int k = 0; k < face->edge_use_count && k < face->edge_uses.count; ++k) {
    drv_edge *e = drv_face_edge(face, k);
    if (!live(e) || !pick(e)) continue;
    const int status = drv_face_point_classes_merge(face, e->end_uv_points[0], e->end_uv_points[1]);
    // Only running out of memory stops the pass. An edge whose end indices are invalid gives -1
    // and is passed over, and merges made before a failure stay in place.
    if (status == kNoMemory) return status;
  }
  return 0;
}

}  // namespace

int drv_face_merge_internal_point_classes(drv_face *face) {
  return merge_end_classes(face,
                           [](const drv_edge *e) { return (e->flags3 & DRV_EDGE_ISOLATED_POINT) != 0; });
}

int drv_face_merge_property16_point_classes(drv_face *face) {
  return merge_end_classes(face, [](const drv_edge *e) {
    int set = 0;
    // An edge without a cad edge, or whose query fails, counts as not having the property and its
    // ends are left apart.
    return e->cad_edge && quorvane_cad_edge_query_property(e->cad_edge, 16, &set) == 0 && set != 0;
  });
}

int drv_edge_ends_point_classes_merge(drv_edge *e, int end_e, drv_edge *f, int end_f) {
  if (!e || !f || end_e < 0 || end_e > 1 || end_f < 0 || end_f > 1) return -1;
  // Both indices are looked up in the face of e, so f's end must be a uv point of that same face.
  return drv_face_point_classes_merge(e->face, e->end_uv_points[end_e], f->end_uv_points[end_f]);
}
