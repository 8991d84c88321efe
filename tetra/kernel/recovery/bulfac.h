#ifndef QV_TETRA_BULFAC_H
#define QV_TETRA_BULFAC_H

// BULFAC ("bulle, faces"): the second step of the bubble fallback. Decides,
// turn after turn, which candidates (entries FIRST_SUB_FACE + INIFA ..
// FACE_COUNT) close the border POLYGON(1..POLYGON_COUNT): a candidate that
// alone touches a border edge is sure; without sure faces the first with
// two border edges is taken; each face taken toggles its edges in the
// border. Candidates left undecided leave the table (first word 0), those
// newbor accepted get their first word back. BORDER_LEFT the border edges
// left (0: the bubble is closed), FOUND the faces taken. LIST (2 words an
// edge) and BORDER_SAVED (one word an edge), LIST_CAPACITY edges each, and
// FACES (FACES_CAPACITY words) are scratch; too little sets NAMERR
// "BULFAC  " and LERROR.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void bulfac(const kint &k, const kint *POLYGON, const kint &POLYGON_COUNT, kint *LIST,
            const kint &LIST_CAPACITY, kint *BORDER_SAVED, kint *FACES, const kint &FACES_CAPACITY,
            kint &BORDER_LEFT, kint *FACE_ENTRIES, const kint &FACE_COUNT, const kint &FIRST_SUB_FACE,
            kint &FOUND, const kint &INIFA);

}  // namespace qv::tetra

#endif
