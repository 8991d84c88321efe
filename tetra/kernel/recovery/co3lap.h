#ifndef QV_TETRA_CO3LAP_H
#define QV_TETRA_CO3LAP_H

// The merges of added points of recovered sub-faces (face table entries
// FIRST_SUB_FACE..face_count with a positive first word); added points are
// those numbered from FIRST_ADDED_POINT.
//
// co3lap ("collapse" of 2 into 1): merges the two ends of a sub-face edge
// that are both added points, the removed end L into the kept end M moved
// to their midpoint, trying the pairs (s, l), (s, m), (l, s), (l, m),
// (m, s), (m, l) of each entry (smallest, largest, middle vertex) in six
// passes and starting again after each merge. co4lap: merges the three
// corners of a sub-face that are all added points into the first, moved to
// their centroid; when that fails, swaps the shells (of at most 6
// elements) of the corners' edges to input vertices not on BORDER and
// tries again. Both re-mesh the union of the points' balls from the kept
// point (tet_remesh_cavity_from_point), moving it 5 % toward a merged
// point's first position on each refusal, at most 32 times, and put it
// back when every try fails. After a merge the sub-faces holding two of
// the merged points leave the table and those holding a removed point are
// entered again with the kept one. MERGED_COUNT: points removed (VELEM 0);
// co4lap lowers NP when the removed points were the last ones. LIST
// (LIST_CAPACITY entries, four per cavity element) and MATCH_HEADS (zero,
// one slot per sum of two vertex numbers) are scratch. A failing element
// that holds neither point sets NAMERR "CO3LAP  " and LERROR; a full table
// LPLMEM (bdarfa). The caller tests both.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void co3lap(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE, const kint &FIRST_ADDED_POINT,
            kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, double *COOR, kint *VELEM, kint *MARK,
            kint &STAMP, kint *LIST, const kint &LIST_CAPACITY, kint *MATCH_HEADS, kint &MERGED_COUNT);

void co4lap(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE, const kint *BORDER,
            const kint &BORDER_COUNT, const kint &FIRST_ADDED_POINT, kint *ELEM, kint *NEIG, kint &NE,
            const kint &NEMAX, double *COOR, kint &NP, kint *VELEM, kint *MARK, kint &STAMP, kint *LIST,
            const kint &LIST_CAPACITY, kint *MATCH_HEADS, kint &MERGED_COUNT);

}  // namespace qv::tetra

#endif
