// The periodic relation graphs: groups of faces and of curve entities that
// are images of one another, with the transformation of every ordered pair
// of a group, and the refusal of cyclic periodicities.

#include <algorithm>
#include <array>
#include <vector>

#include "plexura/dravik/kernel/model/drv_geometry.h"
#include "plexura/dravik/kernel/periodicity/drv_per_recovery.h"
#include "plexura/dravik/kernel/periodicity/drv_periodicity.h"
#include "plexura/dravik/kernel/model/drv_topology.h"
#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Builds the relation graphs one link at a time: a link opens a group, adds a member to one,
// merges two groups, or is checked against the transformation already stored. Each joining member
// is composed with those already there, so any two members can be looked up directly in either
// order. Faces have one grouping; curves have two, one of (curve, face) entities with orientations
// and one of plain curve ids, which key the transformations. All of it lives in drv_periodicity,
// whose containers must exist before the first link. Functions return 0, kNoMemory, or -1 when a
// link is refused or its data is missing.
constexpr int kNoMemory = QUORVANE_STATUS_NOMEM;

int trace_level(const drv_cad *cad) { return cad->session ? cad->session->tolerances.trace_level : 0; }

// One graph's transformation store.
struct Store {
  drv_periodicity *p;
  bool faces;
  // Returned by reference and read anew at each use, so code running after
  // drv_transform_array_grow sees the array as it then stands.
  drv_transform_pair *&array() const { return faces ? p->face_transforms : p->curve_transforms; }
  std::int32_t &count() const { return faces ? p->face_transform_count : p->curve_transform_count; }
  drv_pairmap *index() const { return faces ? p->face_transform_index : p->curve_transform_index; }

  // The stored transformation carrying a onto b, or null.
  const drv_transform_pair *get(int a, int b) const {
    const int key[2] = {a, b};
    const int *i = drv_pairmap_find(index(), key);
    return i && *i >= 0 && *i < count() ? &array()[*i] : nullptr;
  }

  // Appends (fn, data) under (a, b). An affine record is owned: `owned`
  // hands one over, else the record is copied; other data is the caller's.
  int put(int a, int b, drv_transform_fn fn, void *data, drv_affine_transform *owned = nullptr) {
    // Room is made before anything is copied, so a failure here has only the handed-over record to
    // release.
    if (drv_transform_array_grow(p, faces ? 1 : 0) != 0) {
      quorvane_free(owned);
      return kNoMemory;
    }
    // Callers pass affine records from their own stack, such as the chain of put_chain or the
    // identity of drv_per_process_input. The contents must be copied, or the stored pointer would
    // dangle.
    if (fn == drv_affine_transform_apply && !owned) {
      owned = qv::alloc_array<drv_affine_transform>(1);
      if (!owned) return kNoMemory;
      *owned = *static_cast<const drv_affine_transform *>(data);
    }
    const int i = count();
    array()[i] = {fn, owned ? owned : data};
    ++count();
    const int key[2] = {a, b};
    return drv_pairmap_set(index(), key, i) != 0 ? 0 : kNoMemory;
  }

  // The inverse of (fn, data) under (b, a).
  int put_inverse(drv_cad *cad, int b, int a, drv_transform_fn fn, void *data) {
    // The inverse is stored as an affine record whatever fn is. Ownership passes to put, which
    // frees it if the array cannot grow, so it must not be freed again after that call.
    auto *inverse = qv::alloc_array<drv_affine_transform>(1);
    if (!inverse) return kNoMemory;
    if (drv_transform_inverse(cad, fn, data, inverse) != 0) {
      quorvane_free(inverse);
      return -1;
    }
    return put(b, a, drv_affine_transform_apply, inverse, inverse);
  }

  // (fn, data) under (a, b) and its inverse under (b, a).
  int put_both(drv_cad *cad, int a, int b, drv_transform_fn fn, void *data) {
    const int status = put(a, b, fn, data);
    return status != 0 ? status : put_inverse(cad, b, a, fn, data);
  }

