#ifndef QV_PLEXURA_PXR_PROJECTION_H
#define QV_PLEXURA_PXR_PROJECTION_H

// Projection of points onto CAD faces: the (u,v) whose surface point is
// nearest to a target P. Derivatives are evaluated once per search and then
// corrected by Broyden updates; every step is a 3x2 least-squares solve.
// 0, -1 when the solve fails (or the input is degenerate), or the status of
// a failed CAD call.

#include "plexura/kernel/mesh/pxr_mesh.h"

// At most 10 evaluations, the first step a twentieth of Gauss-Newton; uv is
// the start on entry and the best point met on exit (the caller's own,
// unclamped, when nothing later is strictly nearer).
int pxr_mpp_project_point_on_face(double uv[2], quorvane_cad_face_t *face, const double P[3], int *evaluations);

// Projects a vertex onto the face of an element from the (u,v) of the
// element's corner nearest to it; uv and xyz receive the result, improved = 1
// when it is strictly nearer to the vertex than the start. A frozen element
// is never projected, and a failed search leaves improved = 0 with status 0.
int pxr_mpp_project_vertex_on_element_face(pxr_mesh *mesh, int vertex, const pxr_element *element, double uv[2],
                                           double xyz[3], int *improved);

// With the caller's Jacobian (rows x, y, z; columns u, v), read and updated;
// returns when |S - P| <= tolerance or after 20 evaluations, with the last
// point reached.
int pxr_mpp_project_point_with_jacobian(double uv[2], quorvane_cad_face_t *face, const double P[3], double J[3][2],
                                        int *evaluations, double tolerance);

// Line searches of up to 15 halvings, 150 steps between restarts, and nine
// restart directions scaled by the smallest (u,v) side of a, b, c; stops
// when the squared distance reaches tolerance_sq. uv, xyz, distance_sq
// receive the best point.
int pxr_mpp_project_point_robust(const double a[2], const double b[2], const double c[2], double uv[2],
                                 quorvane_cad_face_t *face, double tolerance_sq, const double P[3], double xyz[3],
                                 double *distance_sq);

#endif
