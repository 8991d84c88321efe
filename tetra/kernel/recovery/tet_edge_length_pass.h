#ifndef QV_TETRA_TET_EDGE_LENGTH_PASS_H
#define QV_TETRA_TET_EDGE_LENGTH_PASS_H

// After a point went in: the longest edges around a vertex removed one at
// a time by re-triangulating their shells (optcoq), never a required edge
// nor a piece of a split one. Arrays as in tet_shell.h.

#include "tetra/kernel/recovery/tet_cavities.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Around VERTEX, FACTOR 0.9, elements on a box corner skipped, the required
// edges judged against the finished records. COUNT: the edges removed, at
// most LIMIT.
void tet_edge_length_pass(const kint &k, const kint &VERTEX, kint &COUNT, const kint &LIMIT,
                          const RequiredEdgeContext &c, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
                          const double *COOR, kint *VELEM, kint *MARK, kint &STAMP);
// Around the point just put on the edge (END_A, END_B) under recovery, with
// the caller's FACTOR and the current runs; the sub-edges from the point to
// the ends and to the point below it in run 1 are kept.
void tet_edge_length_pass_chain(const kint &k, const kint &POINT, const double &FACTOR, kint &COUNT,
                                const kint &LIMIT, const kint &END_A, const kint &END_B, const RequiredEdgeContext &c,
                                kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, const double *COOR, kint *VELEM,
                                kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
