#ifndef QV_TETRA_TET_SWAP_TESTS_H
#define QV_TETRA_TET_SWAP_TESTS_H

// Questions about a segment PQ and the faces around it: does it pass
// through a face, would the 2-3 swap of the face (IF1, IF2, IF3) between P
// and Q be valid and better, do two required edges cross. Built on the
// canonical orientation value; nothing here changes the mesh. Also the
// plane of a triangle and the metric stretched along an edge that the
// metric tests measure with.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// RESULT: 'n' P in the face's plane, 'N' Q in it, 'V' no crossing (or too
// near the border, by GAMMA), 'F' through the interior.
void tet_segment_face_test(const kint &k, const double *COOR, const kint *UNUSED, const kint *FACE,
                           const kint &P, const kint &Q, char &RESULT);
// Where PQ meets the face's plane moved by R along its unit normal, with the
// size interpolated there; FAIL = 1 when there is no such point.
void tet_segment_plane_point(const kint &k, const double *COOR, const double *SIZE, const kint *UNUSED,
                             const kint *FACE, const kint &P, const kint &Q, const double &R, double *POINT,
                             double &POINT_SIZE, kint &FAIL);
// Error 3103 (CODERR, LERROR, INDERR(1..4) = e1, e2, f1, f2) when the two
// edges are coplanar and cross. S names a spare vertex; its coordinates are
// not touched: the probe points stay local.
void tet_check_edges_cross(const kint &k, const double *COOR, const kint &S, const kint &E1, const kint &E2,
                           const kint &F1, const kint &F2);

// The 2-3 swap of the face (IF1, IF2, IF3), P on its positive side: OK = 1
// when the three new elements exceed EPSVOL and ...
// ... the smallest new volume exceeds twice the smaller current one;
void tet_face_swap_volume_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                               const kint *UNUSED, kint &OK);
// ... each new volume exceeds 0.02 of their sum;
void tet_face_swap_inside_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                               const kint *UNUSED, kint &OK);
// ... each new edge measure is at most FACTOR x the worse current one;
void tet_face_swap_quality_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                                const double &FACTOR, kint &OK);
// ... the mean new inverse shape measure exceeds the current mean / FACTOR;
void tet_face_swap_shape_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                              const double &FACTOR, kint &OK);
// ... each new metric measure (metric of the edge E1 E2) is at most 0.9975 x
// the worse current one.
void tet_face_swap_metric_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                               const kint &E1, const kint &E2, kint &OK);
// The 2-3 flip of the face (IF1, IF2, IF3) between A (positive side) and
// B by shape: OK = 1 when the three new elements reach EPSVOL and each has
// an inverse shape measure above the worse current one over FACTOR.
void tet_eval_face_flip(const kint &k, const double *COOR, const kint &A, const kint &B, const double &FACTOR,
                        kint &OK);
// The reverse swap (three elements around PQ to two): OK = 1 when (F, P)
// and (Q, F) are valid and measure at most FACTOR x the worst of the three.
void tet_edge_removal_metric_test(const kint &k, const double *COOR, const kint &P, const kint &Q,
                                  const kint &E1, const kint &E2, const double &FACTOR, kint &OK);

// Inverse shape measure D / (Lmax N), 1/(2 sqrt 6) for the regular element.
double tet_element_inverse_quality(const kint &k, const kint &A, const kint &B, const kint &C, const kint &D,
                                   const double *COOR);
double tet_pair_min_inverse_quality(const kint &k, const kint &A, const kint &B, const kint &C, const kint &D,
                                    const kint &E, const double *COOR);
double tet_two_pairs_min_inverse_quality(const kint &k, const kint &A, const kint &B, const kint &C1,
                                         const kint &C2, const kint &C3, const kint &D1, const kint &D2,
                                         const kint &D3, const double *COOR);

// PLANE := unit normal of (I, J, L) and offset -n.P_I; all 0 when the
// triangle is degenerate.
void tet_triangle_plane(const kint &k, const double *COOR, const kint &I, const kint &J, const kint &L,
                        double *PLANE);
// The metric of the edge (I, J) from C1ANI (along), C2ANI, C3ANI (across)
// into ARMANI, cross coefficients doubled; ARE1 < ARE2 name the edge.
void tet_edge_metric(const kint &k, const double *COOR, const kint &I, const kint &J);
// The same, only when ARMANI holds another edge.
void tet_edge_metric_cached(const kint &k, const double *COOR, const kint &I, const kint &J);
// Squared length of Q - P in the edge metric of ARMANI.
double tet_metric_length2(const kint &k, const double *P, const double *Q);

}  // namespace qv::tetra

#endif
