#ifndef QV_TETRA_OPTITY_H
#define QV_TETRA_OPTITY_H

// OPTITY (optimisation by type): the recovery optimisation's second phase.
// One pass over the elements present on entry: an element of normalised
// quality Q (0.2041242 x longest edge x total face area / 3V, 1 for the
// regular element) below TARGET is left, marked -100 in MARK below 1.96;
// the others are classified by their shape defect and treated by its
// operator: swaps around an edge (shells of 6, 4 once the element array is
// nearly full), a midpoint split, a face swap (two elements into three),
// the collapse of a needle, edge removals around vertices (at most 4).
// Raw values (Q / 0.2041242) above 50 or 120 open the heavier operators.
// SIGN -1 also tries removals around a needle's ends. WORST := the largest
// Q met among the elements treated (0 when none). An error of the face
// lookup or of the collapse (LERROR, LPLMEM) ends the pass at once.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void optity(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE, const kint *FENT,
            const kint *FHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX,
            kint &NP, const kint &NPFIX, const kint &SIGN, kint *VELEM, const double &TARGET, kint *MARK,
            kint &STAMP, double &WORST);

// Removals of edges of the elements around VERTEX, each through the shell
// of 3 to 6 elements around it, restarting from the vertex's ball after
// each one, until MAX_REMOVALS or a ball tried without success. REMOVED
// := the count.
void tet_remove_edges_around_vertex(const kint &k, const kint &VERTEX, kint &REMOVED, const kint &MAX_REMOVALS,
                                    const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                    const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM, kint *MARK,
                                    kint &STAMP);

}  // namespace qv::tetra

#endif
