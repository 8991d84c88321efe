#ifndef QV_HYB_MULTIMAP_H
#define QV_HYB_MULTIMAP_H

// multimap: dense int keys 0..nbkeys-1 to any number of int values, newest
// first (the bucket table of the bucket grids). Values are only added;
// the whole map is released at once. Filled by one thread, then read by
// any number of threads, each through its own iterator.

struct multimap {
  int *counts;  // nbkeys values per key
  int *heads;   // nbkeys newest entries, -1 none
  int *next;    // capacity + 1 older entries of the same key, -1 ends
  int *values;  // capacity + 1
  int count;
  int capacity;
  int nbkeys;
};

struct multimap_iterator {
  const multimap *map;
  int key;
  int position;  // next entry, -1 once exhausted
  int returned;
  int total;     // counts[key] when set
};

// n keys and m entry slots (both >= 0); nullptr when memory runs out.
multimap *multimap_new(int n, int m);
// 0; -1 for a key outside 0..nbkeys-1 (nothing stored); -5 when the
// entries cannot grow (doubling, a 0-slot map to 1).
int multimap_insert(multimap *map, int key, int value);
void multimap_free(multimap *map);
// Released with quorvane_free; nullptr when memory runs out.
multimap_iterator *multimap_iterator_new(const multimap *map);
// A key outside the map yields nothing (a key at or above nbkeys says so on
// standard output).
void multimap_iterator_set(multimap_iterator *iterator, int key);
int multimap_iterator_has_next(const multimap_iterator *iterator);
// Only after has_next answered 1.
int multimap_iterator_next(multimap_iterator *iterator);

#endif
