#ifndef QV_TETRA_TET_BREAK_ELEMENTS_H
#define QV_TETRA_TET_BREAK_ELEMENTS_H

// Breaking up one bad element: splits of its edges' shells through a new
// point NP + 1, or the removal of an edge near it. Thresholds are on the
// aspect scale of tet_element_shape_quality (2 sqrt 6 for the regular
// element). Points are appended only while the caller's budget allows;
// the trial point of a score lives in coordinate slot NPMAX.

#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

// RESULT 1 when a split or an edge removal was made. QUADRATIC forces the
// first split of an element with three boundary faces.
void tet_break_very_bad_element(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                                const double &TARGET, kint &RESULT, const kint &QUADRATIC);
// QUADRATIC forces the split of an element whose vertices are all at most
// NP2S2.
void tet_break_bad_element(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                           const kint &QUADRATIC);
// The first removable edge (shells of 3 to 6) among every third element of
// the ball of L's first vertex: COUNT 1 when one was removed.
void tet_remove_ball_edge(const kint &k, const OptimiseMesh &m, const kint &L, kint &COUNT);
// The edge an element with three boundary faces splits: of its inner face
// (a, b, c), the first free of (c, a), (b, c), (a, b). False when all three
// are protected.
bool tet_inner_face_split_edge(const kint &k, const OptimiseMesh &m, const kint &L, kint &A, kint &B);
// The older twins: never forced.
void tet_break_very_bad_element_older(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                                      const double &TARGET, kint &RESULT);
void tet_break_bad_element_older(const kint &k, const kint &L, const double &A, const OptimiseMesh &m);
// The recovery mode's twin: the candidates of the relaxed split are scored
// against the element's aspect a2 itself, not 0.9 a2.
void tet_break_very_bad_element_recovery(const kint &k, const kint &L, const double &A, const OptimiseMesh &m,
                                         const double &TARGET, kint &RESULT);

}  // namespace qv::tetra

#endif
