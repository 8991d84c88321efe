// The pre-processor's integer containers over the common family, and the
// heap sorts.

#include "plexura/dravik/kernel/model/drv_containers.h"

#include "common/support/qv_memory.h"
#include "quorvane/status.h"

namespace {

// Wraps the common key sets, maps, arrays and multimaps in the plain int interface the model code
// calls, and adds pair and triple maps, a pair-keyed multimap, a resizable pointer table and heap
// sorts. Pair and triple maps are a key set plus a parallel value array: the entry number the set
// gives a key is the index of its value. Entry numbers start at 1, which leaves 0 free to mean
// absent or failed. When storing a value fails after its key went in, the new key is taken out
// again, so no key is left without a value.
template <class Map, class Kind>
Map *map_new(int buckets, int capacity) {
  if (buckets <= 0 || capacity < 0) return nullptr;
  auto *map = qv::alloc_array<Map>(1);
  if (!map) return nullptr;
  map->keys = qv::key_set_new<Kind>(buckets, capacity);
  // One extra element because values are indexed by entry number from 1. A capacity of 0 allocates
  // none; the first map_set then finds its slot beyond value_capacity and creates the array.
  map->values = capacity > 0 ? qv::alloc_array<std::int32_t>(capacity + 1LL) : nullptr;
  map->value_capacity = capacity;
  if (!map->keys || (capacity > 0 && !map->values)) {
    qv::key_set_free(map->keys);
    quorvane_free(map->values);
    quorvane_free(map);
    return nullptr;
  }
  return map;
}

template <class Map, class Key>
int map_set(Map *map, const Key &key, int value) {
  if (!map) return 0;
  // The count before insertion tells a new key from an existing one, since the insertion returns a
  // slot in both cases.
  const int before = map->keys->count;
  const int slot = qv::key_set_insert(map->keys, key);
  if (slot == 0) return 0;
  // The key set can grow by itself, so the value array catches up here. With room for 4 values and
  // a key landing in slot 5 of a set grown to 8, the array is resized to 9 elements.
  if (slot > map->value_capacity) {
    const int capacity = map->keys->capacity;
    auto *grown = qv::realloc_array(map->values, capacity + 1LL);
    if (!grown) {
      // Undo only a key added by this call; an older key keeps its entry. The old value array is
      // still owned by the map, because the result went into a separate pointer.
      if (map->keys->count > before) qv::key_set_drop_last(map->keys);
      return 0;
    }
    map->values = grown;
    map->value_capacity = capacity;
  }
  // Setting a key that is already present overwrites its value in place.
  map->values[slot] = value;
  return slot;
}

template <class Map, class Key>
int *map_find(const Map *map, const Key &key) {
  if (!map) return nullptr;
  const int slot = qv::key_set_find(map->keys, key);
  // The result points into the map's own array, so a later set that has to grow the array can
  // invalidate it. Callers should use it at once and never free it.
  return slot ? &map->values[slot] : nullptr;
}

template <class Map>
void map_free(Map *map) {
  if (!map) return;
  qv::key_set_free(map->keys);
  quorvane_free(map->values);
  quorvane_free(map);
}

}  // namespace

drv_pairmap *drv_pairmap_new(int buckets, int capacity) {
  return map_new<drv_pairmap, qv::ordered_pair_key>(buckets, capacity);
}
int drv_pairmap_set(drv_pairmap *map, const int *key, int value) { return map_set(map, qv::int_pair{key[0], key[1]}, value); }
int *drv_pairmap_find(const drv_pairmap *map, const int *key) { return map_find(map, qv::int_pair{key[0], key[1]}); }
void drv_pairmap_free(drv_pairmap *map) { map_free(map); }

drv_triplemap *drv_triplemap_new(int buckets, int capacity) {
  return map_new<drv_triplemap, qv::ordered_triple_key>(buckets, capacity);
}
int drv_triplemap_set(drv_triplemap *map, const int *key, int value) {
  return map_set(map, qv::int_triple{key[0], key[1], key[2]}, value);
}
int *drv_triplemap_find(const drv_triplemap *map, const int *key) {
  return map_find(map, qv::int_triple{key[0], key[1], key[2]});
}
void drv_triplemap_free(drv_triplemap *map) { map_free(map); }

