// The vertex search grid of the frontal insertion: a uniform root grid
// whose overfull cells become finer uniform grids, items by their
// coordinates in single precision. Each block's cells are a shared bucket
// grid; what is the frontal insertion's own is the splitting.

#include <cmath>
#include <cstring>

#include "common/support/qv_memory.h"
#include "common/support/qv_metric.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_eigen.h"
#include "skarven/kernel/skv_frontal.h"

namespace {

// Finds an accepted vertex near a point by keeping vertices in nested uniform grids. Block 0 is
// the root, and the state word of a cell holds either a count of insertions or a flag with the
// number of the block that refines it. Insertion, removal and search all start at the root and go
// down through flagged cells. A cell that has been split keeps no entries of its own, and the
// search relies on that to know when to descend.
bool is_subgrid(std::uint32_t state) { return (state & SKV_GRID_SUBGRID) != 0; }
// The block number shares the word with the flag, so block numbers must stay below the flag bit.
int subgrid_block(std::uint32_t state) { return static_cast<int>(state & ~SKV_GRID_SUBGRID); }

// The pointers are nulled because the slot may be laid out again by a later split.
void release(skv_grid_block *block) {
  qv::destroy(block->cells);
  quorvane_free(block->state);
  block->cells = nullptr;
  block->state = nullptr;
}

// Lays the block over the box with about `target` cells and room for
// `entries` entries; false (nothing kept) when memory runs out.
bool lay_out(skv_grid_block *block, const float lo[3], const float extent[3], std::uint32_t target, int entries) {
  // A flat axis counts as length 1, or the product would be zero. A 10 x 10 x 0 box with target
  // 100 has volume 100 and edge 1, which gives 10 x 10 x 1 cells.
  double volume = 1;
  for (int a = 0; a < 3; ++a) volume *= extent[a] > 0 ? extent[a] : 1.0;
  const double edge = std::cbrt(volume / (target > 0 ? target : 1));
  const double s = edge > 0 ? 1 / edge : 1;
  long long n[3];
  for (int a = 0; a < 3; ++a) {
    const double c = std::ceil(s * (extent[a] > 0 ? extent[a] : 0));
    // The cap of a million per axis keeps the product of the three at 1e18 or less, within a long
    // long.
    n[a] = c < 1 ? 1 : c > 1e6 ? 1000000 : static_cast<long long>(c);
  }
  long long m[3] = {n[0], n[1], n[2]};
  // Rounding up can overshoot the target, so cells are taken off all axes together, down to 1
  // each. A 1 x 1 x 1.1 box with target 64 starts at 4 x 4 x 5 = 80 and ends at 3 x 3 x 4 = 36.
  for (long long l = 0; m[0] * m[1] * m[2] > static_cast<long long>(target); ++l)
    for (int a = 0; a < 3; ++a) m[a] = l < n[a] ? n[a] - l : 1;
  int counts[3];
  float per_unit[3];
  for (int a = 0; a < 3; ++a) {
    counts[a] = static_cast<int>(m[a]);
    per_unit[a] = extent[a] > 0 ? static_cast<float>(m[a] / extent[a]) : 1.0f;
  }
  qv::grid_frame_single<3> frame;
  block->split_pause = 0;
  block->cells = qv::create<skv_grid_cells>();
  // Cleared before the chain below, which may fail before it is assigned; release would otherwise
  // free whatever the slot held.
  block->state = nullptr;
  if (!block->cells || !frame.lay(lo, per_unit, counts, qv::grid_order::last_axis_fastest) ||
      !block->cells->reset(frame) || !block->cells->reserve(static_cast<std::size_t>(entries)) ||
      !(block->state = qv::alloc_array<std::uint32_t>(static_cast<long long>(frame.cell_count())))) {
    release(block);
    return false;
  }
  return true;
}

const double *coords(const skv_vertex_grid *grid, int v) { return skv_coords_of(grid->kernel, v); }

// Replaces the overfull cell by a sub-grid; a split that cannot be had
// (memory) is not made.
void split(skv_vertex_grid *grid, int block, std::size_t cell) {
  // Growth comes before any reference into the array is taken, because reallocation may move it.
  // 11 slots become 24. When it fails the cell simply stays overfull.
  if (grid->block_count >= grid->block_capacity) {
    const std::uint32_t more = grid->block_capacity + grid->block_capacity / 5 + 11;
    skv_grid_block *grown = qv::realloc_array(grid->blocks, static_cast<long long>(more));
    if (!grown) return;
    grid->blocks = grown;
    grid->block_capacity = more;
  }
  skv_grid_block &parent = grid->blocks[block];
  const auto &pf = parent.cells->frame();
  float lo[3], extent[3];
  for (int a = 0; a < 3; ++a) {
    // Recovers the cell's position on each axis from its index. With 4 x 4 x 4 cells and the last
    // axis fastest, cell 27 is (1, 2, 3).
    const auto c = static_cast<std::uint32_t>(cell / pf.stride[a] % static_cast<std::size_t>(pf.n[a]));
    lo[a] = pf.origin[a] + static_cast<float>(c) / pf.per_unit[a];
    extent[a] = static_cast<float>(lo[a] + 1 / pf.per_unit[a]) - lo[a];
  }
  const std::uint32_t count = parent.state[cell];
  // Removals do not lower the state count, so the entries to move are counted from the chain
  // itself.
  int moved = 0;
  for (std::int32_t e = parent.cells->first(cell); e != 0; e = parent.cells->next(e)) ++moved;
  const int fresh = static_cast<int>(grid->block_count);
  skv_grid_block *child = &grid->blocks[fresh];
  if (!lay_out(child, lo, extent, grid->subgrid_cells, moved + static_cast<int>(grid->split_threshold) + 1)) return;
  if (grid->spread_check && moved > 0) {
    // Points only: each covers one cell of the sub-grid.
    double sum = 0;
    const auto cells = static_cast<double>(child->cells->frame().cell_count());
    for (int e = 0; e < moved; ++e) sum += 1.0 / cells;
    // When no vertex was removed this is 1 / cells, so only a sub-grid of one or two cells is
    // given up; 64 cells give about 0.016.
    if (sum / count >= 0.5) {
      release(child);
      // The next overfull insertions into this block then skip the split, 71 of them at least, so
      // a hopeless split is not attempted every time.
      parent.split_pause = count > 70 ? static_cast<int>(count) : 71;
      return;
    }
  }
  // Up to here the new slot is spare, and an early return leaves it for the next split.
  ++grid->block_count;
  // The entries move down latest first, each to the head of its new cell;
  // the room reserved above keeps this from failing.
  for (std::int32_t e = parent.cells->first(cell); e != 0; e = parent.cells->next(e)) {
    const int item = parent.cells->item(e);
    const std::size_t at = child->cells->frame().cell_of(coords(grid, item));
    child->cells->insert_in_cell(at, item);
    ++child->state[at];
  }
  while (const std::int32_t e = parent.cells->first(cell)) parent.cells->remove(cell, parent.cells->item(e));
  // The chain must be empty by now: visit looks at entries first and would not descend past a
  // leftover.
  parent.state[cell] = SKV_GRID_SUBGRID | static_cast<std::uint32_t>(fresh);
}

// The nearest accepted vertex among the cells of [lo, hi] in `block`.
struct nearest_query {
  skv_kernel *kernel;
  const skv_vertex_grid *grid;
  const double *p;
  const float *m;  // null: isotropic
  // A squared length, in the metric when m is set; a vertex exactly at the limit is accepted.
  double limit;
  // Meaningful only once found is not 0.
  double best;
  int found;

