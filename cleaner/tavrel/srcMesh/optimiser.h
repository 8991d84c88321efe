#ifndef QV_CLEANER_TAVREL_OPTIMISER_H
#define QV_CLEANER_TAVREL_OPTIMISER_H

// The bound-constrained quasi-Newton optimiser and the least-squares plane
// fit built on it. Vectors are arrays of n reals (entry i at [i - 1]).

#include "cleaner/tavrel/srcMesh/line_search.h"

namespace tavrel {

// The optimiser's fixed settings (qnbd always uses the defaults).
struct qnbd_settings {
  word izag = 0;         // hold count given to a variable leaving the factored set
  word ig = 0;           // 1: gradient threshold for factoring
  word in = 0;           // 1: at most n / 10 variables factored per iteration
  word irel = 1;         // 1: incomplete minimisations, restarts only
  word iact = 1;         // 1: only factored variables move
  double epsrel = 0.5;   // restart when the gradient fell below epsrel x its value at the last restart
  word eps1_mode = 0;    // 0 computed, 1 zero, 2 large
};

// qnbd: "quasi-Newton bornes" minimises f over lower <= x <= upper.
// indqn: in the start mode (1 cold, 2 warm: f, g, nf, the factors and the
// permutation from the caller); out the stop code (1 projected gradient
// small, 2 decrease small, 3 x converged, 4 call limit, 5 iteration limit,
// 0 stop asked, -1 start outside the domain, -3 / -5 numerical failure at
// the first iteration, 6 / 8 later, 10-13 line-search failures, -11 / -12
// work arrays too small, -105 bad mode). df0: in the expected first
// decrease, out minus the last decrease. trav: ntrav >= n(n+1)/2 + 4n
// reals; itrav: nitrav >= 2n words.
void qnbd(word &indqn, pm_simul simul, word n, double *x, double &f, double *g, word print_level, word unit,
          double zero, word call_limit, word iteration_limit, double epsf, double epsg, const double *epsx,
          double &df0, const double *lower, const double *upper, word &nf, double *trav, word ntrav, word *itrav,
          word nitrav, word *izs, double *rzs, double *dzs);

// The iteration of qnbd on its work arrays split: the matrix, the previous
// point, a work vector, the previous gradient, the direction; the
// permutation and the hold counters.
void zqnbd(word &indqn, pm_simul simul, word n, double *x, double &f, double *g, word print_level, word unit,
           double zero, word call_limit, word iteration_limit, double epsf, double epsg, const double *epsx,
           double &df0, const double *lower, const double *upper, word &nf, double *matrix, double *previous_x,
           double *work, double *previous_g, double *direction, word *perm, word *hold, word *izs, double *rzs,
           double *dzs, const qnbd_settings &settings);

// The plane fit's objective of a normal x: the sum of ((p - c).x)^2 /
// |x|^2 over the points. izs[0] = m, rzs the centroid, dzs the m points.
void pm_plane_fit_objective(word &indic, word n, const double *x, double &f, double *g, word *izs, double *rzs,
                            double *dzs);

// Unit normal and centroid of the least-squares plane through m points of
// three reals.
void pm_fit_plane_normal(const double *points, word m, double normal[3], double centroid[3]);

}  // namespace tavrel

#endif
