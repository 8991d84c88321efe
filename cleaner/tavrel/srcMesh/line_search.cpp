/*
 * Searches for a step along d that lowers f enough, with trial points projected into the bounds.
 * rlbd places a trial, calls the caller's function, takes the slope over the variables off their
 * bounds, and files the step as the best accepted one (ta) or the nearest failing one (td). It
 * then extrapolates while no failing step is known, or picks a point between ta and td, preferring
 * breakpoints, where a variable meets its bound and the slope jumps. The trial and g arrays are
 * shared state: the slope is right only straight after a function call at the placed point.
 */
#include "cleaner/tavrel/srcMesh/line_search.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_io.h"

namespace tavrel {

void pm_project_box(word n, const double *lower, const double *upper, double *x) {
  for (word i = 0; i < n; ++i) x[i] = std::max(lower[i], std::min(x[i], upper[i]));
}

namespace {

// The step at which variable i (from 0) meets the bound d points to; 0
// when d(i) is 0 or the bound is not finite.
double breakpoint_of(word i, const double *x, const double *lower, const double *upper, const double *d,
                     bool &on_lower) {
  // A zero direction leaves on_lower untouched, so callers set it beforehand. With x = 0.2, upper
  // = 1 and d = 0.4 the result is 2; a variable already on the bound it heads for gives 0, which
  // callers read as no breakpoint.
  if (d[i] == 0.0) return 0.0;
  on_lower = d[i] < 0.0;
  double r = ((on_lower ? lower[i] : upper[i]) - x[i]) / d[i];
  return std::isfinite(r) ? r : 0.0;
}

// A variable put exactly on one of its bounds (index from 1, 0 for none).
struct forced_bound {
  word i = 0;
  bool on_lower = false;
};

forced_bound forced_from(word low, word high) {
  if (low > 0) return {low, true};
  if (high > 0) return {high, false};
  return {};
}

}  // namespace

bool pm_pick_breakpoint(word n, const double *x, const double *lower, const double *upper, const double *d,
                        double tinf, double tsup, double &tnew, double ta, double td, double tc, word &low,
                        word &high, word mode) {
  low = high = 0;
  // Starting from tc limits the choice to steps strictly between 0 and 2 tc, whatever the
  // interval. Ties keep the earlier variable, because the comparison below is strict.
  double best = tc;
  bool taken = false;
  for (word i = 0; i < n; ++i) {
    bool on_lower = false;
    double r = breakpoint_of(i, x, lower, upper, d, on_lower);
    if (d[i] == 0.0 || r == 0.0) continue;
    bool forces = true;
    if (r < tinf || r > tsup) {
      if (mode == 0 || r < ta || r > td) continue;
      // The distance to tc is measured after clamping. The clamped step is no longer where this
      // variable meets its bound, so it must not be forced there.
      r = std::max(tinf, std::min(r, tsup));
      forces = false;
    }
    if (std::fabs(r - tc) < best) {
      best = std::fabs(r - tc);
      tnew = r;
      taken = true;
      // A nearer step drops the variable forced by the previous choice, so at most one of low and
      // high is set.
      low = high = 0;
      if (forces) (on_lower ? low : high) = i + 1;
    }
  }
  return taken;
}

namespace {

// One call of the line search: its data and bracket.
struct search {
  word n;
  pm_simul simul;
  const double *x, *lower, *upper, *d;
  double *g, *trial;
  word *izs;
  double *rzs, *dzs;
  word print_level, unit;
  double zero;

