// The vertex search grid of the frontal insertion: a uniform root grid
// whose overfull cells become finer uniform grids, items by their
// coordinates in single precision.

#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_eigen.h"
#include "skarven/kernel/skv_frontal.h"

namespace {

constexpr std::uint32_t kMarkerBase = 0x7fffffffu;

bool is_marker(const skv_vertex_grid *grid, std::uint32_t value) { return value > grid->max_bucket; }
int marker_block(std::uint32_t value) { return static_cast<int>(kMarkerBase - value); }

template <class T>
bool grow(T *&items, std::uint32_t &capacity, std::uint32_t needed) {
  if (needed < capacity) return true;
  const double next = static_cast<double>(capacity) * 1.2 + 11;
  if (next > 2147483647.0) return false;
  auto n = static_cast<std::uint32_t>(next);
  if (n <= needed) n = needed + 1;
  T *grown = qv::realloc_array(items, static_cast<long long>(n));
  if (!grown) return false;
  std::memset(static_cast<void *>(grown + capacity), 0, sizeof(T) * (n - capacity));
  items = grown;
  capacity = n;
  return true;
}

// Lays the block over the box with about `target` cells; false when the
// cell array cannot be had.
bool lay_out(skv_grid_block *block, const float lo[3], const float extent[3], std::uint32_t target) {
  double volume = 1;
  for (int a = 0; a < 3; ++a) volume *= extent[a] > 0 ? extent[a] : 1.0;
  const double edge = std::cbrt(volume / (target > 0 ? target : 1));
  const double s = edge > 0 ? 1 / edge : 1;
  long long n[3];
  for (int a = 0; a < 3; ++a) {
    const double c = std::ceil(s * (extent[a] > 0 ? extent[a] : 0));
    n[a] = c < 1 ? 1 : c > 1e6 ? 1000000 : static_cast<long long>(c);
  }
  long long m[3] = {n[0], n[1], n[2]};
  for (long long l = 0; m[0] * m[1] * m[2] > static_cast<long long>(target); ++l)
    for (int a = 0; a < 3; ++a) m[a] = l < n[a] ? n[a] - l : 1;
  for (int a = 0; a < 3; ++a) {
    block->origin[a] = lo[a];
    block->cells[a] = static_cast<std::uint32_t>(m[a]);
    block->inv_cell[a] = extent[a] > 0 ? static_cast<float>(m[a] / extent[a]) : 1.0f;
  }
  block->cell_count = static_cast<int>(m[0] * m[1] * m[2]);
  block->split_pause = 0;
  block->cell = qv::alloc_array<std::uint32_t>(block->cell_count);
  return block->cell != nullptr;
}

int cell_index(const skv_grid_block *b, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
  return static_cast<int>(k + (j + i * b->cells[1]) * b->cells[2]);
}

void point_box(const double *p, float lo[3], float hi[3]) {
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = static_cast<float>(p[a]);
}

int take_bucket(skv_vertex_grid *grid) {
  if (!grow(grid->buckets, grid->bucket_capacity, grid->bucket_count)) return 0;
  const int b = static_cast<int>(grid->bucket_count++);
  grid->buckets[b] = skv_grid_bucket{0, 0};
  return b;
}

// Links an entry {item, head} at the head of the cell's bucket, reusing
// `entry` when it is not 0. false when memory runs out.
bool link(skv_vertex_grid *grid, int block, int index, int item, int entry) {
  std::uint32_t &cell = grid->blocks[block].cell[index];
  if (cell == 0) {
    const int b = take_bucket(grid);
    if (b == 0) return false;
    grid->blocks[block].cell[index] = static_cast<std::uint32_t>(b);
  }
  if (entry == 0) {
    if (!grow(grid->entries, grid->entry_capacity, grid->entry_count)) return false;
    entry = static_cast<int>(grid->entry_count++);
  }
  skv_grid_bucket &bucket = grid->buckets[grid->blocks[block].cell[index]];
  grid->entries[entry] = skv_grid_entry{item, bucket.head};
  bucket.head = entry;
  ++bucket.count;
  return true;
}

void covered(const skv_grid_block *b, const float lo[3], const float hi[3], std::uint32_t first[3],
             std::uint32_t last[3]) {
  for (int a = 0; a < 3; ++a) {
    const std::uint32_t x = skv_grid_cell(b, a, lo[a]), y = skv_grid_cell(b, a, hi[a]);
    first[a] = x < y ? x : y;
    last[a] = x < y ? y : x;
  }
}

// Replaces the overfull cell by a sub-grid; false only when memory ran out
// while its entries were being moved.
bool split(skv_vertex_grid *grid, int block, std::uint32_t i, std::uint32_t j, std::uint32_t k) {
  if (!grow(grid->blocks, grid->block_capacity, grid->block_count)) return true;  // the split is not made
  const int index = cell_index(&grid->blocks[block], i, j, k);
  const skv_grid_block parent = grid->blocks[block];
  float lo[3], extent[3];
  const std::uint32_t ijk[3] = {i, j, k};
  for (int a = 0; a < 3; ++a) {
    lo[a] = parent.origin[a] + static_cast<float>(ijk[a]) / parent.inv_cell[a];
    extent[a] = static_cast<float>(lo[a] + 1 / parent.inv_cell[a]) - lo[a];
  }
  const int fresh = static_cast<int>(grid->block_count);
  skv_grid_block *child = &grid->blocks[fresh];
  if (!lay_out(child, lo, extent, grid->subgrid_cells)) return true;
  const int old_bucket = static_cast<int>(parent.cell[index]);
  skv_grid_bucket &bucket = grid->buckets[old_bucket];
  if (grid->spread_check && bucket.head != 0) {
    double sum = 0;
    for (int e = bucket.head; e != 0; e = grid->entries[e].next) {
      float plo[3], phi[3];
      point_box(skv_coords_of(grid->kernel, grid->entries[e].item), plo, phi);
      std::uint32_t f[3], l[3];
      covered(child, plo, phi, f, l);
      sum += static_cast<double>((l[0] - f[0] + 1) * (l[1] - f[1] + 1) * (l[2] - f[2] + 1)) / child->cell_count;
    }
    if (sum / bucket.count >= 0.5) {
      quorvane_free(child->cell);
      child->cell = nullptr;
      grid->blocks[block].split_pause = bucket.count > 70 ? static_cast<int>(bucket.count) : 71;
      return true;
    }
  }
  ++grid->block_count;
  // The entries move down; the old bucket serves the first cell needing one.
  int e = bucket.head;
  bool reuse = true;
  while (e != 0) {
    const int next = grid->entries[e].next;
    const int item = grid->entries[e].item;
    float plo[3], phi[3];
    point_box(skv_coords_of(grid->kernel, item), plo, phi);
    std::uint32_t f[3], l[3];
    covered(&grid->blocks[fresh], plo, phi, f, l);
    int entry = e;
    for (std::uint32_t a = f[0]; a <= l[0]; ++a)
      for (std::uint32_t b = f[1]; b <= l[1]; ++b)
        for (std::uint32_t c = f[2]; c <= l[2]; ++c) {
          const int ci = cell_index(&grid->blocks[fresh], a, b, c);
          if (reuse && grid->blocks[fresh].cell[ci] == 0) {
            grid->buckets[old_bucket] = skv_grid_bucket{0, 0};
            grid->blocks[fresh].cell[ci] = static_cast<std::uint32_t>(old_bucket);
            reuse = false;
          }
          if (!link(grid, fresh, ci, item, entry)) return false;
          entry = 0;
        }
    e = next;
  }
  if (reuse) grid->buckets[old_bucket] = skv_grid_bucket{0, 0};  // nothing moved: the bucket stays unused
  grid->blocks[block].cell[index] = kMarkerBase - static_cast<std::uint32_t>(fresh);
  return true;
}

// The nearest accepted vertex among the cells of [lo, hi] in `block`.
struct nearest_query {
  skv_kernel *kernel;
  const skv_vertex_grid *grid;
  const double *p;
  const float *m;  // null: isotropic
  double limit;
  double best;
  int found;

