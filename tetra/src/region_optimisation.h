#ifndef QV_TETRA_REGION_OPTIMISATION_H
#define QV_TETRA_REGION_OPTIMISATION_H

// The sequential optimisation passes on several threads: the mesh is cut
// into slabs along its longest side, each slab is optimised as a mesh of its
// own on a worker (its own kernel record, every vertex it shares with the
// rest frozen), then bands around the cuts are optimised the same way, and
// the pieces are sewn back. The slabs depend only on the mesh and the thread
// count, and each piece's result only on its input, so a thread count always
// gives the same mesh whichever worker runs which piece.

#include <cstdint>

#include "tetra/src/tetra_session.h"

// What the whole-mesh call of the passes would get.
struct tet_region_passes {
  std::int64_t level;
  std::int64_t loop;
  std::int64_t mode;
  double qual_target;
};

// Runs the passes by regions with `threads` workers. Returns 0 or a stage
// status; `done` stays false when the mesh is not fit for regions (too
// small, quadratic, no worker) and the caller runs the passes on the whole
// mesh instead.
int tet_run_region_optimisation(quorvane_tetra_session_t *session, const tet_region_passes &passes,
                                std::int64_t threads, bool &done);

#endif
