#ifndef QV_TETRA_TU2KOQ_H
#define QV_TETRA_TU2KOQ_H

// TU2KOQ ("tue a coquille", the trial collapse): removes B by collapsing
// EDGE (A, B) onto a point sliding from A toward B in 51 trials (t = 0.02,
// 0.04, ..., 1.02). A trial holds when every element around A and B that
// survives stays positive and no face would be doubled; then the shell of
// AB goes, its outer neighbours glued together, B renamed A, A and B's
// slot at the point, VELEM(B) 0. Otherwise every coordinate is restored
// bit for bit and nothing changes. An inconsistent neighbour of a shell
// element sets LERROR and 23603 "TU2KOQ  " through pcierr. When A and B
// share no element nothing changes.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tu2koq(const kint &k, kint *ELEM, kint *NEIG, const kint *EDGE, double *COOR, kint *VELEM, kint *MARK,
            kint &STAMP);

}  // namespace qv::tetra

#endif
