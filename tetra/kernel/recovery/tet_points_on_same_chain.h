#ifndef QV_TETRA_TET_POINTS_ON_SAME_CHAIN_H
#define QV_TETRA_TET_POINTS_ON_SAME_CHAIN_H

// Whether a candidate element would join two points of one required edge
// under recovery. Chain i has CHAIN_POINTS(2i - 1, 2i) = (n, s): its inner
// points s .. s + n - 2; CHAIN_ENDS(2i - 1, 2i) are the two ends of the
// edge it splits. LIST holds two words per entry, the point first.
// RESULT 1 refuses A-B (with C the point between them), 0 accepts.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_points_on_same_chain(const kint &k, const kint &A, const kint &C, const kint &B, const kint *CHAIN_ENDS,
                              const kint *CHAIN_POINTS, const kint &NCHAINS, const kint *LIST, const kint &NLIST,
                              kint &RESULT);

}  // namespace qv::tetra

#endif
