/*
 * Wraps the shared key sets, key maps and key multimaps for the hybrid stages, giving the tables
 * created here the same growth limit. The element functions send each face of an element through
 * toggle, so a face met an even number of times vanishes and one met an odd number of times stays.
 * Slots count from 1 in these containers, which is why 0 can stand for absent or for a failed
 * insertion, while toggles and reserves answer with a status instead.
 */
#include "hybrid/kernel/containers/hyb_tables.h"

#include "quorvane/alloc.h"
#include "quorvane/status.h"

namespace {

// One size serves as both bucket count and slot count. The growth limit is set right after
// creation, before any insertion can make the table grow.
template <class Kind>
qv::key_set<Kind> *new_table(int size) {
  if (size < 1) return nullptr;
  qv::key_set<Kind> *table = qv::key_set_new<Kind>(size, size);
  if (table) table->growth_limit = kHybTableGrowthLimit;
  return table;
}

// Removal is tried first and its success ends the call, so the face is stored only if it was
// absent. Two tetrahedra sharing a face toggle it twice: the first call stores it, the second
// removes it, whatever vertex order each one uses. The slot from the insertion is turned into a
// status here, slot 0 becoming the memory error.
template <class Kind>
int toggle(qv::key_set<Kind> *table, const typename Kind::type &key) {
  if (qv::key_set_remove(table, key)) return 0;
  return qv::key_set_insert(table, key) != 0 ? 0 : QUORVANE_STATUS_NOMEM;
}

// A key map holds its key set as a member, so the growth limit goes to map->set.
template <class Kind>
qv::key_map<Kind> *new_index_map(int size) {
  if (size < 1) return nullptr;
  qv::key_map<Kind> *map = qv::key_map_new<Kind>(size, size);
  if (map) map->set.growth_limit = kHybTableGrowthLimit;
  return map;
}

// Leaves *index untouched when the face is absent, and index may be null when only presence
// matters. A slot past the end of the value array reads as 0.
template <class Kind>
int lookup(const qv::key_map<Kind> *map, const typename Kind::type &key, int *index) {
  const int slot = qv::key_set_find(&map->set, key);
  if (slot != 0 && index) *index = slot <= map->value_capacity ? map->values[slot] : 0;
  return slot;
}

// These two read exactly three and four ints, so the caller's key may point straight into a longer
// vertex list.
qv::int_triple triple(const int *k) { return {k[0], k[1], k[2]}; }
qv::int_quad quad(const int *k) { return {{k[0], k[1], k[2], k[3]}}; }

// Here a, b and c are positions in the element's vertex list s, not vertex numbers; the same holds
// for quadr.
int tri(hyb_tri_face_table *t, const int *s, int a, int b, int c) {
  return hyb_tri_face_table_toggle(t, s[a], s[b], s[c]);
}
int quadr(hyb_quad_face_table *t, const int *s, int a, int b, int c, int d) {
  return hyb_quad_face_table_toggle(t, s[a], s[b], s[c], s[d]);
}

}  // namespace

hyb_tri_face_table *hyb_tri_face_table_new(int size) { return new_table<qv::triple_key>(size); }
hyb_quad_face_table *hyb_quad_face_table_new(int size) { return new_table<qv::unordered_quad_key>(size); }

int hyb_tri_face_table_reserve(hyb_tri_face_table *table, int buckets, int capacity) {
  return qv::key_set_reserve(table, buckets, capacity);
}
int hyb_quad_face_table_reserve(hyb_quad_face_table *table, int buckets, int capacity) {
  return qv::key_set_reserve(table, buckets, capacity);
}

void hyb_tri_face_table_free(hyb_tri_face_table *table) { qv::key_set_free(table); }
void hyb_quad_face_table_free(hyb_quad_face_table *table) { qv::key_set_free(table); }

int hyb_tri_face_table_toggle(hyb_tri_face_table *table, int a, int b, int c) { return toggle(table, {a, b, c}); }
int hyb_quad_face_table_toggle(hyb_quad_face_table *table, int a, int b, int c, int d) {
  return toggle(table, {{a, b, c, d}});
}

// Uses the same equality as the quadrangle tables, so 1 2 3 4 and 4 3 2 1 do not differ.
int hyb_quad_key_differs(const int *k1, const int *k2) {
  return qv::unordered_quad_key::equal(quad(k1), quad(k2)) ? 0 : 1;
}

// The faces come in the order of the vertex they leave out, 0 to 3. Each edge is run once in each
// direction over the four faces, so the stored orders are consistently oriented. A failure stops
// the sequence but keeps the toggles already made; the same goes for the other elements.
int hyb_tetra_faces_toggle(hyb_tri_face_table *t, const int *s) {
  int status = 0;
  if (!status) status = tri(t, s, 1, 2, 3);
  if (!status) status = tri(t, s, 2, 0, 3);
  if (!status) status = tri(t, s, 3, 0, 1);
  if (!status) status = tri(t, s, 0, 2, 1);
  return status;
}

// The base is listed backwards, 3 2 1 0, so that its edges run against those of the four side
// triangles: 0 to 1 in the first triangle, 1 to 0 in the base.
int hyb_pyramid_faces_toggle(hyb_tri_face_table *t, hyb_quad_face_table *q, const int *s) {
  int status = 0;
  if (!status) status = tri(t, s, 0, 1, 4);
  if (!status) status = tri(t, s, 1, 2, 4);
  if (!status) status = tri(t, s, 2, 3, 4);
  if (!status) status = tri(t, s, 3, 0, 4);
  if (!status) status = quadr(q, s, 3, 2, 1, 0);
  return status;
}

