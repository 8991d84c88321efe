#ifndef QV_TETRA_TET_SHELL6_REMOVAL_H
#define QV_TETRA_TET_SHELL6_REMOVAL_H

// The choice of the six-to-eight re-triangulation of a six-element shell,
// from the data tet_shell6_screen and tet_shell6_valid_triangulations keep
// in the record (ring relative to A, per-triangle volumes and normals,
// REJETT).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Configurations 1..INDEX not rejected, in order: every triangle's shape
// quality (the worse of its A and B elements, computed once) must be
// strictly above the bar, Q_OLD / FACTOR at first and then the worst of
// the last configuration passed; a failed triangle rejects the later
// configurations holding it. INDEX := the last one passed with a positive
// worst, or 0, also when its eight volumes spread beyond a ratio of 3200.
void tet_eval_shell6_removal(const kint &k, const double &Q_OLD, kint &INDEX);

}  // namespace qv::tetra

#endif
