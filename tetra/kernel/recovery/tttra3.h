#ifndef QV_TETRA_TTTRA3_H
#define QV_TETRA_TTTRA3_H

// TTTRA3 (tetra, recovery mode, phase 3): what the recovery mode does with
// the edges and faces tctra3 left missing. A smoothing pre-pass around the
// boundary points, then rounds of local transformations whose limits
// escalate while the missing counts still fall (a heavy round every sixth),
// the points they add removed again at the top of each round; when the
// counts stop falling, the Steiner-point road: points on the missing
// edges (tkt3tn), their pieces traced (cheper), the points no longer
// needed removed and the edge table rebuilt with the pieces (rehaar).
// The faces those points split wait for the face stage, still to come: it
// fails there as an unbuilt routine does, unless no point is left on an
// edge and nothing is missing.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The 32 arguments of tctra3 (tctra3.h), in its order. IFRO is the outcome
// word: 1 the boundary is complete (the mesh compacted, the components
// found, VELEM rebuilt, CODERR 12345); 0 the Steiner-point road was taken
// and did not finish (LERROR); -1 a failed volume check or a kernel error;
// -2 the consistency check failed. An interruption or LPLMEM returns at
// once with IFRO as it was.
void tttra3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, const kint &NCUBE, const kint &NPBLI, kint *WORK, kint *MARK, kint *EFLAGS,
            kint *FFLAGS, kint &IFRO, kint *PAIRS, double *KEYS, double &RATIO, kint &SUBDOMAINS,
            const kint &SIGNAL, kint &HOLE);

}  // namespace qv::tetra

#endif
