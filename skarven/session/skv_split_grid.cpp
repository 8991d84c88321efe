// The split grid of a cut. Cells are made only where an own vertex lands;
// every other cell shares the grid's empty cell, so an empty cell costs a
// pointer and a flag word. The caps (16384 along the axis, 128 across)
// bound the grid at 2^28 cells.

#include "skarven/session/skv_split_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/session/skv_phases.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void reset_cell(skv_split_cell &cell) {
  cell = skv_split_cell{0, 0, nullptr, std::numeric_limits<float>::infinity(), 0.0f};
}

// A cell count from an extent over a size, in double until it is known to
// fit: a huge or undefined ratio cannot wrap.
int cell_count_of(double ratio, int cap) {
  // The negated test also sends NaN to one cell. A ratio of 0.4 gives 1, 7.9 gives 7, and 20000
  // under a cap of 16384 gives 16384.
  if (!(ratio >= 1)) return 1;
  return ratio >= cap ? cap : static_cast<int>(ratio);
}

// floor(value) as a cell coordinate; NaN and anything beyond int range go
// to -1 or n so the caller can clamp or refuse.
int coordinate(double value, int n) {
  // With n = 5, 3.7 gives 3, -0.2 gives -1 and 9.1 gives 5.
  const double f = std::floor(value);
  if (!(f >= 0)) return f < 0 ? -1 : 0;  // NaN falls in the first cell
  return f >= n ? n : static_cast<int>(f);
}

}  // namespace

// Builds three unit rows at right angles: the normalised axis, a row in the xy plane and a row
// completing them. For axis (0, 3, 4) the length is 5, so the rows are (0, 0.6, 0.8), (1, 0, 0)
// and (0, -0.8, 0.6).
void skv_split_frame(const double axis[3], double rows[3][3]) {
  const double na = std::sqrt(dot(axis, axis));
  for (int k = 0; k < 3; ++k) rows[0][k] = na > 0 ? axis[k] / na : 0;
  const double ax = rows[0][0], ay = rows[0][1], az = rows[0][2];
  const double across = std::sqrt(ax * ax + ay * ay);
  if (!(across > 1e-12)) {
    // Parallel to z (or no axis): (ay, -ax, 0) vanishes; x and y complete
    // the frame so the grid keeps its cells across the axis.
    const double second[3] = {1, 0, 0}, third[3] = {0, 1, 0};
    std::copy(second, second + 3, rows[1]);
    std::copy(third, third + 3, rows[2]);
    return;
  }
  const double second[3] = {ay / across, -ax / across, 0};
  const double third[3] = {-ax * az, -ay * az, ax * ax + ay * ay};
  const double n3 = std::sqrt(dot(third, third));
  for (int k = 0; k < 3; ++k) {
    rows[1][k] = second[k];
    rows[2][k] = third[k] / n3;
  }
}

// Directions are kept unscaled until finish. The zeroed block leaves cells null, which lets the
// grid be deleted before finish has run.
skv_split_grid *skv_split_grid_new(const double first[3], const double second[3], const double third[3]) {
  auto *grid = static_cast<skv_split_grid *>(quorvane_calloc(1, sizeof(skv_split_grid)));
  if (!grid) return nullptr;
  for (int k = 0; k < 3; ++k) {
    grid->dirs[0][k] = first[k];
    grid->dirs[1][k] = second[k];
    grid->dirs[2][k] = third[k];
  }
  reset_cell(grid->empty_cell);
  skv_split_grid_reset(grid);
  return grid;
}

int skv_split_grid_reset(skv_split_grid *grid) {
  for (int d = 0; d < 3; ++d) {
    grid->lo[d] = infinity;
    grid->hi[d] = -infinity;
  }
  grid->weight_samples = 0;
  grid->weight_min = infinity;
  grid->weight_max = -infinity;
  grid->weight_mean = 0;
  return 0;
}

