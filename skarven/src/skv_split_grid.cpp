// The split grid of a cut. Cells are made only where an own vertex lands;
// every other cell shares the grid's empty cell, so an empty cell costs a
// pointer and a flag word. The caps (16384 along the axis, 128 across)
// bound the grid at 2^28 cells.

#include "skarven/src/skv_split_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "common/numerics/vec.h"
#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/src/skv_phases.h"

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();

void reset_cell(skv_split_cell &cell) {
  cell = skv_split_cell{0, 0, nullptr, std::numeric_limits<float>::infinity(), 0.0f};
}

// A cell count from an extent over a size, in double until it is known to
// fit: a huge or undefined ratio cannot wrap.
int cell_count_of(double ratio, int cap) {
  if (!(ratio >= 1)) return 1;
  return ratio >= cap ? cap : static_cast<int>(ratio);
}

// floor(value) as a cell coordinate; NaN and anything beyond int range go
// to -1 or n so the caller can clamp or refuse.
int coordinate(double value, int n) {
  const double f = std::floor(value);
  if (!(f >= 0)) return f < 0 ? -1 : 0;  // NaN falls in the first cell
  return f >= n ? n : static_cast<int>(f);
}

}  // namespace

void skv_split_frame(const double axis[3], double rows[3][3]) {
  const double na = std::sqrt(qv::dot3(axis, axis));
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
  const double n3 = std::sqrt(qv::dot3(third, third));
  for (int k = 0; k < 3; ++k) {
    rows[1][k] = second[k];
    rows[2][k] = third[k] / n3;
  }
}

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
    const double s = qv::dot3(grid->dirs[d], point);
    if (s < grid->lo[d]) grid->lo[d] = s;  // NaN changes neither bound
    if (s > grid->hi[d]) grid->hi[d] = s;
  }
  grid->weight_min = std::min(grid->weight_min, weight);
  grid->weight_max = std::max(grid->weight_max, weight);
  const double n = ++grid->weight_samples;
  grid->weight_mean = n == 1 ? weight : (n - 1) / n * grid->weight_mean + weight / n;
  return 0;
}

int skv_split_grid_finish(skv_split_grid *grid) {
  int *c = grid->counts;
  bool sampled = true;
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
      const double ratio = m > 0 ? (d == 0 ? 3.0 : 1.0) * extent / m : 11.0;
      c[d] = cell_count_of(ratio, static_cast<int>(caps[d]));
    }
  }
  // At most 16384 * 128 * 128 = 2^28 cells; byte sizes in size_t.
  const std::size_t cells = static_cast<std::size_t>(c[0]) * static_cast<std::size_t>(c[1]) * static_cast<std::size_t>(c[2]);
  if (cells > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      cells > std::numeric_limits<std::size_t>::max() / sizeof(skv_split_cell *)) {
    skv_split_grid_delete(grid);
    return SKV_NOMEM;
  }
  grid->cell_count = static_cast<int>(cells);
  grid->cells = static_cast<skv_split_cell **>(quorvane_malloc(cells * sizeof(skv_split_cell *)));
  grid->flags = static_cast<unsigned *>(quorvane_calloc(cells, sizeof(unsigned)));
  if (!grid->cells || !grid->flags) {
    quorvane_free(grid->cells);  // not filled yet: no cell to free
    quorvane_free(grid->flags);
    quorvane_free(grid);
    return SKV_NOMEM;
  }
  std::fill(grid->cells, grid->cells + cells, &grid->empty_cell);
  for (int d = 0; d < 3; ++d) {
    const double extent = grid->hi[d] - grid->lo[d];
    // One projection for every sample: one cell, the scale left at 1.
    const double factor = extent > 0 && std::isfinite(extent) ? c[d] / extent : 1.0;
    for (double &r : grid->dirs[d]) r *= factor;
    grid->lo[d] *= factor;
    grid->hi[d] *= factor;
  }
  return 0;
}

int skv_split_grid_cell_index(const skv_split_grid *grid, const double point[3], int ijk[3]) {
  int local[3];
  int *out = ijk ? ijk : local;
  for (int d = 0; d < 3; ++d)
    out[d] = std::clamp(coordinate(qv::dot3(grid->dirs[d], point) - grid->lo[d], grid->counts[d]), 0, grid->counts[d] - 1);
  return out[2] + grid->counts[2] * (out[1] + grid->counts[1] * out[0]);
}

