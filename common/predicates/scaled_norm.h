#ifndef QV_SCALED_NORM_H
#define QV_SCALED_NORM_H

// The length of a vector without overflow or underflow of its squares:
// coordinates 1e200 or 1e-200 apart still give their distance. Plain
// square root in the usual range, scaled by the largest component outside.

#include <algorithm>
#include <cmath>

namespace qv {

inline double scaled_norm(double x, double y, double z) {
  const double squared = x * x + y * y + z * z;
  if (squared > 1e-280 && squared < 1e280) return std::sqrt(squared);
  const double m = std::max({std::abs(x), std::abs(y), std::abs(z)});
  if (!(m > 0) || !std::isfinite(m)) return m;  // 0, infinity or NaN
  const double a = x / m, b = y / m, c = z / m;
  return m * std::sqrt(a * a + b * b + c * c);
}

}  // namespace qv

#endif
