#ifndef QV_CONTAINERS_H
#define QV_CONTAINERS_H

// Integer hash maps and growable arrays: int_array, int_set,
// int_map, key_set and key_multimap. Internal: every library compiles its
// own hidden copy of this module; nothing here is exported.
//
// Common rules of the family:
// - elements live in slots numbered from 1 in insertion order; slot 0 means
//   "none" in every link, bucket head and result;
// - bucket counts are fixed at creation and nothing is ever rehashed; chains
//   keep insertion order;
// - only int_set and int_array remove single elements, and they do it by
//   moving the last element into the hole: the last element's slot (or
//   position) changes, every other one stays;
// - insertions return the slot (entry) number, 0 when an allocation failed;
//   sizing functions return 0 or -5; a failed enlargement keeps the old
//   capacity and every element already stored.
//
// Hot paths (find, insert without growth) are inline here; creation, growth
// and release live in qv_containers.cpp.

#include <cstdint>

namespace qv {

// ---------------------------------------------------------------------------
// Hashing helpers: absolute values taken in unsigned / 64-bit arithmetic, so
// INT_MIN and overflowing sums hash without undefined behaviour.

inline unsigned int_abs_hash(int key) {
  return key < 0 ? 0u - static_cast<unsigned>(key) : static_cast<unsigned>(key);
}

inline unsigned long long sum_abs_hash(long long sum) {
  return sum < 0 ? 0ull - static_cast<unsigned long long>(sum) : static_cast<unsigned long long>(sum);
}

// ---------------------------------------------------------------------------
// int_array: a growable array of ints.

struct int_array {
  int capacity;  // allocated items; 0 only in a zeroed record, which never grows
  int count;     // items in use
  int *items;    // capacity items; items beyond count are zero when allocated
};

// n zeroed items, count 0; nullptr when n <= 0 or an allocation fails.
int_array *int_array_new(int n);
// Stores value at items[count], returns the new count; doubles the capacity
// (new half zeroed) when full. 0 when the enlargement failed or the capacity
// is 0 (doubling 0 gives 0), the array unchanged.
int int_array_push(int_array *array, int value);
// Exactly n items (n >= count): new items zeroed. 0, or -5 with the array
// unchanged.
int int_array_resize(int_array *array, int n);
// Doubles the capacity (new cells zeroed) until n items fit: 0, or -5 with
// the array unchanged.
int int_array_reserve(int_array *array, int n);
// Removes the first item equal to value by moving the last item into its
// place; returns the 1-based position it had, 0 when absent.
int int_array_remove(int_array *array, int value);
void int_array_free(int_array *array);

// ---------------------------------------------------------------------------
// int_set and int_map: the older kind of chained hash table. A key's bucket
// is |key| modulo the bucket count. Growth when full: +21 while the capacity
// is at most 65, then +capacity/3.

struct int_set {
  int capacity;      // usable slots; the arrays hold capacity + 1 entries
  int count;         // keys occupy slots 1..count
  int bucket_count;  // fixed at creation
  int *heads;        // bucket_count first slots, 0 when empty
  int *next;         // capacity + 1 links; next[0] == 0
  int *keys;         // capacity + 1 keys
};

struct int_map {
  int capacity;
  int count;
  int bucket_count;
  int *heads;
  int *next;
  int *keys;
  int *values;  // capacity + 1 values, parallel to keys
};

// Creation in place with B buckets (B >= 1) and capacity N (N >= 0): 0, or
// -5 with the record zeroed and nothing allocated.
int int_set_init(int_set *set, int buckets, int capacity);
int int_map_init(int_map *map, int buckets, int capacity);
// Releases the arrays and zeroes the record (not the record itself).
void int_set_release(int_set *set);
void int_map_release(int_map *map);
// Heap-allocated records; nullptr on failure.
int_set *int_set_new(int buckets, int capacity);
int_map *int_map_new(int buckets, int capacity);
void int_set_free(int_set *set);
void int_map_free(int_map *map);
// One growth step of the older kind: 0, or -5 (capacity unchanged).
int int_set_grow(int_set *set);
int int_map_grow(int_map *map);
// The capacity after one growth step of the older kind from `capacity`.
int int_table_next_capacity(int capacity);

inline int int_set_find(const int_set *set, int key) {
  int slot = set->heads[int_abs_hash(key) % static_cast<unsigned>(set->bucket_count)];
  while (slot != 0 && set->keys[slot] != key) slot = set->next[slot];
  return slot;
}

// Slot holding key with its value written out; 0 (value untouched) if absent.
inline int int_map_find(const int_map *map, int key, int *value) {
  int slot = map->heads[int_abs_hash(key) % static_cast<unsigned>(map->bucket_count)];
  while (slot != 0 && map->keys[slot] != key) slot = map->next[slot];
  if (slot != 0 && value) *value = map->values[slot];
  return slot;
}

// The slot of key, appended in slot count + 1 when absent; 0 when growth failed.
inline int int_set_insert(int_set *set, int key) {
  const unsigned bucket = int_abs_hash(key) % static_cast<unsigned>(set->bucket_count);
  int last = 0;
  for (int slot = set->heads[bucket]; slot != 0; slot = set->next[slot]) {
    if (set->keys[slot] == key) return slot;
    last = slot;
  }
  if (set->count == set->capacity && (int_set_grow(set) != 0 || set->count == set->capacity)) return 0;
  const int slot = ++set->count;
  set->keys[slot] = key;
  set->next[slot] = 0;
  if (last == 0)
    set->heads[bucket] = slot;
  else
    set->next[last] = slot;
  return slot;
}

// Overwrites the value of a present key (same slot) or appends key and value.
inline int int_map_set(int_map *map, int key, int value) {
  const unsigned bucket = int_abs_hash(key) % static_cast<unsigned>(map->bucket_count);
  int last = 0;
  for (int slot = map->heads[bucket]; slot != 0; slot = map->next[slot]) {
    if (map->keys[slot] == key) {
      map->values[slot] = value;
      return slot;
    }
    last = slot;
  }
  if (map->count == map->capacity && (int_map_grow(map) != 0 || map->count == map->capacity)) return 0;
  const int slot = ++map->count;
  map->keys[slot] = key;
  map->values[slot] = value;
  map->next[slot] = 0;
  if (last == 0)
    map->heads[bucket] = slot;
  else
    map->next[last] = slot;
  return slot;
}

// Removes key: 1, or 0 when absent. The last slot's key moves into the
// freed slot, so only that key changes slot.
int int_set_remove(int_set *set, int key);

// Every bucket head to 0 and count to 0; capacity and arrays kept.
void int_set_clear(int_set *set);
void int_map_clear(int_map *map);

// ---------------------------------------------------------------------------
// key_set: the newer kind of chained hash table, over one of four key kinds.
// Growth when full: +21 while the capacity is at most growth_limit (373
// when 0), then +capacity/17, through key_set_reserve (bucket count
// unchanged).

struct int_pair {
  int a;
  int b;
};

// A fixed record whose first two ints are an unordered pair (the key), the
// rest payload that is stored but not compared.
template <int N>
struct int_record {
  static_assert(N >= 2, "a keyed record starts with a pair");
  int v[N];
};

// Key kinds: how a key is stored, hashed and compared.
struct int_key {
  using type = int;
  static unsigned long long hash(int key) { return int_abs_hash(key); }
  static bool equal(int x, int y) { return x == y; }
};

struct pair_key {
  using type = int_pair;
  static unsigned long long hash(const int_pair &key) {
    return sum_abs_hash(static_cast<long long>(key.a) + key.b);
  }
  static bool equal(const int_pair &x, const int_pair &y) {
    return (x.a == y.a && x.b == y.b) || (x.a == y.b && x.b == y.a);
  }
};

// The unordered pair of pair_key, hashed by a mix of both numbers: the
// edges of an unstructured mesh have sums of vertex numbers crowded around
// the middle of the numbering, which chains most of them into few buckets.
struct scattered_pair_key {
  using type = int_pair;
  static unsigned long long hash(const int_pair &key) {
    const auto a = static_cast<unsigned long long>(static_cast<unsigned>(key.a));
    const auto b = static_cast<unsigned long long>(static_cast<unsigned>(key.b));
    return 8 * (a < b ? a : b) + (a < b ? b : a);
  }
  static bool equal(const int_pair &x, const int_pair &y) { return pair_key::equal(x, y); }
};

// An ordered pair: (a, b) and (b, a) are two keys. Hashed like pair_key.
struct ordered_pair_key {
  using type = int_pair;
  static unsigned long long hash(const int_pair &key) { return pair_key::hash(key); }
  static bool equal(const int_pair &x, const int_pair &y) { return x.a == y.a && x.b == y.b; }
};

struct pointer_key {
  using type = const void *;
  static unsigned long long hash(const void *key) { return reinterpret_cast<std::uintptr_t>(key) / 8; }
  static bool equal(const void *x, const void *y) { return x == y; }
};

template <int N>
struct record_key {
  using type = int_record<N>;
  static unsigned long long hash(const type &key) { return sum_abs_hash(static_cast<long long>(key.v[0]) + key.v[1]); }
  static bool equal(const type &x, const type &y) {
    return (x.v[0] == y.v[0] && x.v[1] == y.v[1]) || (x.v[0] == y.v[1] && x.v[1] == y.v[0]);
  }
};

// An unordered triple of ints, equal to any permutation of itself. A pair
// stored with c = 0 keys the same as the unordered pair {a, b}.
struct int_triple {
  int a;
  int b;
  int c;
};

struct triple_key {
  using type = int_triple;
  static unsigned long long hash(const int_triple &key) {
    return sum_abs_hash(static_cast<long long>(key.a) + key.b + key.c);
  }
  static bool equal(const int_triple &x, const int_triple &y) {
    if (x.a == y.a) return (x.b == y.b && x.c == y.c) || (x.b == y.c && x.c == y.b);
    if (x.a == y.b) return (x.b == y.a && x.c == y.c) || (x.b == y.c && x.c == y.a);
    if (x.a == y.c) return (x.b == y.a && x.c == y.b) || (x.b == y.b && x.c == y.a);
    return false;
  }
};

// An ordered triple: (a, b, c) equals only itself; bucketed by the sum of
// its ints.
struct ordered_triple_key {
  using type = int_triple;
  static unsigned long long hash(const int_triple &key) {
    return sum_abs_hash(static_cast<long long>(key.a) + key.b + key.c);
  }
  static bool equal(const int_triple &x, const int_triple &y) { return x.a == y.a && x.b == y.b && x.c == y.c; }
};

// The ordered triple of ordered_triple_key, hashed by a mix of all three
// numbers: cells of a grid (two small counts and an offset) have few sums
// between them, which chains most of them into few buckets.
struct scattered_triple_key {
  using type = int_triple;
  static unsigned long long hash(const int_triple &key) {
    const int v[3] = {key.a, key.b, key.c};
    unsigned long long h = 0x9E3779B97F4A7C15ull;
    for (const int x : v) {
      h = (h ^ static_cast<unsigned>(x)) * 0xFF51AFD7ED558CCDull;
      h ^= h >> 29;
    }
    return h;
  }
  static bool equal(const int_triple &x, const int_triple &y) { return ordered_triple_key::equal(x, y); }
};

template <class Kind>
struct key_set {
  using key_type = typename Kind::type;
  int count;
  int capacity;
  int bucket_count;
  key_type *keys;  // capacity + 1 keys
  int *heads;      // bucket_count first slots
  int *next;       // capacity + 1 links; next[0] == 0
  int growth_limit;  // largest capacity that grows by 21; 0: 373
};

// Sizes a set; a 0 argument leaves that size unchanged.
// 0, or -5 when an allocation fails (what was enlarged stays, the recorded
// size stays the old one) or a size is negative or below the count.
template <class Kind>
int key_set_reserve(key_set<Kind> *set, int buckets, int capacity);
// A zeroed record sized by key_set_reserve(B, N); B must be at least 1.
template <class Kind>
key_set<Kind> *key_set_new(int buckets, int capacity);
// Deep copy with the same bucket count, capacity and contents.
template <class Kind>
key_set<Kind> *key_set_clone(const key_set<Kind> *set);
template <class Kind>
void key_set_free(key_set<Kind> *set);
// One growth step of the newer kind: 0 or -5.
template <class Kind>
int key_set_grow(key_set<Kind> *set);
// Undoes the last insertion (the newest slot); used to roll back.
template <class Kind>
void key_set_drop_last(key_set<Kind> *set);
// The capacity after one growth step of the newer kind from `capacity`.
int key_set_next_capacity(int capacity, int growth_limit = 373);
// Removes key: 1, or 0 when absent. The last slot's key moves into the
// freed slot (chains stay consistent), so only that key changes slot.
template <class Kind>
int key_set_remove(key_set<Kind> *set, const typename Kind::type &key);

template <class Kind>
inline int key_set_bucket(const key_set<Kind> *set, const typename Kind::type &key) {
  return static_cast<int>(Kind::hash(key) % static_cast<unsigned long long>(set->bucket_count));
}

template <class Kind>
inline int key_set_find(const key_set<Kind> *set, const typename Kind::type &key) {
  int slot = set->heads[key_set_bucket(set, key)];
  while (slot != 0 && !Kind::equal(set->keys[slot], key)) slot = set->next[slot];
  return slot;
}

// The slot of key, appended in slot count + 1 when absent; 0 when growth failed.
template <class Kind>
inline int key_set_insert(key_set<Kind> *set, const typename Kind::type &key) {
  const int bucket = key_set_bucket(set, key);
  int last = 0;
  for (int slot = set->heads[bucket]; slot != 0; slot = set->next[slot]) {
    if (Kind::equal(set->keys[slot], key)) return slot;
    last = slot;
  }
  if (set->count == set->capacity && key_set_grow(set) != 0) return 0;
  const int slot = ++set->count;
  set->keys[slot] = key;
  set->next[slot] = 0;
  if (last == 0)
    set->heads[bucket] = slot;
  else
    set->next[last] = slot;
  return slot;
}

template <class Kind>
inline void key_set_clear(key_set<Kind> *set) {
  for (int b = 0; b < set->bucket_count; ++b) set->heads[b] = 0;
  set->count = 0;
}

using int_key_set = key_set<int_key>;
using pair_key_set = key_set<pair_key>;
using scattered_pair_key_set = key_set<scattered_pair_key>;
using ordered_pair_key_set = key_set<ordered_pair_key>;
using pointer_key_set = key_set<pointer_key>;
using triple_key_set = key_set<triple_key>;
using ordered_triple_key_set = key_set<ordered_triple_key>;
using scattered_triple_key_set = key_set<scattered_triple_key>;

// ---------------------------------------------------------------------------
// pair_table: distinct unordered int pairs numbered from 1 in order of first
// insertion, each kept as first given. Open addressing over a hash that
// scatters both ints, so a lookup reads one short run of slots wherever the
// ints fall in their numbering: a randomly numbered mesh's edges cost what a
// regular grid's do, and pair_table_prefetch can bring that run in ahead of
// its lookup. The slots (a power of two) double, rehashed from the pairs,
// before they are 7/10 full.

struct pair_table {
  int count;                  // pairs 1..count
  int capacity;               // room in pairs
  int shift;                  // 64 - log2(slot count)
  bool has_zero;              // the pair {0, 0}, whose key marks empty slots
  unsigned long long mask;    // slot count - 1
  unsigned long long *slots;  // 0 empty, else a pair's key
  int_pair *pairs;            // capacity + 1 pairs; pairs[0] unused
};

// Room for `expected` pairs without growth (at least 1); nullptr when an
// allocation fails or expected is negative.
pair_table *pair_table_new(int expected);
void pair_table_free(pair_table *table);
// Makes room for one more pair (slots and pairs): 0, or -5 with the table
// unchanged.
int pair_table_grow(pair_table *table);

// The smaller int's bits above the larger's, compared unsigned.
inline unsigned long long pair_table_key(int a, int b) {
  const auto x = static_cast<unsigned>(a), y = static_cast<unsigned>(b);
  return x < y ? (static_cast<unsigned long long>(x) << 32) | y
               : (static_cast<unsigned long long>(y) << 32) | x;
}

// The open-addressing tables' slot of a key: a mix of all its bits, the
// top 64 - shift of them.
inline unsigned long long scattered_slot(unsigned long long key, int shift) {
  return ((key ^ (key >> 31)) * 0x9E3779B97F4A7C15ull) >> shift;
}

inline unsigned long long pair_table_slot(const pair_table *table, unsigned long long key) {
  return scattered_slot(key, table->shift);
}

inline void pair_table_prefetch(const pair_table *table, int a, int b) {
  __builtin_prefetch(table->slots + pair_table_slot(table, pair_table_key(a, b)));
}

// 1 when {a, b} was added (number count), 0 when present, -5 when growth
// failed (the table unchanged).
inline int pair_table_add(pair_table *table, int a, int b) {
  const unsigned long long key = pair_table_key(a, b);
  unsigned long long s = 0;
  if (key == 0) {
    if (table->has_zero) return 0;
  } else {
    for (s = pair_table_slot(table, key); table->slots[s] != 0; s = (s + 1) & table->mask)
      if (table->slots[s] == key) return 0;
  }
  if (table->count == table->capacity ||
      10 * (static_cast<unsigned long long>(table->count) + 1) >= 7 * (table->mask + 1)) {
    if (pair_table_grow(table) != 0) return -5;
    if (key != 0)
      for (s = pair_table_slot(table, key); table->slots[s] != 0; s = (s + 1) & table->mask) {
      }
  }
  if (key == 0)
    table->has_zero = true;
  else
    table->slots[s] = key;
  table->pairs[++table->count] = int_pair{a, b};
  return 1;
}

inline bool pair_table_contains(const pair_table *table, int a, int b) {
  const unsigned long long key = pair_table_key(a, b);
  if (key == 0) return table->has_zero;
  for (unsigned long long s = pair_table_slot(table, key); table->slots[s] != 0; s = (s + 1) & table->mask)
    if (table->slots[s] == key) return true;
  return false;
}

// ---------------------------------------------------------------------------
// key_map: a key_set with one int value per entry. Values follow the entry
// numbers; they grow to the set's capacity + 1 when an entry outruns them.

template <class Kind>
struct key_map {
  key_set<Kind> set;
  int value_capacity;  // entries 1..value_capacity have a value slot
  int *values;         // value_capacity + 1 ints
};

// A zeroed record with B buckets (B >= 1) and room for N entries and values.
template <class Kind>
key_map<Kind> *key_map_new(int buckets, int capacity);
template <class Kind>
void key_map_free(key_map<Kind> *map);
// Values and entries to exactly n (n >= count): 0 or -5.
template <class Kind>
int key_map_reserve(key_map<Kind> *map, int n);
// The entry of key with its value stored (a present key's value is
// overwritten); 0 when an allocation failed.
template <class Kind>
int key_map_put(key_map<Kind> *map, const typename Kind::type &key, int value);

// The value slot of key, nullptr when absent.
template <class Kind>
inline int *key_map_find(const key_map<Kind> *map, const typename Kind::type &key) {
  const int entry = key_set_find(&map->set, key);
  return entry != 0 && entry <= map->value_capacity ? map->values + entry : nullptr;
}

// ---------------------------------------------------------------------------
// key_multimap: a relation from int keys to sets of tuples of t ints. Each key
// slot s owns a row of w buckets (row_width); a tuple's bucket is
// |sum of its ints| modulo w. Entry growth: the larger of +11 and x1.2.

struct key_multimap {
  int_key_set *key_set;
  int row_capacity;    // key slots for which rows are allocated
  int *rows;           // row_capacity * row_width first entries, 0 when empty
  int *entries;        // (entry_capacity + 1) * tuple_width ints; entry 0 unused
  int *entry_next;     // entry_capacity + 1 links; entry_next[0] == 0
  int row_width;       // w >= 1
  int entry_count;     // entries 1..entry_count, shared by all keys
  int entry_capacity;
  int tuple_width;     // t >= 1
};

// Key set of B buckets and capacity K, row width w, tuple width t, then
// key_multimap_reserve(K, 0) and key_multimap_reserve(0, E). nullptr when an
// argument is out of range or an allocation fails (nothing left allocated).
key_multimap *key_multimap_new(int buckets, int key_capacity, int entry_capacity, int tuple_width, int row_width);
// Deep copy with the same capacities, so that every listing comes out in the
// same order. nullptr on failure (nothing left allocated).
key_multimap *key_multimap_clone(const key_multimap *map);
void key_multimap_free(key_multimap *map);
// K != 0 sizes the key set and the rows, E != 0 the entries.
int key_multimap_reserve(key_multimap *map, int key_capacity, int entry_capacity);
// The entry capacity after one growth step from `capacity`.
int key_multimap_next_entry_capacity(int capacity);
// Grows by the map's own growth steps until new_keys more keys and new_entries more
// entries fit, so that the following insertions cannot fail. 0 or -5.
int key_multimap_make_room(key_multimap *map, int new_keys, int new_entries);

// The entry holding an equal tuple under key (nothing stored) or the new
// entry; 0 when an allocation failed (the map is left as it was, apart from
// capacities).
int key_multimap_insert(key_multimap *map, const int *key, const int *tuple);

inline int key_multimap_key_slot(const key_multimap *map, int key) { return key_set_find(map->key_set, key); }

inline const int *key_multimap_tuple_at(const key_multimap *map, int entry) {
  return map->entries + static_cast<long>(entry) * map->tuple_width;
}

inline int key_multimap_tuple_bucket(const key_multimap *map, const int *tuple) {
  long long sum = 0;
  for (int i = 0; i < map->tuple_width; ++i) sum += tuple[i];
  return static_cast<int>(sum_abs_hash(sum) % static_cast<unsigned long long>(map->row_width));
}

// The entry of an equal tuple under key, 0 when absent.
int key_multimap_find(const key_multimap *map, int key, const int *tuple);
// Number of tuples of key, 0 when the key is absent.
int key_multimap_count(const key_multimap *map, int key);
// The i-th tuple of key (from 1) in iteration order; nullptr out of range.
const int *key_multimap_get(const key_multimap *map, int key, int i);

// Iteration: keys in slot order; a key's tuples by bucket 0..w-1, each bucket
// in insertion order.
struct key_multimap_cursor {
  const key_multimap *map;
  int key_slot;  // 0 before the first and after the last key
  int bucket;    // buckets of the row already opened
  int entry;     // current entry, 0 when none
};

inline void key_multimap_cursor_start(key_multimap_cursor *cursor, const key_multimap *map) {
  cursor->map = map;
  cursor->key_slot = 0;
  cursor->bucket = 0;
  cursor->entry = 0;
}

// Moves to the next key; false (key slot 0) after the last one.
inline bool key_multimap_next_key(key_multimap_cursor *cursor) {
  cursor->key_slot = cursor->key_slot < cursor->map->key_set->count ? cursor->key_slot + 1 : 0;
  cursor->bucket = 0;
  cursor->entry = 0;
  return cursor->key_slot != 0;
}

// Positions the cursor on key (before its first tuple); false when absent.
inline bool key_multimap_cursor_seek(key_multimap_cursor *cursor, const key_multimap *map, int key) {
  key_multimap_cursor_start(cursor, map);
  cursor->key_slot = key_multimap_key_slot(map, key);
  return cursor->key_slot != 0;
}

inline int key_multimap_cursor_key(const key_multimap_cursor *cursor) {
  return cursor->map->key_set->keys[cursor->key_slot];
}

// The next entry of the current key, 0 when the key is exhausted.
inline int key_multimap_next_entry(key_multimap_cursor *cursor) {
  const key_multimap *map = cursor->map;
  if (cursor->key_slot == 0 || cursor->key_slot > map->row_capacity) return 0;
  if (cursor->entry != 0) cursor->entry = map->entry_next[cursor->entry];
  if (cursor->entry == 0) {
    const int *row = map->rows + static_cast<long>(cursor->key_slot - 1) * map->row_width;
    while (cursor->bucket < map->row_width) {
      cursor->entry = row[cursor->bucket++];
      if (cursor->entry != 0) break;
    }
  }
  return cursor->entry;
}

// The next tuple of the current key, nullptr when the key is exhausted.
inline const int *key_multimap_next_tuple(key_multimap_cursor *cursor) {
  const int entry = key_multimap_next_entry(cursor);
  return entry ? key_multimap_tuple_at(cursor->map, entry) : nullptr;
}

}  // namespace qv

