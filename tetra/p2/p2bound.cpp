// The boundary-facet pass: its map mode, one element holding each node,
// and its check mode, the folded sub-facets of the invalid elements against
// the input surface repaired face by face through p2trbod.

#include <algorithm>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

// The faces: their vertex slots (in the order handed on) and node slots.
constexpr int kFaceVerts[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
constexpr int kFaceNodes[4][3] = {{0, 1, 2}, {0, 3, 4}, {2, 3, 5}, {1, 4, 5}};

}  // namespace

void p2bound(const kint &k, const kint *ELEM, const kint &NE, double *COOR, const kint &NVMAX, const kint &NVFIX,
             const kint *NODES, kint *NODE_MAP, const char *MODE, kint &TOUCHED, kint &PASSES, kint &INVALID,
             const kint &JACOBIAN_MODE) {
  if (TOUCHED == -1) {
    // A node shared by several elements keeps the last of them.
    std::fill_n(NODE_MAP, NVMAX, 0);
    for (kint e = 1; e <= NE; ++e)
      for (int j = 0; j < 6; ++j) NODE_MAP[NODES[6 * (e - 1) + j] - 1] = e;
    TOUCHED = 0;
    PASSES = 0;
    INVALID = 0;
    return;
  }
  const KernelRecord &r = tet_sd_record(k);
  kint budget = r.m_utvor1.IMPREA == 5 || r.m_utvor1.IMPRE < 0 ? 12 : 0;
  TOUCHED = 0;
  PASSES = 0;
  for (;;) {
    INVALID = 0;
    kint touched = 0, changed = 0;
    if (NE < 1) {
      PASSES = 1;
      break;
    }
    for (kint e = 1; e <= NE; ++e) {
      const kint *verts = ELEM + 4 * (e - 1), *nodes = NODES + 6 * (e - 1);
      // A surface element: three fixed vertices and three fixed nodes at least.
      const auto fixed = [&](kint p) { return p <= NVFIX; };
      if (std::count_if(verts, verts + 4, fixed) < 3 || std::count_if(nodes, nodes + 6, fixed) < 3) continue;
      double low = 0, value = 0;
      p2_jacobian_bounds(k, e, nodes, verts, COOR, low, value);
      if (value > 0) continue;
      ++INVALID;
      kint flag = 0;
      for (int f = 0; f < 4 && flag == 0; ++f) {
        bool surface = true;
        for (int i = 0; i < 3; ++i) surface = surface && fixed(verts[kFaceVerts[f][i]]) && fixed(nodes[kFaceNodes[f][i]]);
        if (!surface) continue;
        for (int i = 0; i < 3 && flag == 0; ++i) {
          const kint s = kFaceVerts[f][i] + 1;
          p2trbod(k, verts, nodes, e, NVFIX, COOR, MODE, s, budget, flag, JACOBIAN_MODE);
        }
      }
      if (flag == 2) ++touched, ++changed;
      if (flag == 1) ++touched;
    }
    ++PASSES;
    TOUCHED += changed;
    if (touched == 0 || PASSES >= 5) break;
  }
  if (TOUCHED > 0 && r.m_utvor1.IMPREA == 5) {
    KernelLine line;
    line.text("       number of touched facets        ").integer(TOUCHED);
    tet_unit_write(k, r.m_utvor1.IMPRIM, line.view());
  }
}

void p2boun(const kint &k, const kint *ELEM, const kint &NE, double *COOR, const kint &NVMAX, const kint &NVFIX,
            const kint *NODES, kint *NODE_MAP, const char *MODE, kint &TOUCHED, kint &PASSES, kint &INVALID) {
  // The twin through p2trbo, which is p2trbod in mode 3.
  const kint mode = 3;
  p2bound(k, ELEM, NE, COOR, NVMAX, NVFIX, NODES, NODE_MAP, MODE, TOUCHED, PASSES, INVALID, mode);
}

}  // namespace qv::tetra
