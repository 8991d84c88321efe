#ifndef QV_TETRA_OPTFRO_H
#define QV_TETRA_OPTFRO_H

// OPTFRO (optimisation, first pass): the recovery optimisation's first
// phase. One pass over the elements, new ones included: an element whose
// measure S sqrt(S) / D (S the sum of its squared edge lengths, D six
// times its volume) is at least 250 / 3, or not a number, loses one of its
// edges, longest first, through the shell of 3 to 6 elements around it;
// an edge of EENT/EHEAD with both ends at most HASH_RANGE / 2 stays. An
// element whose measure is at most 0.0912 (inverted or flat) gets the
// skip mark -100 in MARK (numbered from 0). Writes FACTOR 0.99, REFUS
// 0.024 and NP2S2 := HASH_RANGE / 2, unless NE >= NEMAX - 10 on entry,
// when nothing is done; stops creating elements at NEMAX - 10.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void optfro(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, kint *MARK);

}  // namespace qv::tetra

#endif
