#ifndef QV_TETRA_SOUSFA_H
#define QV_TETRA_SOUSFA_H

// SOUSFA ("sous-faces"): recovers one missing boundary face as sub-faces.
// Every edge crossing it (CROSS_EDGES rows (a, b, kind) from coqper: kind 0
// the face FACE_VERTICES, 1 the triangle POLYGON(1..3), -j the fan triangle
// (centroid in slot NPMAX, POLYGON(j), POLYGON(j + 1))) is broken where it
// meets the face, by a new point or by an end already on it; every point
// now on the face carries FACE_MARK in VMARK. The added points are merged
// away or smoothed where they can be, the element faces whose three
// vertices carry the mark are entered in the table from FIRST_SUB_FACE on,
// and borpol checks that they tile BORDER; when they do not, the bubble
// fallback (newbor, bulfac) peels and classifies the faces entered from
// FIRST_SUB_FACE + INIFA on (the INIFA before them were found before the
// splitting), and the searches through the mesh (trofac, trafac) close
// what border it leaves; what the fallback presumes counts only when the
// sub-faces are one disc on BORDER (tet_sub_faces_tile_border). Once the
// face is present, the points added for it are collapsed onto other
// corners of their sub-faces or merged where the mesh allows (the recovered
// edges, chain rows as in tet_collapse_added.h, keep the collapses from
// flattening elements along them). STATUS 0 when the face is present as
// sub-faces, 1 when not. Points up to EDGE_POINT_BOUND are input points,
// or points the earlier rounds added inside (on no boundary edge: taken
// onto the face when it passes next to them, like the points above the
// bound up to EDGE_POINT_TOP, Steiner points of earlier edges).
// CROSS_CAPACITY: rows of CROSS_EDGES; its third column is the list
// of points whose surroundings are searched for sub-faces, and a full list
// ends the face as not recovered. The caller tests LERROR and LPLMEM.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void sousfa(const kint &k, const FaceTable &table, const kint &FIRST_SUB_FACE, const kint &INIFA,
            const kint *CHAIN_ENDS, const kint *CHAIN_POINTS, const kint &CHAIN_COUNT,
            const kint *REQ_ENTRIES, const kint *REQ_HEADS, const kint &REQ_HEAD_COUNT,
            const kint *FACE_VERTICES, const kint *POLYGON, const kint &POLYGON_COUNT, const kint *BORDER,
            const kint &BORDER_COUNT, double *COOR, double *SIZE, kint *VELEM, kint &NP,
            const kint &EDGE_POINT_BOUND, const kint &EDGE_POINT_TOP, const kint &NPMAX, kint *ELEM,
            kint *NEIG, kint &NE, const kint &NEMAX, kint *LIST, const kint &LIST_CAPACITY, kint *CROSS_EDGES,
            const kint &CROSS_CAPACITY, kint &CROSS_COUNT, kint *MARK, kint &STAMP, kint *VMARK,
            const kint &FACE_MARK, kint &STATUS);

// Moves V, a point added on a face, toward the centre of its ball's
// corners that carry FACE_MARK, in at most STEPS + 1 trials that never let
// an element of BALL(1..N) fall below the smallest before the move. MOVED
// 1 when a checked step was kept.
void tet_smooth_face_point(const kint &k, const kint *ELEM, const kint *BALL, const kint &N, double *COOR,
                           const kint &V, const kint *VMARK, const kint &FACE_MARK, const kint &STEPS,
                           kint &MOVED);

}  // namespace qv::tetra

#endif
