#ifndef QV_TETRA_TET_EDGE_LIST_H
#define QV_TETRA_TET_EDGE_LIST_H

// The edges of the mesh listed once each, element by element, each element
// giving only the edges that no neighbour visited before it can have given.
// They go into an edge table keyed by the vertex sum: HEAD(a + b) (zero on
// entry) names the first entry, LOW(n) holds the smaller vertex of entry n
// and NEXT(n) the next entry of its chain. Entries are numbered 1..NEDGE in
// order of creation; LOW and NEXT hold 5 CAP entries. Elements are taken in
// batches that cannot overflow them; a batch too small to go on stops the
// list early.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The edges a field-point pass may split: the mesh boundary counts as
// visited, and edges of the existing table (EENT, EHEAD) with both ends up
// to NP2S2 are left out. MARK(0..NE) takes STAMP.
void tet_list_inner_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                          const kint &CAP, const kint &STAMP, kint &NEDGE, const kint *EENT, const kint *EHEAD,
                          const kint *UNUSED11, const kint *UNUSED12, kint *LOW, kint *NEXT, kint *HEAD);

// The same over the elements the caller marked with STAMP only (they leave
// with STAMP - 1); anything else counts as visited, and an element with
// two visited neighbours gives nothing.
void tet_list_pending_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                            const kint &CAP, const kint &STAMP, kint &NEDGE, const kint *EENT, const kint *EHEAD,
                            const kint *UNUSED11, const kint *UNUSED12, kint *LOW, kint *NEXT, kint *HEAD);

// Every edge of the live elements, numbered in order of first appearance;
// takes a fresh stamp from COUNTER.
void tet_number_element_edges(const kint &k, const kint *ELEM, const kint *NEIG, kint *MARK, const kint &NE,
                              const kint &CAP, kint &COUNTER, kint &NEDGE, kint *LOW, kint *NEXT, kint *HEAD);

}  // namespace qv::tetra

#endif
