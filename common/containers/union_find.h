#ifndef QV_UNION_FIND_H
#define QV_UNION_FIND_H

// Disjoint sets over 0..n-1 in a parent array (parent[i] == i: a root),
// for grouping faces or elements that touch. The root search halves the
// path it walks, so repeated searches stay short.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace qv {

template <class Int>
Int union_root(std::vector<Int> &parent, Int i) {
  while (parent[static_cast<std::size_t>(i)] != i)
    i = parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
  return i;
}

// Joins the sets of a and b; the lower root stays, so each set's root is
// its first member.
template <class Int>
void union_join(std::vector<Int> &parent, Int a, Int b) {
  a = union_root(parent, a);
  b = union_root(parent, b);
  if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
}

}  // namespace qv

#endif
