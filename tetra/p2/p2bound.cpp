// The boundary-facet pass: its map mode, one element holding each node.

#include <algorithm>

#include "tetra/p2/p2_elements.h"

namespace qv::tetra {

void p2bound(const kint &, const kint *, const kint &NE, double *, const kint &NVMAX, const kint &,
             const kint *NODES, kint *NODE_MAP, const char *, kint &TOUCHED, kint &PASSES, kint &INVALID,
             const kint &) {
  if (TOUCHED == -1) {
    // A node shared by several elements keeps the last of them.
    std::fill_n(NODE_MAP, NVMAX, 0);
    for (kint e = 1; e <= NE; ++e)
      for (int j = 0; j < 6; ++j) NODE_MAP[NODES[6 * (e - 1) + j] - 1] = e;
  }
  TOUCHED = 0;
  PASSES = 0;
  INVALID = 0;
}

}  // namespace qv::tetra
