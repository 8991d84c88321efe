// The box and its armour: an empty Delaunay mesh around everything, filled
// with a shell of lattice vertices so that later insertions stay local.

#include "skarven/kernel/skv_armor.h"

#include <climits>
#include <cmath>

#include "common/support/qv_memory.h"
#include "quorvane/alloc.h"
#include "skarven/kernel/skv_cavity.h"

namespace {

// One record per round: coarse tolerance first, then located at best.
skv_insertion_params armor_params(int round) {
  // The fields not assigned below stay zero. `round` indexes a table of three, so it must be 0, 1
  // or 2.
  skv_insertion_params params{};
  static constexpr double kTolerance[3] = {0.01, 0.0001, 1e-12};
  params.tolerance = kTolerance[round];
  // INT_MAX means these three counts never stop an armour insertion in practice.
  params.max_negative_removals = params.max_flat_removals = params.max_absorbed = INT_MAX;
  params.flags = SKV_PROTECT_ALL_VERTICES | SKV_PROTECT_FIXED_VERTICES | (round > 0 ? SKV_LOCATE_BEST : 0);
  return params;
}

// Rounds 0..2 over the vertices first..last without a tetrahedron; the
// remaining count starts at `count`.
int insert_rounds(skv_kernel *kernel, int first, int last, long count, const char *format) {
  if (skv_next_vertex_mark(kernel) != SKV_OK || skv_next_tetra_mark(kernel) != SKV_OK) return SKV_NOMEM;
  skv_cavity cavity;
  // The cavity is freed even when its set-up fails, because part of its storage may already exist.
  if (skv_cavity_init(&cavity, 333) != SKV_OK) {
    skv_cavity_free(&cavity);
    return SKV_NOMEM;
  }
  const long total = count;
  int status = SKV_OK;
  // Each later round retries only what the earlier ones left out, with a tighter tolerance. A
  // vertex still out after round 2 is not an error: its vertex_tetra entry stays 0 and the status
  // stays SKV_OK.
  for (int round = 0; round < 3 && count > 0 && status == SKV_OK; ++round) {
    const skv_insertion_params params = armor_params(round);
    for (int v = first; v <= last && status == SKV_OK; ++v) {
      // A non-zero entry means the vertex is already in the mesh, such as a box corner or one
      // placed in an earlier round.
      if (kernel->vertex_tetra[v - 1] != 0) continue;
      skv_cavity_reset(&cavity);
      cavity.vertex = v;
      int inserted = 0;
      status = skv_insert_vertex(kernel, &cavity, &params, &inserted);
      count -= inserted;
    }
    if (kernel->verbose > 9) skv_kernel_infof(kernel, format, static_cast<long>(round), count, total);
  }
  skv_cavity_free(&cavity);
  return status;
}

// The cube is cut into four corner tetrahedra, at vertices 2, 4, 5 and 7, around the central one
// {1, 6, 3, 8}. Vertex numbers are 1-based and follow `corners` in skv_insert_armor_vertices.
const int kBoxTetra[5][4] = {{1, 2, 3, 6}, {1, 3, 4, 8}, {1, 6, 3, 8}, {1, 5, 6, 8}, {3, 6, 7, 8}};
// Entry i is the tetrahedron across the face opposite vertex i, and 0 is the outside of the cube.
// Tetrahedron 1 = {1, 2, 3, 6} has 3 at index 1, since the face 1, 3, 6 opposite vertex 2 is
// shared with the central one. Both tables must change together.
const int kBoxNeighbours[5][4] = {{0, 3, 0, 0}, {0, 0, 3, 0}, {5, 2, 4, 1}, {0, 3, 0, 0}, {0, 0, 3, 0}};

}  // namespace