  // Trial point of step t, the forced variable on its bound.
  void place(double t, forced_bound fv) const {
    for (word i = 0; i < n; ++i) trial[i] = x[i] + t * d[i];
    pm_project_box(n, lower, upper, trial);
    // x + t d can miss the bound by a rounding error. Writing the bound itself makes the strict
    // comparisons in slope leave this variable out.
    if (fv.i > 0) trial[fv.i - 1] = fv.on_lower ? lower[fv.i - 1] : upper[fv.i - 1];
  }
  // Slope over the variables strictly inside their bounds; `inside` counts
  // those that move.
  double slope(word &inside) const {
    double s = 0.0;
    inside = 0;
    for (word i = 0; i < n; ++i) {
      if (trial[i] > lower[i] && trial[i] < upper[i]) {
        s += d[i] * g[i];
        if (d[i] != 0.0) ++inside;
      }
    }
    return s;
  }
};

}  // namespace

void rlbd(word &code, word n, pm_simul simul, double *x, const double *lower, const double *upper, double &f,
          double &hp0, double &t, double &tmax, const double *d, double *g, double &tproj, double m2, double m1,
          word print_level, word unit, double zero, word &calls, word call_limit, double *trial, word *izs,
          double *rzs, double *dzs) {
  search S{n, simul, x, lower, upper, d, g, trial, izs, rzs, dzs, print_level, unit, zero};
  // f and hp0 are also outputs, and the tests in the loop compare with the values at the start, so
  // these are kept apart.
  const double f0 = f, h0 = hp0;

  // First breakpoint: the smallest positive one, the later variable on ties.
  tproj = 0.0;
  forced_bound first;
  for (word i = 0; i < n; ++i) {
    bool on_lower = false;
    double r = breakpoint_of(i, x, lower, upper, d, on_lower);
    if (r > 0.0 && (tproj == 0.0 || r <= tproj)) {
      tproj = r;
      first = {i + 1, on_lower};
    }
  }
  if (print_level > 2)
    pm_write(unit, "(' rlbd tp=',E11.4,' tmax=',E11.4,' dh0/dt=',E11.4)", {tproj, tmax, hp0});

  // ta: largest step known to pass the decrease test; td: smallest known
  // to fail it (0: none); tp: the previous evaluated step.
  double ta = 0.0, fa = f0, ha = h0;
  double td = 0.0, fd = 0.0, hd = 0.0;
  double tp = 0.0, fp = f0, hpv = h0;
  // Extrapolation is capped at 10 * factor * t: 1000 times the step at first, 100 times once
  // factor has dropped to 10.
  double factor = 100.0;
  bool limit = false;
  forced_bound fv, fv_a;
  // Status 3 stays when the loop ends because the calls ran out.
  word status = 3, indic = 4;
  bool domain_end = false, last_is_ta = false, evaluated = false;
  double f_last = f0, h_last = h0;

  while (calls < call_limit) {
    S.place(t, fv);
    indic = 4;
    double ft = 0.0;
    simul(indic, n, trial, ft, g, izs, rzs, dzs);
    ++calls;
    if (indic < 0) {
      if (print_level > 2)
        pm_write(unit, "(' rlbd : sortie du domaine : indic=',I3,' t=',E11.4)", {indic, t});
      if (calls < call_limit) {
        // Keeps a quarter of the way from the accepted step: ta = 1 and t = 5 give 2. That step
        // also becomes tmax, so later extrapolation cannot go back beyond it.
        t = ta + 0.25 * (t - ta);
        tmax = t;
        limit = true;
        fv = {};
        if (print_level > 2) pm_write(unit, "(1X,A3,' t=',E11.4)", {"dd ", t});
        continue;
      }
      domain_end = true;
      break;
    }
    if (indic == 0) {
      // A stop request returns at once with x and f of this trial, accepted or not; t stays the
      // trial step and hp0 the starting slope.
      code = 0;
      for (word i = 0; i < n; ++i) x[i] = trial[i];
      f = ft;
      return;
    }
    evaluated = true;
    last_is_ta = false;
    word inside = 0;
    double ht = S.slope(inside);
    f_last = ft;
    h_last = ht;

    const char *step = "   ";
    double next = t;
    forced_bound next_fv;
    bool ended = false, interpolate = false, from_start = false;

    if (inside == 0) {
      // Every moving variable is on a bound at this trial.
      double tmaxp = 0.0;
      forced_bound last;
      for (word i = 0; i < n; ++i) {
        bool on_lower = false;
        double r = breakpoint_of(i, x, lower, upper, d, on_lower);
        if (r > tmaxp) {
          tmaxp = r;
          last = {i + 1, on_lower};
        }
      }
      if (t < tmaxp) {
        if (!(ft <= f0 + m1 * h0 * t)) {
          next = t / 10.0;
          step = "d  ";
          goto trace;
        }
      } else {
        // Past the largest breakpoint the projected point no longer moves, so ft holds for the
        // shorter step too. With breakpoints 1 and 3, a trial at 10 is the same point as at 3.
        t = tmaxp;
        fv = last;
        if (print_level > 2) pm_write(unit, "(' toutes les variables sont saturees:tmaxp= ',E11.4)", {tmaxp});
        // A negative term means f was still falling along the last variable to reach its bound;
        // any decrease of f is then enough to accept.
        double last_term = last.i > 0 ? d[last.i - 1] * g[last.i - 1] : 0.0;
        if (ft < f0 + m1 * h0 * tmaxp || (ft < f0 && last_term < 0.0)) {
          ta = t, fa = ft, ha = ht, fv_a = fv, last_is_ta = true;
          status = 8;
          break;
        }
      }
    }

    // With f0 = 10, h0 = -4, m1 = 0.1 and t = 2, ft must not exceed 9.2. With m2 = 0.9 the slope
    // must then also have risen to at least -3.6 to stop here.
    if (ft <= f0 + m1 * h0 * t) {
      ta = t, fa = ft, ha = ht, fv_a = fv, last_is_ta = true;
      if (ht >= m2 * h0) {
        status = 1;
        break;
      }
      // The failing end is too steep and too high to guide an interpolation, so the step is
      // extrapolated from the start instead.
      bool steep_failure = td > 0.0 && std::fabs(hd) > 100.0 * std::fabs(h0) && fd > f0 && ht > 0.99 * h0;
      if (td > 0.0 && !steep_failure) {
        interpolate = true;
      } else if (limit && td == 0.0) {
        status = 2;
        break;
      } else {
        from_start = steep_failure;
        double t0 = from_start ? 0.0 : tp, h0p = from_start ? h0 : hpv;
        double tnew = 10.0 * factor * t;
        if (ht - h0p > zero) {
          // The slope is taken as linear and followed to m2 * h0 / 3. From -4 at 0 to -3.8 at t =
          // 1 with m2 = 0.9, the target -1.2 gives te = 14.
          double te = t + (t - t0) * (m2 * h0 / 3.0 - ht) / (ht - h0p);
          if (td > 0.0 && te >= td) interpolate = true;
          else tnew = std::max(std::min(te, 10.0 * factor * t), 2.5 * t);
        }
        if (!interpolate) {
          // A step past half of tmax goes straight to tmax: with tmax = 10, 6 becomes 10.
          if (tnew >= tmax / 2.0) {
            tnew = tmax;
            limit = true;
          }
          if (t < tproj && tproj < tnew) {
            next = std::max(tproj, 2.5 * t);
            next_fv = first;
            step = "es ";
          } else {
            double hi = std::min(tmax, 1.5 * tnew), tb = tnew;
            word low = 0, high = 0;
            if (tproj > 0.0 && tproj <= hi &&
                pm_pick_breakpoint(n, x, lower, upper, d, 2.0 * t, hi, tb, ta, td, tnew, low, high, 0)) {
              next = tb;
              next_fv = forced_from(low, high);
              step = "es ";
            } else {
              next = tnew;
              step = "e  ";
            }
          }
          factor = 10.0;
        }
      }
    } else {
      td = t, fd = ft, hd = ht;
      if (ta == 0.0 && ft > f0 && ht > 100.0 * std::fabs(h0) && ht >= 0.0) {
        // A first step far too long: cut it hard.
        double ts = ht - h0 <= 0.0 ? t / 10.0 : h0 / (h0 - ht) * t;
        if (tproj > 0.0 && ts > tproj) ts = t / 10.0;
        ts = std::min(std::max(ts, t / (10.0 * factor)), 0.9 * t);
        next = ts;
        step = "id ";
        double tb = ts;
        word low = 0, high = 0;
        if (tproj > 0.0 && tproj <= t &&
            pm_pick_breakpoint(n, x, lower, upper, d, 0.7 * ts, 1.5 * ts, tb, ta, td, ts, low, high, 0)) {
          next = tb;
          next_fv = forced_from(low, high);
          step = "ids";
        }
        factor = 10.0;
      } else {
        interpolate = true;
      }
    }

    if (interpolate) {
      // Stays a tenth of the bracket away from both ends, so that it shrinks by a real amount: ta
      // = 1 and td = 3 give 1.2 to 2.8.
      double lo = ta + 0.1 * (td - ta), hi = td - 0.1 * (td - ta), tb = 0.0;
      word low = 0, high = 0;
      if (tproj > 0.0 && td > tproj &&
          pm_pick_breakpoint(n, x, lower, upper, d, lo, hi, tb, ta, td, 0.5 * (ta + td), low, high, 1)) {
        next = tb;
        next_fv = forced_from(low, high);
        step = (tb == lo || tb == hi) ? "sb " : "s  ";
      } else if (td - ta < 100.0 * zero) {
        status = 4;
        ended = true;
      } else {
        // Cubic through this point and the other end of the bracket.
        bool at_a = t == ta;
        double a = at_a ? td : ta, fa_ = at_a ? fd : fa, ha_ = at_a ? hd : ha;
        // Minimum of the cubic matching values and slopes at both ends. Values 0 at 0 and 1 with
        // slopes -1 and 1 give z = 0, w2 = 1, den = 2 and tc = 0.5. A negative w2 means there is
        // no minimum, and the bracket is halved.
        double z = ht + ha_ - 3.0 * (ft - fa_) / (t - a), w2 = z * z - ha_ * ht;
        bool found = false;
        if (w2 >= 0.0) {
          double den = z + ht + (t - a >= 0.0 ? 1.0 : -1.0) * std::sqrt(w2);
          if (std::fabs(den) > zero) {
            double tc = t - ht * (t - a) / den;
            if (tc >= ta && tc <= td) {
              next = std::max(lo, std::min(tc, hi));
              step = next != tc ? "icb" : "ic ";
              found = true;
            }
          }
        }
        if (!found) {
          next = 0.5 * (ta + td);
          step = "d  ";
        }
      }
    }
    if (ended) break;

  trace:
    if (print_level > 2) {
      double secant = t != tp ? (ft - fp) / (t - tp) : 0.0;
      pm_write(unit, "(1X,A3,' t=',E11.4,' h=',E11.4,' dh/dt=',E11.4,' dfh/dt=',E11.4,' dt',E8.1)",
               {step, t, ft - f0, ht, secant, next - t});
    }
    tp = t, fp = ft, hpv = ht;
    if (std::fabs(next - t) < 100.0 * zero) {
      status = 4;
      break;
    }
    t = next;
    fv = next_fv;
  }

  // The step returned is always the best accepted one, ta; its own f and g
  // are evaluated again unless the last trial was ta itself.
  if (domain_end) {
    code = ta > 0.0 ? 13 : indic - 1000;
  } else if (fa < f_last && evaluated) {
    // A worse last trial means g does not belong to ta. Status 3 becomes 13 when a step was
    // accepted, -3 when the search falls back to the start.
    code = ta > 0.0 ? status + 10 : -status;
  } else {
    code = status;
  }
  t = ta;
  S.place(ta, fv_a);
  for (word i = 0; i < n; ++i) x[i] = trial[i];
  f = fa;
  hp0 = h_last;
  // With codes of 10 or more g stays as the last call left it. The extra call is counted and can
  // take calls one past call_limit.
  bool again = code < 0 || (code < 10 && !last_is_ta && evaluated);
  if (again) {
    word ind = 4;
    simul(ind, n, x, f, g, izs, rzs, dzs);
    ++calls;
    word inside = 0;
    hp0 = S.slope(inside);
  }
  if (print_level > 2) pm_write(unit, "(1X,A3,' t=',E11.4,' h=',E11.4,' dh/dt=',E11.4)", {"   ", t, f - f0, hp0});
}

}  // namespace tavrel
