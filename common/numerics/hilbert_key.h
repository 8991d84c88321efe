#ifndef QV_HILBERT_KEY_H
#define QV_HILBERT_KEY_H

// Position along a three-dimensional Hilbert curve: points near in space get
// near keys, so a sort by key lays records out for cache-friendly walks.

#include <cstdint>

namespace qv {

// The 63-bit key of a point in a box (min x, y, z, max x, y, z): 21 levels
// of octants. Coordinates outside the box are clamped to it; an axis of zero
// extent (or a NaN coordinate) contributes zero bits.
std::uint64_t hilbert_key_3d(const double box[6], const double point[3]);

}  // namespace qv

#endif
