#include "hybrid/kernel/grid/hyb_nachos.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "quorvane/alloc.h"
#include "quorvane/status.h"

namespace {

constexpr double kWiden = 1e-6;

// trunc((p - origin) inverse) kept within [-1, n]: far points (and NaN)
// never reach an int conversion out of range.
int axis_cell(const nachos *grid, int a, double p) {
  const double t = std::trunc((p - grid->origin[a]) * grid->inverse[a]);
  if (!(t > -1)) return -1;
  return t > grid->n[a] ? grid->n[a] : static_cast<int>(t);
}

int clamp_cell(int c, int n) { return std::clamp(c, 0, n - 1); }

}  // namespace

nachos *buildnachos(const nachos_source *source, int (*cell_function)(int items)) {
  auto *grid = static_cast<nachos *>(quorvane_calloc(1, sizeof(nachos)));
  if (!grid) return nullptr;
  grid->source = source;
  grid->cell_function = cell_function;
  grid->insert = hyb_grid_insert_box;
  const int wanted = std::max(1, cell_function(source->item_count));
  double box[6];
  source->whole_box(box, source->data);
  // 1/3 as the double just below it: 1000 cells give 9 per axis.
  const int m = std::max(1, static_cast<int>(std::pow(static_cast<double>(wanted), 0.3333333333333333)));
  if (hyb_nachos_setup(grid, m, m, m, box) < 0) {
    hyb_nachos_free(grid);
    return nullptr;
  }
  grid->cells = multimap_new(grid->cell_count, source->item_count);
  if (!grid->cells) {
    hyb_nachos_free(grid);
    return nullptr;
  }
  return grid;
}

int hyb_nachos_setup(nachos *grid, int nx, int ny, int nz, const double box[6]) {
  const int n[3] = {nx, ny, nz};
  for (int a = 0; a < 3; ++a) {
    grid->n[a] = n[a];
    grid->box[a] = box[a] - kWiden;
    grid->box[3 + a] = box[3 + a] + kWiden;
    grid->origin[a] = grid->box[a];
    grid->size[a] = (grid->box[3 + a] - grid->box[a]) / n[a];
    // A box over no item is infinite: every point then falls in cell 0.
    grid->inverse[a] = std::isfinite(grid->size[a]) ? 1 / grid->size[a] : 0;
  }
  quorvane_free(grid->index);
  grid->index = static_cast<nachos_index *>(quorvane_malloc(sizeof(nachos_index)));
  if (!grid->index) return QUORVANE_STATUS_NOMEM;
  *grid->index = nachos_index{nx, ny, nz, nx * ny, nx * ny * nz};
  grid->cell_count = nx * ny * nz;
  return grid->cell_count;
}

int hyb_nachos_fill(nachos *grid) {
  for (int i = 0; i < grid->source->item_count; ++i) {
    const int status = grid->insert(grid->source, grid->cells, grid->index, i, grid);
    if (status != 0) return status;
  }
  return 0;
}

void hyb_nachos_free(nachos *grid) {
  if (!grid) return;
  if (grid->cells) multimap_free(grid->cells);
  quorvane_free(grid->index);
  quorvane_free(grid);
}

nachos_cell hyb_grid_cell_of_point(const nachos *grid, double x, double y, double z) {
  return nachos_cell{axis_cell(grid, 0, x), axis_cell(grid, 1, y), axis_cell(grid, 2, z)};
}

nachos_cell hyb_grid_clamped_cell_of_point(const nachos *grid, double x, double y, double z) {
  const nachos_cell c = hyb_grid_cell_of_point(grid, x, y, z);
  return nachos_cell{clamp_cell(c.i, grid->n[0]), clamp_cell(c.j, grid->n[1]), clamp_cell(c.k, grid->n[2])};
}

void hyb_grid_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, double x, double y, double z,
                         double r) {
  const double *b = grid->box;
  *lo = hyb_grid_cell_of_point(grid, std::max(x - r, b[0] + kWiden), std::max(y - r, b[1] + kWiden),
                               std::max(z - r, b[2]) + kWiden);
  *hi = hyb_grid_cell_of_point(grid, std::min(x + r, b[3] - kWiden), std::min(y + r, b[4] - kWiden),
                               std::min(z + r, b[5] - kWiden));
}

void hyb_grid_box_cell_range(const nachos *grid, nachos_cell *lo, nachos_cell *hi, const double box[6]) {
  const double *b = grid->box;
  *lo = hyb_grid_cell_of_point(grid, std::max(box[0], b[0] + kWiden), std::max(box[1], b[1] + kWiden),
                               std::max(box[2], b[2] + kWiden));
  *hi = hyb_grid_cell_of_point(grid, std::min(box[3], b[3] - kWiden), std::min(box[4], b[4] - kWiden),
                               std::min(box[5], b[5] - kWiden));
}

int hyb_grid_insert_box(const nachos_source *source, multimap *cells, const nachos_index *index, int item,
                        const nachos *grid) {
  double box[6];
  source->item_box(box, item, source->data);
  const nachos_cell lo = hyb_grid_cell_of_point(grid, box[0], box[1], box[2]);
  const nachos_cell hi = hyb_grid_cell_of_point(grid, box[3], box[4], box[5]);
  if (lo.i == hi.i && lo.j == hi.j && lo.k == hi.k) {
    // A point outside the grid has no cell.
    if (lo.i < 0 || lo.i >= index->nx || lo.j < 0 || lo.j >= index->ny || lo.k < 0 || lo.k >= index->nz) return 0;
    return multimap_insert(cells, lo.i + lo.j * index->nx + lo.k * index->nxy, item) == 0 ? 0
                                                                                          : QUORVANE_STATUS_NOMEM;
  }
  for (int i = std::max(lo.i, 0); i < std::min(index->nx, hi.i + 1); ++i)
    for (int j = std::max(lo.j, 0); j < std::min(index->ny, hi.j + 1); ++j)
      for (int k = std::max(lo.k, 0); k < std::min(index->nz, hi.k + 1); ++k)
        if (multimap_insert(cells, i + j * index->nx + k * index->nxy, item) != 0) return QUORVANE_STATUS_NOMEM;
  return 0;
}

void hyb_grid_report(const nachos *grid) {
  const double *b = grid->box;
  std::printf("grid info : \n");
  std::printf("boundingbox  x:[%f %f] y:[%f %f] z:[%f %f] \n", b[0], b[3], b[1], b[4], b[2], b[5]);
  std::printf("number of cells %i \n", grid->cell_count);
  std::printf("dimensions %i ", grid->n[0]);
  std::printf("%i ", grid->n[1]);
  std::printf("%i \n", grid->n[2]);
  std::printf("other values : \n");
  std::printf("min bounds : %f %f %f \n", grid->origin[0], grid->origin[1], grid->origin[2]);
  std::printf("cell size : %f %f %f \n", grid->size[0], grid->size[1], grid->size[2]);
  int lo = std::numeric_limits<int>::max(), hi = 0;
  long long sum = 0;
  for (int c = 0; c < grid->cell_count; ++c) {
    const int n = grid->cells->counts[c];
    lo = std::min(lo, n), hi = std::max(hi, n), sum += n;
  }
  std::printf("remplissage min=%i max=%i avg=%f \n", grid->cell_count > 0 ? lo : 0, hi,
              grid->cell_count > 0 ? static_cast<double>(sum) / grid->cell_count : 0.0);
}