// Sets the internal frame, restarts the mesh as a cube of five tetrahedra, lays one shell of
// lattice vertices just inside the cube and inserts them. Existing vertices and tetrahedra are
// overwritten, so a caller that needs them must save them first, as skv_enclose_imported_vertices
// does. `n` only selects how fine the lattice is; a `reference_size` of 0 or less keeps the depth
// at 16.
int skv_insert_armor_vertices(skv_kernel *kernel, const double box_min[3], const double box_max[3], long long n,
                              double reference_size) {
  double centre[3], largest = 0;
  for (int k = 0; k < 3; ++k) {
    centre[k] = box_min[k] + 0.5 * (box_max[k] - box_min[k]);
    largest = std::fmax(largest, (box_max[k] - box_min[k]) / std::sqrt(2.0));
  }
  // The cube's side is 3 / sqrt(2), about 2.12 times the longest side of the input box. The input
  // therefore stays between about 0.26 and 0.74 of the cube on each axis, which leaves room for
  // the shell.
  const double t = 1.5 * largest, side = 2 * t;
  int depth = 16;
  if (reference_size > 0)
    depth = static_cast<int>(std::fmin(16.0, std::floor(std::log2(side / reference_size + 1) + 2 + 0.5)));
  // A power of two for the scale and a shift on a grid of 2^(depth - 48)
  // make the frame exact for every coordinate at least the cube's side
  // away from 0 (one far from the origin above all): the kernel meshes the
  // input's own geometry and hands its vertices back as they came. Nearer
  // to 0 the frame rounds only within the cube's last bits.
  const double full = std::ldexp(1.0, depth) - 1;
  int exponent = depth;
  // frexp returns a mantissa in [0.5, 1), so 2^(exponent - 1) is the largest power of two not
  // above full / side. For a unit box at depth 16, side is about 2.1213, the quotient about 30894,
  // the exponent 15 and w = 16384, which gives a cube of about 34756 internal units. A side of 0
  // skips the division.
  if (side > 0) std::frexp(full / side, &exponent);
  const double w = std::ldexp(1.0, exponent - 1);
  const double grid = std::ldexp(1.0, depth - 48);
  double lo[3];
  for (int k = 0; k < 3; ++k) {
    lo[k] = centre[k] - t;
    // An internal coordinate is coef[2k] * x + coef[2k + 1]. The shift takes the cube's low corner
    // to 0, up to half a step of the grid.
    kernel->coef[2 * k] = w;
    kernel->coef[2 * k + 1] = -std::round(w * lo[k] / grid) * grid;
    kernel->extrem[2 * k] = box_min[k];
    kernel->extrem[2 * k + 1] = box_max[k];
  }
  // The counts are cleared before the reservations, which measure their need from nv and nt.
  kernel->nv = kernel->nt = 0;
  kernel->min_size_scaled = static_cast<float>(w * kernel->min_size);
  kernel->max_size_scaled = static_cast<float>(w * kernel->max_size);
  if (skv_reserve_vertices(kernel, 8) != SKV_OK || skv_reserve_tetrahedra(kernel, 5) != SKV_OK) return SKV_NOMEM;
  const double j = w * ((centre[0] + t) - lo[0]);
  for (int k = 0; k < 3; ++k) {
    kernel->box_origin[k] = 0;
    kernel->box_size[k] = static_cast<float>(j);
    kernel->input_box_min[k] = static_cast<float>(w * box_min[k] + kernel->coef[2 * k + 1]);
    kernel->input_box_max[k] = static_cast<float>(w * box_max[k] + kernel->coef[2 * k + 1]);
  }
  if (skv_ensure_neighbours(kernel) != SKV_OK) return SKV_NOMEM;
  const double corners[8][3] = {{0, 0, 0}, {j, 0, 0}, {j, j, 0}, {0, j, 0}, {0, 0, j}, {j, 0, j}, {j, j, j}, {0, j, j}};
  for (int v = 1; v <= 8; ++v) std::copy(corners[v - 1], corners[v - 1] + 3, skv_coords_of(kernel, v));
  for (int e = 1; e <= 5; ++e) {
    std::copy(kBoxTetra[e - 1], kBoxTetra[e - 1] + 4, skv_tetra_of(kernel, e));
    std::copy(kBoxNeighbours[e - 1], kBoxNeighbours[e - 1] + 4, skv_neighbours_of(kernel, e));
  }
  // The eight corners are the first vertices, and at this point also the whole fixed range.
  kernel->nv = kernel->voffset = kernel->nv_fix = 8;
  kernel->nt = 5;
  kernel->nt_holes = 0;
  if (skv_compute_circumspheres(kernel) != SKV_OK || skv_ensure_vertex_tetra_table(kernel) != SKV_OK) return SKV_NOMEM;
  skv_rebuild_vertex_tetra_table(kernel);

  // Lattice vertices along one axis: 10 for up to 10,000 input vertices, and up to 50 for more
  // than 3,000,000.
  const int size = n <= 10000 ? 10 : n <= 100000 ? 15 : n <= 1000000 ? 20 : n <= 3000000 ? 30 : 50;
  const float step = 1.0f / static_cast<float>(size + 1);
  kernel->armor_step = step;
  // The shell has size^3 - (size - 2)^3 vertices, 488 for size 10, well under the 2400 reserved
  // here. Because all room is made now, `add` can append without checking a capacity.
  if (skv_reserve_vertices(kernel, 24 * size * size) != SKV_OK ||
      skv_reserve_tetrahedra(kernel, 120 * size * size) != SKV_OK)
    return SKV_NOMEM;
  const double s = 1.0 / (size + 1);
  auto add = [&](int i, int jj, int k) {
    const int v = ++kernel->nv;
    double *p = skv_coords_of(kernel, v);
    p[0] = s * j * i;
    p[1] = s * j * jj;
    p[2] = s * j * k;
    if (kernel->vertex_sizes) kernel->vertex_sizes[v - 1] = 0;
    // 0 marks the vertex as not yet in the mesh, which is what insert_rounds looks for.
    kernel->vertex_tetra[v - 1] = 0;
  };
  // The three loops cover the six faces of the lattice without a duplicate: the two i faces in
  // full, then the j faces without their i borders, then the k faces without either border.
  for (int jj = 1; jj <= size; ++jj)
    for (int k = 1; k <= size; ++k) {
      add(1, jj, k);
      add(size, jj, k);
    }
  for (int i = 2; i < size; ++i)
    for (int k = 1; k <= size; ++k) {
      add(i, 1, k);
      add(i, size, k);
    }
  for (int i = 2; i < size; ++i)
    for (int jj = 2; jj < size; ++jj) {
      add(i, jj, 1);
      add(i, jj, size);
    }
  // The armour asks for a size of two lattice steps. A metric of 1 value stores that size itself;
  // one of 6 stores 1 / size^2 on the diagonal, entries 0, 2 and 5 of the packed symmetric matrix.
  const double sigma = 2 * s * j;
  if (kernel->metric_size == 1 || kernel->metric_size == 6) {
    if (skv_ensure_metric(kernel) != SKV_OK) return SKV_NOMEM;
    for (int v = 1; v <= kernel->nv; ++v) {
      float *m = kernel->metric + static_cast<long>(kernel->metric_size) * (v - 1);
      if (kernel->metric_size == 1) {
        m[0] = static_cast<float>(sigma);
      } else {
        m[0] = m[2] = m[5] = static_cast<float>(1 / (sigma * sigma));
      }
    }
  }
  const int status = insert_rounds(kernel, 1, kernel->nv, kernel->nv, "Armor vertices insertion %ld : %ld / %ld remaining\n");
  // nv_bli now marks the last armour vertex; skv_enclose_imported_vertices numbers its vertices
  // from there.
  kernel->nv_bli = kernel->nv;
  return status;
}

