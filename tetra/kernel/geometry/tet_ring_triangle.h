#ifndef QV_TETRA_TET_RING_TRIANGLE_H
#define QV_TETRA_TET_RING_TRIANGLE_H

// The two elements a triangle (q, r, s) of an edge's ring forms with the
// edge's ends: (q, r, s, E1) and (q, r, E2, s), E1 the end on the positive
// side of (q, r, s). Shape measure D / (Lmax N), larger is better.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// min(Q1, Q2); -|D| of the first element whose orientation value is not
// above EPSVOL.
double tet_ring_triangle_quality(const kint &k, const kint &q, const kint &r, const kint &s, const kint &E1,
                                 const kint &E2, const double *COOR);
// The same, but -|Q1| as soon as Q1 does not exceed T (the second element
// is then not measured).
double tet_ring_triangle_quality_above(const kint &k, const kint &q, const kint &r, const kint &s,
                                       const kint &E1, const kint &E2, const double *COOR, const double &T);

}  // namespace qv::tetra

#endif
