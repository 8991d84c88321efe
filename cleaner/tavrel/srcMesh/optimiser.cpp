/*
 * Minimises a function under simple bounds by a quasi-Newton method and uses it to fit a plane
 * normal to points. qnbd checks and divides the work arrays; zqnbd then iterates: it updates the
 * Hessian approximation from the last step, moves variables in or out of a factored set, builds a
 * direction, lets rlbd search along it and tests for stopping. The matrix, nf and perm form one
 * state and must change together: perm gives each variable's position, and positions up to nf make
 * up the factored block. The plane fit reaches its points through the izs, rzs and dzs arguments
 * that the optimiser passes along.
 */
#include "cleaner/tavrel/srcMesh/optimiser.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_io.h"
#include "cleaner/tavrel/srcMesh/factors.h"
#include "common/numerics/vec.h"

namespace tavrel {

void qnbd(word &indqn, pm_simul simul, word n, double *x, double &f, double *g, word print_level, word unit,
          double zero, word call_limit, word iteration_limit, double epsf, double epsg, const double *epsx,
          double &df0, const double *lower, const double *upper, word &nf, double *trav, word ntrav, word *itrav,
          word nitrav, word *izs, double *rzs, double *dzs) {
  if (print_level > 0) pm_write(unit, "(' *********** qnbd ****************')");
  // For n = 3 the packed symmetric matrix takes 6 reals and the four vectors 12, so ntrav must be
  // at least 18.
  word matrix = n * (n + 1) / 2, needed = matrix + 4 * n;
  if (ntrav < needed) {
    if (print_level > 0) pm_write(unit, "(' qnbd : ntrav=',I8,' devrait valoir ',I8)", {ntrav, needed});
    indqn = -11;
    return;
  }
  if (nitrav < 2 * n) {
    if (print_level > 0) pm_write(unit, "(' qnbd : nitrav=',I8,'devrait valoir',I8)", {nitrav, 2 * n});
    indqn = -12;
    return;
  }
  // The slices after the matrix follow zqnbd's parameter order: previous x, work, previous
  // gradient, direction.
  double *v = trav + matrix;
  zqnbd(indqn, simul, n, x, f, g, print_level, unit, zero, call_limit, iteration_limit, epsf, epsg, epsx, df0, lower,
        upper, nf, trav, v, v + n, v + 2 * n, v + 3 * n, itrav, itrav + n, izs, rzs, dzs, qnbd_settings{});
}

namespace {

// Where entry (i, j), i <= j, of the matrix lies when j is beyond the
// factored block of nf positions: the cross terms of the factored
// positions, then the trailing block packed by columns.
word beyond_at(word n, word nf, word i, word j) {
  // With n = 3 and nf = 1, m is 2 and base is 1: (1,2) and (1,3) lie at 1 and 2, then (2,2), (2,3)
  // and (3,3) at 3, 4 and 5. Positions i and j count from 1, the result from 0.
  word m = n - nf, base = nf * (nf + 1) / 2;
  if (i <= nf) return base + (i - 1) * m + (j - nf - 1);
  word r = i - nf;
  return base + nf * m + (r - 1) * m - (r - 1) * (r - 2) / 2 + (j - i);
}

// hs = M·s over permuted positions: the factored block through its
// factors, the rest as stored. y: n reals of work.
void matrix_times(const double *a, word n, word nf, const double *s, double *hs, double *y) {
  for (word p = 0; p < nf; ++p) hs[p] = s[p];
  if (nf > 0) pm_ldl_multiply(a, nf, hs, y);
  for (word p = nf + 1; p <= n; ++p) hs[p - 1] = 0.0;
  for (word p = 1; p <= n; ++p) {
    // Starting q at nf + 1 skips pairs inside the factored block, whose product pm_ldl_multiply
    // has already put in hs. Each off-diagonal entry is stored once, so it contributes to both of
    // its rows.
    for (word q = std::max(p, nf + 1); q <= n; ++q) {
      double e = a[beyond_at(n, nf, p, q)];
      hs[p - 1] += e * s[q - 1];
      if (q != p) hs[q - 1] += e * s[p - 1];
    }
  }
}

bool near_lower(double x, double lower, double tol) { return x - lower <= tol; }
bool near_upper(double x, double upper, double tol) { return upper - x <= tol; }

}  // namespace

void zqnbd(word &indqn, pm_simul simul, word n, double *x, double &f, double *g, word print_level, word unit,
           double zero, word call_limit, word iteration_limit, double epsf, double epsg, const double *epsx,
           double &df0, const double *lower, const double *upper, word &nf, double *a, double *xp, double *w,
           double *gp, double *d, word *perm, word *hold, word *izs, double *rzs, double *dzs,
           const qnbd_settings &S) {
  // indqn also carries the result, so the start mode is saved before finish overwrites it.
  const word mode = indqn;
  auto finish = [&](word code) {
    indqn = code;
    if (print_level >= 1) pm_write(unit, "(' qnbd : indqn=',I8)", {code});
  };
  if (print_level > 3) {
    pm_write(unit, "(' qnbd :  izag,ig,in,irel,iact,epsrel=',5I3,F11.4)",
             {S.izag, S.ig, S.in, S.irel, S.iact, S.epsrel});
    if (S.ig == 1) pm_write(unit, "(' test sur gradient pour sortie ib')");
    if (S.in == 1) pm_write(unit, "(' test sur nombre de defactorisations pour sortie ib')");
    if (S.izag != 0) pm_write(unit, "(' memorisation de variables izag=',I3)", {S.izag});
    if (S.irel == 1) pm_write(unit, "(' methode de minimisations incompletes ; epsrel=',F11.4)", {S.epsrel});
    if (S.iact == 1) pm_write(unit, "(' blocage des variables dans ib')");
    if (S.eps1_mode == 1) pm_write(unit, "(' parametre eps1 nul')");
    if (S.eps1_mode == 2) {
      pm_write(unit, "(' parametre eps1 grand')");
      pm_write(unit, "(' parametre eps1=eps(x) calcule avec cscal1=',E11.4)", {1e8});
    }
  }

  double difg0 = 1.0, difg1 = 0.0;
  double tol = 0.0;
  for (word i = 0; i < n; ++i) {
    hold[i] = 0;
    tol += epsx[i];
  }
  // Ten times the mean of epsx caps the partition threshold eps1 further down; n = 0 is kept out
  // of the division.
  tol = n > 0 ? 10.0 * tol / static_cast<double>(n) : 0.0;
  // On a cold start this precedes the evaluation, so f and g belong to the projected point. A warm
  // start goes on with the caller's f and g, which must match x after projection.
  pm_project_box(n, lower, upper, x);

  word calls = 0;
  if (mode == 1) {
    // A cold start has no factored variable, and each variable sits at its own position.
    nf = 0;
    for (word i = 0; i < n; ++i) perm[i] = i + 1;
    for (word k = 0; k < n * (n + 1) / 2; ++k) a[k] = 0.0;
  } else if (mode != 2) {
    if (print_level > 0) pm_write(unit, "(' qnbd  : valeur non admissible de indqn  ',I8)", {mode});
    finish(-105);
    return;
  }
  if (mode == 1) {
    word indic = 4;
    simul(indic, n, x, f, g, izs, rzs, dzs);
    ++calls;
    if (indic <= 0) {
      finish(indic == 0 ? 0 : -1);
      return;
    }
    double q = 0.0;
    for (word i = 0; i < n; ++i) q += (g[i] * epsx[i]) * (g[i] * epsx[i]);
    q /= 2.0 * df0;
    // This diagonal makes the quadratic model's full step promise a decrease of df0. For one
    // variable with g = 4, epsx = 1 and df0 = 2, q is 16 / 4 = 4, the step is 4 / 4 = 1 and the
    // model falls by 16 / (2 x 4) = 2. The tiny zero keeps the quotient defined.
    for (word i = 1; i <= n; ++i) a[pm_ldl_diagonal(n, i)] = (q + zero) / (epsx[i - 1] * epsx[i - 1] + zero);
  }

  double scale = 1.0;      // 1 / the inverse Hessian of the variables outside the factored set
  double last_step = 0.0;  // the previous accepted step
  double delta = df0;      // the decrease expected of this iteration
  // The same failure has one code at the first iteration, where no step has been made yet, and
  // another later.
  auto fail = [&](word j, word first, word later) { finish(j == 1 ? first : later); };

  for (word j = 1;; ++j) {
    if (j > iteration_limit) {
      if (print_level > 0) pm_write(unit, "(' qnbd : maximum d iterations atteint')");
      finish(5);
      return;
    }
    if (print_level > 1) {
      pm_write(unit, "(' ')");
      pm_write(unit, "(' qnbd : iter=',I4,'  f=',E15.7)", {j, f});
    }

    if (j > 1) {
      // s = x - previous x in xp, y = g - previous g in gp.
      double ys = 0.0, yy = 0.0;
      // xp and gp still hold the point and gradient saved before the last search; they are turned
      // into differences in place.
      for (word i = 0; i < n; ++i) {
        xp[i] = x[i] - xp[i];
        gp[i] = g[i] - gp[i];
        ys += gp[i] * xp[i];
        yy += gp[i] * gp[i];
      }
      // Reached only at the second iteration of a cold start, when the first measured curvature yy
      // / ys can replace the initial guess.
      if (ys > zero && j <= 2 && mode == 1) {
        scale = yy / ys;
        if (print_level > 3) pm_write(unit, "(' qnbd : facteur d echelle=',E11.4)", {scale});
        if (nf == 0) a[0] = scale;
        for (word i = 1; i <= nf; ++i) a[pm_ldl_diagonal(nf, i)] = scale;
      }
      // The matrix is stored by position and not by variable, so s and y are reordered through
      // perm before they meet it. w serves as the buffer because an in-place permutation would
      // overwrite entries still to be read.
      for (word i = 0; i < n; ++i) w[perm[i] - 1] = xp[i];
      for (word i = 0; i < n; ++i) xp[i] = w[i];
      for (word i = 0; i < n; ++i) w[perm[i] - 1] = gp[i];
      for (word i = 0; i < n; ++i) gp[i] = w[i];
      // d now holds the matrix times s, used by the positivity test, by Powell's mix and by the
      // second rank-one update.
      matrix_times(a, n, nf, xp, d, w);
      double shs = 0.0;
      for (word i = 0; i < n; ++i) shs += xp[i] * d[i];
      if (shs <= 0.0) {
        if (print_level > 2) pm_write(unit, "(' qnbd : pb (bs,s) negatif=',E11.4)", {shs});
        fail(j, -5, 8);
        return;
      }
      if (ys <= zero) {
        // Powell's correction keeps the update positive definite.
        double theta = 0.8 * shs / (shs - ys);
        // The mix raises (y,s) to 0.2 x shs. With shs = 1 and ys = -1, theta is 0.4 and the new
        // product is 0.4 x -1 + 0.6 x 1 = 0.2.
        for (word i = 0; i < n; ++i) gp[i] = theta * gp[i] + (1.0 - theta) * d[i];
        if (print_level >= 3) pm_write(unit, "(' qnbd : emploi truc powell (y,s)=',E11.4)", {ys});
        ys = 0.2 * shs;
      }
      word ir = nf;
      // The BFGS update as two rank-one changes. The positive term goes first, so the matrix in
      // between stays positive definite before the negative term is applied; a rank ir different
      // from nf counts as failure.
      pm_packed_rank_one_update(a, n, gp, 1.0 / ys, w, ir, 0, 1e-9, nf);
      bool kept = ir == nf;
      if (kept) {
        pm_packed_rank_one_update(a, n, d, -1.0 / shs, w, ir, 0, 1e-9, nf);
        kept = ir == nf;
      }
      if (!kept) {
        if (print_level > 0) pm_write(unit, "(' qnbd : pb dans appel mc11a')");
        fail(j, -5, 8);
        return;
      }
    }

    // Threshold of the partition.
    double eps1 = 0.0;
    if (S.eps1_mode != 1) {
      // The threshold is the total distance x would move under a projected gradient step, so it
      // shrinks as the iterates settle, and tol bounds it from above.
      double step = 1.0 / scale * (S.eps1_mode == 2 ? 1e8 : 1.0), sum = 0.0;
      for (word i = 0; i < n; ++i) {
        double z = std::max(lower[i], std::min(x[i] - std::fabs(g[i]) * step * g[i], upper[i]));
        sum += std::fabs(z - x[i]);
      }
      eps1 = std::min(sum, tol);
      if (S.eps1_mode == 2) eps1 *= 10000.0;
    }
    if (print_level > 3) pm_write(unit, "(' qnbd : val de eps1 servant a partitionner les variables',E11.4)", {eps1});

    // Variables may join the factored set only on a restart, but they may leave it at any
    // iteration.
    bool restart = S.irel != 1 || j == 1 || difg1 <= S.epsrel * difg0;
    if (restart && print_level > 3)
      pm_write(unit, "(' qnbd : redemarrage ; difg0,epsrel,difg1=',3E11.4)", {difg0, S.epsrel, difg1});

    word added = 0, removed = 0;
    word add_limit = S.in == 1 ? n / 10 : n;
    double threshold = 0.0;
    if (S.ig == 1) threshold = 0.2 * difg1 / static_cast<double>(n);
    for (word i = 1; i <= n; ++i) {
      word k = i - 1;
      hold[k] = std::max<word>(hold[k] - 1, 0);
      // A third of the box width keeps the bands at the two bounds from overlapping: for a width
      // of 0.3 the band is at most 0.1.
      double e1 = std::min(eps1, (upper[k] - lower[k]) / 3.0);
      // A variable is free when it is away from both bounds, or near one with a gradient whose
      // descent direction leads back inside.
      bool free_var = (x[k] - lower[k] > e1 && (upper[k] - x[k] > e1 || g[k] > 0.0)) ||
                      (x[k] - lower[k] <= e1 && g[k] <= 0.0);
      bool factored = perm[k] <= nf;
      word change = 0;
      if (free_var && !factored) {
        if (restart && hold[k] == 0 && (added < add_limit || j == 1) && std::fabs(g[k]) > threshold) {
          if (print_level > 3) pm_write(unit, "(' on factorise l indice ',I4)", {i});
          change = 1;
          pm_factor_update(change, n, i, nf, a, w, perm);
          ++added;
        }
      } else if (!free_var && factored) {
        if (print_level > 3) pm_write(unit, "(' defactorisation de ',I4)", {i});
        change = -1;
        pm_factor_update(change, n, i, nf, a, w, perm);
        hold[k] += S.izag;
        ++removed;
      }
      // pm_factor_update reports through change: a value still nonzero afterwards means the
      // factors could not be updated.
      if (change != 0) {
        if (print_level > 0) pm_write(unit, "(' qnbd : pb dans ajour. mode=',I3)", {change});
        fail(j, -5, 8);
        return;
      }
    }
    if (print_level > 1)
      pm_write(unit, "(' qnbd : nbre fact',I3,' defact',I3,' total var factorisees',I3)", {added, removed, nf});

    // Direction: the factored variables by their Newton step.
    for (word i = 0; i < n; ++i) w[perm[i] - 1] = g[i];
    // w holds the gradient by position, so its first nf entries are exactly the right-hand side of
    // the factored block.
    if (nf > 0) pm_ldl_solve(a, nf, w, d, nf);
    for (word i = 0; i < n; ++i) {
      bool factored = perm[i] <= nf;
      d[i] = factored ? -w[perm[i] - 1] : -g[i] / scale;
      if (S.iact == 1 && (hold[i] > 0 || !factored)) d[i] = 0.0;
      // Saved before the search moves x; the convergence test and the next update both measure
      // from here.
      xp[i] = x[i];
      gp[i] = g[i];
    }

    double slope = 0.0;
    for (word pass = 1;; ++pass) {
      slope = 0.0;
      for (word i = 0; i < n; ++i) {
        // Components pushing out through a bound are cleared before the slope is summed, so the
        // slope describes the direction really used.
        if (near_lower(x[i], lower[i], epsx[i]) && d[i] < 0.0) d[i] = 0.0;
        if (near_upper(x[i], upper[i], epsx[i]) && d[i] > 0.0) d[i] = 0.0;
        slope += d[i] * g[i];
      }
      if (!(slope > 0.0)) break;
      if (pass == 2) {
        if (print_level > 0) pm_write(unit, "(' qnbd : arret fpn non negatif=',E11.4)", {slope});
        fail(j, -3, 6);
        return;
      }
      // An ascent direction gets one second chance, with held variables following the scaled
      // gradient; a positive slope on the second pass ends the run.
      for (word i = 0; i < n; ++i)
        if (hold[i] > 0) d[i] = -g[i] / scale;
      restart = true;
    }

    // First trial step.
    double t = -2.0 * delta / slope;
    // The first guess is where a parabola with this slope bottoms out after falling by delta:
    // delta = 1 and slope = -4 give 0.5. Values near 1 are rounded to the full quasi-Newton step.
    if (t > 0.3 && t < 3.0) t = 1.0;
    if (eps1 < tol) t = 1.0;
    if (mode == 2) t = 1.0;
    if (j > 1 && last_step > 0.01 && last_step < 100.0) t = 1.0;
    // A zero slope can make the quotient NaN or infinite, so t is forced into the range from 10 x
    // zero to 1e10.
    t = std::isnan(t) ? 1e10 : std::min(t, 1e10);
    t = std::max(t, 10.0 * zero);
    double tmax = 1e10, tproj = 0.0;
    word search_limit = std::min(calls + 15, call_limit);
    double f_old = f;
    word code = 0;
    rlbd(code, n, simul, x, lower, upper, f, slope, t, tmax, d, g, tproj, 0.7, 0.1, print_level, unit, zero, calls,
         search_limit, w, izs, rzs, dzs);
    // For these codes f and g are evaluated again at x before the tests below use them.
    if (code > 9) {
      word indic = 4;
      simul(indic, n, x, f, g, izs, rzs, dzs);
      ++calls;
      if (indic <= 0) {
        finish(indic == 0 ? 0 : -3);
        return;
      }
    }
    // Line-search codes are translated to the optimiser's own: below -999 gives 11, -4 gives 12,
    // -3 gives 13, other negatives 10, and 0 a requested stop.
    if (code < 1) {
      finish(code < -999 ? 11 : code == -4 ? 12 : code == -3 ? 13 : code < 0 ? 10 : 0);
      return;
    }
    last_step = t;
    if (print_level > 5)
      for (word i = 0; i < n; ++i)
        pm_write(unit, "(' i=',I2,' xgd ',3F11.4)", {i + 1, x[i], g[i], d[i]});

    if (calls >= call_limit) {
      if (print_level > 0) pm_write(unit, "(' qnbd : retour cause max appels simul',I9)", {call_limit});
      finish(4);
      return;
    }
    bool converged = true;
    for (word i = 0; i < n; ++i)
      if (std::fabs(x[i] - xp[i]) > epsx[i]) converged = false;
    if (converged) {
      if (print_level >= 1) pm_write(unit, "(' qnbd : retour apres convergence de x')");
      finish(3);
      return;
    }

    // Projected gradient.
    double all = 0.0, factored_part = 0.0;
    for (word i = 0; i < n; ++i) {
      double q = g[i];
      // At a bound the part of the gradient that pushes outwards is dropped, since the variable
      // cannot follow it.
      if (near_lower(x[i], lower[i], epsx[i])) q = std::min(q, 0.0);
      if (near_upper(x[i], upper[i], epsx[i])) q = std::max(q, 0.0);
      all += q * q;
      if (perm[i] <= nf) factored_part += q * q;
    }
    double difg = std::sqrt(all) / std::sqrt(static_cast<double>(n));
    difg1 = std::sqrt(factored_part);
    double diff = std::fabs(f_old - f);
    df0 = -diff;
    delta = diff;
    // difg0 is the reference for the restart test, so it is renewed only when this iteration was a
    // restart.
    if (restart) difg0 = difg1;
    if (print_level > 1)
      pm_write(unit, "(' qnbd : epsg,difg=',2E11.4,'  epsf,diff=',2E11.4,'  nap=',I3)", {epsg, difg, epsf, diff, calls});
    if (epsf > diff) {
      if (print_level > 0) pm_write(unit, "(' qnbd : retour cause decroissance f trop petite=',E11.4)", {diff});
      finish(2);
      return;
    }
    if (difg <= epsg) {
      if (print_level > 0) pm_write(unit, "(' qnbd : retour cause gradient projete petit=',E11.4)", {difg});
      finish(1);
      return;
    }
  }
}

void pm_plane_fit_objective(word & /*indic*/, word /*n*/, const double *x, double &f, double *g, word *izs,
                            double *rzs, double *dzs) {
  word m = izs[0];
  f = 0.0;
  g[0] = g[1] = g[2] = 0.0;
  if (m <= 0) return;
  double nn = qv::dot3(x, x);
  for (word k = 0; k < m; ++k) {
    double q[3];
    qv::sub3(dzs + 3 * k, rzs, q);
    double s = qv::dot3(q, x);
    f += s * s / nn;
    // Quotient rule for s^2 / nn. With q = (1,0,0) and x = (1,1,0), s = 1 and nn = 2, which gives
    // f = 0.5 and g = (0.5, -0.5, 0). The gradient is at right angles to x because f does not
    // depend on the length of x, which must not be zero.
    for (int c = 0; c < 3; ++c) g[c] += (2.0 * nn * s * q[c] - 2.0 * s * s * x[c]) / (nn * nn);
  }
}

void pm_fit_plane_normal(const double *points, word m, double normal[3], double centroid[3]) {
  centroid[0] = centroid[1] = centroid[2] = 0.0;
  for (word k = 0; k < m; ++k)
    for (int c = 0; c < 3; ++c) centroid[c] += points[3 * k + c];
  if (m > 0)
    for (int c = 0; c < 3; ++c) centroid[c] /= static_cast<double>(m);
  double x[3] = {1.0, 2.0, 3.0}, g[3], f = 0.0, df0 = 1.0;
  const double tolerance[3] = {1e-8, 1e-8, 1e-8}, lower[3] = {-100, -100, -100}, upper[3] = {100, 100, 100};
  // For three variables qnbd needs 18 reals and 6 words, so 25 of each is enough.
  double trav[25];
  word itrav[25], nf = 0, indqn = 1, count = m;
  // The const_cast only fits the callback's signature; the objective reads the points and does not
  // write them.
  qnbd(indqn, pm_plane_fit_objective, 3, x, f, g, 0, pm_system_value("IMPRIMANTE"), 1e-30, 100, 100, 1e-8, 1e-8,
       tolerance, df0, lower, upper, nf, trav, 25, itrav, 25, &count, centroid, const_cast<double *>(points));
  for (int c = 0; c < 3; ++c) normal[c] = x[c];
  qv::normalize3(normal);
}

}  // namespace tavrel
