#ifndef QV_PLEXURA_RING_SEARCH_H
#define QV_PLEXURA_RING_SEARCH_H

// The search for usable surface derivatives around a point where they are
// not: rings 1 to 10 of eight candidates each, at multiples of a step.

namespace pxr_detail {

constexpr int kRingCount = 10;

// eval(p, &usable) -> status. A non-zero status ends the search and is
// returned. A candidate outside [lo, hi] drops its direction from later
// rings. A ring is followed by the next only when its last candidate,
// (+step_u, +step_v), was evaluated and rejected. `last` is the last point
// evaluated ((u,v) itself when none was).
template <class Eval>
int ring_search(const double uv[2], const double lo[2], const double hi[2], double step_u, double step_v,
                Eval &&eval, bool *found, double last[2]) {
  static constexpr int kDirections[8][2] = {{1, 0},   {-1, 0}, {0, 1},  {0, -1},
                                            {-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  unsigned dropped = 0;
  *found = false;
  last[0] = uv[0];
  last[1] = uv[1];
  for (int r = 1; r <= kRingCount; ++r) {
    bool last_rejected = false;
    for (int d = 0; d < 8; ++d) {
      if (dropped & (1u << d)) continue;
      const double p[2] = {uv[0] + r * kDirections[d][0] * step_u, uv[1] + r * kDirections[d][1] * step_v};
      if (p[0] < lo[0] || p[0] > hi[0] || p[1] < lo[1] || p[1] > hi[1]) {
        dropped |= 1u << d;
        continue;
      }
      last[0] = p[0];
      last[1] = p[1];
      bool usable = false;
      if (int s = eval(p, &usable)) return s;
      if (usable) {
        *found = true;
        return 0;
      }
      last_rejected = d == 7;
    }
    if (!last_rejected) break;
  }
  return 0;
}

}  // namespace pxr_detail

#endif
