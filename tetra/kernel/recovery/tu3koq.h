#ifndef QV_TETRA_TU3KOQ_H
#define QV_TETRA_TU3KOQ_H

// TU3KOQ and TU3COC (collapse of an added point P onto a neighbour): P
// moves onto a vertex S of a ball element, the elements holding both die
// and their outer neighbours meet. BALL(1..N) is P's ball (entries negated
// during a trial, restored on return). The ball elements are tried in list
// order and, in each, the other vertices in a fixed order by P's slot; box
// corners (1..8) are never targets and an element on one is given up
// (MARK -2345 on the ball elements so far). The first acceptable target
// wins. Success: VELEM(P) = 0 (and, for tu3koq, BALL(1) = S). No target:
// nothing changed. P missing from a ball element: NAMERR "TU3KOQ01" /
// "TU3COC01", LERROR. A neighbour that does not point back during the
// collapse: 9999, "TU3KOQ  " / "TU3COC  ", LERROR. A dead ball element
// ends the routine unchanged. UNUSED arguments are not read.
//
// tu3koq refuses a moved element of volume 1e-4 or less or of shape measure
// above 1e6; tu3coc only one of volume below 1e-4.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tu3koq(const kint &k, const kint &P, kint *BALL, const kint &N, kint *ELEM, kint *NEIG, const kint *UNUSED7,
            double *COOR, kint *VELEM, const kint *UNUSED10, kint *MARK, kint &STAMP);
void tu3coc(const kint &k, const kint &P, kint *BALL, const kint &N, kint *ELEM, kint *NEIG, const kint *UNUSED7,
            double *COOR, kint *VELEM, const kint *UNUSED10, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
