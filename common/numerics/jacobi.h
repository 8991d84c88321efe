#ifndef QV_NUMERICS_JACOBI_H
#define QV_NUMERICS_JACOBI_H

// Eigen-decomposition of a small symmetric matrix by cyclic Jacobi rotations
// (the CAD periodicity fit, the surface optimiser's metrics). Internal,
// inline.

#include <cmath>

namespace qv {

// On return a is diagonal to rounding (its diagonal holds the eigenvalues)
// and the columns of v are the unit eigenvectors. A handful of sweeps reach
// rounding; max_sweeps only bounds a matrix holding NaN.
template <int N>
inline void symmetric_jacobi(double (&a)[N][N], double (&v)[N][N], int max_sweeps = 60) {
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) v[i][j] = i == j;
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    double off = 0, diagonal = 0;
    for (int i = 0; i < N; ++i) {
      diagonal += a[i][i] * a[i][i];
      for (int j = i + 1; j < N; ++j) off += a[i][j] * a[i][j];
    }
    if (off <= 1e-36 * diagonal || off == 0) break;
    for (int p = 0; p < N - 1; ++p)
      for (int q = p + 1; q < N; ++q) {
        if (a[p][q] == 0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2 * a[p][q]);
        const double t = (theta >= 0 ? 1 : -1) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        const double c = 1 / std::sqrt(t * t + 1), s = t * c;
        for (int k = 0; k < N; ++k) {
          const double kp = a[k][p], kq = a[k][q];
          a[k][p] = c * kp - s * kq, a[k][q] = s * kp + c * kq;
        }
        for (int k = 0; k < N; ++k) {
          const double pk = a[p][k], qk = a[q][k];
          a[p][k] = c * pk - s * qk, a[q][k] = s * pk + c * qk;
        }
        for (int k = 0; k < N; ++k) {
          const double kp = v[k][p], kq = v[k][q];
          v[k][p] = c * kp - s * kq, v[k][q] = s * kp + c * kq;
        }
      }
  }
}

}  // namespace qv

#endif
