/*
 * Builds, grows and releases lookup containers: keyed maps, multimaps, uv and xyz grids, and a
 * node grid laid around a segment. Most functions are thin layers over the qv containers, adding
 * argument checks and the undoing of half-finished work. A keyed map holds a key set beside a
 * value array, and the entry number handed out by the key set indexes the values. The pair
 * multimap chains the same idea: a pair becomes an entry number, which is the key of an ordinary
 * multimap. Entry numbers start at 1, so 0 can report failure.
 */
#include "plexura/kernel/mesh/pxr_containers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "quorvane/status.h"

pxr_value_hash *pxr_value_hash_new(int buckets, int capacity) {
  if (buckets <= 0 || capacity <= 0) return nullptr;
  return qv::int_map_new(buckets, capacity);
}

pxr_int_set *pxr_int_set_new(int buckets, int capacity) {
  if (buckets <= 0 || capacity <= 0) return nullptr;
  return qv::int_set_new(buckets, capacity);
}

void pxr_value_hash_free(pxr_value_hash *hash) { qv::int_map_free(hash); }
void pxr_int_set_free(pxr_int_set *set) { qv::int_set_free(set); }

// ---------------------------------------------------------------------------
// Keyed maps

template <class Kind, class Value>
pxr_keyed_map<Kind, Value> *pxr_map_new(int buckets, int capacity) {
  // A capacity of 0 is accepted here, unlike in the two constructors above: the value array then
  // stays null until the first pxr_map_set.
  if (buckets <= 0 || capacity < 0) return nullptr;
  auto *map = qv::alloc_array<pxr_keyed_map<Kind, Value>>(1);
  if (!map) return nullptr;
  // The key set starts without room because pxr_map_reserve_values sizes keys and values together.
  // That call reads values and value_capacity before anything here sets them, so it counts on
  // alloc_array returning zeroed memory.
  map->keys = qv::key_set_new<Kind>(buckets, 0);
  if (!map->keys || pxr_map_reserve_values(map, capacity) != 0) {
    pxr_map_free(map);
    return nullptr;
  }
  return map;
}

template <class Kind, class Value>
void pxr_map_free(pxr_keyed_map<Kind, Value> *map) {
  if (!map) return;
  qv::key_set_free(map->keys);
  quorvane_free(map->values);
  quorvane_free(map);
}

template <class Kind, class Value>
int pxr_map_reserve_values(pxr_keyed_map<Kind, Value> *map, int capacity) {
  if (capacity == 0) return 0;
  // A capacity below the number of stored keys would cut off live values, so it is refused with
  // the same status as a failed allocation.
  if (capacity < 0 || capacity < map->keys->count) return QUORVANE_STATUS_NOMEM;
  // One extra element, because entries run from 1 to capacity and index the array directly;
  // element 0 holds no entry.
  Value *values = qv::realloc_array(map->values, capacity + 1LL);
  if (!values) return QUORVANE_STATUS_NOMEM;
  // Only the new tail is filled, so stored values survive: growing from 4 to 8 fills elements 5 to
  // 8, while a first allocation fills 0 to 8.
  if (capacity > map->value_capacity)
    std::fill(values + (map->values ? map->value_capacity + 1 : 0), values + capacity + 1, Value{});
  map->values = values;
  map->value_capacity = capacity;
  return qv::key_set_reserve(map->keys, 0, capacity);
}

// Stores value under key, overwriting the value of a key already present, and returns the entry
// number, or 0 when memory runs out.
template <class Kind, class Value>
int pxr_map_set(pxr_keyed_map<Kind, Value> *map, const typename Kind::type &key, Value value) {
  const int before = map->keys->count;
  const int entry = qv::key_set_insert(map->keys, key);
  if (entry == 0) return 0;
  if (entry > map->value_capacity) {
    // The values follow the key capacity.
    const int capacity = map->keys->capacity;
    Value *values = qv::realloc_array(map->values, capacity + 1LL);
    if (!values) {
      // Only a key added by this call is taken back; it is the last one, so dropping the last
      // entry removes exactly it. Otherwise a key would remain with no element in the value array.
      if (map->keys->count > before) qv::key_set_drop_last(map->keys);
      return 0;
    }
    std::fill(values + (map->values ? map->value_capacity + 1 : 0), values + capacity + 1, Value{});
    map->values = values;
    map->value_capacity = capacity;
  }
  map->values[entry] = value;
  return entry;
}

