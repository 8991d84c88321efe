#ifndef QV_TETRA_TET_WALKS_H
#define QV_TETRA_TET_WALKS_H

// Finding things by walking from element to neighbour, with no search
// structure: an edge in the ball of a vertex, the element holding a point,
// the pipe of elements a missing edge crosses. Nothing here changes the
// mesh; only the outputs, MARK and the stamp are written. An element is
// visited when MARK(e) equals the stamp; MARK(0) equal to it makes a
// missing neighbour count as visited. Arrays as in tet_shell.h.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Breadth-first over the ball of A from START (neighbours across faces
// holding A), with a fresh stamp. OUT := an element holding (A, B), 0 when
// the ball has none (or START is 0), -1 when L could overflow. L(1..n) is
// what was queued.
void tet_find_edge_in_ball(const kint &k, const kint &A, const kint &B, const kint *ELEM, const kint *UNUSED,
                           const kint *NEIG, kint *L, kint &n, const kint &CAPACITY, const kint &START, kint &OUT,
                           kint *MARK, kint &STAMP);

// Walks toward the point (P1, P2, P3) of SITTES by sub-volumes from START;
// the caller has raised STAMP and set MARK(0) to it. CURRENT is the last
// element reached.
// STATUS 0: inside CURRENT; -1: not located; -v: the point is vertex v.
void tet_walk_locate_point_checked(const kint &k, const double *COOR, const kint &NE, const kint *ELEM,
                                   const kint *NEIG, const kint &START, kint &CURRENT, kint &STATUS, kint *MARK,
                                   const kint &STAMP);
// STATUS 0 or -1.
void tet_walk_locate_point(const kint &k, const double *COOR, const kint &NE, const kint *ELEM, const kint *NEIG,
                           const kint &START, kint &CURRENT, kint &STATUS, kint *MARK, const kint &STAMP);
// STATUS 0 inside, 1..4 on that face, 11..13 on an edge (the faces
// STATUS - 10 and START, which is overwritten), -v at vertex v, -1 not
// located. A blocked walk restarts from the highest unvisited element.
void tet_walk_locate_point_classified(const kint &k, const double *COOR, const kint &NE, const kint *ELEM,
                                      const kint *NEIG, kint &START, kint &CURRENT, kint &STATUS, kint *MARK,
                                      const kint &STAMP);
// Toward the vertex Q by the canonical orientation value alone; CURRENT in:
// the start, out: the element holding Q (STATUS 0) or -1.
void tet_walk_locate_stored_point(const kint &k, const double *COOR, const kint &Q, const kint *ELEM,
                                  const kint *NEIG, kint &CURRENT, kint &STATUS, kint *MARK, kint &STAMP);

// The pipe of the segment A-B from START (an element holding A): n = 1 when
// the edge exists (L(1) = START), n >= 2 the chain from A to B, 0 when
// there is none; n = CAPACITY when the list filled up first.
void tet_edge_pipe(const kint &k, const double *COOR, const kint &A, const kint &B, const kint *ELEM,
                   const kint *NEIG, const kint &START, kint *MARK, kint &STAMP, kint *L, kint &n,
                   const kint &CAPACITY);

}  // namespace qv::tetra

#endif