drv_intset *drv_intset_new(int buckets, int capacity) {
  if (buckets < 1 || capacity < 1) return nullptr;
  return qv::int_set_new(buckets, capacity);
}

// A zeroed record (a set never made) holds nothing.
int drv_intset_find(const drv_intset *set, int key) { return set->heads ? qv::int_set_find(set, key) : 0; }
int drv_intset_insert(drv_intset *set, int key) { return qv::int_set_insert(set, key); }
int drv_intset_remove(drv_intset *set, int key) { return qv::int_set_remove(set, key); }
void drv_intset_free(drv_intset *set) { qv::int_set_free(set); }

// Grows in the set's own steps until n entries fit, possibly several times, and returns at once
// when they already do. A failure keeps whatever growth succeeded. The 64-bit n lets callers pass
// the sum of two counts.
int drv_intset_fit(drv_intset *set, long long n) {
  while (set->capacity < n)
    if (qv::int_set_grow(set) != 0) return QUORVANE_STATUS_NOMEM;
  return 0;
}

drv_intmap *drv_intmap_new(int buckets, int capacity) {
  if (buckets < 1 || capacity < 1) return nullptr;
  return qv::int_map_new(buckets, capacity);
}

int drv_intmap_find(const drv_intmap *map, int key, int *value) { return qv::int_map_find(map, key, value); }
int drv_intmap_set(drv_intmap *map, int key, int value) { return qv::int_map_set(map, key, value); }
void drv_intmap_free(drv_intmap *map) { qv::int_map_free(map); }

drv_intarray *drv_intarray_new(int capacity) { return qv::int_array_new(capacity); }
int drv_intarray_push(drv_intarray *array, int value) { return qv::int_array_push(array, value); }
int drv_intarray_remove(drv_intarray *array, int value) { return qv::int_array_remove(array, value); }
void drv_intarray_free(drv_intarray *array) { qv::int_array_free(array); }

int drv_keyset_reserve(drv_keyset *set, int buckets, int capacity) {
  return qv::key_set_reserve(set, buckets, capacity);
}
// The key is passed by address to match the multi-int forms, but a single int is read.
int drv_keyset_find(const drv_keyset *set, const int *key) { return qv::key_set_find(set, *key); }
void drv_keyset_free(drv_keyset *set) { qv::key_set_free(set); }

drv_pairset *drv_pairset_new(int buckets, int capacity) {
  if (buckets < 1 || capacity < 0) return nullptr;
  return qv::key_set_new<qv::pair_key>(buckets, capacity);
}
int drv_pairset_reserve(drv_pairset *set, int buckets, int capacity) {
  return qv::key_set_reserve(set, buckets, capacity);
}
void drv_pairset_free(drv_pairset *set) { qv::key_set_free(set); }

// Keys here are one int wide and width sets the row width of the table; drv_intpairmultimap_new
// differs only in passing 2 for the size of a value.
drv_intmultimap *drv_intmultimap_new(int buckets, int key_capacity, int value_capacity, int width) {
  return qv::key_multimap_new(buckets, key_capacity, value_capacity, 1, width);
}

int drv_intmultimap_insert(drv_intmultimap *map, int key, int value) {
  return qv::key_multimap_insert(map, &key, &value);
}

void drv_intmultimap_free(drv_intmultimap *map) { qv::key_multimap_free(map); }

int drv_intmultimap_add(drv_intmultimap *map, const int *key, const int *value) {
  return qv::key_multimap_insert(map, key, value);
}

drv_intpairmultimap *drv_intpairmultimap_new(int buckets, int key_capacity, int value_capacity, int width) {
  return qv::key_multimap_new(buckets, key_capacity, value_capacity, 2, width);
}

