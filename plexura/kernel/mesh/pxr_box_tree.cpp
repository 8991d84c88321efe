/*
 * Builds the tree over a permutation of box numbers. The recursion bounds a node's range, then
 * partitions it at the median so that each child owns one contiguous half. Nodes come from one
 * block allocated up front and are numbered by a running counter; node 0 is the root, so a left
 * child of 0 can mean a leaf.
 */
#include "plexura/kernel/mesh/pxr_box_tree.h"

#include <algorithm>

namespace {

constexpr int kLeafSize = 8;

struct builder {
  pxr_box_tree *t;
  int count = 0;

  // Twice the centre, which orders boxes just as the centre would.
  double centre(int box, int axis) const { return t->lo[3 * box + axis] + t->hi[3 * box + axis]; }

  // Node k over order[begin, end); its children are numbered as they come.
  void build(int k, std::int32_t begin, std::int32_t end) {
    pxr_box_tree::node &n = t->nodes.get()[k];
    std::int32_t *order = t->order.get();
    n.begin = begin, n.end = end, n.left = 0;
    for (int a = 0; a < 3; ++a) n.lo[a] = t->lo[3 * order[begin] + a], n.hi[a] = t->hi[3 * order[begin] + a];
    for (std::int32_t i = begin + 1; i < end; ++i)
      for (int a = 0; a < 3; ++a)
        n.lo[a] = std::min(n.lo[a], t->lo[3 * order[i] + a]), n.hi[a] = std::max(n.hi[a], t->hi[3 * order[i] + a]);
    if (end - begin <= kLeafSize) return;
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (n.hi[a] - n.lo[a] > n.hi[axis] - n.lo[axis]) axis = a;
    // A range that gets here holds at least 9 boxes, so each half has at least 4, as 9 gives 4 and
    // 5. The node bound in pxr_box_tree_build rests on this.
    const std::int32_t middle = begin + (end - begin) / 2;
    std::nth_element(order + begin, order + middle, order + end,
                     [&](int p, int q) { return centre(p, axis) < centre(q, axis); });
    // Both numbers are taken before either child is built, since the right child is found at left
    // + 1.
    const int left = count;
    count += 2;
    n.left = left;
    build(left, begin, middle);
    build(left + 1, middle, end);
  }
};

}  // namespace

bool pxr_box_tree_build(pxr_box_tree *tree, const double *lo, const double *hi, int n) {
  tree->nodes.reset();
  tree->order.reset();
  tree->lo = lo, tree->hi = hi;
  if (n <= 0) return true;
  // A median split of m boxes makes at most 2 m / (kLeafSize / 2) nodes.
  const long long nodes = 2LL * n / (kLeafSize / 2) + 2;
  tree->nodes.reset(qv::alloc_array<pxr_box_tree::node>(nodes));
  tree->order.reset(qv::alloc_array<std::int32_t>(n));
  if (!tree->nodes || !tree->order) {
    tree->nodes.reset();
    tree->order.reset();
    return false;
  }
  for (int i = 0; i < n; ++i) tree->order.get()[i] = i;
  builder b{tree, 1};
  b.build(0, 0, n);
  return true;
}
