/*
 * Builds a binary tree over axis-aligned boxes and lists those that meet a query box and, if the
 * query has planes, come near at least one of them. Building permutes an array of box numbers so
 * that each leaf owns a contiguous run of it; a query walks down from node 0 and drops a subtree
 * once its covering box fails. The tree keeps the caller's box pointer, so that array must stay
 * alive and unchanged while queries run.
 */
#include "hybrid/kernel/grid/hyb_box_tree.h"

#include <algorithm>
#include <cmath>

#include "common/numerics/vec.h"

namespace {

constexpr int kLeafItems = 4;

void cover(const double *boxes, const int *items, int count, double out[6]) {
  // Starts inside out, so the first box replaces both bounds.
  for (int a = 0; a < 3; ++a) out[a] = HUGE_VAL, out[3 + a] = -HUGE_VAL;
  for (int i = 0; i < count; ++i) {
    const double *b = boxes + 6 * static_cast<std::size_t>(items[i]);
    for (int a = 0; a < 3; ++a) out[a] = std::min(out[a], b[a]), out[3 + a] = std::max(out[3 + a], b[3 + a]);
  }
}

// Node `at` over items[first .. first + count): split at the median centre
// along the box's longest side; ties broken by item number so that the
// tree does not depend on the sort's order.
void build(hyb_box_tree *tree, int at, int first, int count) {
  hyb_box_tree::node &n = tree->nodes[at];
  cover(tree->boxes, tree->items.data() + first, count, n.box);
  if (count <= kLeafItems) {
    n.first = first, n.count = count, n.left = n.right = -1;
    return;
  }
  int axis = 0;
  for (int a = 1; a < 3; ++a)
    if (n.box[3 + a] - n.box[a] > n.box[3 + axis] - n.box[axis]) axis = a;
  const double *boxes = tree->boxes;
  // Twice the centre; the missing factor does not affect the order.
  auto centre = [boxes, axis](int i) { return boxes[6 * static_cast<std::size_t>(i) + axis] +
                                              boxes[6 * static_cast<std::size_t>(i) + 3 + axis]; };
  int *begin = tree->items.data() + first;
  // A split needs at least five items, so neither half is empty: 5 gives 2 and 3. A zero count can
  // therefore mark an inner node.
  const int half = count / 2;
  std::nth_element(begin, begin + half, begin + count, [&](int x, int y) {
    const double cx = centre(x), cy = centre(y);
    return cx < cy || (cx == cy && x < y);
  });
  // The children are appended as a pair, so the right one sits at left + 1.
  const int left = static_cast<int>(tree->nodes.size());
  tree->nodes.emplace_back();
  tree->nodes.emplace_back();
  // emplace_back may move the nodes: n is not used past here.
  tree->nodes[at].first = first, tree->nodes[at].count = 0;
  tree->nodes[at].left = left, tree->nodes[at].right = left + 1;
  build(tree, left, first, half);
  build(tree, left + 1, first + half, count - half);
}

// Applied to nodes and single boxes alike. Touching counts, and with two planes, meeting either
// one is enough.
bool meets(const double box[6], const hyb_box_query *q) {
  for (int a = 0; a < 3; ++a)
    if (box[3 + a] < q->lo[a] || q->hi[a] < box[a]) return false;
  if (q->planes == 0) return true;
  for (int p = 0; p < q->planes; ++p) {
    const double *n = q->normal[p];
    double centre = 0, reach = 0;
    for (int a = 0; a < 3; ++a) {
      centre += n[a] * 0.5 * (box[a] + box[3 + a]);
      reach += std::fabs(n[a]) * 0.5 * (box[3 + a] - box[a]);
    }
    // Compares the box's range along n with a slab around the plane. For n = (0, 0, 2) and z from
    // 1 to 3 the range is 2..6, so offset 7 with margin 0.5 misses.
    if (centre - reach <= q->offset[p] + q->margin[p] && centre + reach >= q->offset[p] - q->margin[p]) return true;
  }
  return false;
}

}  // namespace

void hyb_box_tree_build(hyb_box_tree *tree, const double *boxes, int count) {
  tree->boxes = boxes;
  tree->nodes.clear();
  tree->items.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  for (int i = 0; i < count; ++i) tree->items[i] = i;
  if (count <= 0) return;
  // An estimate, not a bound: 20 boxes reserve 12 nodes but use 15, so the vector may still grow
  // during the build.
  tree->nodes.reserve(static_cast<std::size_t>(2 * (count / kLeafItems + 1)));
  tree->nodes.emplace_back();
  build(tree, 0, 0, count);
}

void hyb_box_tree_query(const hyb_box_tree *tree, const hyb_box_query *query, std::vector<int> *out) {
  out->clear();
  if (tree->nodes.empty()) return;
  // Each level leaves at most one extra entry waiting, and halving an int count gives about 30
  // levels.
  int stack[128];
  int depth = 0;
  stack[depth++] = 0;
  while (depth > 0) {
    const hyb_box_tree::node &n = tree->nodes[stack[--depth]];
    if (!meets(n.box, query)) continue;
    if (n.count == 0) {
      // The right child goes in first, so the left is visited first and results follow the order
      // of the item array, not ascending box numbers.
      stack[depth++] = n.right;
      stack[depth++] = n.left;
      continue;
    }
    for (int i = n.first; i < n.first + n.count; ++i) {
      const int item = tree->items[i];
      if (meets(tree->boxes + 6 * static_cast<std::size_t>(item), query)) out->push_back(item);
    }
  }
}

// Set lo and hi before calling, since the margin depends on them; a third plane is ignored. A
// triangle with a zero normal excludes no box, because centre, reach and offset are then all zero.
void hyb_box_query_add_plane(hyb_box_query *query, const double *a, const double *b, const double *c) {
  if (query->planes >= 2) return;
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double *n = query->normal[query->planes];
  qv::cross3(u, v, n);
  double size = 0, edge = 0, norm = 0;
  for (int k = 0; k < 3; ++k) {
    size = std::max({size, std::fabs(a[k]), std::fabs(b[k]), std::fabs(c[k]), std::fabs(query->lo[k]),
                     std::fabs(query->hi[k])});
    edge = std::max({edge, std::fabs(u[k]), std::fabs(v[k]), std::fabs(b[k] - c[k])});
    norm += std::fabs(n[k]);
  }
  query->offset[query->planes] = n[0] * a[0] + n[1] * a[1] + n[2] * a[2];
  // Far above the rounding of the cross product (edge^3 eps) and of the
  // dot products (|n| size eps), so no point of the triangle is left out.
  query->margin[query->planes] = 1e-9 * (norm * size + edge * edge * edge);
  ++query->planes;
}