int skv_split_grid_add_sample(skv_split_grid *grid, const double point[3], double weight) {
  for (int d = 0; d < 3; ++d) {
    const double s = dot(grid->dirs[d], point);
    if (s < grid->lo[d]) grid->lo[d] = s;  // NaN changes neither bound
    if (s > grid->hi[d]) grid->hi[d] = s;
  }
  grid->weight_min = std::min(grid->weight_min, weight);
  grid->weight_max = std::max(grid->weight_max, weight);
  const double n = ++grid->weight_samples;
  // Running mean without a growing sum: weights 2 then 4 give 1/2 * 2 + 4/2 = 3.
  grid->weight_mean = n == 1 ? weight : (n - 1) / n * grid->weight_mean + weight / n;
  return 0;
}

// Turns the sampled bounds into cell counts, allocates the tables and scales the directions so
// that one unit is one cell. On a nonzero return the grid is already freed and the caller must
// drop its pointer.
int skv_split_grid_finish(skv_split_grid *grid) {
  int *c = grid->counts;
  bool sampled = true;
  // A direction whose upper bound is still -infinity received no usable projection; one such
  // direction is enough to fall back to a single cell over 0 to 1.
  for (int d = 0; d < 3; ++d) sampled = sampled && grid->hi[d] >= -std::numeric_limits<double>::max();
  if (!sampled) {
    for (int d = 0; d < 3; ++d) {
      grid->lo[d] = 0;
      grid->hi[d] = 1;
      c[d] = 1;
    }
  } else {
    const double m = grid->weight_mean;
    const double caps[3] = {16384, 128, 128};
    for (int d = 0; d < 3; ++d) {
      const double extent = grid->hi[d] - grid->lo[d];
      // Cells are a third of the mean weight long along the axis and one mean weight wide across
      // it: extent 10 and mean 0.5 give 60 and 20. A zero, negative or NaN mean takes the fixed
      // 11.
      const double ratio = m > 0 ? (d == 0 ? 3.0 : 1.0) * extent / m : 11.0;
      c[d] = cell_count_of(ratio, static_cast<int>(caps[d]));
    }
  }
  // At most 16384 * 128 * 128 = 2^28 cells; byte sizes in size_t.
  const std::size_t cells = static_cast<std::size_t>(c[0]) * static_cast<std::size_t>(c[1]) * static_cast<std::size_t>(c[2]);
  if (cells > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      cells > std::numeric_limits<std::size_t>::max() / sizeof(skv_split_cell *)) {
    skv_split_grid_delete(grid);
    return -5;
  }
  grid->cell_count = static_cast<int>(cells);
  grid->cells = static_cast<skv_split_cell **>(quorvane_malloc(cells * sizeof(skv_split_cell *)));
  grid->flags = static_cast<unsigned *>(quorvane_calloc(cells, sizeof(unsigned)));
  if (!grid->cells || !grid->flags) {
    quorvane_free(grid->cells);  // not filled yet: no cell to free
    quorvane_free(grid->flags);
    quorvane_free(grid);
    return -5;
  }
  // The pointers lead into the grid itself and are compared with this address later, so the
  // structure must not be copied or moved after this point.
  std::fill(grid->cells, grid->cells + cells, &grid->empty_cell);
  for (int d = 0; d < 3; ++d) {
    const double extent = grid->hi[d] - grid->lo[d];
    // One projection for every sample: one cell, the scale left at 1.
    const double factor = extent > 0 && std::isfinite(extent) ? c[d] / extent : 1.0;
    // With bounds 2 to 12 and 20 cells the factor is 2 and the bounds become 4 to 24; a point
    // projecting to 7 now gives 14, and 14 - 4 is cell 10.
    for (double &r : grid->dirs[d]) r *= factor;
    grid->lo[d] *= factor;
    grid->hi[d] *= factor;
  }
  return 0;
}