  // x onto a (none when x = a), then T, then b onto y (none when y = b),
  // under (x, y) with its inverse under (y, x).
  int put_chain(drv_cad *cad, int x, int a, drv_transform_fn fn, void *data, int b, int y) {
    // With x = 3, a = 5, b = 8, y = 9 the chain is 3 onto 5, then T, then 8 onto 9, stored as (3,
    // 9) and inverted as (9, 3). With x = a and y = b, T itself is stored.
    drv_affine_transform first{}, chain{};
    drv_transform_fn f = fn;
    void *d = data;
    if (x != a) {
      const drv_transform_pair *xa = get(x, a);
      if (!xa || drv_transform_compose(xa->fn, xa->data, fn, data, &first) != 0) return -1;
      f = drv_affine_transform_apply;
      d = &first;
    }
    if (y != b) {
      const drv_transform_pair *by = get(b, y);
      if (!by || drv_transform_compose(f, d, by->fn, by->data, &chain) != 0) return -1;
      f = drv_affine_transform_apply;
      d = &chain;
    }
    return put_both(cad, x, y, f, d);
  }
};

// A snapshot of one key's values, empty when the key is absent. Callers loop over the copy, so no
// cursor stays open while the graph changes.
std::vector<int> members(const drv_intmultimap *map, int key) {
  std::vector<int> out;
  qv::key_multimap_cursor cursor;
  if (!qv::key_multimap_cursor_seek(&cursor, map, key)) return out;
  while (const int *v = qv::key_multimap_next_tuple(&cursor)) out.push_back(*v);
  return out;
}

// Copies map into a new multimap of the same shape with key `from` written
// as `to`; tuples pass through edit first. Null on failure; -1 in *status
// for a key without tuples.
template <class Edit>
drv_intmultimap *renumbered(const drv_intmultimap *map, int from, int to, int key_capacity, Edit edit,
                            int *status) {
  *status = 0;
  const int keys = key_capacity > 0 ? key_capacity : 1;
  drv_intmultimap *out =
      qv::key_multimap_new(keys, keys, keys * map->row_width, map->tuple_width, map->row_width);
  if (!out) {
    *status = kNoMemory;
    return nullptr;
  }
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_start(&cursor, map);
  while (qv::key_multimap_next_key(&cursor)) {
    const int key = qv::key_multimap_cursor_key(&cursor);
    // With from = 4 and to = 2, the tuples of keys 2 and 4 both end up under 2. Only those of key
    // 4 go through edit, so a sign change touches just one of the joined groups.
    const int target = key == from ? to : key;
    int n = 0;
    while (const int *t = qv::key_multimap_next_tuple(&cursor)) {
      int tuple[3] = {t[0], map->tuple_width > 1 ? t[1] : 0, map->tuple_width > 2 ? t[2] : 0};
      if (key == from) edit(tuple);
      if (qv::key_multimap_insert(out, &target, tuple) == 0) {
        qv::key_multimap_free(out);
        *status = kNoMemory;
        return nullptr;
      }
      ++n;
    }
    if (n == 0) {
      qv::key_multimap_free(out);
      *status = -1;
      return nullptr;
    }
  }
  return out;
}

// Joins the group ga of a with the group gb of b. Every x of one is carried to every y of the
// other, so groups of 2 and 3 faces take 6 chains and 12 stored entries. The chains come before
// the renumbering, while the two member lists are still separate.
int merge_face_groups(drv_cad *cad, drv_periodicity *p, int a, int b, int ga, int gb, drv_transform_fn fn,
                      void *data) {
  Store store{p, true};
  if (!qv::key_multimap_key_slot(p->face_groups, ga) || !qv::key_multimap_key_slot(p->face_groups, gb))
    return -1;
  const std::vector<int> xs = members(p->face_groups, ga), ys = members(p->face_groups, gb);
  for (int x : xs)
    for (int y : ys)
      if (const int status = store.put_chain(cad, x, a, fn, data, b, y); status != 0) return status;
  // The smaller number survives. Merging 2 and 5 keeps 2, and 5 is not handed out again because
  // face_group_count only goes up here.
  const int keep = ga < gb ? ga : gb, gone = ga < gb ? gb : ga;
  int status = 0;
  drv_intmultimap *merged = renumbered(
      p->face_groups, gone, keep, p->face_decl_count, [](int *) {}, &status);
  if (!merged) return status;
  for (int f : members(merged, keep))
    if (drv_intmap_set(p->face_group_of, f, keep) == 0) {
      qv::key_multimap_free(merged);
      return kNoMemory;
    }
  // The old multimap is replaced only after each face points to the kept number; a failure before
  // this frees the copy instead.
  qv::key_multimap_free(p->face_groups);
  p->face_groups = merged;
  return 0;
}

}  // namespace

