#ifndef QV_METRIC_H
#define QV_METRIC_H

// The one storage convention of sizes shared by the size maps and every
// mesher: an anisotropic size is a symmetric 3x3 metric stored as its lower
// triangle by rows, M11, M21, M22, M31, M32, M33 (xx, xy, yy, xz, yz, zz); an
// isotropic size h is the diagonal metric 1/h^2.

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

}  // namespace qv::metric

#endif
