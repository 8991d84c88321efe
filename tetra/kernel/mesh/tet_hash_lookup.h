#ifndef QV_TETRA_TET_HASH_LOOKUP_H
#define QV_TETRA_TET_HASH_LOOKUP_H

// Lookups in the chained edge and face tables keyed by the sum of the
// vertex numbers. Edge entry n: EENT(2n-1) the smaller vertex, EENT(2n) the
// next entry of the chain; EHEAD(a + b) the first entry. Face entry n:
// FENT(3n-2) the smallest vertex, FENT(3n-1) the largest, FENT(3n) the
// next; FHEAD(a + b + c). The key is read from IEX1, IEX2 (ARESKI) or IF1,
// IF2, IF3 (FARSKI); 0 means not found.

#include "common/containers/linked_table.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The entry of the edge with smaller vertex LO in the chain from entry N,
// and of the face with smallest LO and largest HI; 0 when absent.
inline kint tet_edge_chain_find(const kint *EENT, kint n, kint lo) {
  return qv::linked_table<2, const kint>{EENT}.find(n, &lo);
}
inline kint tet_face_chain_find(const kint *FENT, kint n, kint lo, kint hi) {
  const kint key[2] = {lo, hi};
  return qv::linked_table<3, const kint>{FENT}.find(n, key);
}
// Enters entry N with its key words at the head of the chain from HEAD.
inline void tet_edge_chain_push(kint *EENT, kint &head, kint n, kint lo) {
  qv::linked_table<2, kint>{EENT}.push(head, n, &lo);
}
inline void tet_face_chain_push(kint *FENT, kint &head, kint n, kint lo, kint hi) {
  const kint key[2] = {lo, hi};
  qv::linked_table<3, kint>{FENT}.push(head, n, key);
}

kint tet_edge_hash_lookup(const kint &k, const kint *EENT, const kint *EHEAD);
// 0 when a vertex exceeds NP2S2.
kint tet_edge_hash_lookup_checked(const kint &k, const kint *EENT, const kint *EHEAD);
// (IEX1, IEX2), then (a, b), each skipped when a vertex exceeds NP2S2; the
// pair tried last is left in IEX1, IEX2.
kint tet_edge_hash_lookup_either(const kint &k, const kint *EENT, const kint *EHEAD, const kint &a,
                                 const kint &b);
kint tet_edge_hash_lookup_any3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &a,
                               const kint &b, const kint &c, const kint &d);
kint tet_face_hash_lookup(const kint &k, const kint *FENT, const kint *FHEAD);
// 0 when a vertex exceeds NP2S2 or the sum exceeds NNP3.
kint tet_face_hash_lookup_checked(const kint &k, const kint *FENT, const kint *FHEAD);
// Searches the chain from the entry LINK names (a head slot or the next
// word of an entry, not 0), that entry included.
kint tet_face_hash_next_match(const kint &k, const kint *FENT, const kint &LINK);

// LIST(1..COUNT) holds signed numbers of edges of EDGES (edge e in words
// 2e-1, 2e): -e is known to be in the mesh, e is searched in the ball of its
// first vertex from VELEM. FLAG(entry of every present edge) := 1; COUNT :=
// the number missing.
void tet_mark_present_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint *ELEM,
                            const kint *NEIG, const kint *VELEM, kint &COUNT, kint *FLAG, const kint *EDGES,
                            const kint *LIST, kint *MARK, kint &STAMP);
// The lookups' common shape, for callers that pick one through a table.
using tet_hash_lookup_fn = kint (*)(const kint &, const kint *, const kint *);

}  // namespace qv::tetra

#endif
