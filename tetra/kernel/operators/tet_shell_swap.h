#ifndef QV_TETRA_TET_SHELL_SWAP_H
#define QV_TETRA_TET_SHELL_SWAP_H

// Removal of an interior edge by the size of its shell: three to two, four
// to four, five to six, six to eight. Arrays are flat and numbered from 1;
// the caller leaves room for two more elements after NE.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The four-element shell SHELL(1..4) of (E1, E2) in ring order: CHOICE 1
// (diagonal through the first ring vertex) or 2 when that reconnection has
// every element at least EPSVOL, volumes within a factor 3200 and every
// shape quality strictly above the shell's worst / FACTOR (2 must also beat
// 1's worst); 0 to keep the shell.
void tet_test_shell4_swap(const kint &k, const double *COOR, const kint *ELEM, const kint *SHELL,
                          const kint &E1, const kint &E2, kint &CHOICE);
// The new edge ENDS(1, 2) that CHOICE (1 or 2) of tet_test_shell4_swap
// makes in that shell; false for another choice or a shell that is none.
bool tet_shell4_swap_diagonal(const kint *ELEM, const kint *SHELL, const kint &E1, const kint &E2,
                              const kint &CHOICE, kint *ENDS);

// Tests and, when accepted, performs the removal of EDGE through its closed
// shell SHELL(1..n); DONE 1 when the shell was replaced (NE may grow by
// up to two). Shells outside 3..6 are left alone, as is a six-element one
// whose worst quality is above REFUS.
void tet_try_shell_swap(const kint &k, kint *ELEM, kint *NEIG, kint &NE, const double *COOR, kint *VELEM,
                        const kint *EDGE, kint *SHELL, const kint &n, kint &DONE);

}  // namespace qv::tetra

#endif
