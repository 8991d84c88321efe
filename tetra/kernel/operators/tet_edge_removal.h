#ifndef QV_TETRA_TET_EDGE_REMOVAL_H
#define QV_TETRA_TET_EDGE_REMOVAL_H

// Scoring the removal of an interior edge AB through its shell of n = 3..6
// elements: the ring R1..Rn (every (Ri, A, B, Ri+1) positive) is
// triangulated without the edge and each triangle (x, y, z) joined to A and
// B as (x, z, y, A) and (B, x, z, y). Nothing here changes the mesh; the
// points travel through the scratch points of C5SHAP (S1 = A, S2 = B) and
// C3SHAP. The measure is the inverse shape measure D / (Lmax N), larger is
// better.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Over the scratch points: (S1, S2, S5, S3); the worse of (S1, S2, S3, S4)
// and (S1, S2, S4, S5); and those two with (S1, S2, SS3, SS4) and
// (S1, S2, SS4, SS5).
double tet_edge_ring_quality_1(const kint &k);
double tet_edge_ring_quality_2(const kint &k);
double tet_edge_ring_quality_4(const kint &k);

// The worse of (a, b, c, d) and (e, a, b, c) with a, b, c in S3, S5, S4
// and the apexes d, e in S1, S2; -|D| for a volume not above EPSVOL. The
// numbers only choose the base of the arithmetic. The cut variant returns a
// value not above T as soon as the first element does not pass T.
double tet_face_pair_inverse_quality(const kint &k, const kint &a, const kint &b, const kint &c, const kint &d,
                                     const kint &e);
double tet_face_pair_inverse_quality_cut(const kint &k, const kint &a, const kint &b, const kint &c,
                                         const kint &d, const kint &e, const double &T);

// The shell's quality divided by F is the bar a removal must beat (strictly);
// the four- to six-element ones never go below ABSOLU, and relax it by FLOUE
// for a configuration creating an edge of EENT/EHEAD (then POSSIB := 1).
void tet_eval_edge_removal_3(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             const double &F, kint &FLAG);
// RESULT 0 keep, 1 diagonal R1R3, 2 diagonal R2R4.
void tet_eval_edge_removal_4(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                             const kint *UNUSED, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             const double &F, kint &RESULT);

// FLAG = 1: take the fan CONFIG (1..5) from R_CONFIG.
void tet_eval_edge_removal_5(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                             const kint *UNUSED, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             const double &F, kint &CONFIG, kint &FLAG);
// FLAG = 1: take the six-to-eight configuration CONFIG (1..14), numbered as
// the six-element shell tables number them.
void tet_eval_edge_removal_6(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                             const kint *UNUSED, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             const double &F, kint &CONFIG, kint &FLAG);

// The same for four and five elements in the metric of an edge (SEG, or AB
// for five): smaller is better and a configuration passes when none of its
// elements exceeds F times the shell's worst. A wanted diagonal does not
// relax the bar; an acceptable wanted configuration is taken at once.
void tet_eval_edge_removal_metric_4(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                    const kint *UNUSED, const double *COOR, const kint &A, const kint &B,
                                    const kint *RING, const kint *SEG, const double &F, kint &RESULT);
// On equal measures the later fan is taken.
void tet_eval_edge_removal_metric_5(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                                    const kint *UNUSED, const double *COOR, const kint *RING, const kint &A,
                                    const kint &B, const double &F, kint &CONFIG, kint &FLAG);

// The removal of a crossing edge AB of the face FACE (its shell of 4, 5 or
// 6 around the ring RING): configurations whose diagonals do not pierce the
// face, every ring triangle's pair quality above the shell's current
// quality / F (/ FLOUE when a diagonal is a required edge). A configuration
// with a required diagonal and a quality above ABSOLU is taken at once
// (POSSIB := 1 for 5 and 6); otherwise the best, when above ABSOLU. FLAG 1
// with CONFIG, or 0. IEX1, IEX2 are scratch.
void tet_eval_face_swap_4_4(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR,
                            const kint *RING, const kint &A, const kint &B, const kint *FACE, const double &F,
                            kint &CONFIG, kint &FLAG);
void tet_eval_face_swap_5_6(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR,
                            const kint *RING, const kint &A, const kint &B, const kint *FACE, const double &F,
                            kint &CONFIG, kint &FLAG);
void tet_eval_face_swap_6_8(const kint &k, const kint *EENT, const kint *EHEAD, const double *COOR,
                            const kint *RING, const kint &A, const kint &B, const kint *FACE, const double &F,
                            kint &CONFIG, kint &FLAG);

}  // namespace qv::tetra

#endif
