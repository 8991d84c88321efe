#include "common/numerics/hilbert_key.h"

#include <array>

namespace {

// Curve orientation: p maps an octant code (x + 2y + 4z) to its position
// along the curve; after descending into position c, every entry e of p
// becomes turn[c][e].
constexpr std::uint8_t turn[8][8] = {
    {0, 7, 6, 1, 2, 5, 4, 3}, {0, 3, 4, 7, 6, 5, 2, 1}, {0, 3, 4, 7, 6, 5, 2, 1}, {2, 3, 0, 1, 6, 7, 4, 5},
    {2, 3, 0, 1, 6, 7, 4, 5}, {6, 5, 2, 1, 0, 3, 4, 7}, {6, 5, 2, 1, 0, 3, 4, 7}, {4, 3, 2, 5, 6, 1, 0, 7},
};
constexpr std::array<std::uint8_t, 8> start_orientation = {0, 3, 7, 4, 1, 2, 6, 5};
constexpr int levels = 21;

// The orientations reachable from the start, numbered; for each one and each
// run of three octants (first octant in the high bits), the three positions
// taken (9 bits) and the orientation reached, packed as position << 4 | next:
// one look-up per three levels instead of rewriting eight entries per level.
constexpr int max_states = 16;
constexpr int steps_per_lookup = 3;
constexpr int runs = 1 << (3 * steps_per_lookup);

struct curve_table {
  std::uint16_t step[max_states][runs] = {};
  int count = 0;
};

constexpr curve_table build_curve_table() {
  std::array<std::array<std::uint8_t, 8>, max_states> orientation{};
  std::uint8_t position[max_states][8] = {};
  std::uint8_t next[max_states][8] = {};
  curve_table t;
  orientation[0] = start_orientation;
  t.count = 1;
  for (int s = 0; s < t.count; ++s) {
    for (int o = 0; o < 8; ++o) {
      const std::uint8_t c = orientation[s][o];
      std::array<std::uint8_t, 8> q{};
      for (int e = 0; e < 8; ++e) q[e] = turn[c][orientation[s][e]];
      int found = 0;
      while (found < t.count && orientation[found] != q) ++found;
      if (found == t.count) orientation[t.count++] = q;  // overflow stops the constant evaluation
      position[s][o] = c;
      next[s][o] = static_cast<std::uint8_t>(found);
    }
  }
  for (int s = 0; s < t.count; ++s)
    for (int run = 0; run < runs; ++run) {
      int state = s, code = 0;
      for (int level = steps_per_lookup - 1; level >= 0; --level) {
        const int o = (run >> (3 * level)) & 7;
        code = code << 3 | position[state][o];
        state = next[state][o];
      }
      t.step[s][run] = static_cast<std::uint16_t>(code << 4 | state);
    }
  return t;
}

constexpr curve_table curve = build_curve_table();
static_assert(curve.count == 12, "a 3D Hilbert curve has 12 orientations");
static_assert(levels % steps_per_lookup == 0);

// Three bits b2 b1 b0 moved to bits 6, 3 and 0.
constexpr std::uint16_t spread[8] = {0, 1, 8, 9, 64, 65, 72, 73};

// (x - min) * 2^64 / (max - min) as an unsigned 64-bit integer, saturated.
std::uint64_t scaled(double x, double min, double max) {
  const double extent = max - min;
  if (!(extent > 0)) return 0;
  const double t = ((x - min) * 0x1p64) / extent;
  if (!(t > 0)) return 0;
  if (t >= 0x1p64) return UINT64_MAX;
  return static_cast<std::uint64_t>(t);
}

}  // namespace

namespace qv {

std::uint64_t hilbert_key_3d(const double box[6], const double point[3]) {
  std::uint64_t x = scaled(point[0], box[0], box[3]);
  std::uint64_t y = scaled(point[1], box[1], box[4]);
  std::uint64_t z = scaled(point[2], box[2], box[5]);
  std::uint64_t key = 0;
  unsigned state = 0;
  constexpr int shift = 64 - steps_per_lookup;
  for (int level = 0; level < levels; level += steps_per_lookup) {
    const unsigned run = spread[x >> shift] | spread[y >> shift] << 1 | spread[z >> shift] << 2;
    const unsigned step = curve.step[state][run];
    key = (key << (3 * steps_per_lookup)) | (step >> 4);
    state = step & 15;
    x <<= steps_per_lookup;
    y <<= steps_per_lookup;
    z <<= steps_per_lookup;
  }
  return key;
}

}  // namespace qv
