#ifndef QV_PLEXURA_PXR_CONTAINERS_H
#define QV_PLEXURA_PXR_CONTAINERS_H

// Containers of the post-processing of the surface mesh: names over the
// shared integer containers (whose growth rules they keep), keyed maps with
// one value per key, and bucket grids in (u,v) and in space.
//
// Entries are numbered from 1; 0 means none or an allocation failure.

#include <algorithm>

#include "common/containers/qv_containers.h"
#include "common/numerics/bucket_grid.h"
#include "common/support/qv_memory.h"

// Key sets by key width. A plain set of ints is a pxr_key_hash.
using pxr_key_hash = qv::int_key_set;
using pxr_pair_hash = qv::pair_key_set;
using pxr_triple_hash = qv::triple_key_set;
using pxr_quad_hash = qv::quad_key_set;
using pxr_handle_hash = qv::pointer_key_set;

template <class Kind>
inline int pxr_key_hash_reserve(qv::key_set<Kind> *set, int buckets, int capacity) {
  return qv::key_set_reserve(set, buckets, capacity);
}
template <class Kind>
inline void pxr_key_hash_free(qv::key_set<Kind> *set) {
  qv::key_set_free(set);
}

// An int key with one int value per key (older growth: +21 up to a capacity
// of 65, then a third), and the same without values.
using pxr_value_hash = qv::int_map;
using pxr_int_set = qv::int_set;

// null when buckets <= 0 or capacity is 0.
pxr_value_hash *pxr_value_hash_new(int buckets, int capacity);
pxr_int_set *pxr_int_set_new(int buckets, int capacity);
void pxr_value_hash_free(pxr_value_hash *hash);
void pxr_int_set_free(pxr_int_set *set);

// The entry of key with its value written out; 0 when absent.
inline int pxr_value_hash_find(const pxr_value_hash *hash, int key, int *out_value) {
  return qv::int_map_find(hash, key, out_value);
}
// The entry of key, inserted with value 0 when absent; 0 on allocation failure.
inline int pxr_value_hash_add(pxr_value_hash *hash, int key) {
  const int entry = qv::int_map_find(hash, key, nullptr);
  return entry != 0 ? entry : qv::int_map_set(hash, key, 0);
}
inline int pxr_value_hash_add(pxr_int_set *set, int key) { return qv::int_set_insert(set, key); }
// As add, and stores value (also for a key already present).
inline int pxr_value_hash_set(pxr_value_hash *hash, int key, int value) {
  return qv::int_map_set(hash, key, value);
}

// A key set of some width with one value per key; the value array follows
// the key capacity (capacity + 1 entries, entry 0 unused).
template <class Kind, class Value>
struct pxr_keyed_map {
  qv::key_set<Kind> *keys;
  int value_capacity;
  Value *values;
};

using pxr_int_map = pxr_keyed_map<qv::int_key, int>;
using pxr_pair_map = pxr_keyed_map<qv::pair_key, int>;
using pxr_triple_map = pxr_keyed_map<qv::triple_key, int>;
using pxr_quad_map = pxr_keyed_map<qv::quad_key, int>;

struct pxr_face_record;
using pxr_face_map = pxr_keyed_map<qv::pointer_key, pxr_face_record *>;

// null on failure (nothing left allocated).
template <class Kind, class Value>
pxr_keyed_map<Kind, Value> *pxr_map_new(int buckets, int capacity);
// Frees the key set, the values and the map; null ignored.
template <class Kind, class Value>
void pxr_map_free(pxr_keyed_map<Kind, Value> *map);
// The value array to capacity + 1 entries, then the key capacity to
// capacity; 0 leaves both alone. 0 or -5.
template <class Kind, class Value>
int pxr_map_reserve_values(pxr_keyed_map<Kind, Value> *map, int capacity);
// Finds or inserts key and stores value; the entry, 0 on failure (the map
// is left as it was, apart from capacities).
template <class Kind, class Value>
int pxr_map_set(pxr_keyed_map<Kind, Value> *map, const typename Kind::type &key, Value value);

// The value slot of key, null when absent.
template <class Kind, class Value>
inline Value *pxr_map_find(const pxr_keyed_map<Kind, Value> *map, const typename Kind::type &key) {
  const int entry = qv::key_set_find(map->keys, key);
  return entry != 0 ? &map->values[entry] : nullptr;
}

