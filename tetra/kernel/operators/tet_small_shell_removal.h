#ifndef QV_TETRA_TET_SMALL_SHELL_REMOVAL_H
#define QV_TETRA_TET_SMALL_SHELL_REMOVAL_H

// Removal of an interior edge (A, B) through shells of three and five
// elements. Old elements are (Ri, Ri+1, A, B), all positive; a ring
// triangle (x, y, z) gives the new elements (x, z, y, A) and (x, y, z, B).
// New elements must have a shape quality strictly above the old worst
// divided by FACTOR (m_compte). Arrays are flat and numbered from 1.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// OUT 1 when (R1, R3, R2, E) and (R1, R2, R3, F), both of positive volume,
// may replace the shell; the arguments are points (x, y, z).
void tet_eval_shell3_removal(const kint &k, const double *R1, const double *R2, const double *R3,
                             const double *E, const double *F, kint &OUT);

// The three-element shell SHELL(1..3) of (FIRST, SECOND) replaced in place
// by two elements when the test passes (OUT 1): SHELL(1) and the element
// holding the second ring vertex survive, the third is deleted (first
// vertex 0).
void tet_remove_shell3_edge(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, const double *COOR, kint &OUT,
                            const kint *SHELL, const kint &FIRST, const kint &SECOND);

// The same rewrite under the caller's test of the ring triangle (R1, R2,
// R3), whose new elements are (R1, R3, R2, FIRST) and (R1, R2, R3, SECOND).
using Shell3Test = bool (*)(void *context, kint R1, kint R2, kint R3);
void tet_remove_shell3_edge_if(kint *ELEM, kint *NEIG, kint *VELEM, kint &OUT, const kint *SHELL, const kint &FIRST,
                               const kint &SECOND, Shell3Test test, void *context);

// The same rewrite judged without quality comparison: the apexes must lie
// beyond EPSVOL on either side of the ring triangle with volumes within a
// factor 512, and no dihedral angle of the two new elements may be under
// one degree. DONE 1 when removed.
void tet_remove_shell3_edge_min_angle(const kint &k, kint *ELEM, kint *NEIG, kint *VELEM, const double *COOR,
                                      kint &DONE, const kint *SHELL, const kint &E1, const kint &E2);

// The fan 1..5 (diagonals from R_OUT) to replace the five-element shell
// with ring RING(1..5), or 0: every new element at least EPSVOL, volumes
// within a ratio of 3200 over the fan's tested triangles, qualities above
// the bar, which the accepted fan raises; nothing when the old worst is
// above REFUS.
void tet_eval_shell5_removal(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                             kint &OUT);

}  // namespace qv::tetra

#endif
