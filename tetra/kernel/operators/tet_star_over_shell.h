#ifndef QV_TETRA_TET_STAR_OVER_SHELL_H
#define QV_TETRA_TET_STAR_OVER_SHELL_H

// Removing the edge (c, d) by making vertex t the apex of a larger star:
// the ball of t and the shell of (c, d) form a cavity that is re-starred
// from t, grown or cut until it is star-shaped from t.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Whether the cavity L(1..N) (the ball of t at L(1..NBALL), members
// stamped S in MARK) can be starred from t with threshold EPSCON. STATUS 0:
// the star's base faces are written for mjsvo3, Q in cavity slots at the
// head of L, M in new slots behind L(N). Otherwise nothing changed in the
// mesh: OUT = (position of an offending entry, the element across its
// offending face), or DROP > 0 an element to take out, DROP < 0 give up.
// VMARK (per vertex, stamped T) and VLIST are work.
void tet_check_star_cavity(const kint &k, const kint &t, kint *L, kint &N, const kint &NBALL, kint &NE,
                           const double *COOR, kint *ELEM, kint *NEIG, const kint &S, const kint &T, kint *MARK,
                           kint &Q, kint &M, kint *OUT, kint *VMARK, kint *VLIST, const kint &ROUND, kint &DROP,
                           kint &STATUS);

// RESULT 1 (re-starred, FLAG 1), 2 (the new star is larger than the ball
// of t was), 0 (nothing done) or -1 (no room in the element arrays). The
// cavity lives in W(1..WCAP); faces of the face hash (FENT, FHEAD, keys up
// to FMAX) are never crossed. The mesh changes only on success.
void tet_star_vertex_over_shell(const kint &k, const kint *FENT, const kint *FHEAD, const kint &FMAX,
                                const kint *UNUSED, const kint &t, const kint &C, const kint &D, const kint &START,
                                kint &STAMP, kint &NE, const double *COOR, const kint *UNUSED2, kint *ELEM,
                                kint *NEIG, kint &RESULT, kint &FLAG, kint *W, const kint &WCAP, kint *MARK,
                                kint *VMARK, kint *VLIST, const kint &NEMAX, kint *HEAD, kint *VELEM);

}  // namespace qv::tetra

#endif