// Records that fn carries face a onto face b. A face missing from face_group_of keeps the number
// 0, meaning no group, and the two numbers select one of four cases: neither grouped, one grouped,
// two groups, or one common group.
int drv_per_link_faces(drv_cad *cad, int a, int b, drv_transform_fn fn, void *data) {
  if (!cad || !cad->periodicity || !fn) return -1;
  drv_periodicity *p = cad->periodicity;
  if (!p->face_group_of || !p->face_groups || !p->face_transform_index) return -1;
  Store store{p, true};
  int ga = 0, gb = 0;
  drv_intmap_find(p->face_group_of, a, &ga);
  drv_intmap_find(p->face_group_of, b, &gb);
  if (ga == 0 && gb == 0) {
    const int g = ++p->face_group_count;
    if (drv_intmap_set(p->face_group_of, a, g) == 0 || drv_intmap_set(p->face_group_of, b, g) == 0 ||
        drv_intmultimap_insert(p->face_groups, g, a) == 0 ||
        drv_intmultimap_insert(p->face_groups, g, b) == 0)
      return kNoMemory;
    return store.put_both(cad, a, b, fn, data);
  }
  if (ga == 0 || gb == 0) {
    // m is the face already in group g and j the one joining. With a group {1, 2}, linking 2 to 3
    // and linking 3 to 2 both give m = 2 and j = 3, but the second needs the inverse.
    const int g = ga ? ga : gb, m = ga ? a : b, j = ga ? b : a;
    if (drv_intmap_set(p->face_group_of, j, g) == 0 || drv_intmultimap_insert(p->face_groups, g, j) == 0)
      return kNoMemory;
    // M onto J: T when M is a, else T's inverse.
    drv_affine_transform inverse{};
    if (drv_transform_inverse(cad, fn, data, &inverse) != 0) return -1;
    drv_transform_fn mj_fn = m == a ? fn : drv_affine_transform_apply;
    void *mj_data = m == a ? data : &inverse;
    // The list already contains j, inserted above, so it is skipped. When 3 joins {1, 2} through
    // 2, face 2 takes the link itself and face 1 goes 1 onto 2 onto 3.
    for (int t : members(p->face_groups, g)) {
      if (t == j) continue;
      const int status = t == m ? store.put_both(cad, m, j, mj_fn, mj_data)
                                : store.put_chain(cad, t, m, mj_fn, mj_data, j, j);
      if (status != 0) return status;
    }
    return 0;
  }
  if (ga != gb) return merge_face_groups(cad, p, a, b, ga, gb, fn, data);
  // Both faces are already related, so the new transformation is only compared, not stored. A
  // repeated link that agrees succeeds; any other result refuses the link, with or without the
  // trace message.
  const drv_transform_pair *stored = store.get(a, b);
  if (!stored) return -1;
  const int differ = drv_transform_same_linear_part(
      stored->fn, stored->data, fn, data, cad->session ? cad->session->tolerances.periodic_tolerance : 0.0);
  if (differ == 0) return 0;
  if (differ == 1 && trace_level(cad) >= 20)
    drv_send_message(cad->session, 0, "cyclic face periodicity : not allowed\n");
  return -1;
}

