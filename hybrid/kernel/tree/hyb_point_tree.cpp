/*
 * Finds the nearest point of a fixed set through a bucket grid. Creation derives a byte stride
 * from the first two points, boxes the set and enters each point's number in the grid; coordinates
 * are not copied but read through the stride, at build time and in every query. A query works on
 * squared distances and takes the root only at the end. Creation must succeed before a query, and
 * the release function ends the tree's life.
 */
#include "hybrid/kernel/tree/hyb_point_tree.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <new>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/grid_walks.h"
#include "quorvane/alloc.h"

struct hyb_point_tree {
  qv::bucket_grid<3, int> grid;
  int count = 0;
  const unsigned char *first = nullptr;
  std::ptrdiff_t stride = 0;
};

namespace {

// Points a bucket on average: measured on hybrid/bench/.
constexpr double kPerCell = 2;

// Point numbers start at 1, so point 1 sits at offset 0; with a stride of 24 bytes, point 3 is at
// 48.
const double *point_at(const hyb_point_tree *t, int p) {
  return reinterpret_cast<const double *>(t->first + t->stride * (p - 1));
}

bool build(hyb_point_tree *t) {
  const int n = t->count;
  if (n == 0) return true;
  double lo[3], hi[3];
  const double *p1 = point_at(t, 1);
  for (int a = 0; a < 3; ++a) lo[a] = hi[a] = p1[a];
  for (int i = 2; i <= n; ++i) {
    const double *p = point_at(t, i);
    for (int a = 0; a < 3; ++a) {
      if (p[a] < lo[a]) lo[a] = p[a];
      if (p[a] > hi[a]) hi[a] = p[a];
    }
  }
  double size = 0;
  for (int a = 0; a < 3; ++a) size = std::fmax(size, hi[a] - lo[a]);
  // fmax drops a NaN extent, so the lower corner is tested as well.
  if (!std::isfinite(size) || !std::isfinite(lo[0] + lo[1] + lo[2])) return false;
  // Coincident points: the first stands for all.
  if (size == 0) t->count = 1;
  if (!t->grid.reset(lo, hi, static_cast<std::size_t>(t->count), kPerCell) ||
      !t->grid.reserve(static_cast<std::size_t>(t->count)))
    return false;
  // Chains run latest first: entered last to first, a cell reads its
  // lowest numbers first.
  for (int p = t->count; p >= 1; --p)
    if (!t->grid.insert(p, point_at(t, p))) return false;
  return true;
}

}  // namespace

hyb_point_tree *hyb_point_tree_new(int count, const double *first, const double *second) {
  if (count < 0 || (count > 0 && !first)) return nullptr;
  std::ptrdiff_t stride = 0;
  if (count > 1) {
    if (!second) return nullptr;
    stride = reinterpret_cast<const unsigned char *>(second) - reinterpret_cast<const unsigned char *>(first);
    if (stride < 1 || stride > 127) return nullptr;
  }
  void *memory = quorvane_calloc(1, sizeof(hyb_point_tree));
  if (!memory) return nullptr;
  auto *t = new (memory) hyb_point_tree;
  t->count = count;
  t->first = reinterpret_cast<const unsigned char *>(first);
  t->stride = stride;
  // The grid may be partly filled on failure; the normal release handles that.
  if (!build(t)) {
    hyb_point_tree_free(t);
    return nullptr;
  }
  return t;
}

int hyb_point_tree_nearest(hyb_point_tree *t, const double *query, double bound, double *distance) {
  double best = bound > 0 ? bound * bound : DBL_MAX;
  int result = 0;
  // An empty set never had its grid set up, so it must not be searched.
  if (t->count > 0) {
    const hyb_point_tree *tree = t;
    const auto dist2 = [tree, query](int p) {
      const double *x = point_at(tree, p);
      return (x[0] - query[0]) * (x[0] - query[0]) + (x[1] - query[1]) * (x[1] - query[1]) +
             (x[2] - query[2]) * (x[2] - query[2]);
    };
    result = qv::nearest_in_grid(t->grid, query, dist2, best, 0);
  }
  // Without a hit the caller's bound is returned as given, not as the root of its square, which
  // could differ by rounding.
  if (distance) *distance = result == 0 && bound > 0 ? bound : std::sqrt(best);
  return result;
}

void hyb_point_tree_free(hyb_point_tree *tree) {
  if (!tree) return;
  // Built by placement new in quorvane_calloc memory, so the destructor is called by hand before
  // the block is released.
  tree->~hyb_point_tree();
  quorvane_free(tree);
}
