/*
 * Buckets numbered points into grid cells so that a search for near neighbours reads a few cells
 * instead of the whole point set. Each cell heads a chain of point numbers running through one
 * link per point, with 0 ending the chain. One family of calls finds the cell from the plane
 * position and the box held in the shared state, so the box must be set first and stay the same
 * while points are inserted, searched and removed. The other finds it from lengths along the
 * surface to two reference points, kept by the caller in a five-value array. Both searches first
 * collect whole cells, then filter the result by true distance. The last functions write a mesh as
 * text files into the trace directory.
 */
#include "cleaner/tavrel/srcMesh/point_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/mesh_utilities.h"
#include "common/session/debug_file.h"
#include "common/numerics/number_io.h"

namespace tavrel {

namespace {

// The cell (1-based) of a 2D position, false outside the grid.
bool cell_of(const pm_paving_grid &grid, const double uv[2], word &i, word &j) {
  const double *box = pm_state().patch_box;
  if (!(box[0] > 0.0)) return false;
  double fi = std::trunc((uv[0] - box[1]) / box[0] + 1), fj = std::trunc((uv[1] - box[2]) / box[0] + 1);
  // The test is written as a negated range so that a position that is not a number fails it too,
  // before the conversion to an integer. The + 1 inside the truncation makes a position just below
  // the low edge give 0, which is refused.
  if (!(fi >= 1 && fi <= static_cast<double>(grid.nx) && fj >= 1 && fj <= static_cast<double>(grid.ny))) return false;
  i = static_cast<word>(fi);
  j = static_cast<word>(fj);
  return true;
}

std::uint64_t cell(const pm_paving_grid &grid, word i, word j) {
  // Heads are stored row by row from 0: with nx = 4, cell (3, 2) is head (2 - 1) * 4 + 3 - 1 = 6.
  return static_cast<std::uint64_t>((j - 1) * grid.nx + i - 1);
}
std::uint32_t &link(const pm_paving_grid &grid, word k) {
  return qv::chain_table_numbered_at(&grid.cells, static_cast<std::uint64_t>(k)).next;
}
// Serves both as the highest point number the grid accepts and, in append and unlink, as the
// longest chain a walk may follow before it is taken for a loop.
word capacity_of(const pm_paving_grid &grid) { return static_cast<word>(grid.cells.used); }

// The length along the surface of the parameter segment a-b, 6 samples.
double surface_length(pm_memory M, const double *a, const double *b) {
  double su[12], sx[18], length = 0.0;
  pm_eval_segment_points(M, a, b, su, sx, length, 6);
  return length;
}

// The surface cell of a 2D position, unclamped (1-based); false when the
// lengths give no cell index at all (not a number, beyond a word).
bool surface_cell(pm_memory M, const double reference[5], const double uv[2], word &i, word &j) {
  const double h = reference[4];
  if (!(h > 0.0)) return false;
  // The two cell indices are distances, not coordinates: length to each reference point, in units
  // of h. With h = 0.5 and lengths 1.2 and 0.3, the cell is (3, 1). The upper limits of the grid
  // are left to the callers, since insertion refuses a cell beyond them while the search clamps
  // it.
  double fi = std::trunc(surface_length(M, reference, uv) / h) + 1;
  double fj = std::trunc(surface_length(M, reference + 2, uv) / h) + 1;
  if (!(fi >= 1 && fi < 1e15 && fj >= 1 && fj < 1e15)) return false;
  i = static_cast<word>(fi);
  j = static_cast<word>(fj);
  return true;
}

// At most `wanted` points of a cell in chain order, after list[0..n).
word take_cell(const pm_paving_grid &grid, word i, word j, word n, word wanted, word *list) {
  // Stepping the base back by one lets point numbers, which start at 1, index the links directly.
  // The limit on n also ends the walk if a chain loops.
  const pm_grid_link *links = &qv::chain_table_numbered_at(&grid.cells, 1) - 1;
  for (std::uint32_t p = grid.cells.heads[cell(grid, i, j)]; p > 0 && n < wanted; p = links[p].next) list[n++] = p;
  return n;
}

// Point k's link is cleared first, so a point already in the chain ends it
// there. A chain longer than the points (a loop) takes nothing.
bool append(const pm_paving_grid &grid, word i, word j, word k) {
  link(grid, k) = 0;
  // The predicate never matches, so the walk stops at the slot holding the final 0: the head of an
  // empty cell or the last point's link. New points therefore go to the end, and chain order is
  // insertion order.
  std::uint32_t *tail = qv::chain_table_seek_within(&grid.cells, cell(grid, i, j), grid.cells.used,
                                                     [](const pm_grid_link &) { return false; });
  if (tail == nullptr) return false;
  qv::chain_table_link(&grid.cells, tail, static_cast<std::uint32_t>(k));
  return true;
}

// Works on the slot that refers to k, either the cell head or the previous point's link, so
// removing the first point needs no separate case. For 5 -> 2 -> 7, removing 2 writes 7 into the
// link of 5.
void unlink(const pm_paving_grid &grid, word i, word j, word k, const char *loop_message) {
  const pm_grid_link *target = &qv::chain_table_numbered_at(&grid.cells, static_cast<std::uint64_t>(k));
  word looping = 0;
  std::uint32_t *at = qv::chain_table_seek_within(&grid.cells, cell(grid, i, j), grid.cells.used,
                                                   [&](const pm_grid_link &entry) {
                                                     if (&entry == target) return true;
                                                     // A point linked to itself.
                                                     if (entry.next != 0 && &link(grid, entry.next) == &entry.next)
                                                       looping = entry.next;
                                                     return looping != 0;
                                                   });
  if (at == nullptr || looping != 0) {
    // The number reported is the point linked to itself when one was met, otherwise the first
    // point of the chain that proved too long.
    pm_write_list(pm_system_value("IMPRIMANTE"),
                  {loop_message, looping != 0 ? looping : static_cast<word>(grid.cells.heads[cell(grid, i, j)])});
    pm_error_exit();
    return;
  }
  // The walk reached the end of the chain without meeting k: the point is not in this cell and
  // nothing changes.
  if (*at == 0) return;
  *at = link(grid, k);
  link(grid, k) = 0;
}

// The filter of both searches: the collected points within r of q kept in
// order, the nearest found.
template <class Distance>
void keep_near(word n, word *list, double r, Distance distance_to, word &count, word &nearest, double &distance) {
  // The list is compacted in place, which works because count never passes k. Both tests are
  // strict: a point exactly at r is dropped, and the first of two equally near points wins. With r
  // = 0.5 and distances 0.4, 0.2, 0.6, the first two stay and the second is nearest. When none
  // qualifies, nearest is 0 and distance is r.
  count = 0;
  nearest = 0;
  distance = r;
  for (word k = 0; k < n; ++k) {
    word p = list[k];
    double dist = distance_to(p);
    if (dist < r) list[count++] = p;
    if (dist < distance) {
      distance = dist;
      nearest = p;
    }
  }
}

// Returns null when no trace directory is set, and the dumps then write nothing and report
// nothing.
std::FILE *open_dump(const char *name, word length, const char *suffix) {
  const char *dir = pm_get_trace_dir();
  if (dir == nullptr || dir[0] == '\0' || name == nullptr || length <= 0) return nullptr;
  // A plain file name inside the directory, never a path elsewhere; never
  // read past the caller's text.
  std::string base(name, ::strnlen(name, static_cast<std::size_t>(std::min<word>(length, 256))));
  if (base.empty() || base.find('/') != std::string::npos || base == "." || base == "..") return nullptr;
  std::string path = std::string(dir) + "/" + base + suffix;
  // Whole or not at all, never through a link, never over a file of the run.
  return qv::open_debug_file(path.c_str(), "w", qv::side_file_kind::whole);
}

void dump(const char *name, word length, word np, word ne, const double *x, const word *elements, word dimension,
          word words) {
  if (std::FILE *f = open_dump(name, length, ".points")) {
    qv::print_c(f, " %lld\n", static_cast<long long>(np));
    for (word k = 1; k <= np; ++k) {
      for (word c = 0; c < std::min<word>(dimension, 3); ++c) qv::print_c(f, " %.17g", x[2 * (k - 1) + c]);
      qv::print_c(f, " 0 0\n");
    }
    std::fclose(f);
  }
  if (std::FILE *f = open_dump(name, length, ".faces")) {
    word written = 0;
    // The header needs the number of faces before the first one is written, so this pass must
    // apply the same test as the loop below: an element whose first vertex is not positive is left
    // out.
    for (word e = 0; e < ne; ++e) written += elements[words * e] > 0;
    qv::print_c(f, " %lld 0\n", static_cast<long long>(written));
    for (word e = 0; e < ne; ++e) {
      const word *v = elements + words * e;
      if (v[0] <= 0) continue;
      // The fourth vertex is read only when elements are four words wide; a 0 there marks a
      // triangle stored in a four-word slot.
      if (words == 4 && v[3] != 0)
        qv::print_c(f, "%3d%10lld%10lld%10lld%10lld 1 0 0 0 0\n", 4, static_cast<long long>(v[0]),
                    static_cast<long long>(v[1]), static_cast<long long>(v[2]), static_cast<long long>(v[3]));
      else
        qv::print_c(f, "%3d%10lld%10lld%10lld 1 0 0 0\n", 3, static_cast<long long>(v[0]), static_cast<long long>(v[1]),
                    static_cast<long long>(v[2]));
    }
    std::fclose(f);
  }
}

// The cell heads and point links of an nx x ny grid for `capacity` points
// in the work memory, zeroed; code 6 and the error exit when they cannot be
// had. The heads and links take half the words reserved.
bool reserve_grid(pm_memory M, pm_paving_grid &grid, word capacity, word nx, word ny) {
  word heads = 0, chains = 0, unchanged = 0;
  capacity = std::max<word>(capacity, 1);
  if (capacity > UINT32_MAX) capacity = 0;  // refused as the memory refuses
  readre(1, "GRIL", heads, nx * ny, M, unchanged);
  readre(1, "CHAI", chains, capacity, M, unchanged);
  // A position of 1 or less means the reservation failed. Whichever array was obtained is released
  // before the error exit, and nx and ny are set only on success.
  if (heads <= 1 || chains <= 1 ||
      qv::chain_table_init_numbered(&grid.cells, reinterpret_cast<std::uint32_t *>(M.at(heads)),
                                    static_cast<std::uint64_t>(nx * ny), reinterpret_cast<pm_grid_link *>(M.at(chains)),
                                    static_cast<std::uint64_t>(capacity), &grid.chunk) != 0) {
    if (heads > 1) tuer("GRIL", M);
    if (chains > 1) tuer("CHAI", M);
    pm_set_error_code(6);
    pm_error_exit();
    return false;
  }
  grid.nx = nx, grid.ny = ny;
  return true;
}

}  // namespace

void pm_set_patch_box(const double *uv, word n) {
  double *box = pm_state().patch_box;
  // Without points the previous box stays in force.
  if (n <= 0) return;
  double lo[2] = {uv[0], uv[1]}, hi[2] = {uv[0], uv[1]};
  for (word k = 1; k < n; ++k)
    for (int c = 0; c < 2; ++c) {
      lo[c] = std::min(lo[c], uv[2 * k + c]);
      hi[c] = std::max(hi[c], uv[2 * k + c]);
    }
  // Cells are square, 1/128 of the larger extent. For u from 0 to 2 and v from 0 to 1 the size is
  // 0.015625, and u = 0.5 falls in column 32 + 1 = 33. If all points coincide the size is 0, and
  // the plane insertion, search and removal then do nothing.
  box[0] = std::max(hi[0] - lo[0], hi[1] - lo[1]) * 0.0078125;
  box[1] = lo[0], box[2] = lo[1], box[3] = hi[0], box[4] = hi[1];
}

// False only when the memory cannot be reserved. A point outside the grid is left unchained
// without notice, as the insertion results are not looked at.
bool pm_grid_build_2d(pm_memory M, pm_paving_grid &grid, word capacity, const double *uv, word n) {
  if (!reserve_grid(M, grid, capacity, kPavingGridCells, kPavingGridCells)) return false;
  for (word k = 1; k <= n; ++k) pm_grid_insert_2d(M, grid, k, uv + 2 * (k - 1));
  return true;
}

bool pm_grid_insert_2d(pm_memory, const pm_paving_grid &grid, word k, const double uv[2]) {
  word i = 0, j = 0;
  if (k < 1 || k > capacity_of(grid) || !cell_of(grid, uv, i, j)) return false;
  return append(grid, i, j, k);
}

// On entry count is the room in list, on return the number of points written; a cell outside the
// grid gives 0.
void pm_grid_cell_points(pm_memory, const pm_paving_grid &grid, word i, word j, word &count, word *list) {
  word wanted = count;
  count = 0;
  if (wanted <= 0 || i < 1 || i > grid.nx || j < 1 || j > grid.ny) return;
  count = take_cell(grid, i, j, 0, wanted, list);
}

// On entry count is the capacity of list. If the query lies outside the grid only count is set, to
// 0, while nearest and distance keep the caller's values, so count must be read first. Point q
// itself is not excluded: once collected, it is found at distance 0.
void pm_grid_find_near_2d(pm_memory M, const pm_paving_grid &grid, const double *uv, word q, double r, word *list,
                          word &count, word &nearest, double &distance) {
  const double *box = pm_state().patch_box;
  const double *x = uv + 2 * (q - 1);
  word capacity = count;
  count = 0;
  // Here the truncation has no + 1 inside, so unlike in cell_of a query less than one cell below
  // the low edge still counts as column or row 0.
  double fg = std::trunc((x[0] - box[1]) / box[0]), ft = std::trunc((x[1] - box[2]) / box[0]);
  if (!(box[0] > 0.0) || !(fg >= 0 && fg <= grid.nx - 1 && ft >= 0 && ft <= grid.ny - 1)) return;
  word g = static_cast<word>(fg), t = static_cast<word>(ft);
  word n = take_cell(grid, g + 1, t + 1, 0, capacity, list);
  if (n < capacity) {
    double reach = std::trunc(r / box[0]);
    // The reach is cut to the grid width before the conversion, so a huge r cannot overflow the
    // integer. With cells of 0.5 and r = 1.2, d is 2.
    word d = reach > static_cast<double>(grid.nx) ? grid.nx : static_cast<word>(reach);
    for (word i = std::max<word>(g - d, 0) + 1; i <= std::min(g + d, grid.nx - 1) + 1 && n < capacity; ++i)
      for (word j = std::max<word>(t - d, 0) + 1; j <= std::min(t + d, grid.ny - 1) + 1 && n < capacity; ++j)
        n = take_cell(grid, i, j, n, capacity, list);
  }
  keep_near(n, list, r, [&](word p) { return std::hypot(uv[2 * (p - 1)] - x[0], uv[2 * (p - 1) + 1] - x[1]); },
            count, nearest, distance);
}

// The cell is recomputed from uv, so this must be the position the point was inserted with. A
// point that moves has to be removed with its old position before it is inserted with the new one;
// otherwise the old chain keeps it.
void voisin_eff2d(pm_memory, const pm_paving_grid &grid, word k, const double uv[2]) {
  word i = 0, j = 0;
  if (k < 1 || k > capacity_of(grid) || !cell_of(grid, uv, i, j)) return;
  unlink(grid, i, j, k, "VOISIN-EFF2D :BOUCLE SUR LE POINT");
}

// Fills reference with a, b and h, which the later insertions, searches and removals on this grid
// must receive unchanged. Points that fall beyond nx or ny are left out, and the result is still
// true.
bool pm_grid_build(pm_memory M, pm_paving_grid &grid, double reference[5], word capacity, word nx, word ny, const double a[2],
                   const double b[2], double h, const double *uv, word n) {
  if (!reserve_grid(M, grid, capacity, std::max<word>(nx, 1), std::max<word>(ny, 1))) return false;
  reference[0] = a[0], reference[1] = a[1], reference[2] = b[0], reference[3] = b[1], reference[4] = h;
  word outside = 0;
  for (word k = 1; k <= n; ++k) pm_grid_insert(M, grid, reference, k, uv + 2 * (k - 1), outside);
  return true;
}

// The flag outside is only ever raised here, so the caller clears it and may gather it over many
// insertions. A point number out of range returns without raising it.
void pm_grid_insert(pm_memory M, const pm_paving_grid &grid, const double reference[5], word k, const double uv[2],
                    word &outside) {
  word i = 0, j = 0;
  if (k < 1 || k > capacity_of(grid)) return;
  if (!surface_cell(M, reference, uv, i, j) || i > grid.nx || j > grid.ny) {
    outside = 1;
    return;
  }
  append(grid, i, j, k);
}

void pm_grid_find_near(pm_memory M, const pm_paving_grid &grid, const double reference[5], const double *uv, word q, double r,
                       word *list, word &count, word &nearest, double &distance) {
  const double *x = uv + 2 * (q - 1);
  const word capacity = count;
  count = 0;
  word ci = 0, cj = 0;
  if (grid.nx < 1 || grid.ny < 1 || !surface_cell(M, reference, x, ci, cj)) return;
  // A query beyond the last row or column searches from the border cell instead of giving up.
  ci = std::min(ci, grid.nx), cj = std::min(cj, grid.ny);
  word n = take_cell(grid, ci, cj, 0, capacity, list);
  auto take = [&](word i, word j) { n = take_cell(grid, i, j, n, capacity, list); };
  // Moving by r changes the length to a reference point by at most about r, which bounds the rings
  // needed. With h = 0.5, r = 1.2 gives 3 rings; r = 1.0 gives 2, because the small subtraction
  // keeps an exact multiple of h from asking for one more.
  const double reach = std::trunc(r / reference[4] - 0.0001) + 1;
  const word rings = reach > static_cast<double>(std::max(grid.nx, grid.ny)) ? std::max(grid.nx, grid.ny)
                                                                              : static_cast<word>(std::max(reach, 0.0));
  // Rings are taken from the inside out, so a list that fills up holds the cells nearest the
  // query. The four runs divide the corners among them: ring 1 around an inner cell gives 3 + 2 +
  // 2 + 1 = 8 cells.
  for (word k = 1; k <= rings && n < capacity; ++k) {
    const word i0 = std::max<word>(ci - k, 1), i1 = std::min(ci + k, grid.nx);
    const word j0 = std::max<word>(cj - k, 1), j1 = std::min(cj + k, grid.ny);
    for (word i = i0; i <= i1; ++i) take(i, j0);
    for (word j = j0 + 1; j <= j1; ++j) take(i0, j);
    for (word i = i0 + 1; i <= i1; ++i) take(i, j1);
    for (word j = j0 + 1; j <= j1 - 1; ++j) take(i1, j);
  }
  keep_near(n, list, r, [&](word p) { return surface_length(M, x, uv + 2 * (p - 1)); }, count, nearest, distance);
}

// The reference must be the one used at insertion, since the lengths to its points decide which
// chain is searched.
void voisin_efface(pm_memory M, const pm_paving_grid &grid, const double reference[5], word k, const double uv[2]) {
  word i = 0, j = 0;
  // A point the insertion refused as outside is in no cell.
  if (k < 1 || k > capacity_of(grid) || !surface_cell(M, reference, uv, i, j) || i > grid.nx || j > grid.ny) return;
  unlink(grid, i, j, k, "VOISIN-EFF : BOUCLE SUR LE POINT");
}

// Elements take four words each here, so triangles and quadrangles can be mixed.
void sauvmsh2(const char *name, word length, word np, word ne, const double *coordinates, const word *elements,
              word dimension) {
  dump(name, length, np, ne, coordinates, elements, dimension, 4);
}

// Same files for elements of three words, which are all written as triangles.
void sauvmsh2_vor(const char *name, word length, word np, word ne, const double *coordinates, const word *elements,
                  word dimension) {
  dump(name, length, np, ne, coordinates, elements, dimension, 3);
}

}  // namespace tavrel
