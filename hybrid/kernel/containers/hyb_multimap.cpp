/*
 * Keeps integer values in linked chains laid over flat arrays: an insertion takes the next entry
 * slot and becomes the head of its key's chain. Entries are linked by index and not by pointer, so
 * growing the arrays leaves the chains intact. An iterator is aimed at one key with
 * multimap_iterator_set and then drained by has_next and next in turn.
 */
#include "hybrid/kernel/containers/hyb_multimap.h"

#include <cstdio>

#include "quorvane/alloc.h"
#include "quorvane/status.h"

namespace {

// Allocates at least one int even when n is 0, so a null result means failure and not an empty
// array.
int *new_ints(int n, int fill) {
  auto *a = static_cast<int *>(quorvane_malloc(sizeof(int) * static_cast<std::size_t>(n > 0 ? n : 1)));
  if (a)
    for (int i = 0; i < n; ++i) a[i] = fill;
  return a;
}

}  // namespace

multimap *multimap_new(int n, int m) {
  // The entry arrays hold m + 1 ints, which the largest int would overflow.
  if (n < 0 || m < 0 || m == 0x7fffffff) return nullptr;
  auto *map = static_cast<multimap *>(quorvane_malloc(sizeof(multimap)));
  if (!map) return nullptr;
  map->counts = new_ints(n, 0);
  map->heads = new_ints(n, -1);
  map->next = new_ints(m + 1, -1);
  map->values = new_ints(m + 1, 0);
  map->count = 0;
  map->capacity = m;
  map->nbkeys = n;
  // The four pointers are all assigned before this test, so multimap_free never meets an
  // uninitialised member.
  if (!map->counts || !map->heads || !map->next || !map->values) {
    multimap_free(map);
    return nullptr;
  }
  return map;
}

int multimap_insert(multimap *map, int key, int value) {
  if (key < 0 || key >= map->nbkeys) return -1;
  if (map->count >= map->capacity) {
    // Keeps 2 * capacity + 1 within an int.
    if (map->capacity > 0x3fffffff - 1) return QUORVANE_STATUS_NOMEM;
    const int capacity = map->capacity > 0 ? 2 * map->capacity : 1;
    const std::size_t bytes = sizeof(int) * (static_cast<std::size_t>(capacity) + 1);
    int *next = static_cast<int *>(quorvane_realloc(map->next, bytes));
    if (!next) return QUORVANE_STATUS_NOMEM;
    // Stored at once, so the map owns the new block even if the second reallocation fails;
    // capacity is still the old one then.
    map->next = next;
    int *values = static_cast<int *>(quorvane_realloc(map->values, bytes));
    if (!values) return QUORVANE_STATUS_NOMEM;  // next is larger, harmless
    map->values = values;
    // Going from 4 to 8 clears entries 5 to 8; entry 4 already existed as the extra slot.
    for (int e = map->capacity + 1; e <= capacity; ++e) next[e] = -1;
    map->capacity = capacity;
  }
  const int e = map->count++;
  // Values 7 then 9 put under key 2 of an empty map take entries 0 and 1: heads[2] is 1, next[1]
  // is 0 and next[0] is -1, so they read back as 9, 7.
  map->next[e] = map->heads[key];
  map->heads[key] = e;
  map->counts[key] += 1;
  map->values[e] = value;
  return 0;
}

void multimap_free(multimap *map) {
  if (!map) return;
  quorvane_free(map->next);
  quorvane_free(map->heads);
  quorvane_free(map->counts);
  quorvane_free(map->values);
  quorvane_free(map);
}

multimap_iterator *multimap_iterator_new(const multimap *map) {
  auto *iterator = static_cast<multimap_iterator *>(quorvane_malloc(sizeof(multimap_iterator)));
  // With total 0, has_next answers 0 until a key is set.
  if (!iterator) return nullptr;
  *iterator = multimap_iterator{map, -1, -1, 0, 0};
  return iterator;
}

void multimap_iterator_set(multimap_iterator *iterator, int key) {
  const multimap *map = iterator->map;
  if (key >= map->nbkeys) std::printf("pb iterator set  i > iter->multimap->nbkeys : %i %i \n", key, map->nbkeys);
  iterator->key = key;
  iterator->returned = 0;
  if (key < 0 || key >= map->nbkeys) {
    iterator->position = -1;
    iterator->total = 0;
    return;
  }
  iterator->position = map->heads[key];
  // The head and the count are taken together, so values inserted later under this key are not
  // seen until the iterator is set again.
  iterator->total = map->counts[key];
}

int multimap_iterator_has_next(const multimap_iterator *iterator) {
  return iterator->returned < iterator->total ? 1 : 0;
}

int multimap_iterator_next(multimap_iterator *iterator) {
  const int v = iterator->map->values[iterator->position];
  iterator->position = iterator->map->next[iterator->position];
  iterator->returned += 1;
  return v;
}
