#ifndef QV_TETRA_VORTEL_H
#define QV_TETRA_VORTEL_H

// The vortel session: a background size map on a tetrahedral mesh and the
// tetra session whose surface the size-map meshers fill.

#include <cstdint>

#include "quorvane/vortel.h"

struct quorvane_vortel_session_t_ {
  quorvane_context_t *context;
  quorvane_tetra_session_t *tetra_session;
  quorvane_mesh_t *background_mesh;
  quorvane_sizemap_t *background_sizemap;
  std::int32_t debug;
  std::int64_t nb_background_vertices;
  std::int64_t nb_background_tetrahedra;
  std::int64_t max_vertices;
  std::int64_t max_elements;
  // The smallest vertex capacity of a run (460,000 unless a test lowers it);
  // a run whose field points lacked room is meshed again with twice it.
  std::int64_t min_vertices;
  double *background_coordinates;
  double *background_sizes;
  std::int64_t *background_tetrahedra;
  std::int64_t *background_neighbours;
  std::int64_t *vertex_seed;
  std::int64_t use_npback;
  char kind[16];
};

// Background arrays and the run's capacities for nv_b vertices and nt_b
// elements of the background mesh, at least min_vertices vertices: 0, -1
// without tetra session or for a size map of another type, -5 when memory
// runs out.
int vortel_prepare_arrays(quorvane_vortel_session_t *session, std::int64_t nv_b, std::int64_t nt_b);

#endif