// The template bodies live in this source file, so each key and value combination used elsewhere
// has to be instantiated here; a new combination needs its own line or it fails to link.
#define PXR_MAP_INSTANTIATE(Kind, Value)                                               \
  template pxr_keyed_map<Kind, Value> *pxr_map_new<Kind, Value>(int, int);             \
  template void pxr_map_free<Kind, Value>(pxr_keyed_map<Kind, Value> *);               \
  template int pxr_map_reserve_values<Kind, Value>(pxr_keyed_map<Kind, Value> *, int); \
  template int pxr_map_set<Kind, Value>(pxr_keyed_map<Kind, Value> *, const typename Kind::type &, Value);

PXR_MAP_INSTANTIATE(qv::int_key, int)
PXR_MAP_INSTANTIATE(qv::pair_key, int)
PXR_MAP_INSTANTIATE(qv::triple_key, int)
PXR_MAP_INSTANTIATE(qv::quad_key, int)
PXR_MAP_INSTANTIATE(qv::pointer_key, pxr_face_record *)
#undef PXR_MAP_INSTANTIATE

// ---------------------------------------------------------------------------
// Multimaps

pxr_multimap *pxr_multimap_new(int buckets, int keys, int columns, int values_per_key) {
  if (columns <= 0 || buckets <= 0 || keys < 0 || values_per_key < 0) return nullptr;
  // Multiplied in 64 bits so that the limit check sees the true product: 100000 keys with 50000
  // values each give 5000000000, which no int holds.
  const long long values = static_cast<long long>(keys) * values_per_key;
  if (values > 0x7ffffff0) return nullptr;
  return qv::key_multimap_new(buckets, keys, static_cast<int>(values), 1, columns);
}

void pxr_multimap_free(pxr_multimap *map) { qv::key_multimap_free(map); }

int pxr_multimap_reserve(pxr_multimap *map, int rows, int values) {
  return qv::key_multimap_reserve(map, rows, values);
}

pxr_multimap_iterator *pxr_multimap_iterator_new(const pxr_multimap *map) {
  if (!map) return nullptr;
  auto *iterator = qv::alloc_array<pxr_multimap_iterator>(1);
  if (iterator) qv::key_multimap_cursor_start(iterator, map);
  return iterator;
}

void pxr_multimap_iterator_free(pxr_multimap_iterator *iterator) { quorvane_free(iterator); }

pxr_pair_multimap *pxr_pair_multimap_new(int buckets, int keys, int columns, int values_per_key) {
  if (columns <= 0 || buckets <= 0) return nullptr;
  auto *map = qv::alloc_array<pxr_pair_multimap>(1);
  if (!map) return nullptr;
  map->pairs = qv::key_set_new<qv::pair_key>(buckets, keys);
  // Pair entries are dense 1, 2, ...: as many buckets as keys keeps chains short.
  map->map = pxr_multimap_new(std::max(1, keys), keys, columns, values_per_key);
  // Either half may have failed on its own; the free function releases whatever was built.
  // Negative keys also end here, since pxr_multimap_new refuses them.
  if (!map->pairs || !map->map) {
    pxr_pair_multimap_free(map);
    return nullptr;
  }
  return map;
}

void pxr_pair_multimap_free(pxr_pair_multimap *map) {
  if (!map) return;
  qv::key_set_free(map->pairs);
  pxr_multimap_free(map->map);
  quorvane_free(map);
}