int drv_per_process_input(drv_cad *cad) {
  if (!cad || !cad->periodicity) return -1;
  drv_periodicity *p = cad->periodicity;
  drv_periodicity_clear_work(cad);
  int status = drv_per_containers_init(cad, 0);
  // Turns a declared id into the id held by the face record. Positions in the map start at 1 while
  // drv_cad_face counts from 0, so a position below 1 or above face_count is refused.
  const auto number_of = [&](int id, int *number) {
    int position = 0;
    if (!p->face_index_of_id || !drv_intmap_find(p->face_index_of_id, id, &position) || position < 1 ||
        position > cad->face_count || !drv_cad_face(cad, position - 1))
      return false;
    *number = drv_cad_face(cad, position - 1)->id;
    return true;
  };
  drv_affine_transform identity{};
  identity.matrix[0] = identity.matrix[4] = identity.matrix[8] = 1.0;
  identity.flags = DRV_AFFINE_IDENTITY;
  for (int i = 0; status == 0 && i < p->face_pairing_count; ++i) {
    const drv_periodic_pairing &pairing = p->face_pairings[i];
    if (!pairing.accepted) continue;
    // The first face of side 1 is the anchor. Sides {A, B} and {C, D} give the links A to C and A
    // to D by the pairing's transformation, then A to B by the identity; B to C and B to D are
    // derived when B joins the group.
    int anchor = 0, other = 0;
    if (!pairing.side1 || pairing.side1->count < 1 || !number_of(pairing.side1->keys[1], &anchor)) {
      status = -1;
      break;
    }
    for (int k = 1; status == 0 && k <= pairing.side2->count; ++k)
      status = number_of(pairing.side2->keys[k], &other)
                   ? drv_per_link_faces(cad, anchor, other, pairing.transform, pairing.transform_data)
                   : -1;
    for (int k = 2; status == 0 && k <= pairing.side1->count; ++k)
      status = number_of(pairing.side1->keys[k], &other)
                   ? drv_per_link_faces(cad, anchor, other, drv_affine_transform_apply, &identity)
                   : -1;
  }
  // A failure midway leaves some groups built, so the work data is cleared again.
  if (status != 0) drv_periodicity_clear_work(cad);
  return status;
}

namespace {

// An entity is a (curve, face) pair, with 0 as the face when curves are paired without faces. The
// result 0 means that it has no group yet.
int entity_group(const drv_periodicity *p, const int *entity) {
  const int *g = drv_pairmap_find(p->curve_face_group, entity);
  return g ? *g : 0;
}

// The orientation of an entity in group g: +1, -1, or 0 when it is not there.
int orientation_in(const drv_periodicity *p, int g, const int *entity) {
  // The sign is part of the stored tuple, so both values have to be tried.
  for (const int s : {1, -1}) {
    const int triple[3] = {entity[0], entity[1], s};
    if (qv::key_multimap_find(p->curve_groups, g, triple)) return s;
  }
  return 0;
}

// h and g are the entity groups of e1 and e2, while ga and gb are the groups of their plain
// curves. Transformations are completed between the curves of ga and gb, as merge_face_groups does
// for faces.
int merge_curve_groups(drv_cad *cad, drv_periodicity *p, const int *e1, const int *e2, int o, int h, int g,
                       drv_transform_fn fn, void *data) {
  if (p->curve_work_size <= 0) return kNoMemory;
  Store store{p, false};
  int ga = 0, gb = 0;
  if (!drv_intmap_find(p->curve_group_of, e1[0], &ga) || !drv_intmap_find(p->curve_group_of, e2[0], &gb) ||
      !qv::key_multimap_key_slot(p->group_curves, ga) || !qv::key_multimap_key_slot(p->group_curves, gb))
    return -1;
  const std::vector<int> xs = members(p->group_curves, ga), ys = members(p->group_curves, gb);
  for (int x : xs)
    for (int y : ys)
      if (const int status = store.put_chain(cad, x, e1[0], fn, data, e2[0], y); status != 0) return status;
  const int keep = g < h ? g : h, gone = g < h ? h : g;

  int status = 0;
  drv_intmultimap *curves = renumbered(
      p->group_curves, gone, keep, p->curve_work_size, [](int *) {}, &status);
  if (!curves) return status;
  for (int c : members(curves, keep))
    if (drv_intmap_set(p->curve_group_of, c, keep) == 0) {
      qv::key_multimap_free(curves);
      return kNoMemory;
    }
  int o1 = orientation_in(p, h, e1);
  const int o2 = orientation_in(p, g, e2);
  if (o1 == 0 || o2 == 0) {
    qv::key_multimap_free(curves);
    return kNoMemory;
  }
  // The product of both signs is the relation the entities would have if the groups were joined
  // unchanged. With e1 at 1 in group 2, e2 at -1 in group 5 and o = 1, the product is -1, so the
  // signs of group 5 are flipped and e2 becomes 1. Only relative signs matter within a group.
  if (o2 == -1) o1 = -o1;
  const bool negate = o1 != o;
  drv_intmultimap *triples = renumbered(
      p->curve_groups, gone, keep, p->curve_work_size, [negate](int *t) { t[2] = negate ? -t[2] : t[2]; },
      &status);
  if (!triples) {
    qv::key_multimap_free(curves);
    return status;
  }
  qv::key_multimap_cursor cursor;
  qv::key_multimap_cursor_seek(&cursor, triples, keep);
  while (const int *t = qv::key_multimap_next_tuple(&cursor)) {
    const int entity[2] = {t[0], t[1]};
    // The curve's list of groups names the kept number instead.
    qv::key_multimap_remove(p->curve_groups_of, t[0], &gone);
    if (drv_pairmap_set(p->curve_face_group, entity, keep) == 0 ||
        drv_intmultimap_insert(p->curve_groups_of, t[0], keep) == 0) {
      qv::key_multimap_free(curves);
      qv::key_multimap_free(triples);
      return kNoMemory;
    }
  }
  qv::key_multimap_free(p->curve_groups);
  qv::key_multimap_free(p->group_curves);
  p->curve_groups = triples;
  p->group_curves = curves;
  return 0;
}

}  // namespace

