#ifndef QV_TETRA_TET_VERTEX_PASSES_H
#define QV_TETRA_TET_VERTEX_PASSES_H

// Vertex passes over a range of vertex ids: a tiny nudge toward the faces
// of each ball, and the smoothing of the vertices of bad elements toward
// the ideal points of their balls. Vertices are visited in interleaved
// sub-sweeps so that consecutive moves are spread over the mesh. Balls come
// from boulem (MARK numbered from 0, STAMP raised).

#include "tetra/kernel/optimisation/tet_change_judge.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Moves each vertex of FIRST..LAST a thousandth of the way toward the mean
// centroid of its ball's faces when every element stays above EPSVOL.
void tet_nudge_vertices(const kint &k, const kint *ELEM, const kint *NEIG, double *COOR, const kint &FIRST,
                        const kint &LAST, const kint *VELEM, kint *MARK, kint &STAMP);

// Smooths the vertices of FIRST..LAST whose worst element has the shape
// value 6V / S^1.5 below 1 / |TARGET| (three passes at most when TARGET > 0,
// one otherwise). Elements above 0.024 are flagged -100 in FLAGS, which is
// also the ball builder's MARK, and skipped. A move stands when every ball
// element stays positive and at least X times the vertex's worst value.
// WORST_ELEMENT and WORST_VALUE are work arrays of LAST entries. Progress
// lines 5000 and 5001 when IMPRE < 0. With JUDGE, a move it does not accept
// over the vertex's ball is put back.
void tet_smooth_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR,
                         const kint &FIRST, const kint &LAST, const double &TARGET, kint *WORST_ELEMENT,
                         kint *FLAGS, double *WORST_VALUE, kint &STAMP,
                         const TetChangeJudge *JUDGE = nullptr);

// The twin for callers holding Z = S^1.5 / 6V per element (ELEMENT_Z, from
// 1): vertices of elements with Z >= TARGET are worked on (two passes at
// most when TARGET > 0, one otherwise); a vertex up to LAST_REMOVABLE with
// a ball of four is removed by merging the ball (REMOVAL_ARG, REMOVAL_ARG2
// go to the merge), others move with a step of 0.98 halved up to three
// times; a move raises the vertex's stored value to its best new element.
void tet_smooth_or_remove_vertices(const kint &k, kint *ELEM, kint *NEIG, const kint &REMOVAL_ARG, const kint &NE,
                                   double *COOR, const kint &REMOVAL_ARG2, const kint &FIRST, const kint &LAST,
                                   const kint &LAST_REMOVABLE, const double &TARGET, kint *WORST_ELEMENT,
                                   const double *ELEMENT_Z, kint *FLAGS, double *WORST_VALUE, kint *VELEM,
                                   kint &STAMP);

// The last touch on the few elements whose extreme dihedral angle lies
// within BOUND degrees of 0 or 180 (the CAPACITY worst of them): each free
// vertex (above NPFIX) of such an element moves, by a compass search, to
// where the largest |cosine| of a dihedral angle over its ball is least,
// every ball element staying above EPSVOL. No element of a ball ends worse
// than the ball's worst before. MOVED := the vertices moved.
void tet_lift_small_dihedrals(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR,
                              const kint &NPFIX, kint *MARK, const double &BOUND, const kint &CAPACITY,
                              kint &MOVED);
// The bound and capacity the optimisation phase ends with.
inline constexpr double tet_lift_bound = 20.0;
inline constexpr kint tet_lift_candidates = 64;

}  // namespace qv::tetra

#endif
