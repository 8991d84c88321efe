#ifndef QV_TETRA_ECRBDF_H
#define QV_TETRA_ECRBDF_H

// ECRBDF (écriture, write the boundary faces): ends the face partition by
// unmarking every face of the recovery table (negative first words made
// positive). At IMPRE < 0 it traces the counts on the print unit and, in
// debug mode only, writes the broken skin as "kcfa.faces" and
// "kcfa.points" under the session's debug directory. A file that cannot be
// opened: "ECRBDF01" (faces, table still marked) or "ECRBDF02" (points),
// LERROR set. FACE_HEAD_COUNT is the number of sums FACE_HEADS_IN covers;
// VERTEX_MAP and VERTEX_LIST are scratch of NP words; FACE_HEADS is not read.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void ecrbdf(kint k, kint *vertex_map, kint *vertex_list, const kint *face_entries_in, const kint *face_heads_in,
            kint shown_count, kint *face_entries, const kint *face_heads, kint face_head_count, kint face_count,
            const double *xyz, kint np);

}  // namespace qv::tetra

#endif
