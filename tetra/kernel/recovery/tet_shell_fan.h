#ifndef QV_TETRA_TET_SHELL_FAN_H
#define QV_TETRA_TET_SHELL_FAN_H

// Two services of the pipe recovery on the shell of an edge (A, B).
// sorana ("sort the shell before a point goes in"): for "COQUIL" checks the
// shell's size and the room, and rewrites its elements in the normal form
// (R_i, A, B, R_i+1) that cavcor reads; "TUYDEB" (a pipe start) needs
// nothing; OUTCOME 0 ready, 1 refused, left alone for any other name.
// brucoq ("break the shell"): removes the edge by a fan of the ring from
// the ring vertex APEX, 2 (n - 2) elements for a shell of n, when every one
// is above VOLMIN: STATUS_WORD "AVANCE", else "STABLE" with the mesh as it
// was. Flat arrays numbered from 1.

#include <string_view>

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/tet_status_word.h"

namespace qv::tetra {

void sorana(const kint &k, const kint &VA, const kint &VB, const kint &BOUND, std::string_view KIND_NAME,
            const kint *EDGE, kint &NSHELL, kint *L, const kint &POINT, const kint &NEMAX, const kint &NE,
            kint *ELEM, kint *NEIG, const double *COOR, kint &OUTCOME);

// L(1) an element of the shell; NSHELL in: expected size, out: walked
// size; L out: the shell from the element whose first vertex is APEX.
// 23601 "BRUCOQ  " through pcierr (LERROR, mesh as on entry) when a shell
// element has no neighbour across a face opposite an end.
void brucoq(const kint &k, kint &NSHELL, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
            const kint &APEX, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            kstatus &STATUS_WORD);

}  // namespace qv::tetra

#endif
