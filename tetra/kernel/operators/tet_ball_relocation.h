#ifndef QV_TETRA_TET_BALL_RELOCATION_H
#define QV_TETRA_TET_BALL_RELOCATION_H

// Moves one point toward the weighted mean of the ideal points of its ball
// elements (the apex of a near-regular element over each opposite face,
// worse elements weighing more), keeping a step only when every element
// stays valid and strictly better than the worst one before it. Qualities
// handed in and out are inverse shape qualities (2 sqrt 6 for the regular
// element, larger is worse). Only the point's coordinates change; the faces
// of the ball are kept in the record's m_qhxqor scratch (1,024 entries).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Largest ball the scratch holds.
inline constexpr kint kRelocationBallCap = 1024;

// The face (A, B, C) of the element row opposite its vertex V, in the
// element's own orientation: (A, B, C, V) is positive with the element.
void tet_face_opposite(const kint *ROW, const kint &V, kint &A, kint &B, kint &C);

// Vertex V with the ball BALL(1..NBALL) of element ids. Nothing moves when
// some element is not positive, when the worst inverse quality is already
// at most TARGET, when the ball exceeds the scratch, or when the move does
// not bring the worst below 0.99 x REFERENCE.
void tet_relocate_vertex_in_ball(const kint &k, const kint *ELEM, const kint *BALL, const kint &NBALL,
                                 double *COOR, const kint &V, const kint &MAXITER, const double &TARGET,
                                 const double &REFERENCE);

// The point S on the edge (X, Y) with the closed ring RING(1..n+1): the ball
// is, per ring edge (r, r'), the elements over (r', X, r) and (r, Y, r').
// MOVED 1 when S was left at a new place; QUALITY the worst inverse quality
// of the start, or of the last accepted place once a step stood (then also
// when the move was undone). Neither is touched beyond MOVED 0 when an
// element is not positive at the start or n is outside 1..512.
void tet_local_config_quality_b(const kint &k, const kint *RING, const kint &n, const kint &X, const kint &Y,
                                const kint &S, double *COOR, const kint &MAXITER, const double &REFERENCE,
                                kint &MOVED, double &QUALITY);

}  // namespace qv::tetra

#endif