int pxr_pair_multimap_reserve(pxr_pair_multimap *map, int rows, int values) {
  if (rows != 0 && qv::key_set_reserve(map->pairs, 0, rows) != 0) return QUORVANE_STATUS_NOMEM;
  return pxr_multimap_reserve(map->map, rows, values);
}

// Turns the pair into its entry number, then files value under that number. If the second step
// fails, a pair new to the set is dropped again, so no pair is left without a value.
int pxr_pair_multimap_add(pxr_pair_multimap *map, qv::int_pair key, int value) {
  const int before = map->pairs->count;
  const int slot = qv::key_set_insert(map->pairs, key);
  if (slot == 0) return 0;
  const int entry = pxr_multimap_add(map->map, slot, value);
  if (entry == 0 && map->pairs->count > before) qv::key_set_drop_last(map->pairs);
  return entry;
}

// ---------------------------------------------------------------------------
// Grids

namespace {

// Lays the grid's cells out and makes room for its entries; null (grid
// released) on failure.
template <class Grid, int D>
Grid *laid_out(Grid *grid, const double origin[D], const double side[D], const int counts[D], int capacity) {
  // Takes ownership of the grid. Passing null through lets callers nest the create call without
  // checking it first.
  if (!grid) return nullptr;
  if (qv::lay_grid_with_room(grid->cells, origin, side, counts, qv::grid_order::last_axis_fastest, capacity))
    return grid;
  qv::destroy(grid);
  return nullptr;
}

}  // namespace

pxr_uv_grid *pxr_uv_grid_new(const double min[2], const double max[2], int target, int capacity,
                             double value) {
  if (target <= 0) return nullptr;
  const double extent[2] = {max[0] - min[0], max[1] - min[1]};
  // A box flat one way gets its cells along the other.
  int counts[2];
  double step[2];
  qv::shrunk_cells<2>(extent, target, 0.0, counts, step);
  // A box that is a single point has no extent to divide, so both steps become 1.
  if (step[0] <= 0.0 && step[1] <= 0.0) step[0] = step[1] = 1.0;
  // Keeps a single-cell axis from being vanishingly thin beside the other: steps of 0 and 2 become
  // 0.002 and 2.
  if (counts[0] == 1 && step[0] < 0.001 * step[1]) step[0] = 0.001 * step[1];
  if (counts[1] == 1 && 0.001 * step[0] > step[1]) step[1] = 0.001 * step[0];
  pxr_uv_grid *grid = laid_out<pxr_uv_grid, 2>(qv::create<pxr_uv_grid>(), min, step, counts, capacity);
  if (grid) grid->value = value;
  return grid;
}

void pxr_uv_grid_free(pxr_uv_grid *grid) { qv::destroy(grid); }

