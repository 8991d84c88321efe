#ifndef QV_TETRA_TET_VERTEX_EDGES_H
#define QV_TETRA_TET_VERTEX_EDGES_H

// Re-triangulation of the shells of the edges around one vertex, longest
// edges first, through optcoq; the ball is rebuilt after every change.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Works on the elements of the ball of V (elements using a box corner 1..8
// are left out), handing each free edge (not held by the edge hash when
// both ends are at most NP2S2) with a closed shell of at most six elements
// to optcoq with threshold F. V < 0 works on |V| but keeps the edges ending
// at it, and V becomes |V|. CHANGES counts the shells changed; the call
// stops when it reaches LIMIT (LIMIT < 1: nothing done). NEHEAD, UNUSED and
// UNUSED2 go to optcoq, MARK (from 0, one word per element) and STAMP to
// the ball builder.
void optiar(const kint &k, kint &V, kint &CHANGES, const double &F, const kint &LIMIT, const kint *EENT,
            const kint *EHEAD, const kint &NEHEAD, const kint *UNUSED, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *COOR, const kint *UNUSED2, kint *VELEM, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
