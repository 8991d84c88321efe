#include "plexura/src/mesh/pxr_containers.h"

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
  if (buckets <= 0 || capacity < 0) return nullptr;
  auto *map = qv::alloc_array<pxr_keyed_map<Kind, Value>>(1);
  if (!map) return nullptr;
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
  if (capacity < 0 || capacity < map->keys->count) return QUORVANE_STATUS_NOMEM;
  Value *values = qv::realloc_array(map->values, capacity + 1LL);
  if (!values) return QUORVANE_STATUS_NOMEM;
  if (capacity > map->value_capacity)
    std::fill(values + (map->values ? map->value_capacity + 1 : 0), values + capacity + 1, Value{});
  map->values = values;
  map->value_capacity = capacity;
  return qv::key_set_reserve(map->keys, 0, capacity);
}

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

// Cell heads, links and values of a grid; false on failure (all released).
bool grid_arrays(int cell_count, int capacity, int **heads, int **next, int **values) {
  *heads = qv::alloc_array<int>(cell_count);
  *next = qv::alloc_array<int>(capacity + 1LL);
  *values = qv::alloc_array<int>(capacity + 1LL);
  if (*heads && *next && *values) return true;
  quorvane_free(*heads);
  quorvane_free(*next);
  quorvane_free(*values);
  *heads = *next = *values = nullptr;
  return false;
}

// Cell count along one axis as a real, at least 1.
double axis_cells(double extent, double side) { return std::max(1.0, extent / side); }

// Shrinks the real counts until their product is at most 1.3 target.
template <std::size_t N>
void shrink_counts(double (&n)[N], int target) {
  auto product = [&] {
    double p = 1.0;
    for (double c : n) p *= c;
    return p;
  };
  while (product() > 1.3 * target)
    for (double &c : n) c = std::min(static_cast<double>(target), std::max(1.0, 0.75 * c));
}

}  // namespace

pxr_uv_grid *pxr_uv_grid_new(const double min[2], const double max[2], int target, int capacity,
                             double value) {
  if (target <= 0) return nullptr;
  const double du_box = max[0] - min[0], dv_box = max[1] - min[1];
  double side = std::sqrt(std::fabs(du_box * dv_box / target));
  double n[2];
  if (side > 0.0) {
    n[0] = axis_cells(du_box, side);
    n[1] = axis_cells(dv_box, side);
  } else if (du_box > 0.0 || dv_box > 0.0) {
    // Flat one way: the cells run along the other.
    n[0] = du_box > 0.0 ? target : 1.0;
    n[1] = du_box > 0.0 ? 1.0 : target;
  } else {
    n[0] = n[1] = 1.0;  // a point: one cell
  }
  shrink_counts(n, target);
  auto *grid = qv::alloc_array<pxr_uv_grid>(1);
  if (!grid) return nullptr;
  grid->nx = static_cast<int>(n[0]);
  grid->ny = static_cast<int>(n[1]);
  grid->cell_count = grid->nx * grid->ny;
  grid->du = du_box / grid->nx;
  grid->dv = dv_box / grid->ny;
  if (grid->du <= 0.0 && grid->dv <= 0.0) grid->du = grid->dv = 1.0;
  if (grid->nx == 1 && grid->du < 0.001 * grid->dv) grid->du = 0.001 * grid->dv;
  if (grid->ny == 1 && 0.001 * grid->du > grid->dv) grid->dv = 0.001 * grid->du;
  grid->origin_u = min[0];
  grid->origin_v = min[1];
  grid->entry_capacity = std::max(capacity, 2);
  grid->value = value;
  if (!grid_arrays(grid->cell_count, grid->entry_capacity, &grid->heads, &grid->next, &grid->values)) {
    quorvane_free(grid);
    return nullptr;
  }
  return grid;
}

void pxr_uv_grid_free(pxr_uv_grid *grid) {
  if (!grid) return;
  quorvane_free(grid->heads);
  quorvane_free(grid->next);
  quorvane_free(grid->values);
  quorvane_free(grid);
}

pxr_xyz_grid *pxr_xyz_grid_new(const double min[3], const double max[3], int target, int capacity) {
  if (target <= 0) return nullptr;
  const double extent[3] = {max[0] - min[0], max[1] - min[1], max[2] - min[2]};
  double side = std::cbrt(std::fabs(extent[0] * extent[1] * extent[2] / target));
  if (side == 0.0) side = 1.0;
  double n[3];
  for (int a = 0; a < 3; ++a) n[a] = axis_cells(extent[a], side);
  shrink_counts(n, target);
  auto *grid = qv::alloc_array<pxr_xyz_grid>(1);
  if (!grid) return nullptr;
  grid->nx = static_cast<int>(n[0]);
  grid->ny = static_cast<int>(n[1]);
  grid->nz = static_cast<int>(n[2]);
  grid->dx = extent[0] / grid->nx;
  grid->dy = extent[1] / grid->ny;
  grid->dz = extent[2] / grid->nz;
  for (int a = 0; a < 3; ++a) grid->origin[a] = min[a];
  grid->cell_count = grid->nx * grid->ny * grid->nz;
  grid->entry_capacity = std::max(capacity, 2);
  if (!grid_arrays(grid->cell_count, grid->entry_capacity, &grid->heads, &grid->next, &grid->values)) {
    quorvane_free(grid);
    return nullptr;
  }
  return grid;
}

