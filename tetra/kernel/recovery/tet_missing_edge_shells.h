#ifndef QV_TETRA_TET_MISSING_EDGE_SHELLS_H
#define QV_TETRA_TET_MISSING_EDGE_SHELLS_H

// Before the legacy recovery attacks the pipes of the missing required
// edges, the small shells around their end vertices are re-triangulated for
// quality. Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// For each entry > 0 of LIST(1..NLIST), first to last, the ball of the
// first vertex of its edge in PAIRS (rebuilt after a change, at most five
// balls), then, last to first, the ball of the second vertex (up to its
// first change): every free edge (not in the edge hash EENT, EHEAD) with a
// closed shell of at most six elements goes to optcoq at 0.99. AMEL is 1.0
// meanwhile and restored; the list is not touched.
void tet_optimise_shells_at_missing_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                          const kint *PASS, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                          const double *COOR, kint *VELEM, const kint &NPMAX, const kint &NP,
                                          const kint &NLIST, const kint *PAIRS, const kint *LIST, kint *MARK,
                                          kint &STAMP);

}  // namespace qv::tetra

#endif