  void visit(int block, const double lo[3], const double hi[3]) {
    const skv_grid_block &b = grid->blocks[block];
    const auto &frame = b.cells->frame();
    int f[3], l[3];
    for (int a = 0; a < 3; ++a) {
      const int x = frame.coordinate(a, lo[a]), y = frame.coordinate(a, hi[a]);
      // Ordered per axis, so the loops also work when the two corners arrive swapped.
      f[a] = x < y ? x : y;
      l[a] = x < y ? y : x;
    }
    for (int i = f[0]; i <= l[0]; ++i)
      for (int j = f[1]; j <= l[1]; ++j)
        for (int k = f[2]; k <= l[2]; ++k) {
          const int c[3] = {i, j, k};
          const std::size_t cell = frame.index(c);
          std::int32_t e = b.cells->first(cell);
          if (e == 0) {
            if (is_subgrid(b.state[cell])) visit(subgrid_block(b.state[cell]), lo, hi);
            continue;
          }
          for (; e != 0; e = b.cells->next(e)) examine(b.cells->item(e));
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
    // The strict comparison keeps the vertex met first when two are equally near.
    if (found == 0 || value < best) {
      found = u;
      best = value;
    }
  }
};

}  // namespace

skv_vertex_grid *skv_vertex_grid_new(skv_kernel *kernel, const float lo[3], const float extent[3], int vertices) {
  auto *grid = qv::alloc_array<skv_vertex_grid>(1);
  if (!grid) return nullptr;
  grid->kernel = kernel;
  grid->root_cells = 125000;
  grid->subgrid_cells = 64;
  grid->split_threshold = 21;
  grid->max_depth = 7;
  // split only tests this for zero, and skv_vertex_grid_create switches it off.
  grid->spread_check = 3;
  grid->block_capacity = 11;
  grid->blocks = qv::alloc_array<skv_grid_block>(grid->block_capacity);
  if (!grid->blocks || !lay_out(&grid->blocks[0], lo, extent, grid->root_cells, vertices > 0 ? vertices + 1 : 1)) {
    skv_vertex_grid_free(grid);
    return nullptr;
  }
  grid->block_count = 1;
  return grid;
}

// Replaces any earlier grid. Vertices whose vertex_tetra entry is 0, as a collapse leaves it, are
// not entered.
int skv_vertex_grid_create(skv_kernel *kernel) {
  skv_vertex_grid_delete(kernel);
  float extent[3];
  for (int a = 0; a < 3; ++a) extent[a] = kernel->input_box_max[a] - kernel->input_box_min[a];
  skv_vertex_grid *grid = skv_vertex_grid_new(kernel, kernel->input_box_min, extent, kernel->nv);
  if (!grid) return SKV_NOMEM;
  grid->spread_check = 0;
  // Attached before the insertions so that the failure path can free it through the kernel.
  kernel->vertex_grid = grid;
  for (int v = 1; v <= kernel->nv; ++v)
    if (kernel->vertex_tetra[v - 1] != 0 && skv_vertex_grid_insert(grid, v) != SKV_OK) {
      skv_vertex_grid_delete(kernel);
      return SKV_NOMEM;
    }
  return SKV_OK;
}

// At most one split happens per insertion. With the threshold of 21 the 22nd vertex triggers it,
// and a child cell that is still overfull waits for its own next insertion. The depth limit ends
// the nesting for coincident points.
int skv_vertex_grid_insert(skv_vertex_grid *grid, int v) {
  const double *p = coords(grid, v);
  int block = 0;
  for (std::uint32_t depth = 0;; ++depth) {
    skv_grid_block &b = grid->blocks[block];
    const std::size_t cell = b.cells->frame().cell_of(p);
    const std::uint32_t state = b.state[cell];
    if (is_subgrid(state)) {
      block = subgrid_block(state);
      continue;
    }
    if (!b.cells->insert_in_cell(cell, v)) return SKV_NOMEM;
    const std::uint32_t count = ++b.state[cell];
    if (depth >= grid->max_depth || count <= grid->split_threshold) return SKV_OK;
    if (b.split_pause > 0) {
      --b.split_pause;
      return SKV_OK;
    }
    // The split may move the block array, so b must not be used after this call.
    split(grid, block, cell);
    return SKV_OK;
  }
}

int skv_vertex_grid_insert_vertex(skv_kernel *kernel, int v) {
  return skv_vertex_grid_insert(static_cast<skv_vertex_grid *>(kernel->vertex_grid), v);
}

// The way down is computed from the current coordinates, so a vertex has to be removed before it
// is moved. Sub-grids are not merged back.
int skv_vertex_grid_remove_vertex(skv_vertex_grid *grid, const int *vertex) {
  const double *p = coords(grid, *vertex);
  int block = 0;
  for (;;) {
    skv_grid_block &b = grid->blocks[block];
    const std::size_t cell = b.cells->frame().cell_of(p);
    if (!is_subgrid(b.state[cell])) {
      b.cells->remove(cell, *vertex);
      return SKV_OK;
    }
    block = subgrid_block(b.state[cell]);
  }
}

// Without a grid the answer is 0 with SKV_OK, the same as when nothing lies within the limit.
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
    // The reach is longest along the smallest eigenvalue. A squared limit of 0.5 is a length of
    // 0.7071, and 0.709 makes the box slightly larger: an eigenvalue of 4 gives 0.3545 against a
    // true reach of 0.3536.
    w = root > 0 ? 0.709 / root : 1e-6;
    q.m = size;
    q.limit = 0.5;
  } else {
    const double h = size[0];
    // The same margin for a plain size: h = 2 gives a half width of 1.418 and a squared limit of
    // 2, a distance of 1.414. The box only selects cells; examine applies the exact limit.
    w = 0.709 * h;
    q.limit = h * (h * 0.5);
  }
  double lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    lo[a] = point[a] - w;
    hi[a] = point[a] + w;
  }
  q.visit(0, lo, hi);
  *out = q.found;
  return SKV_OK;
}

void skv_vertex_grid_free(skv_vertex_grid *grid) {
  if (!grid) return;
  if (grid->blocks)
    for (std::uint32_t b = 0; b < grid->block_count; ++b) release(&grid->blocks[b]);
  quorvane_free(grid->blocks);
  quorvane_free(grid);
}

// Accepts a kernel without a grid, and leaves it ready for another create.
void skv_vertex_grid_delete(skv_kernel *kernel) {
  skv_vertex_grid_free(static_cast<skv_vertex_grid *>(kernel->vertex_grid));
  kernel->vertex_grid = nullptr;
  kernel->vertex_grid_query = nullptr;
}
