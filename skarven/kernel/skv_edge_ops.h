#ifndef SKV_EDGE_OPS_H
#define SKV_EDGE_OPS_H

// Local operators on faces and edges: the 2-3 flip of a face and the
// removal of an edge by the best triangulation of its ring. Both keep the
// mesh valid and refuse (done 0, the mesh unchanged) rather than degrade it.

#include "skarven/kernel/skv_shell.h"

// Tests the flip of face (r0, r1, r2) = face between apexes p = apex[0] and
// q = apex[1]; t and t2 both given (neighbour test, cached old qualities)
// or both 0. 1 acceptable, 0 not; quality_out the new qualities when
// computed.
int skv_test_face_flip(skv_kernel *kernel, const int face[3], const int apex[2], int t, int t2,
                       const skv_op_params *params, double quality_out[3]);
int skv_test_flip_configuration(skv_kernel *kernel, const int face[3], const int apex[2], const skv_op_params *params);
// Flips the face in slot f (1..4, opposite t's f-th vertex). 0, or the
// reservation's status with nothing changed; *done 1 when flipped.
int skv_flip_face_2_3(skv_kernel *kernel, int t, int f, int region, int stamp, const skv_op_params *params, int *done);
int skv_flip_face_stamped(skv_kernel *kernel, int t, int f, int region, int stamp, const skv_op_params *params,
                          int *done);
int skv_flip_face_in_region(skv_kernel *kernel, int t, int f, int region, const skv_op_params *params, int *done);
int skv_flip_face(skv_kernel *kernel, int t, int f, const skv_op_params *params, int *done);
int skv_flip_triangle(skv_kernel *kernel, int a, int b, int c, const skv_op_params *params, int *done);
int skv_flip_first_interior_face(skv_kernel *kernel, const qv::int_array *list, const skv_op_params *params, int *done);

// Replaces the n tetrahedra of a closed shell by 2(n - 2) over the best
// ring triangulation; the shell's tetras then lists the new ones. 0 with
// done 0 when refused; the reservation's status (nothing changed); -5 when
// the new list could not be filled (the mesh already rewritten).
int skv_remove_edge_by_ring_triangulation(skv_kernel *kernel, skv_edge_shell *shell, const skv_op_params *params,
                                          int *done);
// The same, preceded on refusal by one face flip or one removal of a
// neighbouring edge, then tried once more.
int skv_remove_edge_with_preparation(skv_kernel *kernel, skv_edge_shell *shell, const skv_op_params *params,
                                     int *done);

#endif