// The three side quadrangles go first, then the two triangles. The triangle 2 1 0 is reversed
// against 3 4 5 because the two ends face opposite ways.
int hyb_prism_faces_toggle(hyb_tri_face_table *t, hyb_quad_face_table *q, const int *s) {
  int status = 0;
  if (!status) status = quadr(q, s, 3, 5, 2, 0);
  if (!status) status = quadr(q, s, 1, 2, 5, 4);
  if (!status) status = quadr(q, s, 0, 1, 4, 3);
  if (!status) status = tri(t, s, 2, 1, 0);
  if (!status) status = tri(t, s, 3, 4, 5);
  return status;
}

int hyb_hexa_faces_toggle(hyb_quad_face_table *q, const int *s) {
  // Each of the twelve edges appears in two rows, once in each direction: 3 to 0 in the first row
  // and 0 to 3 in the third. Changing the order inside a row would break the common orientation.
  static constexpr int kFaces[6][4] = {{3, 0, 4, 7}, {6, 5, 1, 2}, {3, 2, 1, 0},
                                       {4, 5, 6, 7}, {3, 7, 6, 2}, {1, 5, 4, 0}};
  for (const auto &f : kFaces) {
    const int status = quadr(q, s, f[0], f[1], f[2], f[3]);
    if (status) return status;
  }
  return 0;
}

hyb_tri_face_index_map *hyb_tri_face_index_map_new(int size) { return new_index_map<qv::triple_key>(size); }
hyb_quad_face_index_map *hyb_quad_face_index_map_new(int size) {
  return new_index_map<qv::unordered_quad_key>(size);
}
// The index is stored beside the key's slot, and only the first three ints of key are read.
int hyb_tri_face_index_map_insert(hyb_tri_face_index_map *map, const int *key, int index) {
  return qv::key_map_put(map, triple(key), index);
}
int hyb_quad_face_index_map_insert(hyb_quad_face_index_map *map, const int *key, int index) {
  return qv::key_map_put(map, quad(key), index);
}
int hyb_tri_face_index_map_lookup(const hyb_tri_face_index_map *map, const int *key, int *index) {
  return lookup(map, triple(key), index);
}
int hyb_quad_face_index_map_lookup(const hyb_quad_face_index_map *map, const int *key, int *index) {
  return lookup(map, quad(key), index);
}
void hyb_tri_face_index_map_free(hyb_tri_face_index_map *map) { qv::key_map_free(map); }
void hyb_quad_face_index_map_free(hyb_quad_face_index_map *map) { qv::key_map_free(map); }

// Unlike the face tables, buckets and slots are sized separately, and both are passed on without a
// lower bound being tested here.
hyb_int_set *hyb_int_set_new(int buckets, int capacity) {
  hyb_int_set *set = qv::key_set_new<qv::int_key>(buckets, capacity);
  if (set) set->growth_limit = kHybTableGrowthLimit;
  return set;
}
int hyb_int_set_reserve(hyb_int_set *set, int buckets, int capacity) {
  return qv::key_set_reserve(set, buckets, capacity);
}
int hyb_int_set_insert(hyb_int_set *set, int key) { return qv::key_set_insert(set, key); }
void hyb_int_set_free(hyb_int_set *set) { qv::key_set_free(set); }

hyb_pair_set *hyb_pair_set_new(int buckets, int capacity) {
  hyb_pair_set *set = qv::key_set_new<qv::pair_key>(buckets, capacity);
  if (set) set->growth_limit = kHybTableGrowthLimit;
  return set;
}
int hyb_pair_set_insert(hyb_pair_set *set, int a, int b) { return qv::key_set_insert(set, qv::int_pair{a, b}); }
// The pair is compared as an edge, so {a, b} and {b, a} find the same slot.
int hyb_pair_set_find(const hyb_pair_set *set, int a, int b) { return qv::key_set_find(set, qv::int_pair{a, b}); }
void hyb_pair_set_free(hyb_pair_set *set) { qv::key_set_free(set); }

// m sizes the keys and rows as well as the values. The growth limit is set on the key set inside
// the multimap.
qv::key_multimap *hyb_multimap_new(int n, int m, int tuple_width, int row_width) {
  if (n <= 0 || m <= 0) return nullptr;
  qv::key_multimap *map = qv::key_multimap_new(n, m, m, tuple_width, row_width);
  if (map) map->key_set->growth_limit = kHybTableGrowthLimit;
  return map;
}
// Both multimap names are aliases of one type, so the compiler does not notice an int map handed
// to a pair function. The tuple width chosen here, 1 or 2, must match the insert function used
// later.
hyb_int_multimap *hyb_int_multimap_new(int n, int m) { return hyb_multimap_new(n, m, 1, 1); }
hyb_pair_multimap *hyb_pair_multimap_new(int n, int m) { return hyb_multimap_new(n, m, 2, 1); }
int hyb_int_multimap_reserve(hyb_int_multimap *map, int rows, int values) {
  return qv::key_multimap_reserve(map, rows, values);
}
int hyb_pair_multimap_reserve(hyb_pair_multimap *map, int rows, int values) {
  return qv::key_multimap_reserve(map, rows, values);
}
int hyb_int_multimap_insert(hyb_int_multimap *map, int key, int value) {
  return qv::key_multimap_insert(map, &key, &value);
}
// The two ints are laid side by side because the multimap reads a value as one tuple of width 2.
int hyb_pair_multimap_insert(hyb_pair_multimap *map, int key, int first, int second) {
  const int pair[2] = {first, second};
  return qv::key_multimap_insert(map, &key, pair);
}
void hyb_int_multimap_free(hyb_int_multimap *map) { qv::key_multimap_free(map); }
void hyb_pair_multimap_free(hyb_pair_multimap *map) { qv::key_multimap_free(map); }
