#ifndef QV_NUMERICS_SMALL_SOLVE_H
#define QV_NUMERICS_SMALL_SOLVE_H

// The 3x2 solve of the Newton steps on a surface (surface mesher and CAD
// pre-processor). Internal, inline.
// A 3x2 matrix j is held by rows: row k (x, y, z) is (j[2k], j[2k + 1]).

#include <cfloat>
#include <cmath>
#include <utility>

namespace qv {

// Rows i and k of j d = r; 0 when they are singular, else 1 with d.
inline int solve_2x2_rows(const double *j, double *d, const double *r, int i, int k) {
  double a11 = j[2 * i], a12 = j[2 * i + 1], a21 = j[2 * k], a22 = j[2 * k + 1];
  double r1 = r[i], r2 = r[k];
  if (a11 * a22 - a12 * a21 == 0.0) return 0;
  // Eliminate on the larger pivot of the first column.
  if (std::fabs(a21) > std::fabs(a11)) {
    std::swap(a11, a21);
    std::swap(a12, a22);
    std::swap(r1, r2);
  }
  const double f = a21 / a11;
  d[1] = (r2 - f * r1) / (a22 - f * a12);
  d[0] = (r1 - a12 * d[1]) / a11;
  return 1;
}

// Least squares of j d = r through the normal equations, falling back to
// pairs of rows when they are singular; 0 when every way is singular or the
// step is infinite (a NaN passes), else 1.
inline int least_squares_3x2(const double *j, double *d, const double *r) {
  const auto infinite = [](double x) { return std::fabs(x) > DBL_MAX; };
  double su_r = 0.0, sv_r = 0.0, m = 0.0, o = 0.0, n = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double su = j[2 * k], sv = j[2 * k + 1];
    m += su * su;
    o += su * sv;
    n += sv * sv;
    su_r += su * r[k];
    sv_r += sv * r[k];
  }
  const double det = m * n - o * o;
  if (det != 0.0) {
    d[1] = (sv_r * m - o * su_r) / det;
    if (infinite(d[1])) return 0;
    if (m != 0.0) {
      d[0] = (su_r - d[1] * o) / m;
      return infinite(d[0]) ? 0 : 1;
    }
  }
  if (!solve_2x2_rows(j, d, r, 0, 1) && !solve_2x2_rows(j, d, r, 0, 2) &&
      !solve_2x2_rows(j, d, r, 1, 2))
    return 0;
  return infinite(d[0]) || infinite(d[1]) ? 0 : 1;
}

}  // namespace qv

#endif
