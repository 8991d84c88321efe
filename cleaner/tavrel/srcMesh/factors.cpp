#include "cleaner/tavrel/srcMesh/factors.h"

namespace tavrel {

word pm_ldl_diagonal(word n, word j) {
  // 1 + sum over i < j of (n - i + 1), from 0.
  return (j - 1) * n - (j - 1) * (j - 2) / 2;
}

namespace {

// L(i, j), i > j, and D(j) of a packed factor.
struct packed {
  double *a;
  word n;
  double &d(word j) const { return a[pm_ldl_diagonal(n, j)]; }
  double &l(word i, word j) const { return a[pm_ldl_diagonal(n, j) + (i - j)]; }
};

}  // namespace

void pm_ldl_multiply(const double *a, word n, double *z, double *y) {
  packed F{const_cast<double *>(a), n};
  if (n == 1) {
    z[0] = y[0] = F.d(1) * z[0];
    return;
  }
  for (word j = 1; j < n; ++j) {
    double dj = F.d(j);
    if (dj == 0.0) {
      y[j - 1] = 0.0;
      continue;
    }
    double s = z[j - 1];
    for (word i = j + 1; i <= n; ++i) s += F.l(i, j) * z[i - 1];
    y[j - 1] = dj * s;
  }
  y[n - 1] = F.d(n) * z[n - 1];
  for (word j = 1; j <= n; ++j) z[j - 1] = y[j - 1];
  for (word j = n - 1; j >= 1; --j) {
    if (y[j - 1] == 0.0) continue;
    for (word i = j + 1; i <= n; ++i) z[i - 1] += y[j - 1] * F.l(i, j);
  }
}

void pm_ldl_solve(const double *a, word n, double *z, double *y, word r) {
  if (n > r) return;
  packed F{const_cast<double *>(a), n};
  if (n == 1) {
    y[0] = z[0];
    z[0] /= F.d(1);
    return;
  }
  for (word i = 1; i <= n; ++i) {
    double s = z[i - 1];
    for (word j = 1; j < i; ++j) s -= F.l(i, j) * z[j - 1];
    z[i - 1] = s;
    y[i - 1] = s;
  }
  z[n - 1] /= F.d(n);
  for (word i = n - 1; i >= 1; --i) {
    double s = z[i - 1] / F.d(i);
    for (word j = i + 1; j <= n; ++j) s -= F.l(j, i) * z[j - 1];
    z[i - 1] = s;
  }
}

void pm_ldl_update(double *a, word n, double *z, double sigma, double *w, word &ir, word mode, double eps) {
  packed F{a, n};
  if (n == 1) {
    ir = 1;
    F.d(1) += sigma * z[0] * z[0];
    if (!(F.d(1) > 0.0)) {
      F.d(1) = 0.0;
      ir = 0;
    }
    return;
  }
  if (sigma == 0.0) return;
  double t = 1.0 / sigma;
  bool stored = false;
  if (sigma < 0.0) {
    if (ir == 0) return;
    if (mode == 0) {
      // L·w = z, a non-positive pivot's column not propagated.
      for (word i = 1; i <= n; ++i) w[i - 1] = z[i - 1];
      for (word j = 1; j <= n; ++j) {
        if (!(F.d(j) > 0.0)) {
          w[j - 1] = 0.0;
          continue;
        }
        t += w[j - 1] * w[j - 1] / F.d(j);
        for (word i = j + 1; i <= n; ++i) w[i - 1] -= F.l(i, j) * w[j - 1];
      }
    } else {
      for (word j = 1; j <= n; ++j)
        if (F.d(j) != 0.0) t += w[j - 1] * w[j - 1] / F.d(j);
    }
    bool backward = true;
    if (ir < 1) {
      ir = -ir - 1;
      t = 0.0;
    } else if (t > 0.0) {
      t = eps / sigma;
      if (eps == 0.0) ir -= 1;
    } else if (mode < 2) {
      backward = false;
      t = 1.0 / sigma;
    }
    if (backward) {
      for (word j = n; j >= 1; --j) {
        double previous = w[j - 1];
        w[j - 1] = t;
        if (F.d(j) != 0.0) t -= previous * previous / F.d(j);
      }
      stored = true;
    }
  }
  for (word j = 1; j <= n; ++j) {
    double p = z[j - 1];
    double d = F.d(j);
    if (d > 0.0) {
      double next = stored ? w[j - 1] : t + p * p / d;
      double alpha = next / t;
      F.d(j) = d * alpha;
      if (alpha == 0.0 || j == n) {
        if (ir < 0) ir = -ir;
        return;
      }
      double beta = (p / d) / next;
      if (alpha > 4.0) {
        double gamma = t / next;
        for (word i = j + 1; i <= n; ++i) {
          double u = z[i - 1];
          z[i - 1] = u - F.l(i, j) * p;
          F.l(i, j) = u * beta + F.l(i, j) * gamma;
        }
      } else {
        for (word i = j + 1; i <= n; ++i) {
          z[i - 1] -= p * F.l(i, j);
          F.l(i, j) += beta * z[i - 1];
        }
      }
      t = next;
    } else if (ir < 1 && sigma >= 0.0 && p != 0.0) {
      ir = 1 - ir;
      F.d(j) = p * p / t;
      for (word i = j + 1; i <= n; ++i) F.l(i, j) = z[i - 1] / p;
      return;
    }
  }
}

void pm_packed_rank_one_update(double *a, word n, double *g, double sigma, double *w, word &ir, word mode,
                               double eps, word nt) {
  // No free variable: no factor to keep in step, nothing changes.
  if (nt == 0) {
    ir = 0;
    return;
  }
  if (n != nt) {
    for (word i = 1; i <= n; ++i) w[i - 1] = sigma * g[i - 1];
    // The coupling rows (k, nt+1 .. n), then the fixed block (i, i .. n).
    word at = nt * (nt + 1) / 2;
    for (word k = 1; k <= nt; ++k)
      for (word j = nt + 1; j <= n; ++j) a[at++] += w[k - 1] * g[j - 1];
    for (word i = nt + 1; i <= n; ++i)
      for (word j = i; j <= n; ++j) a[at++] += w[i - 1] * g[j - 1];
  }
  ir = nt;
  pm_ldl_update(a, nt, g, sigma, w, ir, mode, eps);
}

}  // namespace tavrel