pxr_xyz_grid *pxr_xyz_grid_new(const double min[3], const double max[3], int target, int capacity) {
  if (target <= 0) return nullptr;
  const double extent[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
  int counts[3];
  double step[3];
  qv::shrunk_cells<3>(extent, target, 1.0, counts, step);
  return laid_out<pxr_xyz_grid, 3>(qv::create<pxr_xyz_grid>(), min, step, counts, capacity);
}

void pxr_xyz_grid_free(pxr_xyz_grid *grid) { qv::destroy(grid); }

// Begins a walk that visits values up to count once each. Raising the walk number makes all
// earlier marks stale without clearing the array; false means the array could not grow.
bool pxr_xyz_grid_start_walk(pxr_xyz_grid *grid, int count) {
  // Index count itself must be valid, hence >=. With capacity 100 and count 100 the new capacity
  // is max(101, 150) = 150.
  if (count >= grid->seen_capacity) {
    const long long capacity = std::max<long long>(count + 1LL, 3LL * grid->seen_capacity / 2);
    if (capacity > INT32_MAX) return false;
    qv::unique_block<std::uint32_t> grown(qv::alloc_array<std::uint32_t>(capacity));
    if (!grown) return false;
    grid->seen = std::move(grown);
    grid->seen_capacity = static_cast<std::int32_t>(capacity);
    grid->walk = 0;
  }
  if (++grid->walk == 0) {  // wrapped: every mark is stale
    std::fill(grid->seen.get(), grid->seen.get() + grid->seen_capacity, 0u);
    // Restarts at 1, because 0 is now the mark of an unseen value.
    grid->walk = 1;
  }
  return true;
}

// Adds a point as a box whose two corners coincide and returns the new entry count, or 0 on
// failure. Trouble in the levels does not fail the add; it only switches them off.
int pxr_xyz_grid_add(pxr_xyz_grid *grid, const double xyz[3], int value) {
  if (!grid->cells.insert(value, xyz)) return 0;
  int a[3], b[3];
  pxr_xyz_grid_cell_range(grid, xyz, xyz, a, b);
  pxr_xyz_levels_add(grid, a, b, value);
  return static_cast<int>(grid->cells.entry_count());
}

void pxr_xyz_levels_add(pxr_xyz_grid *grid, const int a[3], const int b[3], int value) {
  pxr_xyz_levels &levels = grid->levels;
  if (!levels.usable) return;
  int l = 0;
  // Picks the finest level where the box spans at most two cells along each axis, or the last
  // level if none does. For a range of 3 to 8, shifting by 2 gives 0 to 2, still too wide;
  // shifting by 3 gives 0 to 1, so level 3 is taken, if there is one.
  while (l + 1 < pxr_xyz_levels::kMost &&
         ((b[0] >> l) - (a[0] >> l) > 1 || (b[1] >> l) - (a[1] >> l) > 1 || (b[2] >> l) - (a[2] >> l) > 1))
    ++l;
  auto &cells = levels.level[l];
  const qv::grid_frame<3> &fine = grid->cells.frame();
  if (cells.frame().n[0] == 0) {  // not laid out yet
    // The level's cells: 2^l grid cells a side, laid out as the grid's.
    double side[3];
    int counts[3];
    for (int k = 0; k < 3; ++k) {
      side[k] = std::ldexp(fine.step[k], l);
      // Rounds up so that the coarse cells cover the whole grid: 9 cells at level 2 give (8 >> 2)
      // + 1 = 3.
      counts[k] = ((fine.n[k] - 1) >> l) + 1;
    }
    qv::grid_frame<3> frame;
    if (!frame.lay(fine.lo, side, counts, fine.order) || !cells.reset(frame)) {
      // The levels would lack this box from now on, so they are given up for good and later adds
      // return at once.
      levels.usable = false;
      return;
    }
  }
  if (cells.entry_count() + 1 > cells.capacity() &&
      !cells.reserve(std::max<std::size_t>(64, cells.capacity() + cells.capacity() / 2))) {
    levels.usable = false;
    return;
  }
  int c[3];
  for (int k = 0; k < 3; ++k) c[k] = a[k] >> l;
  // The entry keeps its range in grid cells, not level cells, and is filed once, under the level
  // cell of its lower corner.
  pxr_xyz_level_entry r{value, {a[0], a[1], a[2]}, {b[0], b[1], b[2]}};
  cells.insert_in_cell(cells.frame().index(c), r);
}

// ---------------------------------------------------------------------------
// Segment grid

int pxr_segment_grid_init(pxr_segment_grid *grid, int nu, int nv, const double start[2],
                          const double end[2]) {
  // Clearing first leaves flags null on each failing return, so release can follow. It also
  // forgets any array already held, so a used grid must be released before it is set up again.
  std::memset(grid, 0, sizeof *grid);
  if (nu < 2 || nv < 2) return -1;
  const double length = std::hypot(end[0] - start[0], end[1] - start[1]);
  if (length == 0.0) return -1;
  grid->flags = qv::alloc_array<int>(static_cast<long long>(nu) * nv);
  if (!grid->flags) return QUORVANE_STATUS_NOMEM;
  grid->nu = nu;
  grid->nv = nv;
  // The segment's ends get the two numbers after the 1-based grid nodes, so they cannot clash with
  // one.
  grid->start_id = nu * nv + 1;
  grid->end_id = nu * nv + 2;
  for (int a = 0; a < 2; ++a) {
    grid->start[a] = start[a];
    grid->end[a] = end[a];
    // The grid is a square of side 1.4 lengths centred on the segment, leaving at least 0.2
    // lengths around both ends. From (0,0) to (10,0) it runs from (-2,-7) to (12,7), and nu = 15
    // gives step_u = 1.
    const double middle = 0.5 * (start[a] + end[a]);
    grid->origin[a] = middle - 0.7 * length;
    grid->far_corner[a] = middle + 0.7 * length;
  }
  grid->step_u = 1.4 * length / (nu - 1);
  grid->step_v = 1.4 * length / (nv - 1);
  return 0;
}

void pxr_segment_grid_release(pxr_segment_grid *grid) {
  quorvane_free(grid->flags);
  grid->flags = nullptr;
}

namespace {

// Lists the flagged corners (1-based node numbers) of cell (i, j); their count.
int flagged_corners(const pxr_segment_grid *grid, int i, int j, int nodes[4]) {
  int count = 0;
  for (int di = 0; di < 2; ++di)
    for (int dj = 0; dj < 2; ++dj) {
      // Flags are stored with v running fastest and indexed from 0; the listed number is one
      // higher.
      const int node = (j + dj) + (i + di) * grid->nv;
      if (grid->flags[node]) nodes[count++] = node + 1;
    }
  return count;
}

// The flagged corners around one end of the segment.
int end_nodes(const pxr_segment_grid *grid, const double point[2], int nodes[4]) {
  // nu nodes bound nu - 1 cells, so the last cell index is nu - 2; clamping there keeps the corner
  // at i + 1 inside the array.
  const int ci =
      std::clamp(static_cast<int>(std::floor((point[0] - grid->origin[0]) / grid->step_u)), 0, grid->nu - 2);
  const int cj =
      std::clamp(static_cast<int>(std::floor((point[1] - grid->origin[1]) / grid->step_v)), 0, grid->nv - 2);
  // The end's own cell is tried first, then its neighbours in scan order. The search stops at the
  // first cell with a flagged corner, which need not be the nearest one.
  int count = flagged_corners(grid, ci, cj, nodes);
  for (int di = -1; di <= 1 && count == 0; ++di)
    for (int dj = -1; dj <= 1 && count == 0; ++dj) {
      const int i = ci + di, j = cj + dj;
      if ((di == 0 && dj == 0) || i < 0 || j < 0 || i > grid->nu - 2 || j > grid->nv - 2) continue;
      count = flagged_corners(grid, i, j, nodes);
    }
  return count;
}

}  // namespace

// Flags the nodes inside box, given as min u, min v, max u, max v with borders included,
// overwriting earlier flags. The end nodes are looked up afterwards because they depend on the
// fresh flags; out_failed becomes 1 when either end finds none.
void pxr_segment_grid_mark(const double box[4], pxr_segment_grid *grid, int *out_failed) {
  for (int i = 0; i < grid->nu; ++i)
    for (int j = 0; j < grid->nv; ++j) {
      const double u = grid->origin[0] + i * grid->step_u, v = grid->origin[1] + j * grid->step_v;
      grid->flags[j + i * grid->nv] = u >= box[0] && u <= box[2] && v >= box[1] && v <= box[3] ? 1 : 0;
    }
  grid->start_count = end_nodes(grid, grid->start, grid->start_nodes);
  grid->end_count = end_nodes(grid, grid->end, grid->end_nodes);
  if (out_failed) *out_failed = grid->start_count == 0 || grid->end_count == 0 ? 1 : 0;
}
