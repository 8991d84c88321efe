#ifndef QV_TETRA_TET_REMOVE_EDGE_POINTS_H
#define QV_TETRA_TET_REMOVE_EDGE_POINTS_H

// Removes, edge by edge, the points the edge partition inserted on the
// listed boundary edges (CHAIN_ENDS pairs in storage order; CHAIN_POINTS
// per edge: pieces k and first point p, the points p..p+k-2 from the lower
// end), collapsing them with tuecoq; the survivors of an edge stay numbered
// from p, and the counts follow. An edge listed high end first works on its
// twin's entry, stored after it. NEXT_LINKS and EDGE_SUMS (one word per
// listed edge) and SUM_HEADS (by vertex sum) are scratch. INPUT_EDGE_COUNT,
// NEMAX, NPMAX and NP are not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_remove_edge_points(kint k, kint input_edge_count, kint listed_count, const kint *chain_ends,
                            kint *chain_points, kint *elem_vertices, kint *elem_neighbours, kint nemax, kint ne,
                            double *xyz, kint *vertex_elem, kint npmax, kint np, kint *elem_mark, kint *next_links,
                            kint *edge_sums, kint *sum_heads, kint &mark_counter);

}  // namespace qv::tetra

#endif
