#ifndef QV_TETRA_INPUT_FACES_H
#define QV_TETRA_INPUT_FACES_H

// The session's input triangles as the kernel's failure reports name them:
// a face of the kernel (three vertex numbers, the box's first) is the input
// triangle with those corners, given by its number, its tag and its
// corners' middle in the input's coordinates; a face the recovery keeps
// losing is named with the input triangle that comes nearest to it away
// from their common corners, the face it probably overlaps. The index is
// read from the session's input mesh on the first question of a run and
// dropped with the run's input; questions that cannot be answered (no
// input, no memory) answer false and leave the faces named by their
// vertices.

#include <cstdint>

#include "tetra/kernel/messages/kernel_lines.h"
#include "tetra/src/tetra_session.h"

struct tet_input_faces;

// The input triangle with the kernel vertices' corners; false when none.
bool tet_find_input_face(quorvane_tetra_session_t *session, std::int64_t k, const std::int64_t vertices[3],
                         tet_input_triangle &face);
// The input triangle nearest to triangle `number` away from their common
// corners, the point midway between them and their distance; false when
// the input has no other triangle.
bool tet_find_nearest_input_face(quorvane_tetra_session_t *session, std::int64_t number, tet_input_triangle &other,
                                 double &distance);
// Frees the session's index (a run's input may change before the next).
void tet_release_input_faces(quorvane_tetra_session_t *session);

#endif
