#ifndef QV_TETRA_TET_STEINER_POINTS_H
#define QV_TETRA_TET_STEINER_POINTS_H

// Where the pipe recovery puts a Steiner point on a missing edge (A, B):
// on the side A-B of a triangle where a segment crosses it, or on an
// element's face where the edge crosses it. Parameters are truncated to
// sixteen fractional bits so that runs repeat bit for bit.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The largest multiple of 2^-16 strictly below x (0 when x <= 2^-16).
double tet_truncate16(double x);

// TRIANGLE (A, B, C), SEGMENT (D, E): POINT's coordinates at A + T (B - A),
// T the crossing's distance from A over |B - A|, truncated and clamped to
// [0.01, 0.99]; POINT becomes A or B when within 0.01 of it, 0 when the
// segment does not cross the triangle.
void tet_point_on_edge_at_crossing(const kint &k, const kint *TRIANGLE, const kint *SEGMENT, kint &POINT,
                                   double *COOR, double &T);
// POINT's coordinates where EDGE (A, B) crosses the face opposite local
// vertex FACE of the element LIST(POSITION - 1), moved inwards until no
// barycentric coordinate exceeds 0.95; a coordinate in which A and B agree
// is copied exactly. LERROR for FACE outside 1..4.
void tet_point_on_face_at_crossing(const kint &k, const kint *LIST, const kint &POSITION, const kint *ELEM,
                                   const kint &FACE, const kint *EDGE, const kint &POINT, double *COOR);

}  // namespace qv::tetra

#endif