  void visit(int block, const float lo[3], const float hi[3]) {
    const skv_grid_block *b = &grid->blocks[block];
    std::uint32_t f[3], l[3];
    covered(b, lo, hi, f, l);
    for (std::uint32_t i = f[0]; i <= l[0]; ++i)
      for (std::uint32_t j = f[1]; j <= l[1]; ++j)
        for (std::uint32_t k = f[2]; k <= l[2]; ++k) {
          const std::uint32_t value = b->cell[cell_index(b, i, j, k)];
          if (value == 0) continue;
          if (is_marker(grid, value)) {
            visit(marker_block(value), lo, hi);
            continue;
          }
          for (int e = grid->buckets[value].head; e != 0; e = grid->entries[e].next) examine(grid->entries[e].item);
        }
  }
  void examine(int u) {
    const double *x = skv_coords_of(kernel, u);
    const double d[3] = {x[0] - p[0], x[1] - p[1], x[2] - p[2]};
    double value;
    if (!m) {
      value = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    } else {
      value = qv::metric::square_length(m, d);
    }
    if (value > limit) return;
    if (found == 0 || value < best) {
      found = u;
      best = value;
    }
  }
};

}  // namespace

std::uint32_t skv_grid_cell(const skv_grid_block *block, int axis, float x) {
  const float d = x - block->origin[axis];
  if (!(d > 0)) return 0;
  const float scaled = d * block->inv_cell[axis];
  const std::uint32_t n = block->cells[axis];
  if (!(scaled < static_cast<float>(n))) return n - 1;
  const auto c = static_cast<std::uint32_t>(scaled);
  return c < n ? c : n - 1;
}

