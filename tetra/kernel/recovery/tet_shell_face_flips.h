#ifndef QV_TETRA_TET_SHELL_FACE_FLIPS_H
#define QV_TETRA_TET_SHELL_FACE_FLIPS_H

// A missing edge PQ that runs through the shell of an existing edge AB:
// 2-3 flips of the faces beside the shell, on the side of A or of B where a
// ring vertex lies further along AB than P and Q (seen from that end), so
// that the shell changes and PQ may appear. corcoq judges a flip by the
// edge measure with a factor, carcoq by the metric of PQ; cocvoi and its
// metric twin repeat them until no flip passes or PQ exists. Arrays as in
// tet_shell.h; the face tested is left in IF1..IF3.

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/tet_status_word.h"

namespace qv::tetra {

// The shell L(1..n) of (A, B) normalised (jordon, CAPACITY), then along it
// the first element giving flips: FLIPS := 1, 10, 100, 1000 summed (face
// beside the A side, the same from outside, and the next element's faces
// opposite A and opposite B), 0 for none. Fewer than ten free element
// slots at an accepted flip: CODERR 3108, LPLMEM, no flip.
void corcoq(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            const kint *UNUSED1, const kint *UNUSED2, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
            const kint &P, const kint &Q, kint &n, const double &FACTOR, kint &FLIPS);
void carcoq(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
            const kint *UNUSED1, const kint *UNUSED2, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
            const kint &P, const kint &Q, kint &n, kint &FLIPS);

// corcoq repeated on the shell L(1..n) of AB = (A, B) toward PQ: STATUS
// STABLE (no flip), AVANCE (flips, AB gone or PQ still missing), EXISTE (PQ
// now an edge). Returns at once on LERROR or LPLMEM.
void cocvoi(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint *AB, const kint *PQ, kint *ELEM,
            kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, const double &FACTOR, const kint *UNUSED1,
            const kint *UNUSED2, kint *VELEM, kstatus &STATUS, kint *MARK, kint &STAMP);
// The same with carcoq (capacity 512).
void tet_force_edge_through_shell_metric(const kint &k, kint &n, kint *L, const kint &CAPACITY, const kint *AB,
                                         const kint *PQ, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                                         const double *COOR, const kint *UNUSED1, const kint *UNUSED2,
                                         kint *VELEM, kstatus &STATUS, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
