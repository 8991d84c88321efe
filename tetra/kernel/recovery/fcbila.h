#ifndef QV_TETRA_FCBILA_H
#define QV_TETRA_FCBILA_H

// FCBILA (faces: bilan, the balance): counts how many faces of the
// recovery face table and how many input boundary edges (input hash:
// entries smaller vertex, next; heads by vertex sum) are in the mesh.
// MISSING_* := what is not; any missing gives 3333 ("FCBILA  ", LERROR).
// An edge of a boundary face present in the mesh that is no input edge is
// a topology failure (9999). EDGE_SEEN / FACE_SEEN are scratch, one word
// per input edge / table entry. EDGE_HEAD_COUNT_IN is not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void fcbila(kint k, const kint *edge_entries_in, const kint *edge_heads_in, kint edge_head_count_in,
            kint input_edge_count, const kint *face_entries, const kint *face_heads, kint face_head_count,
            kint face_count, const kint *elem_vertices, kint ne, kint *edge_seen, kint *face_seen,
            kint &missing_edges, kint &missing_faces);

}  // namespace qv::tetra

#endif