// Relates entity1 to entity2 by fn; o = 1 means the same direction. With adjust set, o first
// passes through drv_orientation_to_representatives, which may change it. Relinking passes adjust
// = 0 because its signs come from existing groups.
int drv_per_link_curves(drv_cad *cad, const int *entity1, const int *entity2, drv_transform_fn fn, void *data,
                        int o, int adjust) {
  if (!cad || !cad->periodicity || !fn || !entity1 || !entity2) return -1;
  drv_periodicity *p = cad->periodicity;
  if (!p->curve_face_group || !p->curve_groups || !p->curve_group_of || !p->group_curves ||
      !p->curve_groups_of || !p->curve_transform_index)
    return -1;
  Store store{p, false};
  const int a = entity1[0], b = entity2[0];
  const int h = entity_group(p, entity1), g = entity_group(p, entity2);
  if (adjust) drv_orientation_to_representatives(cad, drv_curve_edge(cad, a), drv_curve_edge(cad, b), &o);
  const int sign = o == 1 ? 1 : -1;
  if (h == 0 && g == 0) {
    // entity1 becomes the reference with sign 1 and entity2 takes the relative sign. The same
    // number n serves as entity group and as curve group.
    const int n = ++p->curve_group_count;
    const int t1[3] = {a, entity1[1], 1}, t2[3] = {b, entity2[1], sign};
    if (drv_pairmap_set(p->curve_face_group, entity1, n) == 0 ||
        drv_pairmap_set(p->curve_face_group, entity2, n) == 0 ||
        qv::key_multimap_insert(p->curve_groups, &n, t1) == 0 ||
        qv::key_multimap_insert(p->curve_groups, &n, t2) == 0 ||
        drv_intmap_set(p->curve_group_of, a, n) == 0 || drv_intmap_set(p->curve_group_of, b, n) == 0 ||
        drv_intmultimap_insert(p->group_curves, n, a) == 0 ||
        drv_intmultimap_insert(p->group_curves, n, b) == 0 ||
        drv_intmultimap_insert(p->curve_groups_of, a, n) == 0 ||
        drv_intmultimap_insert(p->curve_groups_of, b, n) == 0)
      return kNoMemory;
    return store.put_both(cad, a, b, fn, data);
  }
  if (h == 0 || g == 0) {
    const int gid = h ? h : g;
    const int *m = h ? entity1 : entity2, *j = h ? entity2 : entity1;
    if (drv_pairmap_set(p->curve_face_group, j, gid) == 0) return kNoMemory;
    // The new sign is the member's sign times the link's: a member at -1 linked in the opposite
    // direction gives j the sign 1.
    const int mo = orientation_in(p, gid, m);
    if (mo == 0) return -1;
    const int jt[3] = {j[0], j[1], mo == 1 ? sign : -sign};
    int group = 0;
    if (qv::key_multimap_insert(p->curve_groups, &gid, jt) == 0) return kNoMemory;
    // The curve group is looked up separately because its number may differ from gid when a curve
    // lies in several entity groups.
    if (!drv_intmap_find(p->curve_group_of, m[0], &group)) return -1;
    if (drv_intmap_set(p->curve_group_of, j[0], group) == 0 ||
        drv_intmultimap_insert(p->group_curves, group, j[0]) == 0 ||
        drv_intmultimap_insert(p->curve_groups_of, j[0], gid) == 0)
      return kNoMemory;
    drv_affine_transform inverse{};
    if (drv_transform_inverse(cad, fn, data, &inverse) != 0) return -1;
    drv_transform_fn mj_fn = m == entity1 ? fn : drv_affine_transform_apply;
    void *mj_data = m == entity1 ? data : &inverse;
    for (int t : members(p->group_curves, group)) {
      if (t == j[0]) continue;
      const int status = t == m[0] ? store.put_both(cad, m[0], j[0], mj_fn, mj_data)
                                   : store.put_chain(cad, t, m[0], mj_fn, mj_data, j[0], j[0]);
      if (status != 0) return status;
    }
    return 0;
  }
  if (h != g) return merge_curve_groups(cad, p, entity1, entity2, o, h, g, fn, data);
  const drv_transform_pair *stored = store.get(a, b);
  if (!stored) return -1;
  const int differ = drv_transform_same_linear_part(
      stored->fn, stored->data, fn, data, cad->session ? cad->session->tolerances.periodic_tolerance : 0.0);
  if (differ == 0) return 0;
  // In mode 1 a differing transformation is tolerated, with a warning at trace level 5, and the
  // stored one stays in force; only a negative comparison result is an error. Other modes refuse
  // any difference.
  if (p->mode == 1) {
    if (differ < 0) return -1;
    if (trace_level(cad) >= 5) drv_send_message(cad->session, 0, "warning, may have a cyclic periodicity\n");
    return 0;
  }
  if (differ == 1 && trace_level(cad) >= 20)
    drv_send_message(cad->session, 0, "cyclic edge periodicity : not allowed\n");
  return -1;
}

