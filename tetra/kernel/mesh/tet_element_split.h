#ifndef QV_TETRA_TET_ELEMENT_SPLIT_H
#define QV_TETRA_TET_ELEMENT_SPLIT_H

// Local splits of one or two elements at a new vertex, and the merge of a
// four-element ball: in place on the caller's arrays (COOR 3 reals per
// vertex, ELEM and NEIG 4 words per element, VELEM one per vertex, all
// numbered from 1), links and VELEM kept right, nothing allocated.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Element E split into four at its centroid, written into COOR as vertex
// P: STATUS 0, NE + 3; STATUS 1 and nothing but COOR(P) changed when NE >
// NEMAX - 10 or a part's orientation value is below EPSVOL (0 for a flat E).
void tet_split_element_at_centroid(const kint &k, double *COOR, kint *ELEM, kint *NEIG, kint &NE,
                                   const kint &NEMAX, const kint &P, const kint &UNUSED, const kint &E,
                                   kint *VELEM, kint &STATUS);

// The same split at vertex P, already in COOR.
void tet_split_element_at_point(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint &NE,
                                const kint &NEMAX, const kint &P, const kint &E, kint *VELEM, kint &STATUS);

// The four elements BALL around V replaced by one (in BALL(1), the others
// freed, VELEM(V) := 0): STATUS 1; STATUS 0 when an outer neighbour has the
// merged element's vertex sum, or when two of the four hold the same
// vertices (the four stay turned with V last).
void tet_merge_four_element_ball(const kint &k, kint *ELEM, kint *NEIG, const kint &UNUSED3, const kint &V,
                                 const kint &UNUSED5, const kint *BALL, kint *VELEM, kint &STATUS);

// INDEX := the point of PTS(1..M) nearest (P1, P2, P3), the first closer
// than 0.1 at once; NOTFOUND 1 when there is none.
void tet_find_coincident_point(const kint &k, const double *PTS, const kint &M, kint &INDEX, kint &NOTFOUND);

// The neighbours E1 and E2 replaced by six elements around P on their
// shared face (E1, E2, NE + 1..NE + 4): FAIL 0. FAIL 1, nothing changed,
// when NE > NEMAX - 10, the face does not align, or a new element is not
// positive (a measure that is not a number included). E1 and E2 not
// neighbours: CODERR 9999, NAMERR "CR6TET  ", LERROR.
void cr6tet(const kint &k, const double *COOR, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            const kint &P, const kint *UNUSED, const kint &E1, const kint &E2, kint *VELEM, kint &FAIL);

}  // namespace qv::tetra

#endif
