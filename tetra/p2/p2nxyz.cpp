// p2nxyz (nodes on an x, y, z grid): the last-resort corrector of invalid
// ten-node elements, trying each free edge node on a small grid around it.

#include <cmath>

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {

void p2nxyz(const kint &k, const kint *ELEM, const kint &, const kint &NT, double *COOR, const double &FACTOR,
            const kint &, const kint &, const kint &NVFIX, const kint *NODES, const char *&MODE, const kint &,
            const kint &, const kint &, const kint &, const kint &, kint &MODIFICATIONS, kint &INVALID) {
  // The node slot opposite each node slot.
  static constexpr int kOpposite[6] = {5, 3, 4, 1, 2, 0};
  const KernelRecord &r = tet_sd_record(k);
  MODE = "NOEUDS";
  INVALID = 0;
  MODIFICATIONS = 0;
  // The edge and face coefficients' negative sum with the folded corners'
  // Jacobians: an element folded at a corner alone has every other
  // coefficient positive and would be left as it is.
  auto negative_sum = [&](kint e, const kint *nodes, const kint *verts, double *coefficients, double &sum,
                          bool *folded) {
    p2_jacobian_negative_sum(k, e, nodes, verts, COOR, coefficients, sum);
    for (kint c = 1; c <= 4; ++c) {
      double corner = 0;
      p2_corner_jacobian(k, e, nodes, verts, "NOEUDS", COOR, c, corner);
      folded[c - 1] = corner <= 0;
      if (folded[c - 1]) sum += corner;
    }
  };
  double B[20];
  for (kint e = 1; e <= NT; ++e) {
    const kint *verts = ELEM + 4 * (e - 1), *nodes = NODES + 6 * (e - 1);
    double low = 0, value = 0;
    p2_jacobian_bounds(k, e, nodes, verts, COOR, low, value);
    if (value > 0) continue;
    double S = 0;
    bool corner_folded[4] = {};
    negative_sum(e, nodes, verts, B, S, corner_folded);
    ++INVALID;
    double best = S;
    bool repaired = false;
    for (int j = 0; j < 6 && !repaired; ++j) {
      const kint m = nodes[j];
      const bool at_fold = corner_folded[kP2EdgeEnds[j][0]] || corner_folded[kP2EdgeEnds[j][1]];
      if (m <= NVFIX || (B[4 + 2 * j] > 0 && B[5 + 2 * j] > 0 && !at_fold)) continue;
      double *x = COOR + 3 * (m - 1);
      const double *o = COOR + 3 * (nodes[kOpposite[j]] - 1);
      const double origin[3] = {x[0], x[1], x[2]};
      const double h = FACTOR * std::sqrt((x[0] - o[0]) * (x[0] - o[0]) + (x[1] - o[1]) * (x[1] - o[1]) +
                                          (x[2] - o[2]) * (x[2] - o[2]));
      double kept[3] = {origin[0], origin[1], origin[2]};
      bool moved = false;
      double scratch[20];
      for (int a = -3; a <= 3 && !repaired; ++a)
        for (int b = -3; b <= 3 && !repaired; ++b)
          for (int c = -3; c <= 3; ++c) {
            x[0] = origin[0] + a * h, x[1] = origin[1] + b * h, x[2] = origin[2] + c * h;
            double trial = 0;
            bool folds[4];
            negative_sum(e, nodes, verts, scratch, trial, folds);
            if (trial > 0.995 * best) {
              if (trial >= 0) {
                repaired = true;  // valid: the node stays here, a move like any other
                ++MODIFICATIONS;
                break;
              }
              kept[0] = x[0], kept[1] = x[1], kept[2] = x[2];
              best = trial / 0.995;
              moved = true;
              ++MODIFICATIONS;
            } else {
              x[0] = kept[0], x[1] = kept[1], x[2] = kept[2];
            }
          }
      if (repaired) break;
      x[0] = kept[0], x[1] = kept[1], x[2] = kept[2];
      if (moved) {
        negative_sum(e, nodes, verts, B, S, corner_folded);
        best = S;
      }
    }
  }
  if ((r.m_utvor1.IMPREA == 5 || r.m_utvor1.IMPRE < 0) && MODIFICATIONS != 0)
    tet_unit_write(k, r.m_utvor1.IMPRIM,
                   KernelLine().text("-- p2nxyz, # of modifications    ").integer(MODIFICATIONS).view());
}

}  // namespace qv::tetra
