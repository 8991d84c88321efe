#ifndef QV_HYB_LAYER_MESHING_H
#define QV_HYB_LAYER_MESHING_H

// The layer meshing stage: the session's layers grown one after another on
// the working mesh, on a worker pool of the stage's own.

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_session.h"

// n: vertices per layer (the surface's vertex count); face_heights: one
// double per face of the working mesh (may be null), given the layer's
// height at each layer. The working mesh has its normals, first heights
// and partners. 0; -1 when the pool cannot be started; -5 when a layer
// fails for want of memory or room, which stops the stage. The pool is stopped on every path. Progress
// and messages may come from worker 0 of the pool.
int hyb_layer_meshing(quorvane_hybrid_session_t *session, kmesh *k, int n, double *face_heights,
                      double first_height, double progression);

#endif
