/*
 * Implements a growable int array, chained int sets and maps, the open-addressed pair_table and
 * value_table, and the key_set family with key_map and key_multimap built on it. The chained
 * tables number entries from 1 in parallel arrays of capacity + 1 items, so 0 can end a chain and
 * also report absence or failure. Growing those arrays keeps entry numbers, links and the bucket
 * count, while the open-addressed tables rehash into a larger slot array. key_multimap keeps a row
 * of chain heads for each key slot, so its rows must catch up with its key set before a new slot's
 * row is used.
 */
#include "common/containers/qv_containers.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/support/huge_pages.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"

namespace qv {

namespace {

// The core statuses (the module does not depend on the core headers).
constexpr int QUORVANE_STATUS_OK = 0;
// Only table_init returns this, for arguments out of range. The other functions answer a refused
// argument with QUORVANE_STATUS_NOMEM, so that status does not prove that memory ran out.
constexpr int QUORVANE_STATUS_ERROR = -1;
constexpr int QUORVANE_STATUS_NOMEM = -5;

// Largest capacity: arrays hold capacity + 1 entries counted in int.
constexpr int kMaxCapacity = INT_MAX - 1;

// Reallocates *array to count items; on success stores the new block.
template <class T>
bool grow_block(T **array, long long count) {
  // On failure *array is left alone, so the caller's record still names its old block. That is why
  // the functions below raise their capacity field only after every array has grown.
  T *block = realloc_array(*array, count);
  if (!block) return false;
  *array = block;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// int_array

int_array *int_array_new(int n) {
  // A capacity of 0 is refused here because int_array_push grows by doubling, and doubling 0 gives
  // no room.
  if (n <= 0) return nullptr;
  auto *array = alloc_array<int_array>(1);
  if (!array) return nullptr;
  array->items = alloc_array<int>(n);
  if (!array->items) {
    quorvane_free(array);
    return nullptr;
  }
  array->capacity = n;
  array->count = 0;
  return array;
}

// Appends value and returns the new count, which is also the item's position counted from 1; 0
// means the array could not grow and is unchanged.
int int_array_push(int_array *array, int value) {
  if (array->count == array->capacity) {
    // Beyond INT_MAX / 2 the doubled capacity would overflow an int, so the push fails instead.
    if (array->capacity == 0 || array->capacity > INT_MAX / 2) return 0;
    const int capacity = array->capacity * 2;
    int *items = realloc_array(array->items, capacity);
    if (!items) return 0;
    // Only the added half is cleared; the items already held were carried over by the
    // reallocation.
    std::memset(items + array->capacity, 0, sizeof(int) * static_cast<std::size_t>(capacity - array->capacity));
    array->items = items;
    array->capacity = capacity;
  }
  array->items[array->count] = value;
  return ++array->count;
}

// Makes room for at least n items by doubling, leaving count alone: from a capacity of 10, a
// request for 35 goes through 20 to 40. A request that already fits changes nothing, so this never
// shrinks the array.
int int_array_reserve(int_array *array, int n) {
  if (n <= array->capacity) return QUORVANE_STATUS_OK;
  // The doubling runs in long long, so it can pass INT_MAX without overflow and is then cut back
  // to it. Starting from 1 keeps a capacity of 0 from looping forever.
  long long capacity = array->capacity > 0 ? array->capacity : 1;
  while (capacity < n) capacity *= 2;
  if (capacity > INT_MAX) capacity = INT_MAX;
  int *items = realloc_array(array->items, capacity);
  if (!items) return QUORVANE_STATUS_NOMEM;
  std::memset(items + array->capacity, 0, sizeof(int) * static_cast<std::size_t>(capacity - array->capacity));
  array->items = items;
  array->capacity = static_cast<int>(capacity);
  return QUORVANE_STATUS_OK;
}

// Sets the capacity to exactly n, up or down, where int_array_reserve rounds up and only grows. A
// size below count would cut off live items, so it is refused, as is one below 1.
int int_array_resize(int_array *array, int n) {
  if (n < array->count || n < 1) return QUORVANE_STATUS_NOMEM;
  if (n == array->capacity) return QUORVANE_STATUS_OK;
  int *items = realloc_array(array->items, n);
  if (!items) return QUORVANE_STATUS_NOMEM;
  if (n > array->capacity)
    std::memset(items + array->capacity, 0, sizeof(int) * static_cast<std::size_t>(n - array->capacity));
  array->items = items;
  array->capacity = n;
  return QUORVANE_STATUS_OK;
}

// Removes the first item equal to value by moving the last item into its place, so order is not
// kept. Returns the position it had, counted from 1, or 0 when absent: removing 7 from 4, 7, 9, 2
// leaves 4, 2, 9 and returns 2.
int int_array_remove(int_array *array, int value) {
  for (int i = 0; i < array->count; ++i) {
    if (array->items[i] != value) continue;
    array->items[i] = array->items[array->count - 1];
    // Clearing the vacated place comes after the copy, and also covers the case where the removed
    // item was itself the last.
    array->items[--array->count] = 0;
    return i + 1;
  }
  return 0;
}

void int_array_free(int_array *array) {
  if (!array) return;
  quorvane_free(array->items);
  quorvane_free(array);
}

// ---------------------------------------------------------------------------
// int_set, int_map

int int_table_next_capacity(int capacity) {
  // Small tables grow by a fixed 21, larger ones by a third: 65 gives 86, 66 gives 88 and 90 gives
  // 120. The sum is made in long long, so it can be compared with kMaxCapacity before it is
  // narrowed.
  const long long next = capacity <= 65 ? capacity + 21LL : capacity + capacity / 3LL;
  return next > kMaxCapacity ? kMaxCapacity : static_cast<int>(next);
}

namespace {

// Shared creation of the older kind; values is null for a set.
int table_init(int *capacity_field, int *count, int *bucket_count, int **heads, int **next, int **keys,
               int **values, bool with_values, int buckets, int capacity) {
  *heads = nullptr;
  *next = nullptr;
  *keys = nullptr;
  if (values) *values = nullptr;
  *capacity_field = 0;
  *count = 0;
  *bucket_count = 0;
  // The pointers and counts are already cleared here, so a refused init leaves a record that holds
  // nothing. Capacity 0 is allowed and gives arrays with just the unused place 0.
  if (buckets < 1 || capacity < 0 || capacity > kMaxCapacity) return QUORVANE_STATUS_ERROR;
  *heads = alloc_array<int>(buckets);
  *keys = alloc_array<int>(capacity + 1LL);
  if (with_values) *values = alloc_array<int>(capacity + 1LL);
  *next = alloc_array<int>(capacity + 1LL);
  // The allocations are checked together, so any mix of successes is given back here. The caller's
  // pointers are then nulled, or a later release would free the same blocks twice.
  if (!*heads || !*keys || !*next || (with_values && !*values)) {
    quorvane_free(*heads);
    quorvane_free(*keys);
    quorvane_free(*next);
    if (with_values) quorvane_free(*values);
    *heads = *next = *keys = nullptr;
    if (values) *values = nullptr;
    return QUORVANE_STATUS_NOMEM;
  }
  (*next)[0] = 0;
  *bucket_count = buckets;
  *capacity_field = capacity;
  return QUORVANE_STATUS_OK;
}

}  // namespace

// A set is the same table without values: it passes null for the values pointer and false for
// with_values, and table_init keeps the two in step.
int int_set_init(int_set *set, int buckets, int capacity) {
  return table_init(&set->capacity, &set->count, &set->bucket_count, &set->heads, &set->next, &set->keys, nullptr,
                    false, buckets, capacity);
}

int int_map_init(int_map *map, int buckets, int capacity) {
  return table_init(&map->capacity, &map->count, &map->bucket_count, &map->heads, &map->next, &map->keys,
                    &map->values, true, buckets, capacity);
}

// Frees the arrays but not the record, which may be embedded in the caller's own. The zeroed
// record has no buckets, so it must go through int_set_init again before it takes keys.
void int_set_release(int_set *set) {
  quorvane_free(set->heads);
  quorvane_free(set->next);
  quorvane_free(set->keys);
  std::memset(set, 0, sizeof *set);
}

void int_map_release(int_map *map) {
  quorvane_free(map->heads);
  quorvane_free(map->next);
  quorvane_free(map->keys);
  quorvane_free(map->values);
  std::memset(map, 0, sizeof *map);
}

// Allocates the record as well, so its counterpart is int_set_free, while a record set up by
// int_set_init is ended with int_set_release. Bad arguments and lack of memory both come back as
// nullptr.
int_set *int_set_new(int buckets, int capacity) {
  auto *set = alloc_array<int_set>(1);
  if (!set) return nullptr;
  if (int_set_init(set, buckets, capacity) != 0) {
    quorvane_free(set);
    return nullptr;
  }
  return set;
}

int_map *int_map_new(int buckets, int capacity) {
  auto *map = alloc_array<int_map>(1);
  if (!map) return nullptr;
  if (int_map_init(map, buckets, capacity) != 0) {
    quorvane_free(map);
    return nullptr;
  }
  return map;
}

void int_set_free(int_set *set) {
  if (!set) return;
  int_set_release(set);
  quorvane_free(set);
}

void int_map_free(int_map *map) {
  if (!map) return;
  int_map_release(map);
  quorvane_free(map);
}

// Enlarges the key and link arrays without touching the buckets. Links are slot numbers rather
// than addresses, so the chains stay valid when the blocks move.
int int_set_grow(int_set *set) {
  const int capacity = int_table_next_capacity(set->capacity);
  // At kMaxCapacity the next capacity equals the present one, which is reported as no room rather
  // than as a growth that gained nothing.
  if (capacity <= set->capacity) return QUORVANE_STATUS_NOMEM;
  // If the second array fails, the first is merely longer than capacity says, and the set goes on
  // working at its old capacity.
  if (!grow_block(&set->keys, capacity + 1LL) || !grow_block(&set->next, capacity + 1LL))
    return QUORVANE_STATUS_NOMEM;
  set->next[0] = 0;
  set->capacity = capacity;
  return QUORVANE_STATUS_OK;
}

int int_map_grow(int_map *map) {
  const int capacity = int_table_next_capacity(map->capacity);
  if (capacity <= map->capacity) return QUORVANE_STATUS_NOMEM;
  // The three arrays must all reach the new size before capacity is raised, since one slot number
  // indexes all of them.
  if (!grow_block(&map->keys, capacity + 1LL) || !grow_block(&map->values, capacity + 1LL) ||
      !grow_block(&map->next, capacity + 1LL))
    return QUORVANE_STATUS_NOMEM;
  map->next[0] = 0;
  map->capacity = capacity;
  return QUORVANE_STATUS_OK;
}

namespace {

// The link that designates slot: its bucket head or its predecessor's next.
int *link_to(int_set *set, int slot) {
  // The chain is found by hashing the key stored in the slot, so the slot must still hold that key
  // and be on its chain. The walk has no test for 0 and depends on this.
  int *link = &set->heads[int_abs_hash(set->keys[slot]) % static_cast<unsigned>(set->bucket_count)];
  while (*link != slot) link = &set->next[*link];
  return link;
}

}  // namespace

// Unlinks the key's slot, then moves the last slot into the hole so that slots 1 to count stay
// dense. With 5 keys, removing the one in slot 2 moves slot 5 to slot 2 and leaves 4. The moved
// key therefore changes its slot number. Returns 1, or 0 when the key is absent.
int int_set_remove(int_set *set, int key) {
  const int slot = int_set_find(set, key);
  if (slot == 0) return 0;
  // The slot leaves its chain before the last slot's link is looked up. When both share a chain
  // and the last one follows directly, its link would otherwise be next[slot], which is
  // overwritten below.
  int *link = link_to(set, slot);
  *link = set->next[slot];
  const int last = set->count--;
  if (slot == last) return 1;
  // The last slot moves into the hole.
  *link_to(set, last) = slot;
  // The key is copied only after link_to has used both slots' old keys to find their chains.
  set->keys[slot] = set->keys[last];
  set->next[slot] = set->next[last];
  return 1;
}

// Emptying the heads is enough: old keys and links stay in the arrays but no chain reaches them,
// and new slots are numbered from 1 again. The capacity is kept.
void int_set_clear(int_set *set) {
  for (int b = 0; b < set->bucket_count; ++b) set->heads[b] = 0;
  set->count = 0;
}

void int_map_clear(int_map *map) {
  for (int b = 0; b < map->bucket_count; ++b) map->heads[b] = 0;
  map->count = 0;
}

// ---------------------------------------------------------------------------
// key_set

namespace {

// Slots for `keys` keys below 7/10 full (pair_table, value_table): a power of
// two, at least 16.
int open_slots_shift(long long keys) {
  // Sixteen slots do for 11 keys, since 16 * 7 = 112 exceeds 110; 12 keys need 120, so they get 32
  // slots. The result is 64 minus the number of bits, 60 and 59 here, so a smaller shift means a
  // larger table.
  int bits = 4;
  while (bits < 62 && (1ll << bits) * 7 <= keys * 10) ++bits;
  return 64 - bits;
}

// Fresh zeroed slots, on large pages where the system has them: their
// lookups land anywhere.
unsigned long long *pair_table_slots(int shift) {
  const auto n = 1ll << (64 - shift);
  auto *slots = alloc_array<unsigned long long>(n);
  if (slots) advise_huge_pages(slots, static_cast<std::size_t>(n) * sizeof *slots);
  return slots;
}

}  // namespace

// Sizes both parts for the expected number of pairs: the pairs array, numbered from 1, and the
// sparse slots that hold their keys. An expected 0 is treated as 1.
pair_table *pair_table_new(int expected) {
  if (expected < 0) return nullptr;
  auto *table = alloc_array<pair_table>(1);
  if (!table) return nullptr;
  table->capacity = expected > 0 ? expected : 1;
  table->shift = open_slots_shift(table->capacity);
  table->mask = (1ull << (64 - table->shift)) - 1;
  table->slots = pair_table_slots(table->shift);
  table->pairs = alloc_array<int_pair>(static_cast<long long>(table->capacity) + 1);
  if (!table->slots || !table->pairs) {
    // pair_table_free also serves a half-built table, where one of the two blocks may be absent.
    pair_table_free(table);
    return nullptr;
  }
  return table;
}

void pair_table_free(pair_table *table) {
  if (!table) return;
  quorvane_free(table->slots);
  quorvane_free(table->pairs);
  quorvane_free(table);
}

// Makes room for one more pair, enlarging the pairs array when it is full and the slots when they
// would get too crowded; the two grow independently. Pairs keep their numbers throughout.
int pair_table_grow(pair_table *table) {
  const long long wanted = static_cast<long long>(table->count) + 1;
  if (wanted > INT_MAX) return QUORVANE_STATUS_NOMEM;
  if (table->count == table->capacity) {
    // Half as much again plus 16, so a full table of 100 pairs gets room for 166. The extra item
    // in the allocation is the unused place 0.
    const long long room = std::min<long long>(INT_MAX, table->capacity + table->capacity / 2 + 16);
    int_pair *pairs = realloc_array<int_pair>(table->pairs, room + 1);
    if (!pairs) return QUORVANE_STATUS_NOMEM;
    table->pairs = pairs;
    table->capacity = static_cast<int>(room);
  }
  const int shift = open_slots_shift(wanted);
  // A shift no smaller than the present one means that the slots in place already suffice, which
  // also keeps a generously sized table from shrinking.
  if (shift >= table->shift) return QUORVANE_STATUS_OK;
  unsigned long long *slots = pair_table_slots(shift);
  if (!slots) return QUORVANE_STATUS_NOMEM;
  // The old slots can go before the new ones are filled, because the keys are rebuilt from the
  // pairs array and not read from the old slots.
  quorvane_free(table->slots);
  table->slots = slots;
  table->shift = shift;
  table->mask = (1ull << (64 - shift)) - 1;
  for (int i = 1; i <= table->count; ++i) {
    const int_pair &p = table->pairs[i];
    const unsigned long long key = pair_table_key(p.a, p.b);
    // Zero marks a free slot, so a pair whose key is 0 cannot be entered among the slots.
    if (key == 0) continue;
    // The slot is computed from the new shift and mask, which is why they are stored before this
    // loop. Probing steps to the next slot and wraps through the mask; the load limit leaves free
    // slots, so it ends.
    unsigned long long s = pair_table_slot(table, key);
    while (slots[s] != 0) s = (s + 1) & table->mask;
    slots[s] = key;
  }
  return QUORVANE_STATUS_OK;
}

int key_set_next_capacity(int capacity, int growth_limit) {
  // Up to growth_limit the step is 21, above it one seventeenth: with a limit of 373, 373 gives
  // 394 and 374 gives 396.
  const long long next = capacity <= growth_limit ? capacity + 21LL : capacity + capacity / 17LL;
  return next > kMaxCapacity ? kMaxCapacity : static_cast<int>(next);
}

// Sets the bucket count and the capacity, where 0 leaves that one as it is. The capacity may also
// go down, but not below the keys held.
template <class Kind>
int key_set_reserve(key_set<Kind> *set, int buckets, int capacity) {
  if (buckets < 0 || capacity < 0 || capacity > kMaxCapacity || (capacity != 0 && capacity < set->count))
    return QUORVANE_STATUS_NOMEM;
  if (capacity != 0 && capacity != set->capacity) {
    if (!grow_block(&set->keys, capacity + 1LL) || !grow_block(&set->next, capacity + 1LL))
      return QUORVANE_STATUS_NOMEM;
    set->next[0] = 0;
    set->capacity = capacity;
  }
  // Added heads start empty, and no entry is moved to another chain. key_set_new calls this before
  // any key is in, and key_set_grow passes 0 to leave the buckets alone.
  if (buckets != 0 && buckets != set->bucket_count) {
    if (!grow_block(&set->heads, buckets)) return QUORVANE_STATUS_NOMEM;
    for (int b = set->bucket_count; b < buckets; ++b) set->heads[b] = 0;
    set->bucket_count = buckets;
  }
  return QUORVANE_STATUS_OK;
}

template <class Kind>
key_set<Kind> *key_set_new(int buckets, int capacity) {
  if (buckets < 1) return nullptr;
  auto *set = alloc_array<key_set<Kind>>(1);
  if (!set) return nullptr;
  // key_set_reserve reads the count and capacities of the new record, so the record has to start
  // zeroed. With capacity 0 the key and link arrays stay null until the set grows.
  if (key_set_reserve(set, buckets, capacity) != 0) {
    key_set_free(set);
    return nullptr;
  }
  return set;
}

// Copies the arrays whole, including places not yet in use, so each key has the same slot number
// and chain order in the copy. The copy shares no array with the source.
template <class Kind>
key_set<Kind> *key_set_clone(const key_set<Kind> *set) {
  if (!set) return nullptr;
  using key_type = typename Kind::type;
  auto *copy = alloc_array<key_set<Kind>>(1);
  if (!copy) return nullptr;
  copy->heads = alloc_array<int>(set->bucket_count);
  // A set made with capacity 0 has no key or link array yet, and its copy has none either.
  if (set->keys) {
    copy->keys = alloc_array<key_type>(set->capacity + 1LL);
    copy->next = alloc_array<int>(set->capacity + 1LL);
  }
  if (!copy->heads || (set->keys && (!copy->keys || !copy->next))) {
    key_set_free(copy);
    return nullptr;
  }
  copy->count = set->count;
  copy->capacity = set->capacity;
  copy->bucket_count = set->bucket_count;
  copy->growth_limit = set->growth_limit;
  std::memcpy(copy->heads, set->heads, sizeof(int) * static_cast<std::size_t>(set->bucket_count));
  if (set->keys) {
    std::memcpy(copy->keys, set->keys, sizeof(key_type) * (static_cast<std::size_t>(set->capacity) + 1));
    std::memcpy(copy->next, set->next, sizeof(int) * (static_cast<std::size_t>(set->capacity) + 1));
  }
  return copy;
}

template <class Kind>
void key_set_free(key_set<Kind> *set) {
  if (!set) return;
  quorvane_free(set->keys);
  quorvane_free(set->heads);
  quorvane_free(set->next);
  quorvane_free(set);
}

template <class Kind>
int key_set_grow(key_set<Kind> *set) {
  // A growth_limit of 0 stands for the default of 373.
  const int capacity = key_set_next_capacity(set->capacity, set->growth_limit ? set->growth_limit : 373);
  if (capacity <= set->capacity) return QUORVANE_STATUS_NOMEM;
  return key_set_reserve(set, 0, capacity);
}

// Removes a key as int_set_remove does, filling the hole with the last slot and so renumbering
// that one key. Arrays that run parallel to the slots, such as key_map's values, are not adjusted
// here.
template <class Kind>
int key_set_remove(key_set<Kind> *set, const typename Kind::type &key) {
  // The link that points at a slot: a bucket head or a next entry.
  auto link_to = [set](int slot) -> int * {
    int *link = &set->heads[key_set_bucket(set, set->keys[slot])];
    while (*link != 0 && *link != slot) link = &set->next[*link];
    return link;
  };
  const int slot = key_set_find(set, key);
  if (slot == 0) return 0;
  *link_to(slot) = set->next[slot];
  // The count stays as it was until the last slot has been moved, and the last slot's link is
  // looked up only once the removed slot is off its chain.
  const int last = set->count;
  if (slot != last) {
    *link_to(last) = slot;
    set->keys[slot] = set->keys[last];
    set->next[slot] = set->next[last];
  }
  set->next[last] = 0;
  --set->count;
  return 1;
}

// Takes back the key just inserted, for callers that could not complete their own part of the
// insertion. It writes 0 into the link that led to the slot and drops whatever followed, so the
// slot must be the end of its chain.
template <class Kind>
void key_set_drop_last(key_set<Kind> *set) {
  const int slot = set->count;
  if (slot == 0) return;
  const int bucket = key_set_bucket(set, set->keys[slot]);
  if (set->heads[bucket] == slot) {
    set->heads[bucket] = 0;
  } else {
    int previous = set->heads[bucket];
    while (previous != 0 && set->next[previous] != slot) previous = set->next[previous];
    if (previous != 0) set->next[previous] = 0;
  }
  --set->count;
}

// The key kinds the libraries use. Another record width needs one more line.
#define QV_KEY_SET_INSTANTIATE(Kind)                                      \
  template int key_set_reserve<Kind>(key_set<Kind> *, int, int);         \
  template key_set<Kind> *key_set_new<Kind>(int, int);                   \
  template key_set<Kind> *key_set_clone<Kind>(const key_set<Kind> *);    \
  template void key_set_free<Kind>(key_set<Kind> *);                     \
  template int key_set_grow<Kind>(key_set<Kind> *);                      \
  template void key_set_drop_last<Kind>(key_set<Kind> *);                \
  template int key_set_remove<Kind>(key_set<Kind> *, const Kind::type &);

// The templates are defined in this source file, so code elsewhere can link only against the key
// kinds instantiated explicitly, here and near the end.
QV_KEY_SET_INSTANTIATE(int_key)
QV_KEY_SET_INSTANTIATE(pair_key)
QV_KEY_SET_INSTANTIATE(scattered_pair_key)
QV_KEY_SET_INSTANTIATE(ordered_pair_key)
QV_KEY_SET_INSTANTIATE(pointer_key)
QV_KEY_SET_INSTANTIATE(record_key<4>)
QV_KEY_SET_INSTANTIATE(record_key<6>)
QV_KEY_SET_INSTANTIATE(triple_key)
QV_KEY_SET_INSTANTIATE(ordered_triple_key)
QV_KEY_SET_INSTANTIATE(scattered_triple_key)
QV_KEY_SET_INSTANTIATE(unordered_quad_key)
QV_KEY_SET_INSTANTIATE(pointer_pair_key)
QV_KEY_SET_INSTANTIATE(pointer_triple_key)
#undef QV_KEY_SET_INSTANTIATE

// ---------------------------------------------------------------------------
// key_map

template <class Kind>
key_map<Kind> *key_map_new(int buckets, int capacity) {
  if (buckets < 1 || capacity < 0) return nullptr;
  auto *map = alloc_array<key_map<Kind>>(1);
  if (!map) return nullptr;
  // The first call sets buckets and key capacity; key_map_reserve then finds the key capacity
  // already right and only adds the values array.
  if (key_set_reserve(&map->set, buckets, capacity) != 0 || key_map_reserve(map, capacity) != 0) {
    key_map_free(map);
    return nullptr;
  }
  return map;
}

template <class Kind>
void key_map_free(key_map<Kind> *map) {
  if (!map) return;
  // The set is a member of the map and not a block of its own, so its arrays are freed one by one;
  // key_set_free would also try to free the set record itself.
  quorvane_free(map->set.keys);
  quorvane_free(map->set.heads);
  quorvane_free(map->set.next);
  quorvane_free(map->values);
  quorvane_free(map);
}

// Values to n + 1 slots, the new ones zeroed.
template <class Kind>
static int key_map_size_values(key_map<Kind> *map, int n) {
  if (n < 0 || n > kMaxCapacity) return QUORVANE_STATUS_NOMEM;
  if (!grow_block(&map->values, n + 1LL)) return QUORVANE_STATUS_NOMEM;
  // Place 0 is cleared along with the first values; later calls start after the old capacity, so
  // going from 10 to 15 clears 11 to 15. When the array shrinks the loop does nothing.
  const int from = map->values && map->value_capacity > 0 ? map->value_capacity + 1 : 0;
  for (int i = from; i <= n; ++i) map->values[i] = 0;
  map->value_capacity = n;
  return QUORVANE_STATUS_OK;
}

template <class Kind>
int key_map_reserve(key_map<Kind> *map, int n) {
  // Brings keys and values to the same capacity n. Zero passes only for an empty map and leaves
  // the key arrays alone.
  if (n < map->set.count) return QUORVANE_STATUS_NOMEM;
  if (n > 0 && key_set_reserve(&map->set, 0, n) != 0) return QUORVANE_STATUS_NOMEM;
  return key_map_size_values(map, n);
}

template <class Kind>
int key_map_put(key_map<Kind> *map, const typename Kind::type &key, int value) {
  const int entry = key_set_insert(&map->set, key);
  if (entry == 0) return 0;
  // The insertion may have grown the key set beyond the values array. Sizing the values to the
  // set's whole capacity, not just to this entry, spares the next insertions the same step.
  if (entry > map->value_capacity && key_map_size_values(map, map->set.capacity) != 0) {
    // A new entry without a value slot is taken back.
    if (entry == map->set.count && entry > map->value_capacity) key_set_drop_last(&map->set);
    return 0;
  }
  map->values[entry] = value;
  return entry;
}

#define QV_KEY_MAP_INSTANTIATE(Kind)                                     \
  template key_map<Kind> *key_map_new<Kind>(int, int);                  \
  template void key_map_free<Kind>(key_map<Kind> *);                    \
  template int key_map_reserve<Kind>(key_map<Kind> *, int);             \
  template int key_map_put<Kind>(key_map<Kind> *, const Kind::type &, int);

QV_KEY_MAP_INSTANTIATE(int_key)
QV_KEY_MAP_INSTANTIATE(pair_key)
QV_KEY_MAP_INSTANTIATE(triple_key)
QV_KEY_MAP_INSTANTIATE(ordered_pair_key)
QV_KEY_MAP_INSTANTIATE(unordered_quad_key)
#undef QV_KEY_MAP_INSTANTIATE

// ---------------------------------------------------------------------------
// key_multimap

int key_multimap_next_entry_capacity(int capacity) {
  // The larger of 11 more and a fifth more wins: 50 gives 61, 100 gives 120, and the two meet at
  // 55 with 66.
  const long long plus = capacity + 11LL;
  const long long times = static_cast<long long>(static_cast<double>(capacity) * 1.2);
  const long long next = plus > times ? plus : times;
  return next > kMaxCapacity ? kMaxCapacity : static_cast<int>(next);
}

// Resizes the key side, the entry side or both; 0 leaves a side alone. A row is row_width chain
// heads, and the row of key slot s begins at (s - 1) * row_width, while entries keep an unused
// place 0.
int key_multimap_reserve(key_multimap *map, int key_capacity, int entry_capacity) {
  if (key_capacity < 0 || entry_capacity < 0 || entry_capacity > kMaxCapacity) return QUORVANE_STATUS_NOMEM;
  if (key_capacity != 0) {
    if (key_set_reserve(map->key_set, 0, key_capacity) != 0) return QUORVANE_STATUS_NOMEM;
    if (!grow_block(&map->rows, static_cast<long long>(key_capacity) * map->row_width))
      return QUORVANE_STATUS_NOMEM;
    // New rows must be all zero, because a 0 head is what an empty chain looks like to insert and
    // find.
    if (key_capacity > map->row_capacity)
      std::memset(map->rows + static_cast<long>(map->row_capacity) * map->row_width, 0,
                  sizeof(int) * static_cast<std::size_t>(key_capacity - map->row_capacity) *
                      static_cast<std::size_t>(map->row_width));
    map->row_capacity = key_capacity;
  }
  if (entry_capacity != 0) {
    if (entry_capacity < map->entry_count) return QUORVANE_STATUS_NOMEM;
    if (!grow_block(&map->entries, (entry_capacity + 1LL) * map->tuple_width) ||
        !grow_block(&map->entry_next, entry_capacity + 1LL))
      return QUORVANE_STATUS_NOMEM;
    // Only the first allocation needs place 0 cleared; later reallocations carry it along.
    if (map->entry_capacity == 0) {
      map->entry_next[0] = 0;
      for (int i = 0; i < map->tuple_width; ++i) map->entries[i] = 0;
    }
    map->entry_capacity = entry_capacity;
  }
  return QUORVANE_STATUS_OK;
}

key_multimap *key_multimap_new(int buckets, int key_capacity, int entry_capacity, int tuple_width,
                               int row_width) {
  if (buckets < 1 || key_capacity < 0 || entry_capacity < 0 || tuple_width < 1 || row_width < 1)
    return nullptr;
  auto *map = alloc_array<key_multimap>(1);
  if (!map) return nullptr;
  // The widths are stored before key_multimap_reserve runs, since it computes the array sizes from
  // them.
  map->key_set = key_set_new<int_key>(buckets, key_capacity);
  map->row_width = row_width;
  map->tuple_width = tuple_width;
  if (!map->key_set || key_multimap_reserve(map, key_capacity, 0) != 0 ||
      key_multimap_reserve(map, 0, entry_capacity) != 0) {
    key_multimap_free(map);
    return nullptr;
  }
  return map;
}

key_multimap *key_multimap_clone(const key_multimap *map) {
  if (!map) return nullptr;
  auto *copy = alloc_array<key_multimap>(1);
  if (!copy) return nullptr;
  // Sizes follow the capacities rather than the counts, and the products are made in long long.
  // Keeping every place preserves entry numbers and links, so the numbers mean the same in the
  // copy.
  const long long row_ints = static_cast<long long>(map->row_capacity) * map->row_width;
  const long long entry_ints = (map->entry_capacity + 1LL) * map->tuple_width;
  copy->key_set = key_set_clone(map->key_set);
  if (map->rows) copy->rows = alloc_array<int>(row_ints);
  if (map->entries) copy->entries = alloc_array<int>(entry_ints);
  if (map->entry_next) copy->entry_next = alloc_array<int>(map->entry_capacity + 1LL);
  if (!copy->key_set || (map->rows && !copy->rows) || (map->entries && !copy->entries) ||
      (map->entry_next && !copy->entry_next)) {
    key_multimap_free(copy);
    return nullptr;
  }
  if (map->rows) std::memcpy(copy->rows, map->rows, sizeof(int) * static_cast<std::size_t>(row_ints));
  if (map->entries) std::memcpy(copy->entries, map->entries, sizeof(int) * static_cast<std::size_t>(entry_ints));
  if (map->entry_next)
    std::memcpy(copy->entry_next, map->entry_next, sizeof(int) * (static_cast<std::size_t>(map->entry_capacity) + 1));
  copy->row_capacity = map->row_capacity;
  copy->row_width = map->row_width;
  copy->entry_count = map->entry_count;
  copy->entry_capacity = map->entry_capacity;
  copy->tuple_width = map->tuple_width;
  return copy;
}

void key_multimap_free(key_multimap *map) {
  if (!map) return;
  // A partly built map may arrive here from key_multimap_new or the clone; key_set_free accepts a
  // null set.
  key_set_free(map->key_set);
  quorvane_free(map->rows);
  quorvane_free(map->entries);
  quorvane_free(map->entry_next);
  quorvane_free(map);
}

namespace {

int grow_entries(key_multimap *map) {
  const int capacity = key_multimap_next_entry_capacity(map->entry_capacity);
  if (capacity <= map->entry_capacity) return QUORVANE_STATUS_NOMEM;
  return key_multimap_reserve(map, 0, capacity);
}

// Rows for every slot of the key set.
int grow_rows(key_multimap *map) { return key_multimap_reserve(map, map->key_set->capacity, 0); }

}  // namespace

// Prepares for new_keys further keys and new_entries further tuples by growing step by step until
// both fit. With 10 of 20 keys used and the default growth limit, asking for 30 more needs 40, and
// one step of 21 reaches 41.
int key_multimap_make_room(key_multimap *map, int new_keys, int new_entries) {
  int_key_set *keys = map->key_set;
  while (static_cast<long long>(keys->count) + new_keys > keys->capacity)
    if (key_set_grow(keys) != 0) return QUORVANE_STATUS_NOMEM;
  // The rows follow once the key set has its final capacity, so they are enlarged at most once
  // here.
  if (map->row_capacity < keys->capacity && grow_rows(map) != 0) return QUORVANE_STATUS_NOMEM;
  while (static_cast<long long>(map->entry_count) + new_entries > map->entry_capacity)
    if (grow_entries(map) != 0) return QUORVANE_STATUS_NOMEM;
  return QUORVANE_STATUS_OK;
}

// Adds the tuple under *key and returns its entry number; a tuple already there gives its existing
// number and nothing is added. On failure it returns 0, and a key entered by this call is taken
// out again.
int key_multimap_insert(key_multimap *map, const int *key, const int *tuple) {
  int_key_set *keys = map->key_set;
  int slot = key_set_find(keys, *key);
  const bool new_key = slot == 0;
  if (new_key) {
    slot = key_set_insert(keys, *key);
    if (slot == 0) return 0;
  }
  if (slot > map->row_capacity && grow_rows(map) != 0) {
    if (new_key) key_set_drop_last(keys);
    return 0;
  }
  const int t = map->tuple_width;
  // This address is taken only after the rows have grown, as growth can move them. It stays good
  // across grow_entries below, which resizes the entry arrays and not the rows.
  int *head = map->rows + static_cast<long>(slot - 1) * map->row_width + key_multimap_tuple_bucket(map, tuple);
  int last = 0;
  for (int entry = *head; entry != 0; entry = map->entry_next[entry]) {
    if (std::memcmp(key_multimap_tuple_at(map, entry), tuple, sizeof(int) * static_cast<std::size_t>(t)) == 0)
      return entry;
    // Remembering the chain's end lets the new entry be appended without a second walk, so a chain
    // keeps its order of arrival.
    last = entry;
  }
  if (map->entry_count == map->entry_capacity && grow_entries(map) != 0) {
    if (new_key) key_set_drop_last(keys);
    return 0;
  }
  const int entry = ++map->entry_count;
  std::memcpy(map->entries + static_cast<long>(entry) * t, tuple, sizeof(int) * static_cast<std::size_t>(t));
  map->entry_next[entry] = 0;
  if (last == 0)
    *head = entry;
  else
    map->entry_next[last] = entry;
  return entry;
}

int key_multimap_find(const key_multimap *map, int key, const int *tuple) {
  const int slot = key_set_find(map->key_set, key);
  // A key can be in the set before it has a row, and then it has no tuples. Without this test the
  // head would be read beyond the rows.
  if (slot == 0 || slot > map->row_capacity) return 0;
  const int t = map->tuple_width;
  int entry = map->rows[static_cast<long>(slot - 1) * map->row_width + key_multimap_tuple_bucket(map, tuple)];
  while (entry != 0 &&
         std::memcmp(key_multimap_tuple_at(map, entry), tuple, sizeof(int) * static_cast<std::size_t>(t)) != 0)
    entry = map->entry_next[entry];
  return entry;
}

// Counts by walking the key's entries with a cursor, so the cost grows with their number; an
// absent key gives 0.
int key_multimap_count(const key_multimap *map, int key) {
  key_multimap_cursor cursor;
  if (!key_multimap_cursor_seek(&cursor, map, key)) return 0;
  int count = 0;
  while (key_multimap_next_entry(&cursor) != 0) ++count;
  return count;
}

// Numbers the key's tuples from 1 in cursor order and gives nullptr outside that range. Each call
// walks again from the first, so fetching all n by number takes on the order of n squared steps.
const int *key_multimap_get(const key_multimap *map, int key, int i) {
  if (i < 1) return nullptr;
  key_multimap_cursor cursor;
  if (!key_multimap_cursor_seek(&cursor, map, key)) return nullptr;
  for (int k = 1;; ++k) {
    const int entry = key_multimap_next_entry(&cursor);
    if (entry == 0) return nullptr;
    if (k == i) return key_multimap_tuple_at(map, entry);
  }
}

}  // namespace qv

namespace qv {

// Unlinks one tuple and returns the number it had, or 0 when there is none. The other entries keep
// their numbers, and the key stays in the key set even when its last tuple goes.
int key_multimap_remove(key_multimap *map, int key, const int *tuple) {
  const int slot = key_set_find(map->key_set, key);
  if (slot == 0 || slot > map->row_capacity) return 0;
  const int t = map->tuple_width;
  int *head = map->rows + static_cast<long>(slot - 1) * map->row_width + key_multimap_tuple_bucket(map, tuple);
  int previous = 0;
  for (int entry = *head; entry != 0; previous = entry, entry = map->entry_next[entry]) {
    if (std::memcmp(key_multimap_tuple_at(map, entry), tuple, sizeof(int) * static_cast<std::size_t>(t)) != 0)
      continue;
    if (previous == 0)
      *head = map->entry_next[entry];
    else
      map->entry_next[previous] = map->entry_next[entry];
    map->entry_next[entry] = 0;
    // Only the highest number is handed out again. With 5 entries, removing entry 3 leaves the
    // count at 5 and place 3 idle, while removing entry 5 lowers it to 4, so the next insertion
    // takes 5.
    if (entry == map->entry_count) --map->entry_count;
    return entry;
  }
  return 0;
}

// These are spelled out because the macro is already undefined here; the list for quad_key has no
// key_set_remove.
template int key_set_reserve<quad_key>(key_set<quad_key> *, int, int);
template key_set<quad_key> *key_set_new<quad_key>(int, int);
template key_set<quad_key> *key_set_clone<quad_key>(const key_set<quad_key> *);
template void key_set_free<quad_key>(key_set<quad_key> *);
template int key_set_grow<quad_key>(key_set<quad_key> *);
template void key_set_drop_last<quad_key>(key_set<quad_key> *);

}  // namespace qv

namespace qv {

// ---------------------------------------------------------------------------
// pair_table_clear and value_table

void pair_table_clear(pair_table *table) {
  // The mask is the slot count less one, so this clears every slot. The pairs themselves stay in
  // place, out of use once count is 0, and the room is kept.
  std::memset(table->slots, 0, static_cast<std::size_t>(table->mask + 1) * sizeof *table->slots);
  table->count = 0;
  table->has_zero = false;
}

namespace {

// Puts two new arrays of 2^(64 - shift) slots in the table, or changes nothing and returns false.
// It does not free arrays the table already had, so value_table_grow keeps hold of them first.
bool value_table_take(value_table *table, int shift) {
  const long long n = 1ll << (64 - shift);
  auto *keys = alloc_array<unsigned long long>(n);
  auto **values = alloc_array<void *>(n);
  if (!keys || !values) {
    quorvane_free(keys);
    quorvane_free(values);
    return false;
  }
  table->keys = keys;
  table->values = values;
  table->shift = shift;
  table->mask = static_cast<unsigned long long>(n) - 1;
  return true;
}

}  // namespace

value_table *value_table_new(int expected, value_keys keys) {
  if (expected < 0) return nullptr;
  auto *table = alloc_array<value_table>(1);
  if (!table) return nullptr;
  table->numbered = keys == value_keys::numbered;
  // An expected 0 still gets the smallest size of 16 slots.
  if (!value_table_take(table, open_slots_shift(expected))) {
    quorvane_free(table);
    return nullptr;
  }
  return table;
}

void value_table_free(value_table *table) {
  if (!table) return;
  quorvane_free(table->keys);
  quorvane_free(table->values);
  quorvane_free(table);
}

// Doubles the number of slots by lowering the shift by one and enters every value again. The count
// is untouched, since the same values remain.
int value_table_grow(value_table *table) {
  if (table->shift <= 2) return QUORVANE_STATUS_NOMEM;
  value_table old = *table;
  if (!value_table_take(table, table->shift - 1)) {
    *table = old;
    return QUORVANE_STATUS_NOMEM;
  }
  for (unsigned long long i = 0; i <= old.mask; ++i) {
    // A null value marks a free slot here, not a zero key as in pair_table, so key 0 needs no
    // special case but a null pointer cannot be stored as a value.
    if (!old.values[i]) continue;
    unsigned long long s = value_table_slot(table, old.keys[i]);
    while (table->values[s]) s = (s + 1) & table->mask;
    table->keys[s] = old.keys[i];
    table->values[s] = old.values[i];
  }
  // The old arrays are the source of the rehash, so they are freed only after the last slot has
  // been moved.
  quorvane_free(old.keys);
  quorvane_free(old.values);
  return QUORVANE_STATUS_OK;
}

void value_table_clear(value_table *table) {
  // Clearing the values frees every slot; the keys left behind are ignored because their values
  // are null.
  std::memset(table->values, 0, static_cast<std::size_t>(table->mask + 1) * sizeof *table->values);
  table->count = 0;
}

}  // namespace qv
