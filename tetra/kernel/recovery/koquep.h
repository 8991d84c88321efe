#ifndef QV_TETRA_KOQUEP_H
#define QV_TETRA_KOQUEP_H

// KOQUEP (shell, point on its edge): the place of a new point on the edge
// (A, B) whose shell L(1..N) is about to be split at it. From the proposed
// parameter T (position (1 - T) A + T B) the search runs outwards in 100
// steps of min(T, 1 - T) / 100 each way and keeps the position whose
// smallest split volume (min over the shell of orient(r1, A, p, r2) and
// orient(r1, p, B, r2)) is largest, every one above EPSVOL; ties keep the
// earlier. FOUND 1 with COOR(POINT) that position; 0 for a shell of more
// than 255, no room for the split (NE + N > NEMAX), a shell lisfac refuses,
// or no admissible position (COOR(POINT) then the last one tried). The
// shell's rows are left in normal form (R_i, A, B, R_i+1).
//
// tet_substitute_vertex: vertex OLD renumbered NEW in every element of its
// ball (every live element when the ball cannot be listed; LIST, CAPACITY
// the ball's room), with its coordinates, size and VELEM entry; VELEM(OLD)
// 0. DONE 0 when OLD is not in use.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void koquep(const kint &k, const kint &A, const kint &B, const kint &POINT, const kint &N, kint *L, kint *ELEM,
            kint *NEIG, const double &T, double *COOR, const kint &NEMAX, const kint &NE, kint &FOUND);

void tet_substitute_vertex(const kint &k, const kint &OLD, const kint &NEW, kint *ELEM, kint *NEIG, const kint &NE,
                           kint *VELEM, double *COOR, double *SIZE, kint *LIST, const kint &CAPACITY, kint *MARK,
                           kint &STAMP, kint &DONE);

}  // namespace qv::tetra

#endif