inline int pxr_map_set_pair(pxr_pair_map *map, qv::int_pair pair, int value) {
  return pxr_map_set(map, pair, value);
}
// The names the post-processing passes use for an int map and a pair set.
inline int pxr_key_value_hash_insert(pxr_int_map *hash, int key, int value) { return pxr_map_set(hash, key, value); }
inline int pxr_key_value_hash_reserve(pxr_int_map *hash, int capacity) {
  return pxr_map_reserve_values(hash, capacity);
}
// The entry of the unordered pair (a, b), added when absent; 0 on failure.
inline int pxr_pair_hash_insert(pxr_pair_hash *hash, qv::int_pair pair) {
  return qv::key_set_insert(hash, qv::int_pair{std::min(pair.a, pair.b), std::max(pair.a, pair.b)});
}

// Int keys to sets of int values; a value v of a key is in the chain of
// column |v| mod columns of the key's row.
using pxr_multimap = qv::key_multimap;

// null when columns <= 0 or buckets <= 0, or on failure.
pxr_multimap *pxr_multimap_new(int buckets, int keys, int columns, int values_per_key);
void pxr_multimap_free(pxr_multimap *map);
// rows != 0 sizes the key set and rows, values != 0 the values. 0 or -5.
int pxr_multimap_reserve(pxr_multimap *map, int rows, int values);
// The entry holding value under key (added when new); 0 on failure.
inline int pxr_multimap_add(pxr_multimap *map, int key, int value) {
  return qv::key_multimap_insert(map, &key, &value);
}
// Unlinks value from key; its entry, 0 when absent.
inline int pxr_multimap_remove(pxr_multimap *map, int key, int value) {
  return qv::key_multimap_remove(map, key, &value);
}
inline int pxr_multimap_value(const pxr_multimap *map, int entry) { return map->entries[entry]; }

// Walk over the values of one key: the map, the key's row (0 = absent), the
// current column, the current entry.
using pxr_multimap_iterator = qv::key_multimap_cursor;

// An iterator on map positioned nowhere; null when map is null or on failure.
pxr_multimap_iterator *pxr_multimap_iterator_new(const pxr_multimap *map);
void pxr_multimap_iterator_free(pxr_multimap_iterator *iterator);
inline int pxr_multimap_iterator_begin(pxr_multimap_iterator *iterator, int key) {
  iterator->key_slot = qv::key_multimap_key_slot(iterator->map, key);
  iterator->bucket = 0;
  iterator->entry = 0;
  return 0;
}
// The next value entry of the key, 0 at the end or when the key is absent.
inline int pxr_multimap_iterator_next(pxr_multimap_iterator *iterator) {
  return qv::key_multimap_next_entry(iterator);
}

// Calls f(value) for each value of key in the map's order; stops when f
// returns false. A null map has no values.
template <class F>
void pxr_multimap_for_each(const pxr_multimap *map, int key, F f) {
  if (!map) return;
  pxr_multimap_iterator it;
  qv::key_multimap_cursor_start(&it, map);
  pxr_multimap_iterator_begin(&it, key);
  for (int entry; (entry = pxr_multimap_iterator_next(&it)) != 0;)
    if (!f(pxr_multimap_value(map, entry))) return;
}

// A multimap keyed by unordered int pairs: the pair set's entries key it.
struct pxr_pair_multimap {
  pxr_pair_hash *pairs;
  pxr_multimap *map;
};

pxr_pair_multimap *pxr_pair_multimap_new(int buckets, int keys, int columns, int values_per_key);
void pxr_pair_multimap_free(pxr_pair_multimap *map);
int pxr_pair_multimap_reserve(pxr_pair_multimap *map, int rows, int values);
int pxr_pair_multimap_add(pxr_pair_multimap *map, qv::int_pair key, int value);

// A growable stack of ints (doubles when full).
using pxr_int_stack = qv::int_array;

inline pxr_int_stack *pxr_int_stack_new(int capacity) { return qv::int_array_new(capacity); }
// The new count, 0 on failure.
inline int pxr_int_stack_push(pxr_int_stack *stack, int value) { return qv::int_array_push(stack, value); }
inline void pxr_int_stack_free(pxr_int_stack *stack) { qv::int_array_free(stack); }

