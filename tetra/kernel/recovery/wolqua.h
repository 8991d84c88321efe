#ifndef QV_TETRA_WOLQUA_H
#define QV_TETRA_WOLQUA_H

// WOLQUA (who, low quality): the live elements whose volume measure (the
// canonical-order orientation value) is at most 1.0, listed in LIST(1..NLIST),
// with NNULL of them exactly 0 and NNEG below 0. A NaN is never listed.
// WOLQUM: the same, also skipping element j when TAGS(j + 1) (TAGS(1)
// standing for element 0) equals SKIP; negative elements set NEGFLAG to 1.
// At a negative print level both write two lines on the print unit, wolqua
// only when it listed something.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void wolqua(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, kint *LIST, kint &NLIST,
            kint &NNULL, kint &NNEG);
void wolqum(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, kint *LIST, kint &NLIST,
            kint &NNULL, kint &NEGFLAG, const kint *TAGS, const kint &SKIP);

}  // namespace qv::tetra

#endif
