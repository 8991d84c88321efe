#ifndef QV_ADAPT_TESTS_ADP_TEST_EDGES_H
#define QV_ADAPT_TESTS_ADP_TEST_EDGES_H

// The edges of a volume mesh's tetrahedra, each once, as sorted pairs of
// vertex numbers (smaller first), for the tests' edge-length shares.

#include <algorithm>
#include <array>
#include <vector>

#include "quorvane/mesh.h"

namespace adp_test {

inline std::vector<std::array<int, 2>> tetrahedron_edges(quorvane_mesh_t *mesh) {
  int tets = 0;
  quorvane_mesh_get_tetrahedron_count(mesh, &tets);
  std::vector<std::array<int, 2>> edges;
  for (int k = 1; k <= tets; ++k) {
    int v[4];
    quorvane_mesh_get_tetrahedron_vertices(mesh, k, v);
    for (int a = 0; a < 4; ++a)
      for (int b = a + 1; b < 4; ++b) edges.push_back({std::min(v[a], v[b]), std::max(v[a], v[b])});
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace adp_test

#endif