// Divides the input box into cells that are roughly cubes, at most `a` along the longest axis. It
// reads input_box_min and input_box_max, so skv_insert_armor_vertices must have run before it.
int skv_create_occupancy_grid(skv_kernel *kernel, long long n, int *resolution_out) {
  *resolution_out = 0;
  if (n <= 10000) return SKV_OK;
  const int a = n <= 100000 ? 5 : n <= 500000 ? 7 : n <= 1000000 ? 11 : 17;
  double d[3], e = 0;
  for (int k = 0; k < 3; ++k) {
    d[k] = static_cast<double>(kernel->input_box_max[k]) - kernel->input_box_min[k];
    e = std::fmax(e, d[k]);
  }
  if (!(e > 0)) e = 1;
  const double f = e / a;
  auto *grid = qv::create<skv_occupancy_grid>();
  if (!grid) return SKV_NOMEM;
  int counts[3];
  double origin[3], side[3];
  for (int k = 0; k < 3; ++k) {
    // With n = 50,000 and extents 10, 4 and 0, a is 5 and f is 2, so the counts are 5, 2 and 1.
    // The upper clamp catches a quotient that rounding has pushed just above `a`.
    const double cells = std::ceil(d[k] / f);
    counts[k] = cells < 1 ? 1 : cells > a ? a : static_cast<int>(cells);
    origin[k] = kernel->input_box_min[k];
    side[k] = d[k] / counts[k];
    // A flat axis is one cell of size 0: every point falls at index 0.
    grid->inverse_cell_size[k] = side[k] > 0 ? 1 / side[k] : 0;
  }
  if (grid->frame.lay(origin, side, counts, qv::grid_order::last_axis_fastest))
    grid->counts = qv::alloc_array<int>(static_cast<long long>(grid->frame.cell_count()));
  // This one test covers both a refused layout and a failed allocation, since `counts` is set only
  // when both steps succeed.
  if (!grid->counts) {
    quorvane_free(grid);
    return SKV_NOMEM;
  }
  // The old grid goes only once the new one is complete, so a failure above leaves it in place.
  skv_free_occupancy_grid(static_cast<skv_occupancy_grid *>(kernel->occupancy_grid));
  kernel->occupancy_grid = grid;
  *resolution_out = a;
  return SKV_OK;
}

