#ifndef QV_PLEXURA_PXR_BOX_TREE_H
#define QV_PLEXURA_PXR_BOX_TREE_H

// The pairs of boxes that meet, by a tree of boxes halved at the median of
// their centres along the longest side: a visit per meeting pair and about
// n log n besides, whatever the spread of box sizes (a uniform grid meets
// one large box in many cells and holds many small ones in one).

#include <cstdint>

#include "common/support/qv_memory.h"

struct pxr_box_tree {
  struct node {
    double lo[3], hi[3];
    std::int32_t begin, end;  // the boxes order[begin, end)
    std::int32_t left;        // children left and left + 1; 0 for a leaf
  };
  qv::unique_block<node> nodes;
  qv::unique_block<std::int32_t> order;
  const double *lo = nullptr, *hi = nullptr;  // box i is lo[3i..3i+2] to hi[3i..3i+2]
};

// Builds the tree over n boxes (kept by address, not copied); false without
// memory.
bool pxr_box_tree_build(pxr_box_tree *tree, const double *lo, const double *hi, int n);

namespace pxr_box_tree_detail {

inline bool meet(const double *alo, const double *ahi, const double *blo, const double *bhi) {
  return alo[0] <= bhi[0] && blo[0] <= ahi[0] && alo[1] <= bhi[1] && blo[1] <= ahi[1] && alo[2] <= bhi[2] &&
         blo[2] <= ahi[2];
}

template <class F>
bool leaves(const pxr_box_tree &t, const pxr_box_tree::node &a, const pxr_box_tree::node &b, bool same, F &f) {
  for (std::int32_t i = a.begin; i < a.end; ++i) {
    const int p = t.order.get()[i];
    for (std::int32_t j = same ? i + 1 : b.begin; j < b.end; ++j) {
      const int q = t.order.get()[j];
      if (meet(t.lo + 3 * p, t.hi + 3 * p, t.lo + 3 * q, t.hi + 3 * q) && !f(p, q)) return false;
    }
  }
  return true;
}

template <class F>
bool pairs(const pxr_box_tree &t, int a, int b, F &f) {
  const pxr_box_tree::node &A = t.nodes.get()[a], &B = t.nodes.get()[b];
  if (a == b) {
    if (A.left == 0) return leaves(t, A, A, true, f);
    return pairs(t, A.left, A.left, f) && pairs(t, A.left + 1, A.left + 1, f) && pairs(t, A.left, A.left + 1, f);
  }
  if (!meet(A.lo, A.hi, B.lo, B.hi)) return true;
  if (A.left == 0 && B.left == 0) return leaves(t, A, B, false, f);
  // The larger node opens first, so both sides shrink alike.
  if (B.left == 0 || (A.left != 0 && A.end - A.begin >= B.end - B.begin))
    return pairs(t, A.left, b, f) && pairs(t, A.left + 1, b, f);
  return pairs(t, a, B.left, f) && pairs(t, a, B.left + 1, f);
}

}  // namespace pxr_box_tree_detail

// Calls f(i, j) once for each pair of distinct boxes that meet (closed
// boxes); f returns false to stop. False when stopped.
template <class F>
bool pxr_box_tree_pairs(const pxr_box_tree &tree, F &&f) {
  if (!tree.nodes) return true;
  return pxr_box_tree_detail::pairs(tree, 0, 0, f);
}

#endif
