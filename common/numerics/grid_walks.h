#ifndef QV_NUMERICS_GRID_WALKS_H
#define QV_NUMERICS_GRID_WALKS_H

// Walks over a grid_frame for grids that keep their own cell contents (sets
// or chains of their own): a cell-count budget, the cells within a margin of
// a point, the cells of a box in storage order and the shells around a cell.
// Each visits cells in a fixed order, which callers' results depend on.

#include <algorithm>
#include <cmath>
#include <cstddef>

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

// Calls f(c, index) for the cells of [a, b] in storage order; f returns
// false to stop. False when stopped.
template <int D, class F>
bool for_each_frame_cell(const grid_frame<D> &frame, const int *a, const int *b, F &&f) {
  for (int i = 0; i < D; ++i)
    if (a[i] > b[i]) return true;
  int c[D];
  for (int i = 0; i < D; ++i) c[i] = a[i];
  for (;;) {
    if (!f(static_cast<const int *>(c), frame.index(c))) return false;
    int m = 0;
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

// Calls f(c, index) for the cells of the grid at Chebyshev distance s >= 1
// from cell c0, face by face: the two faces across axis 0 (low side first),
// then those across axis 1 without the cells already met, and so on; within
// a face in storage order. f returns false to stop; false when stopped.
template <int D, class F>
bool for_each_shell_cell(const grid_frame<D> &frame, const int *c0, int s, F &&f) {
  for (int axis = 0; axis < D; ++axis)
    for (const int side : {c0[axis] - s, c0[axis] + s}) {
      if (side < 0 || side >= frame.n[axis]) continue;
      int a[D], b[D];
      for (int i = 0; i < D; ++i) {
        // Axes before this one were covered by their own faces.
        const int inner = i < axis ? 1 : 0;
        a[i] = std::max(c0[i] - s + inner, 0);
        b[i] = std::min(c0[i] + s - inner, frame.n[i] - 1);
      }
      a[axis] = b[axis] = side;
      if (!for_each_frame_cell(frame, a, b, f)) return false;
    }
  return true;
}

}  // namespace qv

#endif
