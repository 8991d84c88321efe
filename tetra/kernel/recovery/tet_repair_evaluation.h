#ifndef QV_TETRA_TET_REPAIR_EVALUATION_H
#define QV_TETRA_TET_REPAIR_EVALUATION_H

// Whether a flip around a flat or inverted element is worth making, for the
// bad-element repair: each evaluator compares the elements a flip removes
// with those it creates; each check that the new entities do not exist yet.
// A new element flat within EPSVOL on boundary points only (all numbered up
// to NP2S2) counts as -1e12. A configuration untangles when its smallest
// volume is above 1e-6, or when its tangle sum (of |V| over the volumes up
// to 1e-6) is below 0.9995 times that of what it replaces.
//
// The shell evaluators take the shell L(1..n) of (P, P2) and put it in
// normal form (R_i, P, P2, R_i+1), the ring turning from L(1)'s leading
// vertex; the new elements are the ring's triangles joined to P and P2.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The two elements (a, b, c, Q) and (a, b, R, c) on the face (a, b, c) in
// IF1..IF3 into three around Q-R. _quality: by inverse shape measures
// against the worse old one over FACTOR (at least ABSOLU); TANGLED 1 when an
// old volume is at most 1e-6. _volume: every new volume above the smaller
// old one.
void tet_eval_flip23_quality(const kint &k, const double *COOR, const kint &Q, const kint &R, const double &FACTOR,
                             kint &ACCEPT, kint &TANGLED);
void tet_eval_flip23_volume(const kint &k, const double *COOR, const kint &Q, const kint &R, kint &ACCEPT);

// Three elements into two: above 1e-6 and 1.1 times the smallest old volume,
// or untangling.
void tet_eval_flip32(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint *L, const kint &P,
                     const kint &P2, kint &ACCEPT);
// Four into four around r1-r3 (1) or r2-r4 (2), 12 both with 2 preferred,
// 0 none; only for a shell with a volume at or below 0.
void tet_eval_flip44(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint *L, const kint &P,
                     const kint &P2, kint &CHOICE);
// Five into six: the highest-numbered allowed fan (from r_i) that untangles
// (and beats the shell's smallest volume when that is not negative), 0 none.
void tet_eval_flip56(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint *L, const kint &P,
                     const kint &P2, const kint *ALLOWED, kint &CHOICE);

// The checks, on a shell in normal form (the evaluators leave it so).
void tet_check_flip32(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint *L,
                      const kint &P, const kint &P2, kint *MARK, kint &STAMP, kint &ALLOWED);
void tet_check_flip44(const kint &k, const kint *ELEM, const kint *NEIG, const kint *L, const kint &P,
                      const kint &P2, kint *MARK, kint &STAMP, kint &CHOICE, kint &ALLOWED);
void tet_check_flip56(const kint &k, const kint *ELEM, const kint *NEIG, const kint *L, const kint &P,
                      const kint &P2, kint *MARK, kint &STAMP, kint *ALLOWED, kint &ANY);

}  // namespace qv::tetra

#endif
