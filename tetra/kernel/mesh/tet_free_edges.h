#ifndef QV_TETRA_TET_FREE_EDGES_H
#define QV_TETRA_TET_FREE_EDGES_H

// The edges of a set of triangles that no other triangle holds: the holes
// of a surface. Triangle i (1..N) is RECORDS[STRIDE(i-1) .. +2]; one whose
// first word is 0 is an empty slot. EDGES(j) names the two positions in
// the record of the j-th edge tested. ON_FREE(context, i, j, a, b) is
// called for every free edge, in record order and then EDGES order; the
// search stops when it returns false.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

using tet_free_edge_fn = bool (*)(void *context, kint record, int edge, kint a, kint b);

void tet_find_free_edges(const kint *RECORDS, kint STRIDE, kint N, const int (*EDGES)[2], tet_free_edge_fn ON_FREE,
                         void *context);

}  // namespace qv::tetra

#endif
