#ifndef QV_METRIC_H
#define QV_METRIC_H

// The one storage convention of sizes shared by the size maps and every
// mesher: an anisotropic size is a symmetric 3x3 metric stored as its lower
// triangle by rows, M11, M21, M22, M31, M32, M33 (xx, xy, yy, xz, yz, zz); an
// isotropic size h is the diagonal metric 1/h^2.

#include <cmath>

namespace qv::metric {

inline constexpr int kValues = 6;
enum Component : int { M11 = 0, M21 = 1, M22 = 2, M31 = 3, M32 = 4, M33 = 5 };

// Position of M(row, column) in the six values, rows and columns from 0.
constexpr int index(int row, int column) {
  if (row < column) {
    const int t = row;
    row = column;
    column = t;
  }
  return row * (row + 1) / 2 + column;
}

// The diagonal metric m * identity.
inline void diagonal(double m, double out[kValues]) {
  out[M11] = out[M22] = out[M33] = m;
  out[M21] = out[M31] = out[M32] = 0.0;
}

// 1/h^2 for an isotropic size h > 0, else `fallback`.
constexpr double from_size(double h, double fallback) { return h > 0 ? 1.0 / (h * h) : fallback; }

// The squared length of d under the metric m: d^T M d.
inline double square_length(const double m[kValues], const double d[3]) {
  return m[M11] * d[0] * d[0] + m[M22] * d[1] * d[1] + m[M33] * d[2] * d[2] +
         2.0 * (m[M21] * d[0] * d[1] + m[M31] * d[0] * d[2] + m[M32] * d[1] * d[2]);
}

// The same for a metric held in single precision (each value widened).
inline double square_length(const float m[kValues], const double d[3]) {
  const double w[kValues] = {m[M11], m[M21], m[M22], m[M31], m[M32], m[M33]};
  return square_length(w, d);
}

// The metric's inner product of x and y: x^T M y.
inline double bilinear(const double m[kValues], const double x[3], const double y[3]) {
  return m[M11] * x[0] * y[0] + m[M22] * x[1] * y[1] + m[M33] * x[2] * y[2] + m[M21] * (x[0] * y[1] + x[1] * y[0]) +
         m[M31] * (x[0] * y[2] + x[2] * y[0]) + m[M32] * (x[1] * y[2] + x[2] * y[1]);
}

// The half-widths along the axes of the ball {x : x^T M x <= r^2}: r times
// the square roots of the inverse's diagonal. False for a metric that is not
// positive definite.
inline bool ball_extent(const double m[kValues], double r, double extent[3]) {
  const double m11 = m[M11], m21 = m[M21], m22 = m[M22], m31 = m[M31], m32 = m[M32], m33 = m[M33];
  const double c11 = m22 * m33 - m32 * m32, c22 = m11 * m33 - m31 * m31, c33 = m11 * m22 - m21 * m21;
  const double det = m11 * c11 - m21 * (m21 * m33 - m32 * m31) + m31 * (m21 * m32 - m22 * m31);
  if (!(det > 0.0) || !(c11 >= 0.0) || !(c22 >= 0.0) || !(c33 >= 0.0)) return false;
  extent[0] = r * std::sqrt(c11 / det);
  extent[1] = r * std::sqrt(c22 / det);
  extent[2] = r * std::sqrt(c33 / det);
  return std::isfinite(extent[0]) && std::isfinite(extent[1]) && std::isfinite(extent[2]);
}

}  // namespace qv::metric

#endif
