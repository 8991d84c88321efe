#ifndef QV_TETRA_TET_COLLAPSE_ADDED_H
#define QV_TETRA_TET_COLLAPSE_ADDED_H

// The collapses of added points of recovered sub-faces (entries
// FIRST_SUB_FACE..face_count with a positive first word; added points are
// numbered from FIRST_ADDED_POINT) onto another corner of their sub-face.
// The three passes share one frame: the sub-faces are scanned, the pass's
// collapses tried on each entry (p onto q succeeded when VELEM(p) is 0
// afterwards; the sub-faces holding p and q leave the table, those holding
// p are entered again with q), the scan restarting after each change; when
// no collapse of an entry succeeds, the shells of the edges from its added
// corners to input vertices off BORDER are swapped by the pass's rule and
// the entry tried again. MERGED_COUNT: the changes. LIST (LIST_CAPACITY)
// is scratch. The caller tests LERROR and LPLMEM.
//
// tet_collapse_added_pairs: l onto s, m onto s, m onto l, both added,
// with tu2koq; shells of at most 6 swapped (tet_try_shell_swap).
// tet_collapse_added_points: every ordered pair, p added, with tuekoq,
// when tet_check_collapse_along_edges allows it; the same swaps.
// co5lap: every ordered pair, p added, with tuekoq; only shells of 4,
// swapped when the new edge joins two points of the face (VMARK equal to
// FACE_MARK, tet_swap_diagonal_on_face) and two sub-faces hold the old
// one: those two are replaced by the two on the new edge (counted in
// MERGED_COUNT). Standard input is never read.
//
// tet_check_collapse_along_edges: ALLOWED 0 when collapsing P onto Q would
// flatten an element of P's ball along a recovered edge (chain rows: ends
// CHAIN_ENDS(2i-1, 2i), pieces n = CHAIN_POINTS(2i-1), added points f ..
// f + n - 2 with f = CHAIN_POINTS(2i)): Q and two other vertices of an
// element without Q all on one recovered edge.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_collapse_added_pairs(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE,
                              const kint *BORDER, const kint &BORDER_COUNT, kint *LIST,
                              const kint &LIST_CAPACITY, const kint &FIRST_ADDED_POINT, kint *ELEM,
                              kint *NEIG, kint &NE, double *COOR, kint *VELEM, kint *MARK, kint &STAMP,
                              kint &MERGED_COUNT);

void tet_collapse_added_points(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE,
                               const kint *CHAIN_ENDS, const kint *CHAIN_POINTS, const kint &CHAIN_COUNT,
                               const kint *BORDER, const kint &BORDER_COUNT, kint *LIST,
                               const kint &LIST_CAPACITY, const kint &FIRST_ADDED_POINT, kint *ELEM,
                               kint *NEIG, kint &NE, double *COOR, kint *VELEM, kint *MARK, kint &STAMP,
                               kint &MERGED_COUNT);

void co5lap(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE, const kint *BORDER,
            const kint &BORDER_COUNT, kint *LIST, const kint &LIST_CAPACITY, const kint *VMARK,
            const kint &FACE_MARK, const kint &FIRST_ADDED_POINT, kint *ELEM, kint *NEIG, kint &NE,
            double *COOR, kint *VELEM, kint *MARK, kint &STAMP, kint &MERGED_COUNT);

void tet_check_collapse_along_edges(const kint &k, const kint *ELEM, const kint *NEIG, const kint &P,
                                    const kint &Q, const kint *VELEM, kint *LIST, const kint &LIST_CAPACITY,
                                    kint *MARK, kint &STAMP, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
                                    const kint &CHAIN_COUNT, kint &ALLOWED);

// OK 1 when both ends of the edge that CONFIG (1 or 2) of the swap test
// makes in the four-element SHELL of EDGE carry FACE_MARK in VMARK.
void tet_swap_diagonal_on_face(const kint &k, const kint *SHELL, const kint &CONFIG, const kint *EDGE,
                               const kint *ELEM, const kint *VMARK, const kint &FACE_MARK, kint &OK);

}  // namespace qv::tetra

#endif
