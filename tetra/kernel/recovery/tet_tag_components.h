#ifndef QV_TETRA_TET_TAG_COMPONENTS_H
#define QV_TETRA_TET_TAG_COMPONENTS_H

// The subdomains of the final recovered mesh, walled by the recovery face
// table: from the element of the user's first vertex (VERTEX_OFFSET + 1),
// each element's first neighbour entry becomes its subdomain number, and
// FACE_RECORDS(1..3, n) one face bounding subdomain n, oriented out of it,
// less VERTEX_OFFSET. 3109 when that vertex has no element, 3123 past
// MAX_COMPONENTS, 3102 when elements stay unreached. Afterwards the
// neighbour rows are tags, not links. NEMAX, NP and FACE_COUNT are not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_tag_components(kint k, kint *stack, kint *colour, const kint *vertex_elem, kint *elem_vertices,
                        kint *elem_neighbours, kint nemax, kint ne, kint np, kint *face_records, kint max_components,
                        kint vertex_offset, const kint *face_entries, const kint *face_heads, kint face_head_count,
                        kint face_count, kint &n_components);

// One subdomain: floods from SEED with VALUE, tagging and recording as
// above; returns an unreached element behind a wall, 0 when none.
// VISITED := the elements expanded.
kint tet_flood_tag_component(kint k, kint *elem_vertices, kint *elem_neighbours, kint *stack, kint *colour,
                             kint *face_records, kint vertex_offset, kint nemax, const kint *face_entries,
                             const kint *face_heads, kint face_head_count, kint face_count, kint seed, kint value,
                             kint &visited);

}  // namespace qv::tetra

#endif
