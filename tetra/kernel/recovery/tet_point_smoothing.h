#ifndef QV_TETRA_TET_POINT_SMOOTHING_H
#define QV_TETRA_TET_POINT_SMOOTHING_H

// Three smoothers of one point inside its ball BALL(1..N) (only the point's
// coordinates change), the pass of kokolp (KOKOLP: smooth the vertices of
// one element) and kalrce (KALRCE: circumspheres of every element). V(e) is
// the orientation value, Q(e) the shape measure (larger is worse). The
// smoothers' target G is the mean of the centroids of the faces opposite the
// point over the ball elements with V above 0.1; without one, no move.
//
// tet_smooth_point_min_volume raises the ball's smallest V: the whole move
// to G on a strict rise, else relaxed steps towards G. tet_untangle_point
// lowers the squared deficit of the elements at or below a threshold
// (1e-4, then a fraction of the smallest good volume) by least-squares steps
// along their face normals. tet_smooth_point_quality lowers the worst Q
// (a ball with a Q not above 0 is not moved). MOVED 1 when the point moved.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_smooth_point_min_volume(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                                 double *COOR, kint &MOVED);
void tet_smooth_point_quality(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                              double *COOR, kint &MOVED);
void tet_untangle_point(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                        double *COOR, kint &MOVED);

// POINT moved once in its ball BALL(1..N) by the smoother the ball calls
// for: untangling above 0.1 of negative volume, quality above a smallest
// volume of 0.1, the smallest volume otherwise (the point kernel of the
// field points' repair rounds).
void tet_point_move_pass(const kint &k, const kint &POINT, const kint *BALL, const kint &N, const kint *ELEM,
                         double *COOR, kint &MOVED);

// BALL(1) the element on entry, then the ball of each of its vertices at or
// above FIRST (N out, CAPACITY in); each is moved once by
// tet_point_move_pass. NAME := "KOKOLP".
void kokolp(const kint &k, kint *ELEM, kint *NEIG, const kint *UNUSED4, const kint *UNUSED5, kint *BALL, kint &N,
            const kint &FIRST, double *COOR, kint *VELEM, const kint &CAPACITY, kint *MARK, kint &STAMP,
            const kint *UNUSED14, kint &MOVED);

// CENT 3 reals, RAD 1 per element 1..NE (deleted rows left alone). A flat
// element (V at most 0.001) gets its centroid and 10 |A4 - A1|^2, counted in
// NFLAT.
void kalrce(const kint &k, const kint *ELEM, const kint &NE, const kint *UNUSED4, const double *COOR,
            const kint *UNUSED6, double *CENT, double *RAD, kint &NFLAT);

}  // namespace qv::tetra

#endif