skv_vertex_grid *skv_vertex_grid_new(skv_kernel *kernel, const float lo[3], const float extent[3], int vertices) {
  auto *grid = qv::alloc_array<skv_vertex_grid>(1);
  if (!grid) return nullptr;
  grid->kernel = kernel;
  grid->max_bucket = 0x3fffffff;
  grid->root_cells = 125000;
  grid->subgrid_cells = 64;
  grid->split_threshold = 21;
  grid->max_depth = 7;
  grid->spread_check = 3;
  const long long n = vertices > 0 ? vertices : 0;
  grid->entry_capacity = static_cast<std::uint32_t>(3 * n + 1 < 0x7fffffff ? 3 * n + 1 : 0x7ffffffe);
  grid->bucket_capacity = grid->entry_capacity / 21 + 1;
  grid->block_capacity = 11;
  grid->entries = qv::alloc_array<skv_grid_entry>(grid->entry_capacity);
  grid->buckets = qv::alloc_array<skv_grid_bucket>(grid->bucket_capacity);
  grid->blocks = qv::alloc_array<skv_grid_block>(grid->block_capacity);
  grid->bucket_count = grid->entry_count = grid->block_count = 1;
  if (!grid->entries || !grid->buckets || !grid->blocks || !lay_out(&grid->blocks[0], lo, extent, grid->root_cells)) {
    skv_vertex_grid_free(grid);
    return nullptr;
  }
  return grid;
}

int skv_vertex_grid_create(skv_kernel *kernel) {
  skv_vertex_grid_delete(kernel);
  float extent[3];
  for (int a = 0; a < 3; ++a) extent[a] = kernel->input_box_max[a] - kernel->input_box_min[a];
  skv_vertex_grid *grid = skv_vertex_grid_new(kernel, kernel->input_box_min, extent, kernel->nv);
  if (!grid) return SKV_NOMEM;
  grid->spread_check = 0;
  kernel->vertex_grid = grid;
  for (int v = 1; v <= kernel->nv; ++v)
    if (kernel->vertex_tetra[v - 1] != 0 && skv_vertex_grid_insert_vertex(kernel, v) != SKV_OK) {
      skv_vertex_grid_delete(kernel);
      return SKV_NOMEM;
    }
  return SKV_OK;
}

