#ifndef QV_COORDINATE_RANGE_H
#define QV_COORDINATE_RANGE_H

// Coordinates a mesher can compute with: lengths are squared, areas and
// volumes multiplied out, so a model whose size is near the ends of a
// double loses them (a length of 1e-300 squares to 0, one of 1e300 to
// infinity) and fails far from the cause. The size of a model is the
// diagonal of its bounding box, taken without squaring.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>

namespace qv {

// The sixth power of either end still holds in a double.
inline constexpr double kSmallestModelSize = 1e-50, kLargestModelSize = 1e50;

// The diagonal of the box from lo to hi, without overflow or underflow.
inline double box_diagonal(const double lo[3], const double hi[3]) {
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  // Each extent of a box of coordinates near the largest double may itself
  // overflow: halved, then doubled back.
  if (std::isfinite(dx) && std::isfinite(dy) && std::isfinite(dz)) return std::hypot(dx, dy, dz);
  return 2.0 * std::hypot(hi[0] / 2 - lo[0] / 2, hi[1] / 2 - lo[1] / 2, hi[2] / 2 - lo[2] / 2);
}

// True when a model of that diagonal can be meshed; else false with the
// reason in text ("coordinates out of range: ..."). A diagonal of 0 (every
// vertex at one place) is the caller's to say.
inline bool model_size_in_range(double diagonal, char *text, std::size_t room) {
  if (diagonal == 0.0 || (diagonal >= kSmallestModelSize && diagonal <= kLargestModelSize)) return true;
  if (text && room > 0)
    std::snprintf(
        text, room,
        "coordinates out of range: the bounding box's diagonal is %.3g, %s %g, where lengths squared and "
        "volumes leave a double",
        diagonal, diagonal < kSmallestModelSize ? "below" : "above",
        diagonal < kSmallestModelSize ? kSmallestModelSize : kLargestModelSize);
  return false;
}

}  // namespace qv

#endif