// `point` must already be in the internal frame, the one the grid was laid in.
int skv_count_in_grid(skv_occupancy_grid *grid, const double *point) {
  int cell[3];
  qv::grid_cell_scaled_by_axis(grid->frame, grid->inverse_cell_size, point, cell);
  ++grid->counts[grid->frame.index(cell)];
  return SKV_OK;
}

// Takes a point in user units and applies the frame first. Without a grid it does nothing and
// succeeds, so small inputs need no separate path.
int skv_count_in_occupancy_grid(skv_kernel *kernel, const double *point) {
  auto *grid = static_cast<skv_occupancy_grid *>(kernel->occupancy_grid);
  if (!grid) return SKV_OK;
  double p[3];
  for (int k = 0; k < 3; ++k) p[k] = kernel->coef[2 * k] * point[k] + kernel->coef[2 * k + 1];
  return skv_count_in_grid(grid, p);
}

// Counts the empty cells first, then allocates exactly that many points and fills them. The points
// are in the internal frame, and the caller frees the array with quorvane_free.
int skv_empty_cell_centres(const skv_occupancy_grid *grid, double **points_out, int *count_out) {
  const qv::grid_frame<3> &frame = grid->frame;
  const long long cells = static_cast<long long>(frame.cell_count());
  int m = 0;
  for (long long c = 0; c < cells; ++c) m += grid->counts[c] == 0;
  *points_out = nullptr;
  *count_out = 0;
  double *points = qv::alloc_array<double>(3LL * m);
  if (!points) return SKV_NOMEM;
  // Storage order is i, then j, then l fastest.
  int k = 0;
  for (int i = 0; i < frame.n[0]; ++i)
    for (int j = 0; j < frame.n[1]; ++j)
      for (int l = 0; l < frame.n[2]; ++l) {
        const int index[3] = {i, j, l};
        if (grid->counts[frame.index(index)] != 0) continue;
        // Index 1 on an axis with lo 0 and step 2 gives 3. On a flat axis the step is 0 and the
        // centre is lo itself.
        for (int a = 0; a < 3; ++a) points[3 * k + a] = frame.lo[a] + frame.step[a] * (index[a] + 0.5);
        ++k;
      }
  *points_out = points;
  *count_out = m;
  return SKV_OK;
}

void skv_free_occupancy_grid(skv_occupancy_grid *grid) {
  if (!grid) return;
  quorvane_free(grid->counts);
  quorvane_free(grid);
}

