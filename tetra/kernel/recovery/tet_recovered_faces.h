#ifndef QV_TETRA_TET_RECOVERED_FACES_H
#define QV_TETRA_TET_RECOVERED_FACES_H

// Two services of the face stage over the recovered-face table (bdarfa.h).
//
// tet_remove_points_by_kind: removes added points by collapsing or merging
// them into another corner of a table face, the rule chosen by the corners'
// kinds (input vertex v <= EDGE_POINT_BOUND; point on a recovered edge up
// to EDGE_POINT_TOP; point inside a face above it). A point on a recovered
// edge only moves along that edge; a face of three input vertices is
// marked final (first word negated). Chain row i: ends CHAIN_ENDS(2i-1,
// 2i), pieces n = CHAIN_POINTS(2i-1) and first added point f =
// CHAIN_POINTS(2i), its added points f .. f + n - 2. REMOVED the points
// removed. LERROR (tu2koq) or LPLMEM (a full table) return at once.
//
// tet_clip_face_polygon: clips ears off a face's boundary POLYGON (corners
// FACE_VERTICES in polygon order, POLYGON(1) the first, side points
// between them) while the triangles are faces of the mesh, entering each
// such triangle in the table; a clipped vertex is negated in POLYGON.
// STATUS 0 when the polygon was triangulated whole (CLIPPED = count - 2),
// 1 otherwise. SIDE_LABELS: scratch of POLYGON_COUNT + 1 entries.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_remove_points_by_kind(const kint &k, const FaceTable &table, const kint *CHAIN_ENDS,
                               const kint *CHAIN_POINTS, const kint &CHAIN_COUNT, double *COOR, kint *VELEM,
                               const kint &EDGE_POINT_BOUND, const kint &EDGE_POINT_TOP, kint *ELEM,
                               kint *NEIG, kint *MARK, kint &STAMP, kint &REMOVED);

void tet_clip_face_polygon(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE,
                           const kint *VELEM, const kint *FACE_VERTICES, kint *POLYGON,
                           const kint &POLYGON_COUNT, kint &CLIPPED, kint *MARK, kint &STAMP,
                           kint *SIDE_LABELS, kint &STATUS, const FaceTable &table);

}  // namespace qv::tetra

#endif
