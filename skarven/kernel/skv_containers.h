#ifndef SKV_CONTAINERS_H
#define SKV_CONTAINERS_H

// The kernel's integer containers under their own names: the growable list
// and the chained hashes of the shared container family, nothing more.

#include "common/containers/qv_containers.h"

// skv_int_list: capacity, count, items; doubling growth; a zeroed record has
// capacity 0 and refuses pushes until it is reserved.
using skv_int_list = qv::int_array;

// A list of `capacity` zeroed slots; nullptr when capacity is 0 or memory
// runs out.
inline skv_int_list *skv_int_list_new(int capacity) { return qv::int_array_new(capacity); }
// The new count, or 0 when the list cannot grow (the list is unchanged).
inline int skv_int_list_push(skv_int_list *list, int value) { return qv::int_array_push(list, value); }
// Exactly n slots, the new ones zeroed: 0 or -5.
inline int skv_int_list_reserve(skv_int_list *list, int n) { return qv::int_array_resize(list, n); }
inline void skv_int_list_free(skv_int_list *list) { qv::int_array_free(list); }

// skv_int_hash: count, capacity, bucket count, keys, bucket heads, links.
// Keys are single ints, unordered pairs or unordered triples; growth +21 up
// to a capacity of 373, then +capacity/17; never rehashed.
template <class Kind>
using skv_hash = qv::key_set<Kind>;
using skv_int_hash = skv_hash<qv::int_key>;
using skv_pair_hash = skv_hash<qv::pair_key>;
using skv_triangle_hash = skv_hash<qv::triple_key>;

template <class Kind>
inline skv_hash<Kind> *skv_int_hash_new(int buckets, int capacity) {
  return qv::key_set_new<Kind>(buckets, capacity);
}
// A 0 argument leaves that size; entries are not rehashed. 0 or -5.
template <class Kind>
inline int skv_int_hash_reserve(skv_hash<Kind> *hash, int buckets, int capacity) {
  return qv::key_set_reserve(hash, buckets, capacity);
}
template <class Kind>
inline int skv_int_hash_find(const skv_hash<Kind> *hash, const typename Kind::type &key) {
  return qv::key_set_find(hash, key);
}
// The entry of key, appended when absent; 0 when growth failed.
template <class Kind>
inline int skv_int_hash_add(skv_hash<Kind> *hash, const typename Kind::type &key) {
  return qv::key_set_insert(hash, key);
}
template <class Kind>
inline void skv_int_hash_free(skv_hash<Kind> *hash) {
  qv::key_set_free(hash);
}

// skv_int_map: a hash with one int value per entry.
template <class Kind>
using skv_map = qv::key_map<Kind>;
using skv_int_map = skv_map<qv::int_key>;

template <class Kind>
inline skv_map<Kind> *skv_int_map_new(int buckets, int capacity) {
  return qv::key_map_new<Kind>(buckets, capacity);
}
// The value slot of key, nullptr when absent.
template <class Kind>
inline int *skv_int_map_find(const skv_map<Kind> *map, const typename Kind::type &key) {
  return qv::key_map_find(map, key);
}
// The entry number (a present key keeps its entry, its value overwritten);
// 0 when memory runs out.
template <class Kind>
inline int skv_int_map_put(skv_map<Kind> *map, const typename Kind::type &key, int value) {
  return qv::key_map_put(map, key, value);
}
// Values, entries and links to exactly n: 0 or -5.
template <class Kind>
inline int skv_int_map_reserve(skv_map<Kind> *map, int n) {
  return qv::key_map_reserve(map, n);
}
// The map's hash core: a non-zero `buckets` or `entries` sets that size.
template <class Kind>
inline int skv_int_map_resize(skv_map<Kind> *map, int buckets, int entries) {
  return qv::key_set_reserve(&map->set, buckets, entries);
}
template <class Kind>
inline void skv_int_map_free(skv_map<Kind> *map) {
  qv::key_map_free(map);
}

// 1 when u is a cyclic rotation of the triangle t, -1 when it is a rotation
// of t reversed, else 0.
inline int skv_compare_triangles(const int t[3], const int u[3]) {
  for (int s = 0; s < 3; ++s) {
    if (u[s] != t[0]) continue;
    if (u[(s + 1) % 3] == t[1] && u[(s + 2) % 3] == t[2]) return 1;
    if (u[(s + 2) % 3] == t[1] && u[(s + 1) % 3] == t[2]) return -1;
  }
  return 0;
}

#endif