namespace qv {

// ---------------------------------------------------------------------------
// Removal from a key_multimap.

// Unlinks the first entry of key holding an equal tuple and returns it; 0
// when the key or the tuple is absent. Freed entries are not reused, except
// that removing the newest entry lowers entry_count.
int key_multimap_remove(key_multimap *map, int key, const int *tuple);

// ---------------------------------------------------------------------------
// Four ints equal to any rotation of themselves, read in either direction
// (a closed polygon of four vertices, whatever its start and orientation).

struct int_quad {
  int v[4];
};

struct quad_key {
  using type = int_quad;
  static unsigned long long hash(const int_quad &key) {
    return sum_abs_hash(static_cast<long long>(key.v[0]) + key.v[1] + key.v[2] + key.v[3]);
  }
  static bool equal(const int_quad &x, const int_quad &y) {
    for (int s = 0; s < 4; ++s) {
      if (x.v[0] != y.v[s]) continue;
      if (x.v[1] == y.v[(s + 1) & 3] && x.v[2] == y.v[(s + 2) & 3] && x.v[3] == y.v[(s + 3) & 3]) return true;
      if (x.v[1] == y.v[(s + 3) & 3] && x.v[2] == y.v[(s + 2) & 3] && x.v[3] == y.v[(s + 1) & 3]) return true;
    }
    return false;
  }
};

using quad_key_set = key_set<quad_key>;

// Four ints equal to any permutation of themselves (the 24 orders, repeated
// ints counted): a quadrangle known only by its vertex set.
struct unordered_quad_key {
  using type = int_quad;
  static unsigned long long hash(const int_quad &key) { return quad_key::hash(key); }
  static bool equal(const int_quad &x, const int_quad &y) {
    int a[4] = {x.v[0], x.v[1], x.v[2], x.v[3]};
    int b[4] = {y.v[0], y.v[1], y.v[2], y.v[3]};
    sort4(a);
    sort4(b);
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
  }
  static void sort4(int *v) {
    auto order = [](int &p, int &q) {
      if (q < p) {
        const int t = p;
        p = q;
        q = t;
      }
    };
    order(v[0], v[1]);
    order(v[2], v[3]);
    order(v[0], v[2]);
    order(v[1], v[3]);
    order(v[1], v[2]);
  }
};

using unordered_quad_key_set = key_set<unordered_quad_key>;

}  // namespace qv

