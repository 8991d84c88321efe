#ifndef QV_NUMERICS_GRID_WALKS_H
#define QV_NUMERICS_GRID_WALKS_H

// Walks over a grid_frame for grids that keep their own cell contents (sets
// or chains of their own): a cell-count budget, the cells within a margin of
// a point, the cells of a box in storage order and the shells around a cell.
// Each visits cells in a fixed order, which callers' results depend on.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "common/numerics/bucket_grid.h"

namespace qv {

// Scales real cell counts by 3/4 (each kept within [1, n]) while their
// product exceeds 1.3 n: the budget of about n cells for n items.
template <int D>
void shrink_cell_counts(double *counts, double n) {
  for (;;) {
    double product = 1;
    for (int i = 0; i < D; ++i) product *= counts[i];
    if (!(product > 1.3 * n)) return;
    for (int i = 0; i < D; ++i) counts[i] = std::fmin(n, std::fmax(1.0, 0.75 * counts[i]));
  }
}

// The cells [a, b] of p's cell widened along each axis while the next
// border lies nearer to p than margin (measured from the border's own
// position, lo + k step).
template <int D>
void cells_within_margin(const grid_frame<D> &f, const double *p, double margin, int *a, int *b) {
  for (int axis = 0; axis < D; ++axis) {
    const double x = p[axis], h = f.step[axis], origin = f.lo[axis];
    int low = f.coordinate(axis, x), high = low;
    while (low > 0 && x - (low * h + origin) < margin) --low;
    while (high < f.n[axis] - 1 && (high + 1) * h + origin - x < margin) ++high;
    a[axis] = low;
    b[axis] = high;
  }
}

namespace grid_walks_detail {

// The walk with its axes fixed at compile time, slowest first (I, J, K):
// plain loops and strides in registers, since it sits in hot loops.
template <int D, int I, int J, int K, class F>
bool walk(const grid_frame<D> &frame, const int *a, const int *b, F &f) {
  int c[D];
  const int *cells = c;
  const std::size_t si = frame.stride[I], sj = frame.stride[J];
  if constexpr (D == 2) {
    for (int x = a[I]; x <= b[I]; ++x)
      for (int y = a[J]; y <= b[J]; ++y) {
        c[I] = x, c[J] = y;
        if (!f(cells, static_cast<std::size_t>(x) * si + static_cast<std::size_t>(y) * sj)) return false;
      }
  } else {
    const std::size_t sk = frame.stride[K];
    for (int x = a[I]; x <= b[I]; ++x)
      for (int y = a[J]; y <= b[J]; ++y)
        for (int z = a[K]; z <= b[K]; ++z) {
          c[I] = x, c[J] = y, c[K] = z;
          const std::size_t index = static_cast<std::size_t>(x) * si + static_cast<std::size_t>(y) * sj +
                                    static_cast<std::size_t>(z) * sk;
          if (!f(cells, index)) return false;
        }
  }
  return true;
}

}  // namespace grid_walks_detail

// Calls f(c, index) for the cells of [a, b] in storage order; f returns
// false to stop. False when stopped.
template <int D, class F>
bool for_each_frame_cell(const grid_frame<D> &frame, const int *a, const int *b, F &&f) {
  static_assert(D == 2 || D == 3);
  if (frame.order == grid_order::last_axis_fastest)
    return grid_walks_detail::walk<D, 0, 1, D - 1>(frame, a, b, f);
  return grid_walks_detail::walk<D, D - 1, D - 2, 0>(frame, a, b, f);
}

// Calls f(c, index) for the cells of the grid at Chebyshev distance s >= 1
// from cell c0, face by face: the two faces across axis 0 (low side first),
// then those across axis 1 without the cells already met, and so on; within
// a face in storage order. f returns false to stop; false when stopped.
template <int D, class F>
bool for_each_shell_cell(const grid_frame<D> &frame, const int *c0, int s, F &&f) {
  // Each face's span along the other axes: whole on the axes after its own,
  // without the rims on those before it (their faces had them).
  int whole_a[D], whole_b[D], inner_a[D], inner_b[D];
  for (int i = 0; i < D; ++i) {
    whole_a[i] = std::max(c0[i] - s, 0), whole_b[i] = std::min(c0[i] + s, frame.n[i] - 1);
    inner_a[i] = std::max(c0[i] - s + 1, 0), inner_b[i] = std::min(c0[i] + s - 1, frame.n[i] - 1);
  }
  for (int axis = 0; axis < D; ++axis) {
    int a[D], b[D];
    for (int i = 0; i < D; ++i) {
      a[i] = i < axis ? inner_a[i] : whole_a[i];
      b[i] = i < axis ? inner_b[i] : whole_b[i];
    }
    for (const int side : {c0[axis] - s, c0[axis] + s}) {
      if (side < 0 || side >= frame.n[axis]) continue;
      a[axis] = b[axis] = side;
      if (!for_each_frame_cell(frame, a, b, f)) return false;
    }
  }
  return true;
}

}  // namespace qv