// Clamps points outside the bounds into the border cells. The sample at the upper bound needs this
// as well: it lands on coordinate n and moves to n - 1. ijk may be null.
int skv_split_grid_cell_index(const skv_split_grid *grid, const double point[3], int ijk[3]) {
  int local[3];
  int *out = ijk ? ijk : local;
  for (int d = 0; d < 3; ++d)
    out[d] = std::clamp(coordinate(dot(grid->dirs[d], point) - grid->lo[d], grid->counts[d]), 0, grid->counts[d] - 1);
  // The third direction varies fastest. Counts 60, 20, 20 and coordinates 2, 3, 4 give 4 + 20 * (3
  // + 20 * 2) = 864.
  return out[2] + grid->counts[2] * (out[1] + grid->counts[1] * out[0]);
}

int skv_split_grid_strict_index(const skv_split_grid *grid, const double point[3]) {
  int ijk[3];
  for (int d = 0; d < 3; ++d) {
    const double s = dot(grid->dirs[d], point) - grid->lo[d];
    if (!(s >= 0)) return -1;
    ijk[d] = coordinate(s, grid->counts[d]);
    if (ijk[d] >= grid->counts[d]) return -1;
  }
  return ijk[2] + grid->counts[2] * (ijk[1] + grid->counts[1] * ijk[0]);
}

// Counts the point in its cell and keeps the numbers at the smallest distance: distances 2, 1.5,
// 1.5 for numbers 4, 7, 9 leave 7 and 9 in the list.
int skv_split_grid_insert(skv_split_grid *grid, const double point[3], int number, double distance) {
  const int index = skv_split_grid_cell_index(grid, point, nullptr);
  skv_split_cell *cell = grid->cells[index];
  if (cell == &grid->empty_cell) {
    cell = static_cast<skv_split_cell *>(quorvane_malloc(sizeof(skv_split_cell)));
    if (!cell) return 0;
    reset_cell(*cell);
    grid->cells[index] = cell;
  }
  ++cell->points;
  const bool nearer = distance < cell->nearest_distance;
  if (nearer || distance == cell->nearest_distance) {
    if (!cell->nearest) cell->nearest = skv_int_list_new(1);
    if (cell->nearest) {
      if (nearer) {
        cell->nearest->count = 0;
        cell->nearest_distance = static_cast<float>(distance);
      }
      skv_int_list_push(cell->nearest, number);  // dropped when it cannot grow
    }
  }
  return index;
}

