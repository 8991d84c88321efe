#ifndef QV_TETRA_TET_VERTEX_CANCELLATION_H
#define QV_TETRA_TET_VERTEX_CANCELLATION_H

// The finished mesh's final numbering: the box vertices (VOFFSET of them,
// numbered first) leave the numbering, the fixed points VOFFSET+1..NV_FIX
// keep their order, the added points that elements use follow in the order
// of their first use, unused added points are dropped, and coordinates and
// sizes return to the caller's frame (COEF: factor and offset per axis, a
// working value being factor x value + offset; sizes use the x factor).
// The elements must be final (no hole, flag or box vertex) and MAP zero.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// WCOOR (3 NV reals), WSIZE (NV reals) and MAP (NV) are work. On return
// NV_FIX and NV count the renumbered points and ELEM holds the new numbers.
void tetra7(const kint &k, kint *ELEM, const kint &NEMAX, const kint &NE, double *WCOOR, double *COOR,
            double *WSIZE, double *SIZE, kint *MAP, const kint *VELEM, kint &NV_FIX, const kint &NPMAX, kint &NV,
            const kint &VOFFSET, const double *COEF);

}  // namespace qv::tetra

#endif