int drv_intpairmultimap_add(drv_intpairmultimap *map, const int *key, const int *pair) {
  return qv::key_multimap_insert(map, key, pair);
}

drv_pairkey_multimap *drv_pairkey_multimap_new(int buckets, int key_capacity, int value_capacity, int width) {
  // Works in two stages: the pair set turns a pair into its entry number, and that number is the
  // int key of the multimap that holds the values.
  auto *map = qv::alloc_array<drv_pairkey_multimap>(1);
  if (!map) return nullptr;
  map->keys = drv_pairset_new(buckets, key_capacity);
  // The values' own key set is only ever looked up by entry number.
  map->values = map->keys ? qv::key_multimap_new(buckets, key_capacity, value_capacity, 2, width) : nullptr;
  // Covers a failure of either part, as values stays null when the key set could not be made.
  if (!map->values) {
    drv_pairkey_multimap_free(map);
    return nullptr;
  }
  return map;
}

int drv_pairmultimap_add(drv_pairkey_multimap *map, const int *key, const int *pair) {
  const qv::int_pair k{key[0], key[1]};
  // An existing pair reuses its entry number, so its further values join the same key in the value
  // map.
  int entry = qv::key_set_find(map->keys, k);
  const bool new_key = entry == 0;
  if (new_key && (entry = qv::key_set_insert(map->keys, k)) == 0) return 0;
  const int value = qv::key_multimap_insert(map->values, &entry, pair);
  // A pair added by this call is removed if its value could not be stored; otherwise it would be
  // found later with nothing under it. A pair known before keeps its entry and earlier values.
  if (value == 0 && new_key) qv::key_set_drop_last(map->keys);
  return value;
}

void drv_pairkey_multimap_free(drv_pairkey_multimap *map) {
  if (!map) return;
  drv_pairset_free(map->keys);
  qv::key_multimap_free(map->values);
  quorvane_free(map);
}

int drv_pairkey_multimap_iter_begin(drv_intmultimap_iter *iter, const drv_pairkey_multimap *map, const int *key) {
  // A null map or an unknown pair gives entry 0. Real entries start at 1, so 0 is not a key of the
  // value map and the iteration comes out empty, with no separate error.
  const int entry = map ? drv_pairset_find(map->keys, key) : 0;
  iter->map = map ? map->values : nullptr;
  // Passing the address of a local is fine because the call only looks the key up and keeps the
  // resulting entry number, not the pointer.
  return drv_intmultimap_iter_begin(iter, &entry);
}

int drv_pairset_insert(drv_pairset *set, const int *pair) {
  if (!set || !pair) return 0;
  return qv::key_set_insert(set, qv::int_pair{pair[0], pair[1]});
}

int drv_pairset_find(const drv_pairset *set, const int *pair) {
  return qv::key_set_find(set, qv::int_pair{pair[0], pair[1]});
}

drv_intkeymap *drv_intkeymap_new(int buckets, int capacity) {
  if (buckets < 1 || capacity < 0) return nullptr;
  return qv::key_map_new<qv::int_key>(buckets, capacity);
}

int drv_intkeymap_set(drv_intkeymap *map, const int *key, const int *value) {
  return qv::key_map_put(map, *key, *value);
}

int drv_intkeymap_find(const drv_intkeymap *map, int key, int *value) {
  const int entry = qv::key_set_find(&map->set, key);
  // An entry beyond value_capacity has a key but no room for a value yet, so it is reported as
  // absent before the array is read.
  if (entry == 0 || entry > map->value_capacity) return 0;
  if (value) *value = map->values[entry];
  return entry;
}

void drv_intkeymap_free(drv_intkeymap *map) { qv::key_map_free(map); }

int drv_intmultimap_iter_begin(drv_intmultimap_iter *iter, const int *key) {
  // The caller must have set iter->map beforehand; null is allowed and yields nothing. The return
  // value is 0 either way, so only drv_intmultimap_next shows whether the key has values.
  iter->key_entry = iter->map ? drv_keyset_find(iter->map->key_set, key) : 0;
  iter->column = 0;
  iter->current = 0;
  return 0;
}