// Flags the whole index box around the points, a superset of the cells the edge or triangle
// crosses. Coordinates 2, 3, 4 and 4, 3, 5 flag 3 * 1 * 2 = 6 cells. Cells flagged earlier are
// counted again in the return value.
long skv_split_grid_mark_box(skv_split_grid *grid, const double (*points)[3], int n) {
  if (n <= 0) return 0;
  int lo[3] = {grid->counts[0], grid->counts[1], grid->counts[2]}, hi[3] = {-1, -1, -1};
  for (int p = 0; p < n; ++p) {
    int ijk[3];
    skv_split_grid_cell_index(grid, points[p], ijk);
    for (int d = 0; d < 3; ++d) {
      lo[d] = std::min(lo[d], ijk[d]);
      hi[d] = std::max(hi[d], ijk[d]);
    }
  }
  for (int i = lo[0]; i <= hi[0]; ++i)
    for (int j = lo[1]; j <= hi[1]; ++j)
      for (int k = lo[2]; k <= hi[2]; ++k) grid->flags[k + grid->counts[2] * (j + grid->counts[1] * i)] |= SKV_CELL_BOUNDARY;
  return static_cast<long>(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
}

int skv_split_grid_clear_cells(skv_split_grid *grid) {
  if (!grid->cells) return 0;
  for (int i = 0; i < grid->cell_count; ++i) {
    skv_split_cell *cell = grid->cells[i];
    if (cell == &grid->empty_cell) continue;
    if (cell->nearest) skv_int_list_free(cell->nearest);
    quorvane_free(cell);
  }
  quorvane_free(grid->cells);
  // Null marks the table as gone, so a later delete returns early from here instead of freeing
  // twice.
  grid->cells = nullptr;
  return 0;
}

void skv_split_grid_delete(skv_split_grid *grid) {
  if (!grid) return;
  skv_split_grid_clear_cells(grid);
  quorvane_free(grid->flags);
  quorvane_free(grid);
}

int skv_build_split_grid(skv_subdomain *record, const skv_cut_plane *cut) {
  // Deleting first and clearing the pointer means a failed build leaves the record without a grid
  // rather than with a dangling one.
  skv_split_grid_delete(record->grid);
  record->grid = nullptr;
  double rows[3][3];
  skv_split_frame(cut->axis, rows);
  skv_split_grid *grid = skv_split_grid_new(rows[0], rows[1], rows[2]);
  if (!grid) return -5;
  const skv_kernel *kernel = record->kernel;
  const double scale = kernel->coef[0];
  auto kernel_point = [&](int v, double p[3]) { skv_to_user(kernel, skv_coords_of(kernel, v), p); };
  // Box corners and armour are not sampled; fixed and free vertices are.
  for (int v = std::max(kernel->voffset, kernel->nv_bli) + 1; v <= kernel->nv; ++v) {
    double p[3];
    kernel_point(v, p);
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[v - 1] : 0.0f;
    // Kernel sizes are divided by the kernel scale to share the unit of the input weights, as both
    // feed one mean.
    skv_split_grid_add_sample(grid, p, scale != 0 ? size / scale : 0.0);
  }
  for (int i = 0; i < record->nv_in; ++i) {
    const skv_input_vertex &v = record->vertices_in[i];
    const double p[3] = {v.x, v.y, v.z};
    skv_split_grid_add_sample(grid, p, v.weight);
  }
  if (skv_split_grid_finish(grid) != 0) return -5;  // freed by finish
  record->grid = grid;
  // A second pass over the input vertices is needed because cells exist only once the bounds are
  // final. Numbers start at 1.
  for (int i = 0; i < record->nv_in; ++i) {
    const skv_input_vertex &v = record->vertices_in[i];
    const double p[3] = {v.x, v.y, v.z};
    const double d[3] = {p[0] - cut->centre[0], p[1] - cut->centre[1], p[2] - cut->centre[2]};
    // The axis is used as given: with a length other than 1, the distances are scaled alike and
    // their order stays.
    skv_split_grid_insert(grid, p, i + 1, std::fabs(dot(d, cut->axis)));
  }
  // End vertices up to input_offset are kernel vertices, whatever their range.
  auto point_of = [&](int v, double p[3]) {
    if (v <= record->input_offset) {
      kernel_point(v, p);
      return;
    }
    // With an input_offset of 8, vertex 11 is entry 11 - 8 - 1 = 2 of the input array.
    const skv_input_vertex &r = record->vertices_in[v - record->input_offset - 1];
    p[0] = r.x;
    p[1] = r.y;
    p[2] = r.z;
  };
  double corners[3][3];
  for (int e = 0; e < record->ne_in; ++e) {
    for (int k = 0; k < 2; ++k) point_of(record->edges_in[e].v[k], corners[k]);
    skv_split_grid_mark_box(grid, corners, 2);
  }
  for (int t = 0; t < record->nf_in; ++t) {
    for (int k = 0; k < 3; ++k) point_of(record->faces_in[t].v[k], corners[k]);
    skv_split_grid_mark_box(grid, corners, 3);
  }
  for (int f = 1; f <= kernel->nf; ++f) {
    for (int k = 0; k < 3; ++k) kernel_point(skv_face_of(kernel, f)[k], corners[k]);
    skv_split_grid_mark_box(grid, corners, 3);
  }
  return 0;
}
