#ifndef DRV_CONTAINERS_H
#define DRV_CONTAINERS_H

// The pre-processor's integer containers: the common family under the
// pre-processor's names, plus its pointer array, the multimap value iterator
// and two heap sorts. Hashed containers number their entries from 1; 0 means
// absent or the end of a chain everywhere.

#include <cstdint>

#include "common/containers/qv_containers.h"

using drv_intset = qv::int_set;
using drv_intmap = qv::int_map;
using drv_intarray = qv::int_array;
using drv_keyset = qv::int_key_set;
using drv_pairset = qv::pair_key_set;
// Several values per key; its tuples are single ints.
using drv_intmultimap = qv::key_multimap;
// Several ordered pairs of ints per int key.
using drv_pairmultimap = qv::key_multimap;
using drv_intpairmultimap = qv::key_multimap;
// One int value per int key.
using drv_intkeymap = qv::key_map<qv::int_key>;

// One int value per ordered pair of ints: (a, b) and (b, a) differ; an edge
// is stored as (smaller, larger) vertex number.
struct drv_pairmap {
  qv::ordered_pair_key_set *keys;
  std::int32_t value_capacity;
  std::int32_t *values;  // by key slot
};

// The same by ordered triples of ints.
struct drv_triplemap {
  qv::ordered_triple_key_set *keys;
  std::int32_t value_capacity;
  std::int32_t *values;
};

// Unordered pair keys to ordered pair values: the key set numbers the keys
// and the values live under the key's entry number in an int-keyed multimap
// of pairs, so a pair value's bucket is |a + b| modulo the row width.
struct drv_pairkey_multimap {
  drv_pairset *keys;
  qv::key_multimap *values;
};

// Pointer array indexed from 0 (or by id, entry 0 unused): faces, edge uses,
// wires, curve slots, classes. count is the number of entries allocated.
struct drv_ptrarray {
  void **items;
  std::int32_t count;
};

// Iteration over the values of one key of a multimap: set `map`, then
// drv_intmultimap_iter_begin, then drv_intmultimap_next until it gives 0.
struct drv_intmultimap_iter {
  const drv_intmultimap *map;
  std::int32_t key_entry;  // entry of the key in the key set, 0 for none
  std::int32_t column;     // next cell of the key's row to read
  std::int32_t current;    // current value entry, 0 before the first step
};

// Sets and maps. find: entry number, 0 when absent. insert/set: entry
// number, 0 when growth failed (nothing lost). new: null when buckets < 1,
// capacity < 1 or memory runs out.
drv_intset *drv_intset_new(int buckets, int capacity);
int drv_intset_find(const drv_intset *set, int key);
int drv_intset_insert(drv_intset *set, int key);
int drv_intset_remove(drv_intset *set, int key);
void drv_intset_free(drv_intset *set);
// Grows the set (the family's steps) until n keys fit: 0, or -5 with the
// keys kept.
int drv_intset_fit(drv_intset *set, long long n);

drv_intmap *drv_intmap_new(int buckets, int capacity);
int drv_intmap_find(const drv_intmap *map, int key, int *value);
int drv_intmap_set(drv_intmap *map, int key, int value);
void drv_intmap_free(drv_intmap *map);

// Growable arrays: push gives the new count (0 when growth failed); remove
// moves the last item into the hole and gives the 1-based position the
// value had, 0 when absent.
drv_intarray *drv_intarray_new(int capacity);
int drv_intarray_push(drv_intarray *array, int value);
int drv_intarray_remove(drv_intarray *array, int value);
void drv_intarray_free(drv_intarray *array);

int drv_keyset_reserve(drv_keyset *set, int buckets, int capacity);
int drv_keyset_find(const drv_keyset *set, const int *key);
void drv_keyset_free(drv_keyset *set);

drv_pairset *drv_pairset_new(int buckets, int capacity);
int drv_pairset_reserve(drv_pairset *set, int buckets, int capacity);
void drv_pairset_free(drv_pairset *set);

drv_intmultimap *drv_intmultimap_new(int buckets, int key_capacity, int value_capacity, int width);
// The entry of value under key (existing or new), 0 when growth failed.
int drv_intmultimap_insert(drv_intmultimap *map, int key, int value);
void drv_intmultimap_free(drv_intmultimap *map);
// Add-if-absent: the entry of the value under the key, existing or new; 0
// when growth failed, the container as it was (apart from capacities).
int drv_intmultimap_add(drv_intmultimap *map, const int *key, const int *value);
drv_intpairmultimap *drv_intpairmultimap_new(int buckets, int key_capacity, int value_capacity, int width);
int drv_intpairmultimap_add(drv_intpairmultimap *map, const int *key, const int *pair);
drv_pairkey_multimap *drv_pairkey_multimap_new(int buckets, int key_capacity, int value_capacity, int width);
int drv_pairmultimap_add(drv_pairkey_multimap *map, const int *key, const int *pair);
void drv_pairkey_multimap_free(drv_pairkey_multimap *map);
// Iteration over the values of a pair key: the iterator's map is the
// multimap of values and its key the pair's entry.
int drv_pairkey_multimap_iter_begin(drv_intmultimap_iter *iter, const drv_pairkey_multimap *map, const int *key);

// Pair sets by int[2]: entry, or 0 when absent / growth failed.
int drv_pairset_insert(drv_pairset *set, const int *pair);
int drv_pairset_find(const drv_pairset *set, const int *pair);

drv_pairmap *drv_pairmap_new(int buckets, int capacity);
// The key's slot (value replaced when present), 0 when memory runs out.
int drv_pairmap_set(drv_pairmap *map, const int *key, int value);
// The value stored under key, null when absent.
int *drv_pairmap_find(const drv_pairmap *map, const int *key);
void drv_pairmap_free(drv_pairmap *map);

drv_triplemap *drv_triplemap_new(int buckets, int capacity);
int drv_triplemap_set(drv_triplemap *map, const int *key, int value);
int *drv_triplemap_find(const drv_triplemap *map, const int *key);
void drv_triplemap_free(drv_triplemap *map);

drv_intkeymap *drv_intkeymap_new(int buckets, int capacity);
// Stores value under key (overwriting): the key's entry, 0 when growth failed.
int drv_intkeymap_set(drv_intkeymap *map, const int *key, const int *value);
int drv_intkeymap_find(const drv_intkeymap *map, int key, int *value);
void drv_intkeymap_free(drv_intkeymap *map);

int drv_intmultimap_iter_begin(drv_intmultimap_iter *iter, const int *key);
int drv_intmultimap_next(drv_intmultimap_iter *iter);
inline int drv_intmultimap_value(const drv_intmultimap *map, int entry) { return map->entries[entry]; }

// Resizes to n entries; on failure the old items stay and the old count is
// returned. New entries are not cleared.
int drv_ptrarray_resize(drv_ptrarray *array, int n);

// Records sorted by increasing key with a bottom-up heap sort.
struct drv_sort_pair {
  union {
    void *pointer;
    std::int64_t integer;
  } payload;
  double key;
  std::int32_t value;
};

struct drv_sort_quad {
  double key;
  double second;
  std::int32_t value;
  double third;
};

void drv_heapsort_pairs(int n, drv_sort_pair *records);
void drv_heapsort_quads(int n, drv_sort_quad *records);

#endif
