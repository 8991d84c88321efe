#ifndef QV_TETRA_SIZEMAP_SAA_CAUGER_H
#define QV_TETRA_SIZEMAP_SAA_CAUGER_H

// CAUGER (calcul, un ger: one vertex moved): the vertex V pulled toward the
// mean of the ideal apexes of its ball's elements, measured in V's metric,
// with a step that halves on every try. A try stands only when every ball
// element stays valid and ends below 0.9 x the ball's current worst; the
// vertex then takes the metric interpolated at its new place.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// V negative asks for a trace line per accepted move and is made positive.
// MOVES := the accepted moves. TRAY(e) of the ball elements follows every
// accepted move; MARK and STAMP are the ball walk's. Nothing moves when the
// ball's worst quality is below 10.
// f := the corners of the face of the element ROW opposite its vertex v.
void tet_aniso_opposite_face(const kint *ROW, const kint &v, const double *COOR, const double *f[3]);
// T := the mean over the ball(1..n) of v of the apexes of the elements
// regular in metric M standing on the faces opposite v: each face's
// incentre plus its normal, turned to v's side, of unit height in M.
void tet_aniso_ideal_target(const kint *ELEM, const double *COOR, const kint *ball, const kint &n, const kint &v,
                            const double *M, double T[3]);
// The metric at X: linear in the first ball element holding X, else the
// plain mean of the first element's four metrics.
void tet_aniso_ball_metric(const kint &k, const kint *ELEM, const double *COOR, const double *MET, const kint *ball,
                           const kint &n, const double X[3], double out[6]);

void cauger(const kint &k, const kint *ELEM, const kint *NEIG, const kint *, const kint *, double *COOR, double *MET,
            const kint *, kint &V, kint &MOVES, const kint *TDEP, kint *MARK, double *TRAY, kint &STAMP);

}  // namespace qv::tetra

#endif
