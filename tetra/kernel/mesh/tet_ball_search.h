#ifndef QV_TETRA_TET_BALL_SEARCH_H
#define QV_TETRA_TET_BALL_SEARCH_H

// The breadth-first search over the elements around one vertex shared by
// the edge and face searches of the recovery: a local queue of 1024
// elements, grown level by level while there is room for two new elements
// per element of the level (3 x last - 2 x first <= 1022, positions from 1).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra::ball_search {

inline constexpr kint kQueue = 1024;

enum class Result { Found, Exhausted, Overflow };

// VISIT(e) answers -2 when e is the element sought, -1 to pass e over, or
// the slot (0-based) of the centre vertex in e, whose three other faces
// lead on. START in: the first element (not 0); out: the element found, or
// the last element examined.
template <class Visit>
Result search(const kint *NEIG, kint &START, kint *MARK, kint &STAMP, Visit visit) {
  kint queue[kQueue];
  const kint stamp = ++STAMP;
  MARK[0] = MARK[START] = stamp;
  queue[0] = START;
  kint first = 0, last = 1;  // the level is queue[first..last)
  while (true) {
    if (3 * last - 2 * (first + 1) > kQueue - 2) return Result::Overflow;
    const kint end = last;
    for (kint q = first; q < end; ++q) {
      const kint e = queue[q];
      START = e;
      const int s = visit(e);
      if (s == -2) return Result::Found;
      if (s < 0) continue;
      for (int j = 0; j < 4; ++j) {
        if (j == s) continue;
        const kint nb = NEIG[4 * (e - 1) + j];
        if (MARK[nb] == stamp) continue;
        if (last == kQueue) return Result::Overflow;
        MARK[nb] = stamp;
        queue[last++] = nb;
      }
    }
    if (last == end) return Result::Exhausted;
    first = end;
  }
}

}  // namespace qv::tetra::ball_search

#endif
