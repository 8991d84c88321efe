#ifndef QV_CLEANER_TAVREL_LINE_SEARCH_H
#define QV_CLEANER_TAVREL_LINE_SEARCH_H

// The line search of the bound-constrained optimiser: a step along a
// direction inside a box of bounds, trial points projected into the box.
// Vectors are arrays of n reals (entry i at [i - 1]).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// The optimiser's function: f and g at x. indic comes in as 4; the
// function sets it to 0 to ask for a stop, negative when x is outside its
// domain. izs, rzs, dzs: the caller's data, handed through unchanged.
using pm_simul = void (*)(word &indic, word n, const double *x, double &f, double *g, word *izs, double *rzs,
                          double *dzs);

// x(i) = max(lower(i), min(x(i), upper(i))).
void pm_project_box(word n, const double *lower, const double *upper, double *x);

// The breakpoint (bound - x(i)) / d(i) nearest to tc within [tinf, tsup]
// (mode 0), or, in mode 1, also one of [ta, td] outside it clamped to
// [tinf, tsup] (and then forcing no variable). A breakpoint taken sets
// tnew and the variable it forces on its lower (low) or upper (high) bound;
// both indexes are 0 otherwise. True when one was taken.
bool pm_pick_breakpoint(word n, const double *x, const double *lower, const double *upper, const double *d,
                        double tinf, double tsup, double &tnew, double ta, double td, double tc, word &low,
                        word &high, word mode);

// rlbd: "recherche lineaire avec bornes", the step t along d from x
// (Wolfe conditions m1 sufficient decrease, m2 curvature). In: f = f(x),
// hp0 = the slope along d (negative), t the first trial, tmax the largest
// step. Out: code (1 accepted, 0 stop asked, 8 every variable saturated, 2
// limit then slope test failed, 3 call limit, 4 tiny interval; plus 10
// when the caller must evaluate x again, negated when no step was
// accepted; 13 or indic - 1000 after a domain failure), x, f and g at the
// step returned, t, tproj the first breakpoint, hp0 the last slope.
// trial: n reals of work.
void rlbd(word &code, word n, pm_simul simul, double *x, const double *lower, const double *upper, double &f,
          double &hp0, double &t, double &tmax, const double *d, double *g, double &tproj, double m2, double m1,
          word print_level, word unit, double zero, word &calls, word call_limit, double *trial, word *izs,
          double *rzs, double *dzs);

}  // namespace tavrel

#endif