// 2D bucket grid; cell (i, j), i along u, has index j + i*ny.
struct pxr_uv_grid {
  qv::bucket_grid<2> cells;
  double value;  // the face's (u,v) tolerance when the grid belongs to a face record
};

// A grid over the box [min, max] aiming at `target` cells; null when
// target <= 0 or on failure.
pxr_uv_grid *pxr_uv_grid_new(const double min[2], const double max[2], int target, int capacity,
                             double value);
void pxr_uv_grid_free(pxr_uv_grid *grid);

// One registration of a box in the levels below: its value and the cells
// of the grid it was entered in.
struct pxr_xyz_level_entry {
  std::int32_t item;
  std::int32_t lo[3], hi[3];
};

// The grid's registrations once each, for walks that only ask whether
// something meets a box. The grid enters a box in every cell it covers, so
// where fine elements lie beside coarse ones its cells hold dozens of
// entries of the same elements, and a walk pays a cache miss for each.
// Here a registration goes once into the cell of its low corner at level
// l, whose cells are 2^l grid cells a side: the lowest level at which the
// box spans at most two cells along each axis. A walk reports exactly the
// registrations the grid's walk over the same box meets.
struct pxr_xyz_levels {
  static constexpr int kMost = 24;  // grids have at most 2^22 cells an axis
  qv::bucket_grid<3, pxr_xyz_level_entry> level[kMost];
  // False once a registration could not be entered: walks go to the grid.
  bool usable = true;
};

// 3D bucket grid; cell (i, j, k) has index k + nz*(j + ny*i).
struct pxr_xyz_grid {
  qv::bucket_grid<3> cells;
  pxr_xyz_levels levels;
  // Walk marks by element: an element's box covers several cells, and
  // moves leave its older entries behind, so a walk over a box meets it
  // many times; a mark lets the walk test it once. Grown on demand.
  qv::unique_block<std::uint32_t> seen;
  std::int32_t seen_capacity = 0;
  std::uint32_t walk = 0;
};

// Starts a walk that tests elements 1..count once each: false (no marks,
// every entry to be tested) when the marks cannot grow.
bool pxr_xyz_grid_start_walk(pxr_xyz_grid *grid, int count);
// During a walk started with true: whether element was already met, and
// marks it met.
inline bool pxr_xyz_grid_met(pxr_xyz_grid *grid, int element) {
  std::uint32_t &mark = grid->seen.get()[element];
  if (mark == grid->walk) return true;
  mark = grid->walk;
  return false;
}

pxr_xyz_grid *pxr_xyz_grid_new(const double min[3], const double max[3], int target, int capacity);
void pxr_xyz_grid_free(pxr_xyz_grid *grid);
// Appends value to the chain of the point's cell; the entry, 0 on failure.
int pxr_xyz_grid_add(pxr_xyz_grid *grid, const double xyz[3], int value);

// The grid cells of a box along each axis, as the grid enters and walks it.
inline void pxr_xyz_grid_cell_range(const pxr_xyz_grid *grid, const double lo[3], const double hi[3], int a[3],
                                    int b[3]) {
  for (int k = 0; k < 3; ++k) {
    a[k] = grid->cells.frame().coordinate(k, lo[k]);
    b[k] = std::max(a[k], grid->cells.frame().coordinate(k, hi[k]));
  }
}

