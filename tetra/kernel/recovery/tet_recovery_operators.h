#ifndef QV_TETRA_TET_RECOVERY_OPERATORS_H
#define QV_TETRA_TET_RECOVERY_OPERATORS_H

// The recovery optimisation's element operators under the names its phases
// use. Each is the default road's kernel with the same numbers, reached
// here with the recovery mode's arguments: the edge of a split comes
// through the session fields IEX1 (u) and IEX2 (v); NPFIX is the last
// vertex that never moves; the required edges are the hash (EENT, EHEAD).
// Measures are on the raw aspect scale (2 sqrt 6 for the regular element).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Split of the edge (IEX1, IEX2) at its midpoint P = NP + 1 through its
// shell SHELL(1..n) in turn order, made when the configuration evaluator
// beats QUALITY (which then receives the new quality); then swap attempts
// around every other pair of halves. DONE 0 and nothing changed for n
// outside 1..511 or when NE + n would pass NEMAX (or NP + 1 NPMAX); a split
// refused by the evaluator leaves P's coordinates in slot NP + 1.
void tet_split_edge_midpoint(const kint &k, const kint &n, kint *SHELL, kint *ELEM, kint *NEIG, double *COOR,
                             const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP, const kint &NPFIX,
                             kint *VELEM, const kint *EENT, const kint *EHEAD, double &QUALITY, kint &DONE,
                             kint *MARK, kint &STAMP);
// The checked twin: shells of 1..255, the evaluator's stricter mode against
// OLD_QUALITY, every new element of positive measure and the worst below
// FACTOR x OLD_QUALITY.
void tet_split_edge_midpoint_checked(const kint &k, const kint &n, kint *SHELL, kint *ELEM, kint *NEIG,
                                     double *COOR, const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP,
                                     const kint &NPFIX, kint *VELEM, const kint *EENT, const kint *EHEAD,
                                     const double &FACTOR, kint &DONE, const double &OLD_QUALITY, kint *MARK,
                                     kint &STAMP);

// One swap among the free edges of the balls of ELEMENT's vertices above
// NP2S2, then the relocation of its vertices above NPFIX against LEVEL.
void tet_swap_around_element_vertices(const kint &k, const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                      kint &NE, double *COOR, const kint &NPFIX, kint *VELEM,
                                      const kint &ELEMENT, const double &LEVEL, kint *MARK, kint &STAMP);
// One swap among every third element of the ball of ELEMENT's first
// vertex (shells of 3 to 6): SWAPS 1 when made.
void tet_swap_around_first_vertex(const kint &k, const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                  const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint *VELEM,
                                  const kint &ELEMENT, kint &SWAPS, kint *MARK, kint &STAMP);

// A very poor element at or above THRESHOLD: its edges split longest first
// (a corner element's inner-face edge), then swaps around its first vertex,
// then the best-scoring split, relaxed by 1.05 to 1.4 against the worst
// normalised quality WORST. CHANGED: 1 when the mesh changed, else 0.
void tet_improve_element_by_splits(const kint &k, const kint &ELEMENT, const double &THRESHOLD,
                                   const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                   const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP,
                                   const kint &NPFIX, kint *VELEM, const double &WORST, kint &CHANGED,
                                   kint *MARK, kint &STAMP);
// A moderately poor element at or above THRESHOLD: swaps around its first
// vertex, then, with at most two free faces, the best-scoring split.
void tet_split_best_edge_of_element(const kint &k, const kint &ELEMENT, const double &THRESHOLD,
                                    const kint *EENT, const kint *EHEAD, kint *ELEM, kint *NEIG,
                                    const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP,
                                    const kint &NPFIX, kint *VELEM, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
