#ifndef QV_TETRA_STPOFA_H
#define QV_TETRA_STPOFA_H

// STPOFA ("Steiner points on faces"): takes the Steiner points left inside
// recovered faces (points above NP_AT_START) off the boundary, one a pass.
// The table faces around a point P form a disc; P is split in two across
// it (P keeps side A, a new point Q takes side B), the disc's polygon is
// cut into ears without P (mapofa) and both sides of each new triangle
// are filled with a flat element (apex P on side A, Q on side B); the new
// triangles replace the disc in the table, and P and Q are relaxed and
// their removal tried. An element touching the disc with two faces has its
// faces toggled in the table instead. WORK: six slices of SLICE words
// (faces, polygon, its copy, wall pairs, ball, fill stack). The slots
// NPMAX and NPMAX - 1 hold the two trial points. RESULT 0 no face holds
// such a point; -1 a failure (a disc edge without element, a polygon the
// ears do not cut, the passes no longer progressing, a list too short).
//
// mapofa cuts POLYGON (N entries of two vertices, closed) into N - 2 ears
// well shaped from both trial points, holding no other polygon vertex and
// not along a split edge, appending the twin pair of each (apex NP + 1).
// RESULT 1 on success; 0 with the pairs dropped and the polygon restored
// from SAVED otherwise. tet_triangle_area2_sorted: twice the triangle's
// area, from its smallest-numbered vertex (the same for every order).

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void stpofa(const kint &k, const FaceTable &table, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP,
            const kint &NP_AT_START, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX,
            kint *WORK, const kint &SLICE, kint *MARK, kint &STAMP, kint &RESULT);

void mapofa(const kint &k, const double *COOR, const kint *CHAIN_ENDS, const kint *CHAIN_POINTS,
            const kint &CHAIN_COUNT, const kint &NP, const kint &NPMAX, kint *ELEM, kint *NEIG, kint &NE,
            const kint &NEMAX, kint *POLYGON, const kint *SAVED, const kint &N, kint &RESULT);

double tet_triangle_area2_sorted(const kint &k, const double *COOR, const kint &A, const kint &B,
                                 const kint &C);

}  // namespace qv::tetra

#endif
