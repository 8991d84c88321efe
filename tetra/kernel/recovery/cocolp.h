#ifndef QV_TETRA_COCOLP_H
#define QV_TETRA_COCOLP_H

// COCOLP (repair of one bad element): for a flat or inverted element BALL(1)
// the first of a face's 2-3 flip, a swap of the shell of one of its edges
// (three, four or five elements), a reduction of that shell by flips, or a
// split of an edge at its midpoint that succeeds; then one smoothing pass
// over its movable vertices (numbered from FIRST). An acceptable element
// (volume above 0.1) is only smoothed. NAME: "COCOLP", then the tag of the
// last operation ("KIVO23", "KIVO32", "KIVO44", "KIVO56", "REFONK",
// "CCQUEP", "ABSORB", "ABSNUL"). CHANGED 1 when the mesh changed. BALL holds
// CAPACITY entries for the balls and shells walked. Boundary faces: FENT,
// FHEAD (FHEAD_COUNT heads) of the recovery face table; boundary edges:
// EENT, EHEAD. LERROR when a ball walk of a vertex to smooth comes back
// empty. UNUSED arguments are not read. STATUS 0.
//
// CCQUEP: the shell L(1..n) of (A, B) cut at W (coordinates written):
// refused (RESULT 0) for an empty shell, more than 255 elements, no room,
// a shell lisfac refuses, or a half not above EPSVOL.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void cocolp(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, kint *BALL, kint &N, const kint *EENT,
            const kint *EHEAD, const kint *UNUSED10, const kint *UNUSED11, const kint *FENT, const kint *FHEAD,
            const kint *UNUSED14, const kint &FHEAD_COUNT, const kint &FIRST, double *COOR, kint *VELEM,
            const kint &CAPACITY, kint *MARK, kint &STAMP, kint &NP, kint &STATUS, kint &CHANGED);

void ccquep(const kint &k, const kint &A, const kint &B, const kint &W, const kint &n, kint *L, kint *ELEM, kint *NEIG,
            double *COOR, const kint &NEMAX, kint &NE, kint &NP, kint *VELEM, kint &RESULT);

}  // namespace qv::tetra

#endif