// Enters a registration over the grid cells [a, b] into the levels when
// they are usable (when memory runs out they become unusable). Called with
// every entry of a box into the grid.
void pxr_xyz_levels_add(pxr_xyz_grid *grid, const int a[3], const int b[3], int value);
// Keeps the registrations keep(value) accepts (the levels become unusable
// when the room for that is short).
template <class Keep>
void pxr_xyz_levels_filter(pxr_xyz_grid *grid, Keep keep) {
  if (!grid->levels.usable) return;
  for (auto &cells : grid->levels.level) {
    const std::size_t count = cells.entry_count();
    if (count == 0) continue;
    qv::unique_block<pxr_xyz_level_entry> items(qv::alloc_array<pxr_xyz_level_entry>(static_cast<long long>(count)));
    qv::unique_block<std::int32_t> where(qv::alloc_array<std::int32_t>(static_cast<long long>(count)));
    if (!items || !where) {
      grid->levels.usable = false;
      return;
    }
    std::size_t k = 0;
    const std::size_t cell_count = cells.frame().cell_count();
    for (std::size_t cell = 0; cell < cell_count; ++cell)
      for (std::int32_t e = cells.first(cell); e != 0; e = cells.next(e))
        if (keep(cells.item(e).item)) items.get()[k] = cells.item(e), where.get()[k++] = static_cast<std::int32_t>(cell);
    // They fit in the room already held.
    cells.clear();
    for (std::size_t i = 0; i < k; ++i) cells.insert_in_cell(static_cast<std::size_t>(where.get()[i]), items.get()[i]);
  }
}

// Calls f(value) for each registration whose grid cells meet those of the
// box [lo, hi] (the grid's walk over the box meets exactly these values,
// once per cell), in no set order, until f returns false. False when
// stopped. The levels must be usable.
template <class F>
bool pxr_xyz_levels_walk(const pxr_xyz_grid *grid, const double lo[3], const double hi[3], F f) {
  int a[3], b[3];
  pxr_xyz_grid_cell_range(grid, lo, hi, a, b);
  for (const auto &cells : grid->levels.level) {
    if (cells.entry_count() == 0) continue;
    const qv::grid_frame<3> &frame = cells.frame();
    const int shift = static_cast<int>(&cells - grid->levels.level);
    int from[3], to[3], c[3];
    for (int k = 0; k < 3; ++k) {
      // A registration's low corner lies at most one cell of this level
      // below the box's.
      from[k] = std::max(0, (a[k] >> shift) - 1);
      to[k] = std::min(frame.n[k] - 1, b[k] >> shift);
    }
    for (c[0] = from[0]; c[0] <= to[0]; ++c[0])
      for (c[1] = from[1]; c[1] <= to[1]; ++c[1])
        for (c[2] = from[2]; c[2] <= to[2]; ++c[2])
          for (std::int32_t e = cells.first(frame.index(c)); e != 0; e = cells.next(e)) {
            const pxr_xyz_level_entry r = cells.item(e);
            if (r.lo[0] <= b[0] && r.hi[0] >= a[0] && r.lo[1] <= b[1] && r.hi[1] >= a[1] && r.lo[2] <= b[2] &&
                r.hi[2] >= a[2] && !f(r.item))
              return false;
          }
  }
  return true;
}

// Walk over the entries of the cells a box touches (k innermost, then j,
// then i); an entry's value is grid->cells.item(entry).
struct pxr_xyz_grid_iterator {
  const pxr_xyz_grid *grid;
  qv::bucket_grid<3>::cursor at;
};

inline void pxr_xyz_grid_iterator_start(pxr_xyz_grid_iterator *it, const pxr_xyz_grid *grid, const double min[3],
                                        const double max[3]) {
  it->grid = grid;
  grid->cells.start(it->at, min, max);
}
// The next entry in the box; 0 at the end.
inline int pxr_xyz_grid_iterator_next(pxr_xyz_grid_iterator *it) { return it->grid->cells.advance(it->at); }

// Nodes of a square grid around a (u,v) segment, flagged when inside a box.
struct pxr_segment_grid {
  int *flags;  // nu * nv node flags, node (i, j) at j + i*nv
  int nu, nv;
  int start_id, end_id;  // nu*nv + 1 and nu*nv + 2
  int start_nodes[4], end_nodes[4];
  int start_count, end_count;
  double start[2], end[2];
  double step_u, step_v;
  double origin[2], far_corner[2];
};

// 0, -5, or -1 for a segment of zero length. Release with
// pxr_segment_grid_release.
int pxr_segment_grid_init(pxr_segment_grid *grid, int nu, int nv, const double start[2], const double end[2]);
void pxr_segment_grid_release(pxr_segment_grid *grid);
// Flags the nodes inside the box (min u, min v, max u, max v) and finds up
// to four flagged nodes around each end; out_failed = 1 when an end has none.
void pxr_segment_grid_mark(const double box[4], pxr_segment_grid *grid, int *out_failed);

#endif
