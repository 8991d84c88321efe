#ifndef QV_TETRA_SIZEMAP_SAA_TATRA4_H
#define QV_TETRA_SIZEMAP_SAA_TATRA4_H

// TATRA4 and TATR44 (tetra anisotropic, stage 4: the field points): the
// pending background points PEND_LO+1..PEND_HI go in first, then pass by
// pass a candidate on every interior edge too long in the metric, the
// candidates thinned on the bucket grid and inserted in the metric, until
// the passes add too few points. TATRA4 follows the boundary points and the
// recovery (its first pass shuffled, its stop tests from the 12th pass);
// TATR44 works on an existing volume mesh ("NOBOITE"). A third insertion
// without element room ends the stage with 4002 and FULL := 1 (the count
// stays as it is); LERROR from an insertion returns at once.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tatra4(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA, const kint *TCFA,
            const kint *TCF2, const kint &L3, const kint &NF, kint *TDEP, const kint &PEND_HI, const kint &PEND_LO,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX, kint &NP,
            kint *TTRA, kint *TNEW, kint *TETE, kint *LINK, kint *CODS, kint *CODE1, kint *CODE2, double &PHASE,
            const kint &NTB, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_MET,
            const double *BG_COOR, kint *SEEDS, kint &FULL);
void tatr44(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2, const kint &NNA, const kint *TCFA,
            const kint *TCF2, const kint &L3, const kint &NF, kint *TDEP, const kint &PEND_HI, const kint &PEND_LO,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX, kint &NP,
            kint *TTRA, kint *TNEW, kint *TETE, kint *LINK, kint *CODS, kint *CODE1, kint *CODE2, double &PHASE,
            const kint &NTB, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_MET,
            const double *BG_COOR, kint *SEEDS, kint &FULL);

}  // namespace qv::tetra

#endif
