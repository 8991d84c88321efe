#ifndef QV_TETRA_TET_LOCATE_H
#define QV_TETRA_TET_LOCATE_H

// The element of the session's mesh that holds a point of the caller.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Maps the point by COEF (x' = ax x + bx, ...) into vertex NV + 1 of COOR,
// which must have that room, and walks to it from the highest live element
// with a fresh MARK(0..NTMAX). RESULT := the element reached, negated when
// it is flagged; 0 when there is no live element or the walk fails.
void tet_locate_query_point(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NTMAX, const kint &NT,
                            double *COOR, const double *COEF, const kint &NV, kint *MARK, const double *POINT,
                            kint &RESULT);

}  // namespace qv::tetra

#endif
