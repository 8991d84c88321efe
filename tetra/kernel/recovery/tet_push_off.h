#ifndef QV_TETRA_TET_PUSH_OFF_H
#define QV_TETRA_TET_PUSH_OFF_H

// Moving a vertex off the plane of a triangle that forcing must cross,
// keeping its ball valid.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Tries two passes of 27 positions around VERTEX (steps of 1/100, then
// 1/50, of its distance to the nearest centroid of BALL(1..NBALL)) for the
// best product of distance to the plane of TRIANGLE and smallest ball
// volume; the vertex moves only into a ball element, and its FIELD value
// is interpolated there. OUT := 1 when it did not move, else 0.
void tet_push_vertex_off_plane(const kint &k, const kint *TRIANGLE, double *COOR, double *FIELD,
                               const kint *ELEM, const kint &VERTEX, const kint *BALL, const kint &NBALL,
                               kint &OUT);

}  // namespace qv::tetra

#endif