namespace qv {

// ---------------------------------------------------------------------------
// Emptying a pair_table, and value_table: pointers under 64-bit keys.

// Forgets every pair (the {0, 0} pair too); slots and room kept.
void pair_table_clear(pair_table *table);

// value_table: open addressing as in pair_table (a power of two of slots,
// doubled and rehashed before 7/10 full). A key keeps the first value put
// under it. A null value marks an empty slot, so it is never stored; any
// key, 0 included, may be used.
//
// How the keys are spread: scattered, by a hash of all their bits (any
// keys: addresses, tagged addresses), or numbered, by their low bits (keys
// numbered from some base: consecutive keys take consecutive slots, so
// lookups in the numbering's order read memory in order, where a scattered
// table misses the cache on every one).
enum class value_keys { scattered, numbered };

struct value_table {
  int count;                 // keys held
  int shift;                 // 64 - log2(slot count)
  bool numbered;             // spread by the low bits
  unsigned long long mask;   // slot count - 1
  unsigned long long *keys;  // slot count keys
  void **values;             // slot count values, nullptr where empty
};

// Room for `expected` keys without growth; nullptr when an allocation fails
// or expected is negative.
value_table *value_table_new(int expected, value_keys keys = value_keys::scattered);
void value_table_free(value_table *table);
// Doubles the slots: 0, or -5 with the table unchanged.
int value_table_grow(value_table *table);
// Forgets every key; the slots kept.
void value_table_clear(value_table *table);

inline unsigned long long value_table_slot(const value_table *table, unsigned long long key) {
  return table->numbered ? key & table->mask : scattered_slot(key, table->shift);
}

// The value under key, nullptr when absent.
inline void *value_table_find(const value_table *table, unsigned long long key) {
  for (unsigned long long s = value_table_slot(table, key); table->values[s]; s = (s + 1) & table->mask)
    if (table->keys[s] == key) return table->values[s];
  return nullptr;
}

// 1 when value was stored under key, 0 when the key was present (its value
// kept) or value is null, -5 when growth failed (the table unchanged).
inline int value_table_put(value_table *table, unsigned long long key, void *value) {
  if (!value) return 0;
  unsigned long long s = value_table_slot(table, key);
  for (; table->values[s]; s = (s + 1) & table->mask)
    if (table->keys[s] == key) return 0;
  if (10 * (static_cast<unsigned long long>(table->count) + 1) >= 7 * (table->mask + 1)) {
    if (value_table_grow(table) != 0) return -5;
    for (s = value_table_slot(table, key); table->values[s]; s = (s + 1) & table->mask) {
    }
  }
  table->keys[s] = key;
  table->values[s] = value;
  ++table->count;
  return 1;
}

}  // namespace qv

