#ifndef QV_TETRA_TET_RECOVERY_FLIPS_H
#define QV_TETRA_TET_RECOVERY_FLIPS_H

// The edge search and the 2-3 flip passes of the boundary recovery: after
// a Steiner point P is put into the mesh, the faces opposite P in its new
// elements are flipped when P lies inside the circumsphere of the element
// across and the flip test (tet_face_swap_quality_test) accepts; required
// faces (FENT, FHEAD of length NFHEAD) are never flipped. Flips go through
// mod2d3 and only while the element table has room. Arrays as in
// tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// FOUND := 1 and START := an element holding SEG = (a, b), searched
// breadth-first over the ball of a from START (an element holding a), then
// over the whole table when the ball outgrows the local queue; FOUND := 0
// and START := 0 when there is none, or START is 0.
void tet_find_edge_element(const kint &k, const kint *SEG, const kint *ELEM, const kint &NE, const kint *NEIG,
                           kint &START, kint &FOUND, kint *MARK, kint &STAMP);

// Every 2-3 flip of the table whose new elements beat 0.9 x the worse old
// edge measure, an element examined again after each of its flips; stops
// when NE > NEMAX - 10.
void tet_flip23_sweep(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                      kint *VELEM);

// The six elements SIX of a two-to-six split at P (strict sphere test).
void tet_flip_split_star(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *SIX,
                         kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                         const kint &P, const double &FACTOR);
// The shell LIST(1..N) cut at P and its new halves NE0 + 1..NE0 + N (strict
// for the first, not strict for the second); WORK1, WORK2 hold 2N entries.
void tet_flip_shell_star(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *LIST,
                         const kint &N, const kint &NE0, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                         const double *COOR, kint *VELEM, const kint &P, const double &FACTOR, kint *WORK1,
                         kint *WORK2);
// Any list of elements around P (not strict); WORK1, WORK2 hold N entries;
// NFLIP := the number of flips.
void tet_flip_star_list(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *LIST,
                        const kint &N, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR,
                        kint *VELEM, const kint &P, const double &FACTOR, kint *WORK1, kint *WORK2, kint &NFLIP);

}  // namespace qv::tetra

#endif
