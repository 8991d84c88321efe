#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_SPLIT_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_SPLIT_H

// An interior edge (A, B) split at the point NP + 1, whose coordinates and
// metric the caller has stored: every element of its closed shell cut in
// two, when none of the new elements is worse in the metric than FACTOR
// times the shell's worst.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// SHELL(1..N) the closed shell of (A, B) in turning order. Its elements are
// first put in the form (x, A, B, y) (an even reordering, neighbours
// following). On success (DONE 1) element SHELL(i) becomes (x, A, p, y),
// element NE + i (x, p, B, y); SEEDS(p) := A's seed, else B's, else 0;
// TDEP of A, B and p follows; NE grows by N and NP by 1. Refused before any
// change when NE + N > NEMAX. WORST := the shell's worst quality (minus the
// six-fold volume of an inverted element, which refuses every split).
void tet_aniso_split_edge(const kint &k, const kint &A, const kint &B, const kint &N, kint *SHELL, kint *ELEM,
                          kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &FACTOR,
                          const double *MET, kint *TDEP, kint *SEEDS, kint &NP, double &WORST, kint &DONE);

// Every element of slots 1..NE (as on entry) whose four vertices are
// boundary vertices (at most NP2S2), which has at least two boundary
// edges (in the hash TCAR/TCA2) and whose metric quality is above 2.01 or
// not computable (a flat or inverted element): its last inner edge in the order (1,2)
// ... (3,4) split at its midpoint under the factor 100, the new vertex
// taking the mean of the end metrics and then relocated (cauger). Shells
// beyond 32 elements, open shells and a full vertex array (NP = NPMAX)
// refuse. FACTOR is restored, REFUS left at 0.1.
void tet_aniso_split_boundary_slivers(const kint &k, const kint *TCAR, const kint *TCA2, kint *ELEM, kint *NEIG,
                                      const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX,
                                      kint &NP, kint *TDEP, double *TRAY, kint *TTRA, kint &STAMP, kint *SEEDS);

}  // namespace qv::tetra

#endif
