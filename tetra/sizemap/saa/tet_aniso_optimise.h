#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_OPTIMISE_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_OPTIMISE_H

// The optimisation stage of the anisotropic mesher: the metric quality of
// every element, then a fixed sequence of local operators, each on the
// elements worse than the threshold the stage gives it: a first sliver
// pass, edge removals by shell re-triangulation (fasip2), short-edge
// collapses (oatcol), long-edge cuts (oatcut, the new vertices' metrics
// from the background mesh), vertex relocations and the splits of boundary
// slivers. The holes the operators leave are compacted before
// return, TDEP follows.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// STOP_MODE 4 skips the stage (NE made positive). On return EPSVOL is
// 0.001, FACTOR 0.9, REFUS 0.1; LERROR set by an operator ends the
// sequence. TRAY holds NEMAX reals, TTRA 2 NEMAX + 1 integers.
// LTCA2 is the length of the edge hash's head table TCA2; TCFA/TCF2 the
// boundary facet hash.
void tet_aniso_optimise(const kint &k, const kint &OPT_MODE, const kint &STOP_MODE, const kint *TCAR,
                        const kint *TCA2, const kint &LTCA2, const kint *TCFA, const kint *TCF2, kint *TDEP, const kint &NBV, kint *ELEM, kint *NEIG, const kint &NEMAX,
                        kint &NE, double *COOR, double *MET, double *TRAY, const kint &NPMAX, kint &NP, kint *TTRA,
                        const kint &NTB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_MET,
                        const double *BG_COOR, kint *SEEDS);

}  // namespace qv::tetra

#endif
