#ifndef QV_TETRA_TET_VERTEX_MOVE_H
#define QV_TETRA_TET_VERTEX_MOVE_H

// Smoothing: vertices FIRST..LAST step toward the positions where their
// balls would be regular, a move kept only when every ball element stays
// valid and not much worse than the worst one before.

#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// Q > 0: up to six passes, a vertex moved while its worst shape value is
// below 1/Q; Q < 0: one pass with the bound 1/|Q|; Q = 0 moves nothing.
// A moved vertex takes the size interpolated at its new position. MARK and
// STAMP serve the ball walks (balls over 1024 elements are left alone).
void bouger(const kint &k, kint *ELEM, kint *NEIG, const kint *UNUSED1, const kint *UNUSED2, double *COOR,
            double *SIZE, const kint *UNUSED3, const kint &FIRST, const kint &LAST, const double &Q,
            kint *VELEM, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
