#ifndef QV_TETRA_TET_SHELL_H
#define QV_TETRA_TET_SHELL_H

// Balls of vertices and shells of edges: the walks that gather them over
// NEIG, the rings of shells and their normal form. A shell element of the
// edge (A, B) in normal form reads (R_i, A, B, R_i+1), an even reordering of
// its row with NEIG permuted alike; the ring R_1..R_n turns counterclockwise
// seen from B towards A and starts with the leading vertex of the first
// listed element. Arrays are flat and numbered from 1 (ELEM, NEIG 4 words
// per element, lists from 1, MARK from 0).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// ---- Rings and normal form --------------------------------------------------

// RING(1..n) of the shell L(1..n), whatever the direction of the list.
void tet_shell_ring(const kint &k, const kint *ELEM, const kint *L, const kint &n, const kint &A,
                    const kint &B, kint *RING);
// The same, false (RING partly written) when an element lacks A or B.
bool tet_shell_ring_held(const kint *ELEM, const kint *L, const kint &n, const kint &A, const kint &B, kint *RING);
// The same for the shells of three or four elements its callers pass.
void tet_shell_ring_small(const kint &k, const kint *ELEM, const kint *L, const kint &n, const kint &A,
                          const kint &B, kint *RING);
void tet_shell_ring_5(const kint &k, const kint *ELEM, const kint *L, const kint &A, const kint &B,
                      kint *RING);
void tet_shell_ring_6(const kint &k, const kint *ELEM, const kint *L, const kint &A, const kint &B,
                      kint *RING);
// The ring and, per element, the code 1..12 of the slots of A and B;
// LERROR (CODERR 9999, NAMERR "LISFAC  ") when an element lacks A or B.
void lisfac(const kint &k, const kint *ELEM, const kint &NEMAX, const kint *L, const kint &n, const kint &A,
            const kint &B, kint *RING, kint *CODES);

// Every listed element rewritten in normal form and the list put in the
// turning sense (entry 1 stays).
void tet_shell_normalise(const kint &k, kint *ELEM, kint *NEIG, kint *L, const kint &n, const kint &A,
                         const kint &B);
void tet_shell_normalise_b(const kint &k, kint *ELEM, kint *NEIG, kint *L, const kint &n, const kint &A,
                           const kint &B);
// The same normal form with the slots of A and B read from CODES.
void tet_normalise_shell_by_codes(const kint &k, const kint *CODES, kint *ELEM, kint *NEIG,
                                  const kint &UNUSED, kint *L, const kint &n, const kint &A, const kint &B);
// The normal form with its checks: n := 0 when MAXLEN < n; LERROR (CODERR
// 9999, NAMERR "JORDON  ") for an element without A or B.
void jordon(const kint &k, kint *ELEM, kint *NEIG, const kint *UNUSED, kint *L, const kint &MAXLEN, kint &n,
            const kint &A, const kint &B);
// A shell of six put in turning order from L(1), and in each element only
// ELEM slot 1 := its ring vertex, NEIG slot 2 := across the face opposite
// A, NEIG slot 3 := across the face opposite B, for the six-element
// re-triangulations that follow.
void tet_shell6_record_ring(const kint &k, kint *ELEM, kint *NEIG, kint *L, const kint &A, const kint &B);

// Both four-slot records turned alike so that slot P comes last.
void tet_rotate_vertex_last(const kint &k, kint *FIRST, kint *SECOND, const kint &P);

// ---- Walks ------------------------------------------------------------------

// The ball of P from SEED through the faces holding P, complete, or LEN 0.
void boulem(const kint &k, const kint *ELEM, const kint *NEIG, const kint &P, const kint &SEED, kint *L,
            kint &LEN, const kint &MAXLEN, kint *MARK, kint &STAMP);
// The same ball cut at MAXLEN elements, without checks.
void tet_collect_marked_neighbours(const kint &k, const kint *ELEM, const kint *NEIG, const kint &P,
                                   const kint &SEED, kint *L, kint &LEN, const kint &MAXLEN, kint *MARK,
                                   kint &STAMP);
// The closed shell of (A, B) from E in the positive sense about A -> B.
void tet_edge_shell_oriented(const kint &k, const kint &E, const kint &A, const kint &B, const kint *ELEM,
                             const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L);
// The closed shell of (A, B) from E, every step checked.
void tet_edge_shell_checked(const kint &k, const kint &E, const kint &A, const kint &B, const kint *ELEM,
                            const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L);
// The closed shell of the edge of E opposite slots F and P, crossing face F
// first.
void tet_collect_edge_shell(const kint &k, const kint &E, const kint &F, const kint &P, const kint *ELEM,
                            const kint *NEIG, kint &LEN, const kint &MAXLEN, kint *L);

// ---- Insertion helpers --------------------------------------------------------

// VALUES(v) := 1.05 x the mean over the m listed elements of the values
// interpolated at (P1, P2, P3).
void tet_interpolate_point_value(const kint &k, const kint *L, const kint &m, const kint &v,
                                 const double *COOR, const kint *ELEM, double *VALUES);
// From the last listed element to the first: slot 1 := v and the element's
// circumsphere.
void tet_stamp_elements(const kint &k, const kint &m, const kint *L, const kint &v, const double *COOR,
                        kint *ELEM, double *CENT, double *RAD);

}  // namespace qv::tetra

#endif
