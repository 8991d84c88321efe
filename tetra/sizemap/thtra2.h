#ifndef QV_TETRA_SIZEMAP_THTRA2_H
#define QV_TETRA_SIZEMAP_THTRA2_H

// THTRA2 (h-map tetra, phase 2 of the driver's numbering: the specified
// points): for "INITIAL" input the working box and its five-element mesh,
// the boundary vertex sizes, a thinned set of background vertices and every
// boundary vertex inserted, with retry rounds for those that resist; for
// "BOITE"/"NOBOITE" only the scaling, the sizes and the element tidy-up.
// Arguments in the driver's order (43, by reference); KIND 0, 1, 2.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void thtra2(const kint &k, const kint &KIND, const kint &SORT_OPTION, const kint &VOFFSET, double *COOR,
            double *SIZES, const kint &NV_MAX, kint &NV, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
            double *CENT, double *RAD, kint *TNEW, kint *TTRA, kint *TDET, kint *COLO, kint *TCFA, kint *TCF2,
            const kint &NFHEAD, const kint &NITEMS, kint &NV_BLI, kint &NV_FIX, double *COEF, kint *ITEMS,
            double &RATIO, kint *TETE, kint *LINK, const kint &GRID, kint *CODS, kint *TDEP, kint *CODE1,
            kint *CODE2, kint &NBACK, const kint &NTB, const kint &NVB, kint *BG_ELEM, kint *BG_NEIG,
            double *BG_SIZES, double *LOGP, double *BG_COOR, kint *SEEDS);

}  // namespace qv::tetra

#endif
