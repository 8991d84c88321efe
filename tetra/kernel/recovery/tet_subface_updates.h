#ifndef QV_TETRA_TET_SUBFACE_UPDATES_H
#define QV_TETRA_TET_SUBFACE_UPDATES_H

// The sub-face bookkeeping shared by the merges and collapses of added
// points: the sub-faces of a missing face are the table entries from
// FIRST_SUB_FACE on whose first word is positive (bdarfa.h).
//
// tet_drop_subfaces_sharing: every sub-face other than ENTRY holding two
// of A, B, C (C 0 for the pair A, B) leaves the table; their number.
// tet_reenter_subfaces: every sub-face up to the count read on entry that
// holds REMOVED leaves the table and is entered again with KEPT in its
// place; false when bdarfa set LERROR or LPLMEM.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

kint tet_drop_subfaces_sharing(const FaceTable &table, const kint &FIRST_SUB_FACE, const kint &ENTRY,
                               const kint &A, const kint &B, const kint &C);
bool tet_reenter_subfaces(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE,
                          const kint &REMOVED, const kint &KEPT);

}  // namespace qv::tetra

#endif
