#ifndef QV_TETRA_GKSHOL_H
#define QV_TETRA_GKSHOL_H

// GKSHOL (check of the skin's holes): reports (3109) every edge of a face
// of the recovery table that no other face holds, at most 1001 of them,
// between the messages 3300 and 3301. STATUS := the number of free edges
// reported, 0 for a closed surface. The table's third words become the
// middle vertices: it is no longer searchable afterwards. Vertices are
// reported plus VERTEX_OFFSET.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void gkshol(kint k, kint *face_entries, kint face_count, kint vertex_offset, kint &status);

}  // namespace qv::tetra

#endif
