#ifndef QV_ADAPT_TESTS_ADP_TEST_EDGES_H
#define QV_ADAPT_TESTS_ADP_TEST_EDGES_H

// What the adaptation's tests and bench share: the edges of a volume
// mesh's tetrahedra, each once, as sorted pairs of vertex numbers (smaller
// first), for the edge-length shares; the tetra mesher's fill of a surface,
// the background their maps live on.

#include <algorithm>
#include <array>
#include <vector>

#include "quorvane/mesh.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"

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

// The default fill of SURFACE as a mesh of CONTEXT of its own; null when
// the mesher fails.
inline quorvane_mesh_t *filled_volume(quorvane_context_t *context, quorvane_mesh_t *surface) {
  quorvane_tetra_session_t *tetra = quorvane_tetra_session_new(context);
  quorvane_mesh_t *volume = nullptr, *copy = nullptr;
  quorvane_tetra_set_param(tetra, "verbose", "0");
  if (quorvane_tetra_set_surface_mesh(tetra, surface) == 0 && quorvane_tetra_compute_mesh(tetra) == 0 &&
      quorvane_tetra_get_mesh(tetra, &volume) == 0 && volume)
    copy = quorvane_mesh_new_in_memory_copy(volume);
  quorvane_tetra_session_delete(tetra);
  return copy;
}

}  // namespace adp_test

#endif