int drv_intmultimap_next(drv_intmultimap_iter *iter) {
  const drv_intmultimap *map = iter->map;
  // Finishes the chain of the current cell before moving to the next column. For a row of cells 0,
  // 5, 0, 2 where entry 5 links to 6, successive calls return 5, 6, 2 and then 0.
  if (iter->current != 0) {
    const int next = map->entry_next[iter->current];
    if (next != 0) return iter->current = next;
  }
  // Keys inserted after the rows were last sized have no row yet.
  if (iter->key_entry == 0 || iter->key_entry > map->row_capacity) return 0;
  // Rows are numbered from 0 while key entries start at 1: entry 3 with a row width of 4 starts at
  // cell 8.
  const int *row = map->rows + static_cast<long>(iter->key_entry - 1) * map->row_width;
  while (iter->column < map->row_width) {
    // The column moves on as the cell is read, so the next call resumes behind it. Once the row is
    // used up the column stays at the end, and further calls keep returning 0.
    const int cell = row[iter->column++];
    if (cell != 0) return iter->current = cell;
  }
  return 0;
}

int drv_ptrarray_resize(drv_ptrarray *array, int n) {
  if (n == array->count) return n;
  // The result is the count now in force, so a caller detects a refused or failed resize by
  // comparing it with the n it asked for.
  if (n < 0) return array->count;
  // Held in a separate pointer so that a failed growth leaves the old table and its count usable.
  // Slots gained are not cleared; callers that test them for null must zero them.
  void **items = n == 0 ? nullptr : qv::realloc_array(array->items, n);
  if (n == 0) {
    quorvane_free(array->items);
  } else if (!items) {
    return array->count;
  }
  array->items = items;
  array->count = n;
  return n;
}

namespace {

// Heap of m records at 1-based positions: position p is a[p - 1]. Places
// record r at position `hole`: the hole descends to a leaf through the
// larger child (the left one on equal keys), then r climbs back while its
// key is strictly greater than its parent's.
template <class T>
void place(T *a, int hole, int m, const T &r) {
  // Remembers the start so that the climb cannot go above it: while the heap is being built, the
  // positions above are not yet in order.
  const int top = hole;
  // Going down compares only the two children and never r, which usually belongs near the bottom
  // anyway; the climb afterwards corrects the cases where it does not.
  for (int child = 2 * hole; child <= m; child = 2 * hole) {
    // The right child is looked at only if it lies inside the heap, as child equals m when the
    // last parent has a single child.
    if (child < m && a[child].key > a[child - 1].key) ++child;
    a[hole - 1] = a[child - 1];
    hole = child;
  }
  for (int parent = hole / 2; hole > top && r.key > a[parent - 1].key; parent = hole / 2) {
    a[hole - 1] = a[parent - 1];
    hole = parent;
  }
  a[hole - 1] = r;
}

template <class T>
void heapsort(int n, T *a) {
  if (n < 2 || !a) return;
  // Positions above n / 2 have no children and are heaps already, so building starts at the last
  // parent and works back to the root.
  for (int k = n / 2; k >= 1; --k) {
    // A copy is required, because place takes the record by reference and overwrites this very
    // slot while the hole moves.
    const T r = a[k - 1];
    place(a, k, n, r);
  }
  // Swaps the largest record to the end and repairs the shrunken heap, giving ascending keys: 3,
  // 9, 5 is built into 9, 3, 5, then becomes 5, 3, 9 and finally 3, 5, 9.
  for (int m = n; m >= 2; --m) {
    const T r = a[m - 1];
    a[m - 1] = a[0];
    place(a, 1, m - 1, r);
  }
}

}  // namespace

// Records with equal keys may change their relative order: three equal ones a, b, c come out as c,
// a, b. Callers that need a fixed order must make the keys distinct.
void drv_heapsort_pairs(int n, drv_sort_pair *records) { heapsort(n, records); }
void drv_heapsort_quads(int n, drv_sort_quad *records) { heapsort(n, records); }
