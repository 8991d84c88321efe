#ifndef QV_TETRA_NEWBOR_H
#define QV_TETRA_NEWBOR_H

// NEWBOR ("nouveau bord"): the first step of a missing face's bubble
// fallback. Peels ears off the closed POLYGON(1..POLYGON_COUNT): a
// candidate (face table entries FIRST_NEW_FACE..FACE_COUNT) covering two
// consecutive polygon edges that no other candidate holds is accepted (its
// table entry's first word negated) and its apex leaves the polygon. An ear
// whose new edge would join two vertices of one side of the face's initial
// BORDER(1..BORDER_COUNT) that are not neighbours there is refused; the
// side of border vertex i is BORDER_KINDS(i) (corners -2, -3, -1 of the
// face, points on its sides 1, 2, 3; see tet_face_side_labels). POLYGON
// and POLYGON_COUNT are rewritten to what remains, BORDER_LEFT its vertex
// count; when the polygon vanishes the candidates left unaccepted leave the
// table (first word 0). FOUND the number of candidates; INIFA is only
// traced. LIST (3 words an edge, LIST_CAPACITY edges) and FACES
// (FACES_CAPACITY words) are scratch; too little of either sets NAMERR
// "NEWBOR  " and LERROR.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void newbor(const kint &k, kint *POLYGON, kint &POLYGON_COUNT, kint *LIST, const kint &LIST_CAPACITY,
            const kint *BORDER, const kint &BORDER_COUNT, const kint *BORDER_KINDS, kint *FACES,
            const kint &FACES_CAPACITY, kint &BORDER_LEFT, kint *FACE_ENTRIES, const kint &FACE_COUNT,
            const kint &FIRST_NEW_FACE, kint &FOUND, const kint &INIFA);

// The side labels of a face's border BORDER(1..N), which starts at the
// face's first corner and meets FACE_VERTICES(2) and (3) in that order:
// corners -2, -3, -1, points between them 1 (first side), 2, 3; LABELS(N+1)
// repeats LABELS(1).
void tet_face_side_labels(const kint *FACE_VERTICES, const kint *BORDER, const kint &N, kint *LABELS);

}  // namespace qv::tetra

#endif
