#ifndef QV_TETRA_TET_VERTEX_COLLAPSE_H
#define QV_TETRA_TET_VERTEX_COLLAPSE_H

// Removing a vertex the recovery added by collapsing it onto a neighbour.
// Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// P (above NKEEP) collapsed onto o, the first vertex other than P of a ball
// element E, for the first E of its ball where every ball element without o
// stays positive with a shape measure below FAC x E's: the shell of (P, o)
// is freed (first slot 0, its outer neighbours linked to each other), the
// rest of the ball takes o for P, VELEM(P) := 0 and P takes o's place.
// Otherwise nothing changes. A neighbour that does not name a freed element
// back: CODERR 9999, NAMERR "KILCOQ", LERROR.
void kilcoq(const kint &k, kint *ELEM, kint *NEIG, const kint *UNUSED1, const kint &P, const kint &NKEEP,
            double *COOR, kint *VELEM, const kint *UNUSED2, kint *MARK, kint &STAMP, const double &FAC);

}  // namespace qv::tetra

#endif
