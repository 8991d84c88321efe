#ifndef QV_TETRA_CHEPER_H
#define QV_TETRA_CHEPER_H

// CHEPER (check of the pieces): after the edge partition, checks that every
// piece of every listed edge is an edge of the mesh. Listed edge i is the
// pair CHAIN_ENDS(2g-1, 2g) with g = EDGE_ORDER(i); CHAIN_POINTS(2i-1) is
// its piece count k (0 not processed, 1 not cut) and CHAIN_POINTS(2i) the
// first of its k - 1 inserted points. PROCESSED := 1 when no edge has
// k = 0. Only inspects: counts and, at IMPRE < 0, traces what it misses.
// The input edge hash, XYZ and the counts other than LISTED_COUNT and NE
// are not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void cheper(kint k, const kint *edge_entries_in, const kint *edge_heads_in, kint edge_head_count_in,
            kint input_edge_count, const kint *elem_vertices, const kint *elem_neighbours, kint nemax, kint ne,
            const double *xyz, const kint *vertex_elem, kint npmax, kint np, kint np_kept, kint listed_count,
            const kint *chain_ends, const kint *edge_order, const kint *chain_points, kint *elem_mark,
            kint &mark_counter, kint &processed);

// FOUND := 1 when one of the first COUNT live elements holds A and B, else
// 0: the exhaustive fallback of the walks.
void tet_edge_in_element_list(kint k, kint a, kint b, const kint *elem_vertices, kint count, kint nemax,
                              kint &found);

}  // namespace qv::tetra

#endif
