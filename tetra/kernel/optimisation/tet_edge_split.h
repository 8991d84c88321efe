#ifndef QV_TETRA_TET_EDGE_SPLIT_H
#define QV_TETRA_TET_EDGE_SPLIT_H

// Splits of an edge (a, b) through its closed shell: every shell element
// (x, a, b, y) becomes (x, a, M, y) in place and gains (x, M, b, y) at the
// end of the element array, M being the new vertex NP + 1. The shell list
// SHELL(1..n) is in ring order (either sense). Arrays are the caller's,
// flat and numbered from 1.

#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/operators/tet_ball_relocation.h"

namespace qv::tetra {

// The no-score value: above any real score.
inline constexpr double kNoSplitScore = 123456789.0;

// The score of the split with the trial vertex slot M (123456789.0 when
// none, or for a shell outside 1..255).
void tet_eval_edge_split(const kint &k, const kint &a, const kint &b, const kint &n, const kint *SHELL,
                         const kint *ELEM, double *COOR, const kint &M, const double &REF, double &SCORE);

// The split when the placement beats 0.99 x REF, or always when a < 0
// (forced): FLAG 1, REF_SCORE := the score (123456789.0 for a forced split
// without one, which is then not re-optimised), NE + n, NP + 1. FLAG 0 and
// nothing changed for a shell outside 1..511 or without room for n elements
// (NEMAX) and a vertex (NPMAX). The re-optimisation around the new
// elements is tet_improve_new_element's, with the edge hash (EENT, EHEAD),
// FIRST_MOVABLE, MARK and STAMP passed through. With JUDGE the split is
// made only when the judge accepts the halves at the midpoint in place of
// the shell, and is not re-optimised: what the judge saw is what is made.
void tet_split_edge(const kint &k, const kint &a, const kint &b, const kint &n, kint *SHELL, kint *ELEM,
                    kint *NEIG, double *COOR, const kint &NEMAX, kint &NE, const kint &NPMAX, kint &NP,
                    kint *VELEM, double &REF_SCORE, kint &FLAG, const kint *EENT, const kint *EHEAD,
                    const kint &FIRST_MOVABLE, kint *MARK, kint &STAMP, const TetChangeJudge *JUDGE = nullptr);
// The stricter twin: 16 placement steps, every new element checked, the
// worst below FAC x REF; never forced; shells of 1..255.
void tet_split_edge_checked(const kint &k, const kint &a, const kint &b, const kint &n, kint *SHELL,
                            kint *ELEM, kint *NEIG, double *COOR, const kint &NEMAX, kint &NE,
                            const kint &NPMAX, kint &NP, kint *VELEM, const double &FAC, kint &FLAG,
                            const double &REF, const kint *EENT, const kint *EHEAD, const kint &FIRST_MOVABLE,
                            kint *MARK, kint &STAMP);

// ---- Split at a caller-placed vertex -----------------------------------------

// Moves N (in COOR) by a pattern search so that the cut elements stay valid
// and away from PLANE; FAIL 1 when no admissible place was found.
void tet_place_split_point(const kint &k, double *COOR, const kint *RING, const kint &N, const kint &n,
                           const kint &A, const kint &B, const kint &C, const kint &D, const double *PLANE,
                           kint &FAIL);
// The cut of the shell L(1..n) of (A, B) at N, whose coordinates are in
// COOR: OK 1, NE + n, NP + 1. OK 0 when n is outside 1..255, NE + n >
// NEMAX, or a half would not exceed EPSVOL (the rows are left in normal
// form).
void coquep(const kint &k, const kint &A, const kint &B, const kint &N, const kint &n, kint *L, kint *ELEM,
            kint *NEIG, double *COOR, const kint &NEMAX, kint &NE, const kint &UNUSED, kint &NP, kint *VELEM,
            kint &OK);
// The cut of the shell L(1..n) of (A, B) at P, already in COOR; n is the
// capacity on entry (jordon) and the shell length on return. FAIL 0: every
// (R_i, A, B, R_i+1) is now (R_i, A, P, R_i+1) and NE + i is
// (R_i, P, B, R_i+1). FAIL 1, nothing cut, when a half would not exceed
// EPSVOL or NE + n >= NEMAX; NP is the caller's.
void crctet(const kint &k, const kint &A, const kint &B, kint &n, kint *L, kint *ELEM, kint *NEIG,
            const double *COOR, const kint &NEMAX, kint &NE, const kint &UNUSED, const kint &P, kint *VELEM,
            kint &FAIL);
// Places the new vertex NP + 1 on (A, B) (at SIZE(A) from A on a long
// edge, else near the midpoint away from the plane of C, D and an end) and
// cuts the shell. OK 0 when A or B is not in the mesh, the shell is outside
// 1..255, there is no room for n elements or for the vertex (NPMAX), or no
// place was found.
void casco4(const kint &k, const kint &A, const kint &B, const kint &C, const kint &D, const kint &n, kint *L,
            kint *ELEM, kint *NEIG, double *COOR, double *SIZE, const kint &NEMAX, kint &NE,
            const kint &NPMAX, kint &NP, kint *VELEM, kint &OK);

}  // namespace qv::tetra

#endif