// Links the curves of each matched pair of pieces. A piece without a curve or a refused link sets
// p->failure and returns 0, so the caller must look at both. The status -1 is left for missing
// arguments and for an unlinked face in mode 1.
int drv_per_store_curve_links(drv_cad *cad, drv_periodicity *p, const drv_triplemap *piece_curves,
                              const drv_candidate_list *matches, const drv_intmap *faces12, int is_face,
                              drv_transform_fn fn, void *data) {
  if (!cad || !p || !piece_curves || !matches) return -1;
  const auto curve_of = [&](const drv_per_piece &q, int *curve) {
    const drv_edges_bis_entry &e = (q.side == 1 ? p->edges_bis1 : p->edges_bis2)[q.curve];
    // Pieces are stored with increasing ends, but a match may run them backward, so both orders
    // are tried.
    const int forward[3] = {e.entity, q.from, q.to}, backward[3] = {e.entity, q.to, q.from};
    const int *c = drv_triplemap_find(piece_curves, forward);
    if (!c) c = drv_triplemap_find(piece_curves, backward);
    if (c) *curve = *c;
    return c != nullptr;
  };
  for (int i = 0; i < matches->count; ++i) {
    const drv_candidate &m = matches->matches[i];
    int c1 = 0, c2 = 0;
    // A matched piece that no curve carries cannot be related.
    if (!curve_of(m.piece1, &c1) || !curve_of(m.piece2, &c2)) {
      p->failure = 1;
      return 0;
    }
    // Pieces 0 to 3 and 5 to 2 run in opposite directions and give -1; 0 to 3 and 2 to 5 give 1.
    const int o = (m.piece1.from < m.piece1.to) == (m.piece2.from < m.piece2.to) ? 1 : -1;
    if (!is_face) {
      const int e1[2] = {c1, 0}, e2[2] = {c2, 0};
      if (drv_per_link_curves(cad, e1, e2, fn, data, o, 1) != 0) {
        p->failure = 1;
        return 0;
      }
      continue;
    }
    // The curves are linked once for each face of the first curve that has an image, as (c1, face)
    // and (c2, image face). One curve can thus sit in several entity groups.
    const drv_intset *faces = p->edges_bis1[m.piece1.curve].faces;
    for (int k = 1; faces && k <= faces->count; ++k) {
      int g = 0;
      if (!faces12 || !drv_intmap_find(faces12, faces->keys[k], &g)) {
        if (p->mode == 1) {
          if (trace_level(cad) >= 5) drv_send_message(cad->session, 0, "not linked face\n");
          return -1;
        }
        continue;
      }
      const int e1[2] = {c1, faces->keys[k]}, e2[2] = {c2, g};
      if (drv_per_link_curves(cad, e1, e2, fn, data, o, 1) != 0) {
        p->failure = 1;
        return 0;
      }
    }
  }
  return 0;
}

