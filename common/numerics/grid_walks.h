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

#endif