// ---- Rings in storage order: a shell's cells interleaved, not face by face ----
namespace qv {

// Calls f(c, index) for the cells of the grid at Chebyshev distance s >= 0
// from cell c0 in storage order: along the fastest axis a row runs whole
// where a slower axis sits on the ring, else only its two ends (low first).
// f returns false to stop; false when stopped. (bucket_grid.h's
// for_each_ring_cell meets a 3-D ring layer by layer instead.)
template <int D, class F>
bool for_each_ring_cell_in_storage_order(const grid_frame<D> &frame, const int *c0, int s, F &&f) {
  int a[D], b[D], c[D];
  for (int i = 0; i < D; ++i) {
    a[i] = std::max(c0[i] - s, 0), b[i] = std::min(c0[i] + s, frame.n[i] - 1);
    if (a[i] > b[i]) return true;
    c[i] = a[i];
  }
  const int fast = frame.axis_by_speed(0);
  const int *cells = c;
  for (;;) {
    bool rim = s == 0;
    for (int i = 0; i < D; ++i) rim = rim || (i != fast && (c[i] == c0[i] - s || c[i] == c0[i] + s));
    if (rim) {
      for (int x = a[fast]; x <= b[fast]; ++x)
        if (c[fast] = x, !f(cells, frame.index(c))) return false;
    } else {
      for (const int x : {c0[fast] - s, c0[fast] + s})
        if (x >= 0 && x < frame.n[fast] && (c[fast] = x, !f(cells, frame.index(c)))) return false;
    }
    int m = 1;
    for (; m < D; ++m) {
      const int i = frame.axis_by_speed(m);
      if (c[i] < b[i]) {
        ++c[i];
        break;
      }
      c[i] = a[i];
    }
    if (m == D) return true;
  }
}

}  // namespace qv

// ---- Nearest search by shells: the cell, then growing shells until one has no cell to read ----
namespace qv {

// Reads cell c0 (read(c, index)), then the shells s = 1, 2, ... around it in
// for_each_shell_cell's order, each cell read only when may(c, index) holds;
// may is asked as the cell is met, so it sees what the reads so far found.
// Stops after a shell where no cell was read, or before shell s when
// shell_may(s) says none of its cells may be read. read returns false to
// stop (a failure); false when stopped.
template <int D, class ShellMay, class May, class Read>
bool for_each_cell_by_shells(const grid_frame<D> &frame, const int *c0, ShellMay &&shell_may, May &&may,
                             Read &&read) {
  if (!read(c0, frame.index(c0))) return false;
  int reach = 0;
  for (int i = 0; i < D; ++i) reach = std::max(reach, frame.n[i]);
  for (int s = 1; s <= reach && shell_may(s); ++s) {
    bool passed = false, failed = false;
    for_each_shell_cell(frame, c0, s, [&](const int *c, std::size_t cell) {
      if (!may(c, cell)) return true;
      passed = true;
      failed = !read(c, cell);
      return !failed;
    });
    if (failed) return false;
    if (!passed) break;
  }
  return true;
}

template <int D, class May, class Read>
bool for_each_cell_by_shells(const grid_frame<D> &frame, const int *c0, May &&may, Read &&read) {
  return for_each_cell_by_shells(frame, c0, [](int) { return true; }, may, read);
}

// How far p lies outside cell c along one axis, as cell_box_distance2 sums it.
template <int D>
double cell_axis_distance(const grid_frame<D> &f, int axis, int c, double x) {
  const double lo = f.lo[axis] + c * f.step[axis], hi = f.lo[axis] + (c + 1) * f.step[axis];
  return c > 0 && x < lo ? lo - x : (c < f.n[axis] - 1 && x > hi ? x - hi : 0.0);
}

// The squared distance from p to cell c's box; a border cell is open
// outwards (it holds what was clamped into it) and an axis of no step has
// no bound, so no item of the cell is nearer than this.
template <int D>
double cell_box_distance2(const grid_frame<D> &f, const int *c, const double *p) {
  double d = 0;
  for (int i = 0; i < D; ++i) {
    if (!(f.step[i] > 0)) continue;
    const double out = cell_axis_distance(f, i, c[i], p[i]);
    d += out * out;
  }
  return d;
}

// The nearest of a bucket_grid's items to p: dist2(item) gives an item's
// squared distance and the first one strictly below best is kept, so ties
// fall to the item met first (p's cell, then the shells; chains latest
// first). Cells whose box lies at best or beyond are not read. best: the
// bound squared on entry (infinity for none), the kept item's on return;
// `none` when no item was below it.
template <int D, class Item, class Dist2>
Item nearest_in_grid(const bucket_grid<D, Item> &grid, const double *p, Dist2 &&dist2, double &best, Item none) {
  const grid_frame<D> &frame = grid.frame();
  int c0[D];
  frame.coordinates(p, c0);
  Item found = none;
  // Every cell of shell s lies as far as the nearest of its faces' cells
  // along their axis: when that is at best, no cell of it would be read.
  const auto shell_may = [&](int s) {
    for (int i = 0; i < D; ++i) {
      if (!(frame.step[i] > 0)) continue;
      for (const int c : {c0[i] - s, c0[i] + s}) {
        if (c < 0 || c >= frame.n[i]) continue;
        const double out = cell_axis_distance(frame, i, c, p[i]);
        if (out * out < best) return true;
      }
    }
    return false;
  };
  for_each_cell_by_shells(
      frame, c0, shell_may, [&](const int *c, std::size_t) { return cell_box_distance2(frame, c, p) < best; },
      [&](const int *, std::size_t cell) {
        for (std::int32_t e = grid.first(cell); e != 0; e = grid.next(e)) {
          const Item item = grid.item(e);
          const double d = dist2(item);
          if (d < best) best = d, found = item;
        }
        return true;
      });
  return found;
}

}  // namespace qv

#endif