// Adds a vertex at the centre of each cell that received no input vertex. It uses up the grid:
// whatever the status, the grid is freed and the kernel's pointer cleared, so a second call does
// nothing.
int skv_insert_secondary_armor(skv_kernel *kernel) {
  auto *grid = static_cast<skv_occupancy_grid *>(kernel->occupancy_grid);
  if (!grid) return SKV_OK;
  double *centres = nullptr;
  int m = 0;
  int status = skv_empty_cell_centres(grid, &centres, &m);
  if (status == SKV_OK && m > 0) {
    status = skv_reserve_vertices(kernel, m);
    if (status == SKV_OK) status = skv_reserve_tetrahedra(kernel, 5 * m);
    if (status == SKV_OK) {
      const int first = kernel->nv + 1;
      for (int i = 0; i < m; ++i) {
        const int v = ++kernel->nv;
        // The centres are already internal coordinates and are copied without conversion.
        std::copy(centres + 3 * i, centres + 3 * i + 3, skv_coords_of(kernel, v));
        if (kernel->vertex_sizes) kernel->vertex_sizes[v - 1] = 0;
        kernel->vertex_tetra[v - 1] = 0;
      }
      // Starting at `first` keeps the rounds to the new vertices; primary armour that stayed out
      // is not tried again.
      status = insert_rounds(kernel, first, kernel->nv, m, "Secondary armor vertices insertion %ld : %ld / %ld remaining\n");
    }
  }
  quorvane_free(centres);
  skv_free_occupancy_grid(grid);
  kernel->occupancy_grid = nullptr;
  return status;
}

// Saves the imported vertices in user units, lets the armour take their slots, then appends them
// again in the new frame and follows the new numbers in faces and edges.
int skv_enclose_imported_vertices(skv_kernel *kernel) {
  const int first = kernel->voffset + 1, count = kernel->nv - kernel->voffset;
  const int fixed = kernel->nv_fix - kernel->voffset;
  if (count <= 0 || !kernel->coords) return SKV_ERROR;
  // The vertices in user units, while the box takes their slots.
  double *user = qv::alloc_array<double>(3LL * count);
  float *sizes = qv::alloc_array<float>(count);
  if (!user || !sizes) {
    quorvane_free(user);
    quorvane_free(sizes);
    return SKV_NOMEM;
  }
  double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
  // A scale of 0 stands for a frame that was never set and is read as 1, here and for each axis
  // below.
  const double old_scale = kernel->coef[0] != 0 ? kernel->coef[0] : 1.0;
  for (int i = 0; i < count; ++i) {
    const double *p = skv_coords_of(kernel, first + i);
    for (int k = 0; k < 3; ++k) {
      const double scale = kernel->coef[2 * k] != 0 ? kernel->coef[2 * k] : 1.0;
      user[3 * i + k] = (p[k] - kernel->coef[2 * k + 1]) / scale;
      lo[k] = std::fmin(lo[k], user[3 * i + k]);
      hi[k] = std::fmax(hi[k], user[3 * i + k]);
    }
    sizes[i] = kernel->vertex_sizes ? kernel->vertex_sizes[first + i - 1] : 0.0f;
  }
  // Must be read before the armour call, which overwrites voffset.
  const int old_offset = kernel->voffset;
  int status = skv_insert_armor_vertices(kernel, lo, hi, fixed, 0);
  if (status == SKV_OK) status = skv_reserve_vertices(kernel, count);
  if (status == SKV_OK) {
    // With an old offset of 0 and 496 box and armour vertices, the old vertex 1 becomes 497, so
    // each imported number rises by 496.
    const int shift = kernel->nv - old_offset;
    // Sizes are kept in internal units, so they change by the ratio of the new scale to the old.
    // The new frame has the same scale on all three axes.
    const double ratio = kernel->coef[0] / old_scale;
    for (int i = 0; i < count; ++i) {
      const int v = ++kernel->nv;
      double *p = skv_coords_of(kernel, v);
      for (int k = 0; k < 3; ++k) p[k] = kernel->coef[2 * k] * user[3 * i + k] + kernel->coef[2 * k + 1];
      if (kernel->vertex_sizes) kernel->vertex_sizes[v - 1] = static_cast<float>(sizes[i] * ratio);
      kernel->vertex_tetra[v - 1] = 0;
    }
    for (int i = 0; i < 3 * kernel->nf; ++i)
      if (kernel->faces[i] > old_offset) kernel->faces[i] += shift;
    for (int i = 0; i < 2 * kernel->ne; ++i)
      if (kernel->edges[i] > old_offset) kernel->edges[i] += shift;
    // The imported vertices start right after the armour, and those that were fixed before still
    // lead them.
    kernel->voffset = kernel->nv_bli;
    kernel->nv_fix = kernel->nv_bli + fixed;
  }
  quorvane_free(user);
  quorvane_free(sizes);
  return status;
}
