#ifndef QV_TETRA_SIZEMAP_SAA_OATCUT_H
#define QV_TETRA_SIZEMAP_SAA_OATCUT_H

// OATCUT (optimisation anisotrope, cut): long edges of bad elements split
// at their midpoint, the new vertex taking the background metric there and
// then relocated in the metric.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Eight passes over the elements whose TRAY is above THRESHOLD and whose
// squared edge lengths (each in its ends' mean metric) spread beyond 1.21:
// the longest edge, when its squared length reaches m^2 (m = 20, then
// halved down to 2 sqrt 2), is split under the factor 0.999 unless it is a
// surface edge (ends up to NP2S2 and in the hash TCAR/TCA2), its shell is
// open or of 512 elements, neither end has a background seed, the midpoint
// is outside the background, or NP has reached NPMAX.
void oatcut(const kint &k, const kint *TCAR, const kint *TCA2, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            double *COOR, double *MET, const kint &NPMAX, kint &NP, kint *TDEP, double *TRAY,
            const double &THRESHOLD, kint *TTRA, kint &STAMP, const kint &NTB, const kint *BG_ELEM,
            const kint *BG_NEIG, const double *BG_MET, const double *BG_COOR, kint *SEEDS);

}  // namespace qv::tetra

#endif
