// The set multimap of the frontal filter: keys in a shared hash, each
// key's values chained in the buckets of its own row.

#include <cstdlib>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_frontal.h"

namespace {

// Keeps for each key a set of distinct integers. The key set turns a key into an entry number
// counted from 1, the entry selects a row of bucket heads, and a value's bucket in that row starts
// a chain through links. Inserting adds the key first, brings the rows up to it, then walks the
// chain, so a repeated pair returns its old index. Index 0 both ends a chain and reports failure,
// so values are stored from 1.
int bucket_of(int value, int buckets) { return static_cast<int>(std::abs(static_cast<long long>(value)) % buckets); }

}  // namespace

template <class Kind>
skv_set_multimap<Kind> *skv_set_multimap_new(int buckets, int keys, int buckets_per_row, int values) {
  auto *map = qv::alloc_array<skv_set_multimap<Kind>>(1);
  if (!map) return nullptr;
  map->buckets_per_row = buckets_per_row > 0 ? buckets_per_row : 1;
  map->keys = qv::key_set_new<Kind>(buckets > 0 ? buckets : 1, keys > 0 ? keys : 1);
  // Reserving reads the row count and the capacities, which nothing here has set, so the record
  // has to come zeroed from the allocator.
  if (!map->keys || skv_set_multimap_reserve(map, keys, values) != SKV_OK) {
    skv_set_multimap_free(map);
    return nullptr;
  }
  return map;
}

template <class Kind>
int skv_set_multimap_reserve(skv_set_multimap<Kind> *map, int rows, int values) {
  if (rows > 0) {
    if (rows > map->keys->capacity && qv::key_set_reserve(map->keys, 0, rows) != SKV_OK) return SKV_NOMEM;
    if (rows > map->rows) {
      int *grown = qv::realloc_array(map->row_buckets, static_cast<long long>(rows) * map->buckets_per_row);
      if (!grown) return SKV_NOMEM;
      // A head of 0 means an empty chain, so new rows must be zeroed: going from 10 to 15 rows of
      // 4 buckets clears heads 40 to 59.
      std::memset(grown + static_cast<long>(map->rows) * map->buckets_per_row, 0,
                  sizeof(int) * static_cast<std::size_t>(rows - map->rows) * static_cast<std::size_t>(map->buckets_per_row));
      map->row_buckets = grown;
      map->rows = rows;
    }
  }
  if (values > map->value_capacity) {
    int *v = qv::realloc_array(map->values, values + 1LL);
    if (!v) return SKV_NOMEM;
    // Stored at once, because the old block is gone even if growing the links then fails. The
    // capacity rises only when both arrays have grown.
    map->values = v;
    int *l = qv::realloc_array(map->links, values + 1LL);
    if (!l) return SKV_NOMEM;
    map->links = l;
    if (map->value_capacity == 0) map->values[0] = map->links[0] = 0;
    map->value_capacity = values;
  }
  return SKV_OK;
}

template <class Kind>
int skv_set_multimap_insert(skv_set_multimap<Kind> *map, const typename Kind::type &key, int value) {
  const int entry = qv::key_set_insert(map->keys, key);
  if (entry == 0) return 0;
  // The key set may hold more entries than there are rows, so the rows catch up with its capacity.
  if (entry > map->rows && skv_set_multimap_reserve(map, map->keys->capacity, 0) != SKV_OK) return 0;
  // Entry 3 with 4 buckets per row and value 10 gives bucket 2 and head 2 * 4 + 2 = 10.
  const int head = (entry - 1) * map->buckets_per_row + bucket_of(value, map->buckets_per_row);
  int last = 0;  // the chain's last entry, 0 while it is empty
  for (int e = map->row_buckets[head]; e != 0; e = map->links[e]) {
    if (map->values[e] == value) return e;
    last = e;
  }
  if (map->value_count >= map->value_capacity) {
    const long long grown = static_cast<long long>(map->value_capacity * 1.2);
    // Growth is a fifth or 11 slots, whichever is more: 20 becomes 31, 100 becomes 120.
    const long long next = grown > map->value_capacity + 11LL ? grown : map->value_capacity + 11LL;
    if (next > 0x7ffffffe || skv_set_multimap_reserve(map, 0, static_cast<int>(next)) != SKV_OK) return 0;
  }
  const int fresh = ++map->value_count;
  map->values[fresh] = value;
  map->links[fresh] = 0;
  if (last != 0)
    map->links[last] = fresh;
  else
    map->row_buckets[head] = fresh;
  return fresh;
}

template <class Kind>
void skv_set_multimap_free(skv_set_multimap<Kind> *map) {
  if (!map) return;
  if (map->keys) qv::key_set_free(map->keys);
  quorvane_free(map->row_buckets);
  quorvane_free(map->values);
  quorvane_free(map->links);
  quorvane_free(map);
}

#define SKV_MULTIMAP_INSTANCES(Kind)                                                                    \
  template skv_set_multimap<Kind> *skv_set_multimap_new<Kind>(int, int, int, int);                     \
  template int skv_set_multimap_reserve<Kind>(skv_set_multimap<Kind> *, int, int);                     \
  template int skv_set_multimap_insert<Kind>(skv_set_multimap<Kind> *, const Kind::type &, int);       \
  template void skv_set_multimap_free<Kind>(skv_set_multimap<Kind> *);
SKV_MULTIMAP_INSTANCES(qv::int_key)
SKV_MULTIMAP_INSTANCES(qv::pair_key)
