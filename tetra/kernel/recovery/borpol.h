#ifndef QV_TETRA_BORPOL_H
#define QV_TETRA_BORPOL_H

// BORPOL ("bord du polygone"): whether the sub-faces a missing face's
// recovery entered (face table entries FIRST_SUB_FACE..FACE_COUNT whose
// first word is not 0; 4 words each: smallest vertex, its sign a mark,
// largest, sum, next) tile the closed polygon BORDER(1..BORDER_COUNT)
// exactly. The triangles are peeled off the border inwards as ears; RESULT
// 0 when triangles and border run out together (or the border runs out
// with triangles left, a warning), 1 otherwise; BORDER_LEFT the border
// entries left. LIST (4 words per entry, LIST_CAPACITY entries) and ACTIVE
// (ACTIVE_CAPACITY words) are scratch. A triangle on four border entries,
// or scratch too small for the border and two entries per triangle, sets
// NAMERR "BORPOL  " and LERROR.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void borpol(const kint &k, kint *LIST, const kint &LIST_CAPACITY, kint *ACTIVE, const kint &ACTIVE_CAPACITY,
            const kint *FACE_ENTRIES, const kint &FIRST_SUB_FACE, const kint &FACE_COUNT, const kint *BORDER,
            const kint &BORDER_COUNT, kint &BORDER_LEFT, kint &RESULT);

// Whether the live sub-faces of the range (first word not 0) form one disc
// whose rim is BORDER: every border edge on exactly one of them, every
// other edge on exactly two, and vertices - edges + faces = 1. It reads
// the table only, so it also judges what the bubble fallback presumed:
// a border closed by faces already entered on the other side, or a
// closed bubble left beside the disc, is no tiling.
bool tet_sub_faces_tile_border(const kint *FACE_ENTRIES, const kint &FIRST_SUB_FACE, const kint &FACE_COUNT,
                               const kint *BORDER, const kint &BORDER_COUNT);

}  // namespace qv::tetra

#endif