int skv_split_grid_strict_index(const skv_split_grid *grid, const double point[3]) {
  int ijk[3];
  for (int d = 0; d < 3; ++d) {
    const double s = qv::dot3(grid->dirs[d], point) - grid->lo[d];
    if (!(s >= 0)) return -1;
    ijk[d] = coordinate(s, grid->counts[d]);
    if (ijk[d] >= grid->counts[d]) return -1;
  }
  return ijk[2] + grid->counts[2] * (ijk[1] + grid->counts[1] * ijk[0]);
}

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
    if (!cell->nearest) cell->nearest = qv::int_array_new(1);
    if (cell->nearest) {
      if (nearer) {
        cell->nearest->count = 0;
        cell->nearest_distance = static_cast<float>(distance);
      }
      qv::int_array_push(cell->nearest, number);  // dropped when it cannot grow
    }
  }
  return index;
}

namespace {

// `bits` over the index box of n points; the number of cells in the box.
long mark_cells(skv_split_grid *grid, const double (*points)[3], int n, unsigned bits) {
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
      for (int k = lo[2]; k <= hi[2]; ++k) grid->flags[k + grid->counts[2] * (j + grid->counts[1] * i)] |= bits;
  return static_cast<long>(hi[0] - lo[0] + 1) * (hi[1] - lo[1] + 1) * (hi[2] - lo[2] + 1);
}

}  // namespace

long skv_split_grid_mark_box(skv_split_grid *grid, const double (*points)[3], int n) {
  return mark_cells(grid, points, n, SKV_CELL_BOUNDARY);
}

