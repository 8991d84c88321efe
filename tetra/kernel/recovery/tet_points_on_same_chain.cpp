/*
 * Decides whether to refuse joining A and B: it looks up the chain whose inner points hold each of
 * them, then tests chain ends, C and the listed points according to which of the two were found.
 */
#include "tetra/kernel/recovery/tet_points_on_same_chain.h"

namespace qv::tetra {

void tet_points_on_same_chain(const kint &, const kint &A, const kint &C, const kint &B, const kint *CHAIN_ENDS,
                              const kint *CHAIN_POINTS, const kint &NCHAINS, const kint *LIST, const kint &NLIST,
                              kint &RESULT) {
  RESULT = 0;
  if (NCHAINS <= 0) return;
  auto inner = [&](kint chain, kint p) {
    const kint n = CHAIN_POINTS[2 * (chain - 1)], s = CHAIN_POINTS[2 * (chain - 1) + 1];
    return p >= s && p <= s + n - 2;
  };
  auto end_of = [&](kint chain, kint p) {
    return CHAIN_ENDS[2 * (chain - 1)] == p || CHAIN_ENDS[2 * (chain - 1) + 1] == p;
  };
  // The last chain in table order wins.
  auto chain_of = [&](kint p) {
    kint found = 0;
    for (kint i = 1; i <= NCHAINS; ++i)
      if (inner(i, p)) found = i;
    return found;
  };
  auto other_listed_on = [&](kint chain) {
    for (kint i = 0; i < NLIST; ++i) {
      const kint o = LIST[2 * i];
      // C is not excluded, so a listed C inside the chain counts as another point.
      if (o > 0 && o != A && o != B && inner(chain, o)) return true;
    }
    return false;
  };
  const kint ca = chain_of(A), cb = chain_of(B);
  if (ca != 0 && ca == cb) {
    RESULT = end_of(ca, C) || other_listed_on(ca) ? 1 : 0;
  } else if (ca != 0 && cb != 0) {
    RESULT = 0;
  } else if (ca != 0) {
    RESULT = end_of(ca, B) && other_listed_on(ca) ? 1 : 0;
  } else if (cb != 0) {
    RESULT = end_of(cb, A) && other_listed_on(cb) ? 1 : 0;
  } else {
    // Unlike chain_of, the first chain holding C decides here, and it refuses only when A and B
    // are both ends of it.
    for (kint i = 1; i <= NCHAINS; ++i) {
      if (!inner(i, C)) continue;
      RESULT = (end_of(i, A) && end_of(i, B)) ? 1 : 0;
      return;
    }
  }
}

}  // namespace qv::tetra
