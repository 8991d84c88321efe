#ifndef QV_DRAVIK_SURFACE_PROJECT_H
#define QV_DRAVIK_SURFACE_PROJECT_H

// Projection of a point in space on a CAD face, shared by the pre-processor
// and the surface mesher above it.

#include "quorvane/cad.h"

// Projects target on the face by Newton steps with a Broyden update of the
// Jacobian j (6 doubles, rows (dx/du, dx/dv), (dy/du, dy/dv), (dz/du,
// dz/dv): the caller's start, updated). uv is the start and the result,
// kept in the face's range. Stops when the squared distance is at most
// tol * tol (after a step, at most tol); *count = 1000 when the steps ran
// out. 0, -1 when a step cannot be solved, or the surface's status.
int pxr_surface_project_point(double uv[2], quorvane_cad_face_t *face, const double target[3], double j[6],
                              int *count, double tol);
// The same search stopping at a distance of tol after a step too: the
// placement of the interior points of periodic images.
int pxr_surface_inverse_broyden(double uv[2], quorvane_cad_face_t *face, const double target[3], double j[6],
                                int *count, double tol);
// Clamps uv into the face's range and writes S(uv) - target into out; the
// evaluation's status (out untouched when it fails).
int pxr_face_surface_residual(quorvane_cad_face_t *face, double uv[2], const double target[3], double out[3]);

#endif
