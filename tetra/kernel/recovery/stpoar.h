#ifndef QV_TETRA_STPOAR_H
#define QV_TETRA_STPOAR_H

// STPOAR ("Steiner points on edges", "arêtes"): takes the Steiner points of
// split boundary edges off the boundary, one a pass. A point P whose two
// sub-edges each carry two table faces is split in two across the surface:
// the faces around P are re-triangulated without it (tet_triangulate_link_
// arcs), flat element pairs fill the gap, P keeps one side and its copy P'
// (same position and size) the other; both are then relaxed and their
// removal tried. A point whose sub-edges carry one face each goes to the
// first variant (stpoa1): the ball sorted into the two sides of the open
// fan, the fan completed into a separating surface by the faces between
// the sides, then split the same way. A point whose sub-edges carry three
// faces each (stpoa3) is split into three, one copy a sector of its ball
// between the three walls, each wall ear-cut without it.
// Chain i: ends CHAIN_ENDS(2i-1, 2i), pieces L = CHAIN_POINTS(2i-1), first
// point s = CHAIN_POINTS(2i) (points s .. s + L - 2 from the first end).
// Points above NP_FIXED are Steiner points. WORK: six slices of SLICE
// words (faces around P, the link loop, its copy, the side pairs, the
// ball, the skipped points then the flood queue). STATUS 0 no face holds
// a Steiner point; k > 0 only the k skipped points remain; 1 the pass
// limit or a refused centroid split; -1 failure (a failed
// re-triangulation too, never taken for a clean boundary).
//
// tet_loop_arc_sides: -10 when exactly one of the element's vertices lies
// strictly inside each arc of the loop between PREV and NEXT, 0 when one
// or two lie on the arcs otherwise, 1 else.
// tet_toggle_element_faces: the element's faces that are entries of FACE_
// LIST(1..N) leave the table, the others enter it.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void stpoar(const kint &k, const FaceTable &table, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP, const kint &NP_FIXED,
            const kint &NP_AT_START, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            kint *WORK, const kint &SLICE, kint *MARK, kint &STAMP, kint &STATUS);

// tet_count_listed_faces_of_element: how many of the faces (A, B, C),
// (B, C, X), (A, C, X), (A, B, X) of an element are entries of FACE_LIST
// (1..N, positive); OPPOSITE the vertex off the last one found.
// tet_set_mark_and_record: MARK_SLOT := VALUE and ELEMENT appended to the
// history. tet_list_contains: FOUND 1 when VALUE is in LIST(1..COUNT).
void tet_count_listed_faces_of_element(const kint &k, const kint &N, const kint *FACE_LIST,
                                       const kint *FACE_ENTRIES, const kint &X, const kint &A, const kint &B,
                                       const kint &C, kint &OPPOSITE, const kint &POINT, kint &COUNT);
void tet_set_mark_and_record(const kint &k, const kint &ELEMENT, kint &MARK_SLOT, const kint &VALUE,
                             kint *HISTORY, kint &HISTORY_COUNT);
void tet_list_contains(const kint &k, const kint &VALUE, const kint *LIST, const kint &COUNT, kint &FOUND);

// tet_split_ball_by_walls: the ball's elements (marked -1234) flooded
// into regions -1, -2, -3 from BALL(1), never across a wall face; a fourth
// piece keeps -1234. bulte3: 10 when two of the element's vertices (P,
// PREV, NEXT aside) lie on one wall polygon, -10 when it touches exactly
// two polygons once each, 0 else. mapoa3: the three polygons (entries
// 1..N1, ..N2, ..N3) ear-cut into twin pairs with apex NP, the pairs of
// polygon p from FIRST_PAIR(p); RESULT 1 when all three are cut.
void tet_split_ball_by_walls(const kint &k, const kint *BALL, const kint &N, const kint *ELEM, const kint *NEIG,
                             kint *MARK, kint &STAMP, const kint &NWALLS, const kint *WALLS,
                             const kint *FACE_ENTRIES);
void bulte3(const kint &k, const kint &N1, const kint &N2, const kint &N3, const kint *POLYGONS, const kint &Q1,
            const kint &Q2, const kint &Q3, const kint &Q4, const kint &PREV, const kint &NEXT, const kint &P,
            kint &ANSWER);
void mapoa3(const kint &k, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS, const kint &CHAIN_COUNT,
            const kint &NP, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, const kint &N1, const kint &N2,
            const kint &N3, kint *POLYGONS, kint *FIRST_PAIR, kint &RESULT);

void tet_loop_arc_sides(const kint &k, const kint &N, const kint *LOOP, const kint *VERTICES,
                        const kint &PREV, const kint &NEXT, kint &RESULT);

void tet_toggle_element_faces(const kint &k, const kint *VERTICES, const kint *FACE_LIST, const kint &N,
                              const FaceTable &table);

// Whether a live entry of the table is a face through V of an element of
// BALL(1..N) (entries signed): V is still on the boundary, and a move or a
// removal of it would take those faces out of the mesh.
bool tet_ball_holds_table_face(const FaceTable &table, const kint *ELEM, const kint *BALL, kint N, kint V);

}  // namespace qv::tetra

#endif
