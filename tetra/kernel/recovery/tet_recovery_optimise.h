#ifndef QV_TETRA_TET_RECOVERY_OPTIMISE_H
#define QV_TETRA_TET_RECOVERY_OPTIMISE_H

// The mode's optimisation phase: phase 41 (optfro), phase 42 (optity) at
// the target w / 5 (at least 2) and again at 5 when its worst is still
// above 5, phase 43 (fosip2) once and EXTRA_SWEEPS (0 to 3) more times,
// then the volumes and the neighbour links checked. A negative NE on
// entry asks for phase 42's extra removals around needles. QUAL: NEMAX
// reals; MARK: 2 NEMAX + 2 words.
// WORST_QUALITY: the mesh's worst normalised quality on entry (1 for the
// regular element). LIST: NE words of scratch for the closing volume check.
// An error of phase 42 returns at once with LERROR or LPLMEM set; a failed
// closing check leaves LERROR set (CODERR cleared). The edge and face
// hashes are the default road's layout; NEDGE, NV3, NFACE and SIZE are
// not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_recovery_optimise(const kint &k, kint extra_sweeps, kint *EENT, kint *EHEAD, kint NV2, kint NEDGE,
                           kint *FENT, kint *FHEAD, kint NV3, kint NFACE, kint *VELEM, kint NPFIX, kint *ELEM,
                           kint *NEIG, kint NEMAX, kint &NE, double *COOR, double *SIZE, kint NPMAX, kint &NP,
                           kint *MARK, double worst_quality, double *QUAL, kint *LIST);

}  // namespace qv::tetra

#endif