// Carries the relations of group n over to newly cut pieces. m maps the representative of an old
// curve to that of its new piece and must cover each curve met in the groups, or the result is -1.
int drv_per_relink_curve_groups(drv_cad *cad, int n, const drv_intmap *m) {
  if (!cad || !cad->periodicity || !m) return -1;
  drv_periodicity *p = cad->periodicity;
  if (!p->group_curves || !qv::key_multimap_key_slot(p->group_curves, n)) return -1;
  // Distinct group numbers are collected first, so a group shared by several curves is relinked
  // once.
  std::vector<int> groups;
  for (int c : members(p->group_curves, n))
    for (int k : members(p->curve_groups_of, c))
      if (std::find(groups.begin(), groups.end(), k) == groups.end()) groups.push_back(k);
  Store store{p, false};
  for (int k : groups) {
    if (!qv::key_multimap_key_slot(p->curve_groups, k)) return -1;
    // The triples are copied out because drv_per_link_curves inserts into this same multimap.
    std::vector<std::array<int, 3>> triples;
    qv::key_multimap_cursor cursor;
    qv::key_multimap_cursor_seek(&cursor, p->curve_groups, k);
    while (const int *t = qv::key_multimap_next_tuple(&cursor)) triples.push_back({t[0], t[1], t[2]});
    if (triples.empty()) continue;
    int c0 = 0;
    if (!drv_intmap_find(m, drv_curve_rep_id(cad, triples[0][0]), &c0)) return -1;
    // Linking the first entity to each other one is enough, since the joins derive the remaining
    // pairs: 3 entities take 2 links. The product of two signs is their relative orientation, so
    // -1 and -1 give 1.
    for (std::size_t i = 1; i < triples.size(); ++i) {
      const drv_transform_pair *t = store.get(triples[0][0], triples[i][0]);
      int ci = 0;
      // A pair of one group without its transformation cannot be related.
      if (!t || !drv_intmap_find(m, drv_curve_rep_id(cad, triples[i][0]), &ci)) return -1;
      const drv_transform_pair copy = *t;  // the store may grow under the link
      const int e0[2] = {c0, triples[0][1]}, ei[2] = {ci, triples[i][1]};
      if (drv_per_link_curves(cad, e0, ei, copy.fn, copy.data, triples[0][2] * triples[i][2], 0) != 0) return kNoMemory;
    }
  }
  return 0;
}