void pxr_xyz_grid_free(pxr_xyz_grid *grid) {
  if (!grid) return;
  quorvane_free(grid->heads);
  quorvane_free(grid->next);
  quorvane_free(grid->values);
  quorvane_free(grid);
}

namespace {

// Cell index of a position t in cells along an axis of n cells, clamped to
// the grid; a position that is not a number goes to the first cell.
int clamped_cell(double t, int n) {
  if (!(t > 0.0)) return 0;
  return t >= n - 1 ? n - 1 : static_cast<int>(t);
}

}  // namespace

void pxr_xyz_grid_cell(const pxr_xyz_grid *grid, const double xyz[3], int cell[3]) {
  const int n[3] = {grid->nx, grid->ny, grid->nz};
  const double d[3] = {grid->dx, grid->dy, grid->dz};
  for (int a = 0; a < 3; ++a) {
    const double t = d[a] > 0.0 ? (xyz[a] - grid->origin[a]) / d[a] : 0.0;
    cell[a] = clamped_cell(t, n[a]);
  }
}

int pxr_grid_entries_make_room(int **next, int **values, int *count, int *capacity) {
  if (*count < *capacity) return 0;
  const int grown = std::max(static_cast<int>(1.2 * *capacity), *capacity + 21);
  int *n = qv::realloc_array(*next, grown + 1LL);
  if (!n) return QUORVANE_STATUS_NOMEM;
  *next = n;
  int *v = qv::realloc_array(*values, grown + 1LL);
  if (!v) return QUORVANE_STATUS_NOMEM;
  *values = v;
  *capacity = grown;
  return 0;
}

int pxr_xyz_grid_add(pxr_xyz_grid *grid, const double xyz[3], int value) {
  if (pxr_grid_entries_make_room(&grid->next, &grid->values, &grid->entry_count, &grid->entry_capacity) != 0)
    return 0;
  int c[3];
  pxr_xyz_grid_cell(grid, xyz, c);
  const int cell = c[2] + grid->nz * (c[1] + grid->ny * c[0]);
  return pxr_grid_prepend(grid->heads, grid->next, grid->values, &grid->entry_count, cell, value);
}

void pxr_uv_grid_cell(const pxr_uv_grid *grid, const double uv[2], int cell[2]) {
  const int n[2] = {grid->nx, grid->ny};
  const double d[2] = {grid->du, grid->dv}, origin[2] = {grid->origin_u, grid->origin_v};
  for (int a = 0; a < 2; ++a) {
    const double t = d[a] > 0.0 ? (uv[a] - origin[a]) / d[a] : 0.0;
    cell[a] = clamped_cell(t, n[a]);
  }
}

void pxr_xyz_grid_iterator_start(pxr_xyz_grid_iterator *it, const pxr_xyz_grid *grid, const double min[3],
                                 const double max[3]) {
  int low[3], high[3];
  pxr_xyz_grid_cell(grid, min, low);
  pxr_xyz_grid_cell(grid, max, high);
  it->grid = grid;
  it->i0 = it->i = low[0];
  it->j0 = it->j = low[1];
  it->k0 = it->k = low[2];
  it->i1 = high[0];
  it->j1 = high[1];
  it->k1 = high[2];
  it->entry = 0;
}

int pxr_xyz_grid_iterator_next(pxr_xyz_grid_iterator *it) {
  const pxr_xyz_grid *grid = it->grid;
  if (it->entry != 0) {
    it->entry = grid->next[it->entry];
    if (it->entry != 0) return it->entry;
    // The current cell is exhausted: move on.
    if (++it->k > it->k1) {
      it->k = it->k0;
      if (++it->j > it->j1) {
        it->j = it->j0;
        ++it->i;
      }
    }
  }
  while (it->i <= it->i1) {
    const int cell = it->k + grid->nz * (it->j + grid->ny * it->i);
    it->entry = grid->heads[cell];
    if (it->entry != 0) return it->entry;
    if (++it->k > it->k1) {
      it->k = it->k0;
      if (++it->j > it->j1) {
        it->j = it->j0;
        ++it->i;
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Segment grid

int pxr_segment_grid_init(pxr_segment_grid *grid, int nu, int nv, const double start[2],
                          const double end[2]) {
  std::memset(grid, 0, sizeof *grid);
  if (nu < 2 || nv < 2) return -1;
  const double length = std::hypot(end[0] - start[0], end[1] - start[1]);
  if (length == 0.0) return -1;
  grid->flags = qv::alloc_array<int>(static_cast<long long>(nu) * nv);
  if (!grid->flags) return QUORVANE_STATUS_NOMEM;
  grid->nu = nu;
  grid->nv = nv;
  grid->start_id = nu * nv + 1;
  grid->end_id = nu * nv + 2;
  for (int a = 0; a < 2; ++a) {
    grid->start[a] = start[a];
    grid->end[a] = end[a];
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
      const int node = (j + dj) + (i + di) * grid->nv;
      if (grid->flags[node]) nodes[count++] = node + 1;
    }
  return count;
}

// The flagged corners around one end of the segment.
int end_nodes(const pxr_segment_grid *grid, const double point[2], int nodes[4]) {
  const int ci =
      std::clamp(static_cast<int>(std::floor((point[0] - grid->origin[0]) / grid->step_u)), 0, grid->nu - 2);
  const int cj =
      std::clamp(static_cast<int>(std::floor((point[1] - grid->origin[1]) / grid->step_v)), 0, grid->nv - 2);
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
