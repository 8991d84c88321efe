#ifndef QV_TETRA_REMBDF_H
#define QV_TETRA_REMBDF_H

// REMBDF (rebuild the boundary face table). FACE_COUNT > 0: drops the
// marked and dropped entries (first word not positive), closes the gaps in
// order and rebuilds the chains. FACE_COUNT 0: fills the table from the
// input face hash (entries smallest, largest, next; FACE_HEADS_IN[s - 1] the
// chain of vertex sum s), sums in increasing order. A face on a box corner
// (vertex 1 to 8) fails with 23602 ("REMBDF01" / "REMBDF02"), LERROR set.
// ELEM_MARK, ELEM_LISTS and SPARE are not used. The edge table is not touched.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void rembdf(kint k, const kint *elem_mark, const kint *elem_lists, const kint *face_entries_in,
            const kint *face_heads_in, const kint *spare, kint *face_entries, kint *face_heads,
            kint face_head_count, kint &face_count);

}  // namespace qv::tetra

#endif
