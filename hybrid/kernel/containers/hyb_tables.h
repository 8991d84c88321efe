#ifndef QV_HYB_TABLES_H
#define QV_HYB_TABLES_H

// The hybrid stages' hash tables, all on the shared containers: face
// tables whose keys compare as vertex sets (toggling every face of a set of
// elements leaves its boundary), face index maps, integer sets and integer
// or pair multimaps (distinct values per key, first-insertion order).
// Tables grow by 21 slots while below 357, then by a seventeenth; buckets
// are fixed at creation. Growth failures return -5 (0 for slot results)
// and leave the table as it was.

#include "common/containers/qv_containers.h"

using hyb_tri_face_table = qv::key_set<qv::triple_key>;
using hyb_quad_face_table = qv::key_set<qv::unordered_quad_key>;
using hyb_tri_face_index_map = qv::key_map<qv::triple_key>;
using hyb_quad_face_index_map = qv::key_map<qv::unordered_quad_key>;
using hyb_int_set = qv::key_set<qv::int_key>;
using hyb_pair_set = qv::key_set<qv::pair_key>;  // unordered pairs (edges)
using hyb_int_multimap = qv::key_multimap;
using hyb_pair_multimap = qv::key_multimap;

constexpr int kHybTableGrowthLimit = 356;  // last capacity grown by 21

// size buckets and size slots; nullptr when size < 1 or memory runs out.
hyb_tri_face_table *hyb_tri_face_table_new(int size);
hyb_quad_face_table *hyb_quad_face_table_new(int size);
// A non-zero argument resizes: 0 or -5.
int hyb_tri_face_table_reserve(hyb_tri_face_table *table, int buckets, int capacity);
int hyb_quad_face_table_reserve(hyb_quad_face_table *table, int buckets, int capacity);
void hyb_tri_face_table_free(hyb_tri_face_table *table);
void hyb_quad_face_table_free(hyb_quad_face_table *table);
// Removes the face when present (the last slot moves into its place), else
// stores it in the given order: 0, or -5 when the table cannot grow.
int hyb_tri_face_table_toggle(hyb_tri_face_table *table, int a, int b, int c);
int hyb_quad_face_table_toggle(hyb_quad_face_table *table, int a, int b, int c, int d);
// 0 when the two four-int keys are permutations of each other, else 1.
int hyb_quad_key_differs(const int *k1, const int *k2);
// The key stored in slot s, in its first insertion order.
inline const int *hyb_tri_face_key(const hyb_tri_face_table *table, int slot) { return &table->keys[slot].a; }
inline const int *hyb_quad_face_key(const hyb_quad_face_table *table, int slot) { return table->keys[slot].v; }

// Every face of one element (vertex slots s[0..]) toggled in the element's
// face order: 0 or the first -5.
int hyb_tetra_faces_toggle(hyb_tri_face_table *triangles, const int *s);
int hyb_pyramid_faces_toggle(hyb_tri_face_table *triangles, hyb_quad_face_table *quadrangles, const int *s);
int hyb_prism_faces_toggle(hyb_tri_face_table *triangles, hyb_quad_face_table *quadrangles, const int *s);
int hyb_hexa_faces_toggle(hyb_quad_face_table *quadrangles, const int *s);

// Face index maps: the input-face number of each stored face; a face
// inserted twice keeps the last number. Slot, 0 when memory ran out.
hyb_tri_face_index_map *hyb_tri_face_index_map_new(int size);
hyb_quad_face_index_map *hyb_quad_face_index_map_new(int size);
int hyb_tri_face_index_map_insert(hyb_tri_face_index_map *map, const int *key, int index);
int hyb_quad_face_index_map_insert(hyb_quad_face_index_map *map, const int *key, int index);
// The slot of the face, 0 when absent; *index its number.
int hyb_tri_face_index_map_lookup(const hyb_tri_face_index_map *map, const int *key, int *index);
int hyb_quad_face_index_map_lookup(const hyb_quad_face_index_map *map, const int *key, int *index);
void hyb_tri_face_index_map_free(hyb_tri_face_index_map *map);
void hyb_quad_face_index_map_free(hyb_quad_face_index_map *map);

hyb_int_set *hyb_int_set_new(int buckets, int capacity);
int hyb_int_set_reserve(hyb_int_set *set, int buckets, int capacity);
// The slot of key (new or old), 0 when the set cannot grow.
int hyb_int_set_insert(hyb_int_set *set, int key);
void hyb_int_set_free(hyb_int_set *set);

hyb_pair_set *hyb_pair_set_new(int buckets, int capacity);
// The slot of the edge {a, b} (new or old), 0 when the set cannot grow.
int hyb_pair_set_insert(hyb_pair_set *set, int a, int b);
// The slot of the edge {a, b}, 0 when absent.
int hyb_pair_set_find(const hyb_pair_set *set, int a, int b);
void hyb_pair_set_free(hyb_pair_set *set);

// n key buckets, m keys, rows and values (row width 1); nullptr when n <= 0
// or memory runs out. The general form takes the tuple and row widths.
hyb_int_multimap *hyb_int_multimap_new(int n, int m);
hyb_pair_multimap *hyb_pair_multimap_new(int n, int m);
qv::key_multimap *hyb_multimap_new(int n, int m, int tuple_width, int row_width);
// Non-zero rows: keys and rows to `rows`; non-zero values: value slots.
int hyb_int_multimap_reserve(hyb_int_multimap *map, int rows, int values);
int hyb_pair_multimap_reserve(hyb_pair_multimap *map, int rows, int values);
// The slot of value under key (old when already there), 0 when memory ran out.
int hyb_int_multimap_insert(hyb_int_multimap *map, int key, int value);
int hyb_pair_multimap_insert(hyb_pair_multimap *map, int key, int first, int second);
void hyb_int_multimap_free(hyb_int_multimap *map);
void hyb_pair_multimap_free(hyb_pair_multimap *map);

#endif
