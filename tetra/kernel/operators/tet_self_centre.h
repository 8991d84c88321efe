#ifndef QV_TETRA_TET_SELF_CENTRE_H
#define QV_TETRA_TET_SELF_CENTRE_H

// Self-centring of the elements that stand on a protected boundary face
// with their fourth vertex inside: that vertex is moved toward a point above
// the face until the element's circumcentre lies inside it, as long as its
// ball stays valid and improves. Circumcentres live in locals, never in a
// scratch slot of COOR. Arrays are flat and numbered from 1.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// SUB(1..4) := six times the signed volume of the element with vertex i
// replaced by the point X (x, y, z); they add up to six times its volume.
void tet_point_sub_volumes(const kint &k, const double *COOR, const double *X, const kint *ROW, double *SUB);
// The sum of those four sub-volumes that are below 10 (0 when none is).
double tet_small_sub_volume_sum(const kint &k, const double *COOR, const double *X, const kint *ROW);
// Over the ball BALL(1..n): VMIN the smallest six-fold volume, WORST the
// largest shape value (an element not above EPSVOL counts 100000, but the
// first is measured as tet_element_shape_quality does) and ANGLE the most
// extreme dihedral angle of the worst element, in degrees. WORST -1 and
// ANGLE 200 when the first element is not positive; the scan stops at the
// first element that is not.
void tet_ball_quality_angles(const kint &k, const kint *BALL, const kint &n, const kint *ELEM, const double *COOR,
                             double &VMIN, double &WORST, double &ANGLE);
// Moves V (the interior vertex of element E standing on the face (A, B, C))
// toward the apex above that face, at most three damped trials; REF is the
// reference sum of non-positive sub-volumes (in/out). LIST holds 1024
// element numbers for the ball; MARK and STAMP serve boulem.
void tet_move_vertex_toward_face_apex(const kint &k, const kint &V, double *COOR, double &REF, const kint &A,
                                      const kint &B, const kint &C, const kint *ELEM, const kint &E,
                                      const kint *NEIG, kint *LIST, kint *MARK, kint &STAMP);
// The treatment over the elements 1..NE (boundary points: at most NP3S3).
void tet_self_centre_boundary_elements(const kint &k, const kint *FENT, const kint *FHEAD, const kint *ELEM,
                                       const kint *NEIG, const kint &NE, double *COOR, kint *MARK, kint &STAMP);
// COUNT := the elements with a protected face (vertices at most NP2S2)
// whose circumcentre is not strictly inside; printed on standard output.
void couaut(const kint &k, const kint *FENT, const kint *FHEAD, const kint *ELEM, const kint &NE,
            const double *COOR, kint &COUNT);

}  // namespace qv::tetra

#endif
