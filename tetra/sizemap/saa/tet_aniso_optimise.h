#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_OPTIMISE_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_OPTIMISE_H

// The optimisation stage of the anisotropic mesher: the metric quality of
// every element, then the local operators on the elements worse than the
// stage's thresholds. The short-edge collapses (at 2.51, then 10) run
// today; the collapses' holes are compacted before return, TDEP follows.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// STOP_MODE 4 skips the stage (NE made positive). On return EPSVOL is
// 0.001, FACTOR 0.9, REFUS 0.1; LERROR set by an operator ends the
// sequence. TRAY holds NEMAX reals, TTRA 2 NEMAX + 1 integers.
void tet_aniso_optimise(const kint &k, const kint &OPT_MODE, const kint &STOP_MODE, const kint *TCAR,
                        const kint *TCA2, kint *TDEP, const kint &NBV, kint *ELEM, kint *NEIG, const kint &NEMAX,
                        kint &NE, double *COOR, double *MET, double *TRAY, const kint &NPMAX, kint &NP, kint *TTRA);

}  // namespace qv::tetra

#endif
