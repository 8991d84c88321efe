#ifndef QV_TETRA_TET_SIZE_PROPAGATION_H
#define QV_TETRA_TET_SIZE_PROPAGATION_H

// Sizes for the vertices that have none, spread from those that have one
// with a bounded growth rate (PROPA), kept within HMIN/HMAX, the rate raised
// when the given sizes cannot be met with it (unless FORCEGRADATION is 1).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// VELEM (NP) is rebuilt and left signed: negative for fixed or settled
// vertices. MARK holds NE + 1 stamps (from 0), LIST NE elements. Vertices
// 1..PRCUBE and those with a size keep theirs. The debug dump goes to units
// 90 and 91 only when they are open.
void dopropa(const kint &k, const kint &NP, const double *COOR, kint *VELEM, const kint &NE, kint *ELEM,
             const kint *NEIG, kint *MARK, double *SIZE, kint *LIST);

}  // namespace qv::tetra

#endif
