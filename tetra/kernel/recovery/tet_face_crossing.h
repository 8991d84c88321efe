#ifndef QV_TETRA_TET_FACE_CROSSING_H
#define QV_TETRA_TET_FACE_CROSSING_H

// A required triangle FACE = (f1, f2, f3) missing from the mesh: whether it
// is a face, which mesh edges cross its inside, whether a vertex in its
// plane lies in it. Arrays as in tet_shell.h; the crossing list holds
// triples (a, b, e): an edge and an element that held it.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// FOUND := 1 and START := an element with FACE for a face, searched over the
// ball of f1 from START, then over the whole table when the ball outgrows
// the local queue; FOUND := 0 (START the last element examined) otherwise.
void tet_find_face_element(const kint &k, const kint *FACE, const kint *ELEM, const kint *NEIG, const kint &NE,
                           kint &START, kint &FOUND, kint *MARK, kint &STAMP);

// Vertex P of the face's plane inside the face (within 1e-6 x PRI8R8 of
// twice its area): CODERR 3105, LERROR, INDERR(1..4) = P, f1, f2, f3.
void tet_check_point_in_face(const kint &k, const double *COOR, const kint *FACE, const kint &P);

// The edges crossing the face's inside into LIST (capacity LCAP triples),
// COUNT in: 0 to start from the face's own edges, 1..3 the triples already
// there; out: k >= 1 crossing edges (smaller vertex first), 0 nothing to
// force, -1 not workable, -100 the face exists. Vertices numbered T or above
// lying in the face's plane are moved off it (COOR, SIZE); a single
// crossing edge with a shell of three is flipped away. A fixed vertex inside
// the face: 3105; a single crossing edge that is required: 3106 (INDERR
// a, b, f1, f2, f3). WORK (capacity WCAP) receives shells. GAMMA is kept.
void tet_collect_face_crossing_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE,
                                     double *COOR, double *SIZE, kint *VELEM, const kint &T, kint *ELEM,
                                     kint *NEIG, const kint &NE, kint *WORK, const kint &WCAP, kint *LIST,
                                     const kint &LCAP, kint &COUNT, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