namespace qv {

// ---------------------------------------------------------------------------
// Ordered pairs and triples of addresses as key_set / key_map keys.

// Addresses of one pool sit a record apart and share their high bits: every
// bit is mixed into the low ones before the modulo picks a bucket.
inline unsigned long long address_mix(unsigned long long h) {
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return h ^ (h >> 32);
}

struct pointer_pair {
  const void *a;
  const void *b;
};

// (a, b) and (b, a) are two keys: a caller wanting an unordered pair puts
// the lower address first.
struct pointer_pair_key {
  using type = pointer_pair;
  static unsigned long long hash(const pointer_pair &key) {
    return address_mix(reinterpret_cast<std::uintptr_t>(key.a) * 0x9E3779B97F4A7C15ull +
                       reinterpret_cast<std::uintptr_t>(key.b));
  }
  static bool equal(const pointer_pair &x, const pointer_pair &y) { return x.a == y.a && x.b == y.b; }
};

struct pointer_triple {
  const void *a;
  const void *b;
  const void *c;
};

// Equal only to itself, in order; null members are ordinary values.
struct pointer_triple_key {
  using type = pointer_triple;
  static unsigned long long hash(const pointer_triple &key) {
    const unsigned long long h = reinterpret_cast<std::uintptr_t>(key.a) * 0x9E3779B97F4A7C15ull +
                                 reinterpret_cast<std::uintptr_t>(key.b);
    return address_mix(h * 0x9E3779B97F4A7C15ull + reinterpret_cast<std::uintptr_t>(key.c));
  }
  static bool equal(const pointer_triple &x, const pointer_triple &y) {
    return x.a == y.a && x.b == y.b && x.c == y.c;
  }
};

using pointer_pair_key_set = key_set<pointer_pair_key>;
using pointer_triple_key_set = key_set<pointer_triple_key>;

}  // namespace qv

#endif
