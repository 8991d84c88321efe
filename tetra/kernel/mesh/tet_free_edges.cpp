#include "tetra/kernel/mesh/tet_free_edges.h"

#include <algorithm>
#include <vector>

namespace qv::tetra {

void tet_find_free_edges(const kint *RECORDS, kint STRIDE, kint N, const int (*EDGES)[2], tet_free_edge_fn ON_FREE,
                         void *context) {
  // Every record's three edges, (smaller end, larger end, record), sorted:
  // an edge is free when its run holds no other record.
  struct Edge {
    kint lo, hi, record;
  };
  const auto by_ends = [](const Edge &x, const Edge &y) { return x.lo != y.lo ? x.lo < y.lo : x.hi < y.hi; };
  std::vector<Edge> edges;
  edges.reserve(3 * static_cast<std::size_t>(std::max<kint>(N, 0)));
  for (kint i = 1; i <= N; ++i) {
    const kint *t = RECORDS + STRIDE * (i - 1);
    if (t[0] == 0) continue;
    for (int j = 0; j < 3; ++j) {
      const kint a = t[EDGES[j][0]], b = t[EDGES[j][1]];
      edges.push_back({std::min(a, b), std::max(a, b), i});
    }
  }
  // Raw pointers: the vector's iterators would bring an exported comparison helper.
  Edge *const begin = edges.data(), *const end = begin + edges.size();
  std::sort(begin, end, by_ends);
  for (kint i = 1; i <= N; ++i) {
    const kint *t = RECORDS + STRIDE * (i - 1);
    if (t[0] == 0) continue;
    for (int j = 0; j < 3; ++j) {
      const kint a = t[EDGES[j][0]], b = t[EDGES[j][1]];
      const auto run = std::equal_range(begin, end, Edge{std::min(a, b), std::max(a, b), 0}, by_ends);
      const bool shared = std::any_of(run.first, run.second, [i](const Edge &e) { return e.record != i; });
      if (!shared && !ON_FREE(context, i, j, a, b)) return;
    }
  }
}

}  // namespace qv::tetra
