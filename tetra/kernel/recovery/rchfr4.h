#ifndef QV_TETRA_RCHFR4_H
#define QV_TETRA_RCHFR4_H

// RCHFR4 (search of the regions, recovery mode): the component search of
// the default road with the recovery mode's boundary face table as walls.
// COLOUR(0..NE): 0 the outside (deleted, first vertex negated), 1, 2, ...
// the components; MODE as for rchfr3 (0 keep colour 1 only, -1 / 1 keep
// all but the outside, other: colour 2 also deleted when it is the last),
// on exit the number of components. FAILED 1 when nothing is kept (3101);
// SEED 0 gives 3100. NEMAX, NPMAX and FACE_CAPACITY are not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void rchfr4(kint k, kint *stack, kint *colour, kint *elem_vertices, kint *elem_neighbours, kint nemax, kint ne,
            kint seed, kint npmax, const kint *face_entries, const kint *face_heads, kint face_head_count,
            kint face_capacity, kint &mode, kint &failed);

}  // namespace qv::tetra

#endif