int skv_vertex_grid_insert(skv_vertex_grid *grid, int block, const int *item, const float lo[3], const float hi[3],
                           int depth) {
  std::uint32_t f[3], l[3];
  covered(&grid->blocks[block], lo, hi, f, l);
  for (std::uint32_t i = f[0]; i <= l[0]; ++i)
    for (std::uint32_t j = f[1]; j <= l[1]; ++j)
      for (std::uint32_t k = f[2]; k <= l[2]; ++k) {
        const int index = cell_index(&grid->blocks[block], i, j, k);
        const std::uint32_t value = grid->blocks[block].cell[index];
        if (is_marker(grid, value)) {
          if (skv_vertex_grid_insert(grid, marker_block(value), item, lo, hi, depth + 1) != 0) return -1;
          continue;
        }
        if (!link(grid, block, index, *item, 0)) return -1;
        const std::uint32_t count = grid->buckets[grid->blocks[block].cell[index]].count;
        if (static_cast<std::uint32_t>(depth) >= grid->max_depth || count <= grid->split_threshold) continue;
        if (grid->blocks[block].split_pause > 0) {
          --grid->blocks[block].split_pause;
          continue;
        }
        if (!split(grid, block, i, j, k)) return -1;
      }
  return 0;
}

int skv_vertex_grid_insert_vertex(skv_kernel *kernel, int v) {
  auto *grid = static_cast<skv_vertex_grid *>(kernel->vertex_grid);
  float lo[3], hi[3];
  point_box(skv_coords_of(kernel, v), lo, hi);
  return skv_vertex_grid_insert(grid, 0, &v, lo, hi, 0) == 0 ? SKV_OK : SKV_NOMEM;
}

int skv_vertex_grid_remove_in_block(skv_vertex_grid *grid, int block, const int *item, const float lo[3],
                                    const float hi[3], int depth) {
  const skv_grid_block *b = &grid->blocks[block];
  const int index =
      cell_index(b, skv_grid_cell(b, 0, lo[0]), skv_grid_cell(b, 1, lo[1]), skv_grid_cell(b, 2, lo[2]));
  const std::uint32_t value = b->cell[index];
  if (value == 0) return 0;
  if (is_marker(grid, value)) return skv_vertex_grid_remove_in_block(grid, marker_block(value), item, lo, hi, depth + 1);
  int *link_to = &grid->buckets[value].head;
  for (int e = *link_to; e != 0; e = grid->entries[e].next) {
    if (grid->entries[e].item == *item) {
      *link_to = grid->entries[e].next;
      return 0;
    }
    link_to = &grid->entries[e].next;
  }
  return 0;
}

int skv_vertex_grid_remove_vertex(skv_vertex_grid *grid, const int *vertex) {
  float lo[3], hi[3];
  point_box(skv_coords_of(grid->kernel, *vertex), lo, hi);
  return skv_vertex_grid_remove_in_block(grid, 0, vertex, lo, hi, 0);
}

int skv_vertex_grid_nearest(skv_kernel *kernel, const double point[3], const float *size, int *out) {
  *out = 0;
  const auto *grid = static_cast<const skv_vertex_grid *>(kernel->vertex_grid);
  if (!grid) return SKV_OK;
  nearest_query q{kernel, grid, point, nullptr, 0, 0, 0};
  double w;
  if (kernel->metric_size == 6) {
    double values[3] = {0, 0, 0};
    skv_sym3_eigenvalues(size, values);
    double smallest = values[0];
    for (double v : values) smallest = v < smallest ? v : smallest;
    const double root = smallest > 0 ? std::sqrt(smallest) : 0;
    w = root > 0 ? 0.709 / root : 1e-6;
    q.m = size;
    q.limit = 0.5;
  } else {
    const double h = size[0];
    w = 0.709 * h;
    q.limit = h * (h * 0.5);
  }
  float lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = static_cast<float>(point[a] - w);
    hi[a] = static_cast<float>(point[a] + w);
  }
  q.visit(0, lo, hi);
  *out = q.found;
  return SKV_OK;
}

void skv_vertex_grid_free(skv_vertex_grid *grid) {
  if (!grid) return;
  if (grid->blocks)
    for (std::uint32_t b = 0; b < grid->block_count; ++b) quorvane_free(grid->blocks[b].cell);
  quorvane_free(grid->blocks);
  quorvane_free(grid->buckets);
  quorvane_free(grid->entries);
  quorvane_free(grid);
}

void skv_vertex_grid_delete(skv_kernel *kernel) {
  skv_vertex_grid_free(static_cast<skv_vertex_grid *>(kernel->vertex_grid));
  kernel->vertex_grid = nullptr;
  kernel->vertex_grid_query = nullptr;
}