int skv_split_grid_clear_cells(skv_split_grid *grid) {
  if (!grid->cells) return 0;
  for (int i = 0; i < grid->cell_count; ++i) {
    skv_split_cell *cell = grid->cells[i];
    if (cell == &grid->empty_cell) continue;
    if (cell->nearest) qv::int_array_free(cell->nearest);
    quorvane_free(cell);
  }
  quorvane_free(grid->cells);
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
  skv_split_grid_delete(record->grid);
  record->grid = nullptr;
  double rows[3][3];
  skv_split_frame(cut->axis, rows);
  skv_split_grid *grid = skv_split_grid_new(rows[0], rows[1], rows[2]);
  if (!grid) return SKV_NOMEM;
  const skv_kernel *kernel = record->kernel;
  const double scale = kernel->coef[0];
  auto kernel_point = [&](int v, double p[3]) { skv_to_user(kernel, skv_coords_of(kernel, v), p); };
  // Box corners and armour are not sampled; fixed and free vertices are.
  for (int v = std::max(kernel->voffset, kernel->nv_bli) + 1; v <= kernel->nv; ++v) {
    double p[3];
    kernel_point(v, p);
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[v - 1] : 0.0f;
    skv_split_grid_add_sample(grid, p, scale != 0 ? size / scale : 0.0);
  }
  for (int i = 0; i < record->nv_in; ++i) {
    const skv_input_vertex &v = record->vertices_in[i];
    const double p[3] = {v.x, v.y, v.z};
    skv_split_grid_add_sample(grid, p, v.weight);
  }
  if (skv_split_grid_finish(grid) != 0) return SKV_NOMEM;  // freed by finish
  record->grid = grid;
  for (int i = 0; i < record->nv_in; ++i) {
    const skv_input_vertex &v = record->vertices_in[i];
    const double p[3] = {v.x, v.y, v.z};
    const double d[3] = {p[0] - cut->centre[0], p[1] - cut->centre[1], p[2] - cut->centre[2]};
    skv_split_grid_insert(grid, p, i + 1, std::fabs(qv::dot3(d, cut->axis)));
  }
  // End vertices up to input_offset are kernel vertices, whatever their range.
  auto point_of = [&](int v, double p[3]) {
    if (v <= record->input_offset) {
      kernel_point(v, p);
      return;
    }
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

namespace {

double percent(long count, long total) { return total > 0 ? 100.0 * static_cast<double>(count) / total : 100.0; }

// Vertex v of the subdomain's records: up to input_offset a kernel vertex.
void record_vertex(const skv_subdomain *record, int v, double p[3], double *weight) {
  const skv_kernel *kernel = record->kernel;
  if (v <= record->input_offset) {
    skv_to_user(kernel, skv_coords_of(kernel, v), p);
    const float size = kernel->vertex_sizes ? kernel->vertex_sizes[v - 1] : 0.0f;
    *weight = kernel->coef[0] != 0 ? size / kernel->coef[0] : 0.0;
    return;
  }
  const skv_input_vertex &r = record->vertices_in[v - record->input_offset - 1];
  p[0] = r.x;
  p[1] = r.y;
  p[2] = r.z;
  *weight = r.weight;
}

// The bands [d - bw, d + bw] of two vertices (b the cut's band) meet the
// plane; a product that is not a number does not cross.
bool pair_crosses(double di, double wi, double dj, double wj) {
  constexpr double b = kSkvCutBand;
  const double a = (di - b * wi) * (dj + b * wj);
  if (a <= 0) return true;
  if (!(a > 0)) return false;
  return (di + b * wi) * (dj - b * wj) <= 0;
}

}  // namespace

bool skv_entity_crosses_cut(const skv_subdomain *record, const skv_cut_plane *cut, const int *v, int n,
                            double (*points)[3]) {
  double d[3], w[3];
  for (int k = 0; k < n; ++k) {
    record_vertex(record, v[k], points[k], &w[k]);
    const double r[3] = {points[k][0] - cut->centre[0], points[k][1] - cut->centre[1], points[k][2] - cut->centre[2]};
    d[k] = qv::dot3(r, cut->axis);
  }
  for (int k = 0; k < (n == 2 ? 1 : n); ++k) {
    const int l = (k + 1) % n;
    if (pair_crosses(d[k], w[k], d[l], w[l])) return true;
  }
  return false;
}

int skv_select_crossing_entities(skv_subdomain *record, int *marks, unsigned char *edge_flags,
                                 unsigned char *triangle_flags, skv_cut_plane *cut) {
  skv_session *session = record->session;
  skv_split_grid *grid = record->grid;
  const int nv = record->nv_in, ne = record->ne_in, nf = record->nf_in, offset = record->input_offset;
  const bool talk = session->verbose > 9;
  std::fill(marks, marks + nv, 0);
  std::fill(edge_flags, edge_flags + ne, 0);
  std::fill(triangle_flags, triangle_flags + nf, 0);
  if (talk) skv_message(session, 0, "Selecting crossing entities...\n");
  auto own = [&](int v) { return v > offset; };
  auto count_marks = [&] {
    long n = 0;
    for (int i = 0; i < nv; ++i) n += marks[i] != 0;
    return n;
  };
  // Entities that cross: their own vertices selected, their cell box the
  // crossing zone.
  long edges = 0, triangles = 0;
  double points[3][3];
  for (int e = 0; e < ne; ++e) {
    const int *v = record->edges_in[e].v;
    if (!skv_entity_crosses_cut(record, cut, v, 2, points)) continue;
    for (int k = 0; k < 2; ++k)
      if (own(v[k])) marks[v[k] - offset - 1] = 1;
    edge_flags[e] = 1;
    ++edges;
    mark_cells(grid, points, 2, SKV_CELL_CROSSING);
  }
  for (int t = 0; t < nf; ++t) {
    const int *v = record->faces_in[t].v;
    if (!skv_entity_crosses_cut(record, cut, v, 3, points)) continue;
    for (int k = 0; k < 3; ++k)
      if (own(v[k])) marks[v[k] - offset - 1] = 1;
    triangle_flags[t] = 1;
    ++triangles;
    mark_cells(grid, points, 3, SKV_CELL_CROSSING);
  }
  if (talk) {
    const long selected = count_marks();
    skv_messagef(session, "Crossing condition selected : %ld / %ld vertices (%lf %%) \n", selected, long{nv},
                 percent(selected, nv));
    skv_messagef(session, "Crossing condition selected : %ld / %ld edges (%lf %%) \n", edges, long{ne}, percent(edges, ne));
    skv_messagef(session, "Crossing condition selected : %ld / %ld triangles (%lf %%) \n", triangles, long{nf},
                 percent(triangles, nf));
  }
  // Walks away from the cut along every column: two-sided up to the first
  // occupied cell more than two steps away, one-sided beyond; the vertices
  // nearest the cut in the first occupied cell of each walk are transition
  // vertices.
  const int nx = grid->counts[0], ny = grid->counts[1], nz = grid->counts[2];
  int origin[3];
  skv_split_grid_cell_index(grid, cut->centre, origin);
  const int i0 = origin[0];
  if (talk) skv_messagef(session, "Grid plane origin : %ld (1-%ld) \n", long{i0} + 1, long{nx});
  constexpr unsigned both = SKV_CELL_SIDE_UPPER | SKV_CELL_SIDE_LOWER;
  for (int j = 0; j < ny; ++j)
    for (int k = 0; k < nz; ++k) {
      grid->flags[k + nz * (j + ny * i0)] |= both;
      for (const int direction : {1, -1}) {
        const unsigned bit = direction > 0 ? SKV_CELL_SIDE_UPPER : SKV_CELL_SIDE_LOWER;
        bool open = true, band = true, armed = true;
        for (int i = i0 + direction; i >= 0 && i < nx; i += direction) {
          const int index = k + nz * (j + ny * i);
          skv_split_cell *cell = grid->cells[index];
          unsigned &f = grid->flags[index];
          if (cell->points == 0) {
            if (open) f |= SKV_CELL_CROSSING;
          } else {
            if (std::abs(i - i0) <= 2) f |= SKV_CELL_CROSSING;
            else band = false;
            if (armed && cell->nearest) {
              for (int n = 0; n < cell->nearest->count; ++n) {
                marks[cell->nearest->items[n] - 1] = -1;
                ++cell->transitions;
              }
            }
            armed = false;
            open = false;
          }
          if (band) f |= both;
          else f = (f & ~both) | bit;
        }
      }
    }
  // Every own vertex in the crossing zone is selected.
  if (talk) skv_message(session, 0, "Selecting grid points...\n");
  for (int i = 0; i < nv; ++i) {
    const skv_input_vertex &r = record->vertices_in[i];
    const double p[3] = {r.x, r.y, r.z};
    if (grid->flags[skv_split_grid_cell_index(grid, p, nullptr)] & SKV_CELL_CROSSING) marks[i] = 1;
  }
  // No count of transition vertices exists yet: the line carries ny.
  if (talk) skv_messagef(session, "Selecting %ld points for transition...\n", long{ny});
  cut->grid = grid;
  cut->spare = std::numeric_limits<double>::infinity();
  // The extreme vertices and a sparse sample keep the halves' frames.
  if (nv > 0) {
    int extreme[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 1; i < nv; ++i)
      for (int d = 0; d < 3; ++d) {
        const double c = (&record->vertices_in[i].x)[d];
        if (c < (&record->vertices_in[extreme[2 * d]].x)[d]) extreme[2 * d] = i;
        if (c > (&record->vertices_in[extreme[2 * d + 1]].x)[d]) extreme[2 * d + 1] = i;
      }
    for (const int i : extreme)
      if (marks[i] == 0) marks[i] = -1;
    for (int i = 0; i < nv; i += 1001)
      if (marks[i] == 0) marks[i] = -1;
  }
  long selected = count_marks();
  // Closure: an entity touching a selected vertex (or a kernel vertex)
  // goes in, its unmarked own vertices as transition vertices.
  auto close = [&](const int *v, int n, unsigned char &flag, long &count) {
    if (flag) return;
    bool touches = false;
    for (int k = 0; k < n; ++k) touches = touches || !own(v[k]) || marks[v[k] - offset - 1] == 1;
    if (!touches) return;
    flag = 1;
    ++count;
    for (int k = 0; k < n; ++k)
      if (own(v[k]) && marks[v[k] - offset - 1] == 0) {
        marks[v[k] - offset - 1] = -1;
        ++selected;
      }
  };
  for (int e = 0; e < ne; ++e) close(record->edges_in[e].v, 2, edge_flags[e], edges);
  for (int t = 0; t < nf; ++t) close(record->faces_in[t].v, 3, triangle_flags[t], triangles);
  if (talk) {
    skv_messagef(session, "Selected : %ld / %ld vertices (%lf %%) \n", selected, long{nv}, percent(selected, nv));
    skv_messagef(session, "Selected : %ld / %ld edges (%lf %%) \n", edges, long{ne}, percent(edges, ne));
    skv_messagef(session, "Selected : %ld / %ld triangles (%lf %%) \n", triangles, long{nf}, percent(triangles, nf));
  }
  skv_split_grid_clear_cells(grid);
  return 0;
}
