#ifndef QV_TETRA_TET_EDGE_FORCING_H
#define QV_TETRA_TET_EDGE_FORCING_H

// Forcing missing required edges into the mesh. One call is one pass over
// the missing-edge list: each visited edge gets up to eight attempts that
// walk its segment from one end and then flip through the pipe, move free
// vertices aside, re-triangulate or split shells, or add Steiner points
// (numbered NP + 1, at most NPOMAX) and flip their stars. An edge made to
// exist has its LIST entry negated; the others stay for the next pass.
//
// Arguments: the required-edge table (EENT, EHEAD of length NEHEAD, and
// an array passed on to the shell drivers), the required-face table (FENT,
// FHEAD of length NFHEAD, and one more passed on), the mesh (ELEM, NEIG,
// NEMAX, NE, COOR, SIZE, VELEM), SPARE(1) a spare vertex slot for the
// crossing check, NP, NFIX (input vertices a segment must not pass), NFREE
// (vertices above it were added and may move), the list LIST(1..NMISS) of
// edges of PAIRS, the quality factor H and the visit stamps.
//
// Out of element room: CODERR 3108, LPLMEM, return at once. A failing
// crossing check or split returns with LERROR set. ALPHA is kept.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void forco2(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *EEXTRA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *FEXTRA, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint *SPARE, kint &NP,
            const kint &NFIX, const kint &NFREE, const kint &NMISS, const kint *PAIRS, kint *LIST,
            const double &H, kint *MARK, kint &STAMP);

// The alternative recovery's twin: denser sampling, no apex pull or
// centroid split at the pipe start, an unclear exit retried, and the
// shell repairs asking after each step whether the edge now exists.
void forcoq(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint *EEXTRA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *FEXTRA, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint *SPARE, kint &NP,
            const kint &NFIX, const kint &NFREE, const kint &UNUSED, const kint &NMISS, const kint *PAIRS,
            kint *LIST, const double &H, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
