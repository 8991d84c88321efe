#ifndef QV_TETRA_REHAAR_H
#define QV_TETRA_REHAAR_H

// REHAAR (rebuild the edge table, "arêtes"): the boundary edge table made
// afresh from the input edge hash (entries vertex, next; EDGE_HEADS_IN[s-1]
// the chain of vertex sum s), then every cut listed edge replaced by its
// pieces (lists as for cheper): k = 1 stays, k <= 0 leaves, k >= 2 gives
// (a, p), (p, p+1), ..., (p+k-2, b). A listed edge the table lacks sets
// LERROR ("REHAAR  "); a table too small for the copy or the pieces is
// refused with 23600 and LPLMEM. EDGE_COUNT is 0 after a failure.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void rehaar(kint k, const kint *edge_entries_in, const kint *edge_heads_in, kint edge_head_count,
            kint input_edge_count, kint *edge_entries, kint *edge_heads, kint &edge_count, kint edge_capacity,
            kint listed_count, const kint *chain_ends, const kint *edge_order, const kint *chain_points);

}  // namespace qv::tetra

#endif
