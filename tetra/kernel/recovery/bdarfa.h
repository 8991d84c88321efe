#ifndef QV_TETRA_BDARFA_H
#define QV_TETRA_BDARFA_H

// The recovery mode's chained tables of the boundary faces and edges still
// required. Face entry n (4 words): smallest vertex (negated by a caller to
// mark the face, 0 to drop it), largest vertex, vertex sum, next entry.
// Edge entry n (3 words): smaller vertex, vertex sum, next entry. Heads are
// 0-based slots (sum mod head count) holding the chain's latest entry.
// The lookups read the head counts from NNP3 (faces) and NNP2 (edges).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// BDARFA (boundary: add face): enters the triangle (a1, a2, a3) and its
// three edges unless present (a marked face counts as present). IS_NEW 1
// when entered; FACE_INDEX its entry, 0 on failure. A full face or edge
// table is refused (23600, LPLMEM) with both tables unchanged.
void bdarfa(kint k, kint a1, kint a2, kint a3, kint face_head_count, kint *face_entries, kint *face_heads,
            kint &face_count, kint face_capacity, kint edge_head_count, kint *edge_entries, kint *edge_heads,
            kint &edge_count, kint edge_capacity, kint &is_new, kint &face_index);

// The entry of the edge (IEX1, IEX2), 0 when absent.
kint tet_lookup_boundary_edge(const kint &k, const kint *edge_entries, const kint *edge_heads);
// The entry of the face (IF1, IF2, IF3) in any order, 0 when absent or marked.
kint tet_lookup_boundary_face(const kint &k, const kint *face_entries, const kint *face_heads);
// The same along the chain starting at entry HEAD_SLOT (not 0).
kint tet_find_face_in_hash(kint k, const kint *face_entries, kint head_slot);

}  // namespace qv::tetra

#endif
