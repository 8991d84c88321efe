#include "cleaner/tavrel/srcMesh/factors.h"

#include <algorithm>
#include <utility>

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

namespace {

// The optimiser matrix's parts beyond its free block of nr positions: the
// coupling (k <= nr < j) and trailing (nr < i <= j) entries, by position.
struct optimiser_layout {
  double *a;
  word n, nr;
  word coupling_at(word k, word j) const { return nr * (nr + 1) / 2 + (k - 1) * (n - nr) + (j - nr - 1); }
  word trailing_at(word i, word j) const {
    word m = n - nr, r = i - nr;
    return nr * (nr + 1) / 2 + nr * m + (r - 1) * m - (r - 1) * (r - 2) / 2 + (j - i);
  }
  // Entry (i, j) with j beyond the free block.
  double &raw(word i, word j) const {
    if (i > j) std::swap(i, j);
    return a[i <= nr ? coupling_at(i, j) : trailing_at(i, j)];
  }
};

// Exchanges fixed positions q and q + 1 (rows and columns).
void swap_fixed_positions(const optimiser_layout &S, word q) {
  for (word x = 1; x <= S.n; ++x)
    if (x != q && x != q + 1) std::swap(S.raw(x, q), S.raw(x, q + 1));
  std::swap(S.raw(q, q), S.raw(q + 1, q + 1));
}

// Position p joins the free block of nr.
bool add_position(double *a, word n, word nr, word p, double *l) {
  packed F{a, nr};
  optimiser_layout S{a, n, nr};
  // The new row of the unit factor and its pivot, before anything moves.
  double pivot = S.raw(p, p);
  for (word i = 1; i <= nr; ++i) {
    double y = S.raw(i, p);
    for (word j = 1; j < i; ++j) y -= F.l(i, j) * l[j - 1];
    l[i - 1] = y;  // y(i) for now, divided below
  }
  for (word i = 1; i <= nr; ++i) {
    double d = F.d(i);
    if (d > 0.0) {
      pivot -= l[i - 1] * l[i - 1] / d;
    }
  }
  if (!(pivot > 0.0)) return false;
  for (word i = 1; i <= nr; ++i) l[i - 1] = F.d(i) > 0.0 ? l[i - 1] / F.d(i) : 0.0;
  for (word q = p - 1; q > nr; --q) swap_fixed_positions(S, q);
  // The coupling rows and the first trailing row lose their first entry
  // (the new column, now in l and pivot) and move up: row k by nr - k + 1,
  // the highest addresses first.
  word m = n - nr, a0 = nr * (nr + 1) / 2;
  for (word k = nr + 1; k >= 1; --k) {
    word from = a0 + (k - 1) * m + 1, shift = nr - k + 1;
    for (word e = m - 2; e >= 0; --e) a[from + e + shift] = a[from + e];
  }
  // Each factor column j moves up by j - 1 and takes its new entry.
  packed G{a, nr + 1};
  for (word j = nr; j >= 1; --j) {
    word from = pm_ldl_diagonal(nr, j), to = pm_ldl_diagonal(nr + 1, j);
    for (word e = nr - j; e >= 0; --e) a[to + e] = a[from + e];
    G.l(nr + 1, j) = l[j - 1];
  }
  G.d(nr + 1) = pivot;
  return true;
}

// Position p leaves the free block of nr and becomes position nr.
void remove_position(double *a, word n, word nr, word p, double *work) {
  packed F{a, nr};
  optimiser_layout S{a, n, nr};
  word m = n - nr;
  // Row p of the free block rebuilt from the factors, then its coupling row.
  for (word j = 1; j <= nr; ++j) {
    double s = 0.0;
    for (word i = 1; i <= std::min(p, j); ++i) {
      double lp = i == p ? 1.0 : F.l(p, i), lj = i == j ? 1.0 : F.l(j, i);
      s += lp * F.d(i) * lj;
    }
    work[j - 1] = s;
  }
  for (word j = nr + 1; j <= n; ++j) work[nr + j - nr - 1] = S.raw(p, j);
  // The later columns absorb column p (its entries carried as r).
  double d = F.d(p);
  for (word k = p + 1; k <= nr; ++k) {
    double t = F.l(k, p), dk = F.d(k), pivot = dk + t * t * d;
    for (word j = k + 1; j <= nr; ++j) {
      double r = F.l(j, p), ljk = F.l(j, k);
      F.l(j, k) = (t * d * r + dk * ljk) / pivot;
      F.l(j, p) = t * ljk - r;
    }
    F.d(k) = pivot;
    d = d * dk / pivot;
  }
  // Everything moves to lower addresses, read in increasing order: the
  // columns without row and column p, then the coupling rows with their
  // entry for the leaving position first, then its own row.
  word to = 0;
  for (word j = 1; j <= nr; ++j) {
    if (j == p) continue;
    word from = pm_ldl_diagonal(nr, j);
    for (word i = j; i <= nr; ++i)
      if (i != p) a[to++] = a[from + (i - j)];
  }
  word a0 = nr * (nr + 1) / 2;
  for (word k = 1; k <= nr; ++k) {
    if (k == p) continue;
    a[to++] = work[k - 1];
    word from = a0 + (k - 1) * m;
    for (word e = 0; e < m; ++e) a[to++] = a[from + e];
  }
  a[to++] = work[p - 1];
  for (word e = 0; e < m; ++e) a[to++] = work[nr + e];
}

}  // namespace

void pm_factor_update(word &mode, word n, word k, word &nr, double *a, double *work, word *order) {
  word p = (k >= 1 && k <= n) ? order[k - 1] : 0;
  // A variable already on the asked side, or none: refused, nothing moves.
  bool removing = mode == -1;
  if (p < 1 || p > n || (removing ? p > nr : p <= nr)) {
    mode = -1;
    return;
  }
  if (removing) {
    remove_position(a, n, nr, p, work);
    for (word v = 0; v < n; ++v)
      if (order[v] > p && order[v] <= nr) --order[v];
    order[k - 1] = nr;
    --nr;
    mode = 0;
    return;
  }
  if (!add_position(a, n, nr, p, work)) {
    mode = -1;
    return;
  }
  for (word v = 0; v < n; ++v)
    if (order[v] > nr && order[v] < p) ++order[v];
  order[k - 1] = nr + 1;
  ++nr;
  mode = 0;
}

}  // namespace tavrel
