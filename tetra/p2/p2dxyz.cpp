// p2dxyz ("dxyz", the node displacements taken back): the invalid ten-node
// elements straightened, their edge nodes put back at the midpoints of
// their edges, all six (mode 2 or less) or only the three at each fixed
// vertex (mode 3 or more, undoing the curving near the boundary). One pass
// in element order; JAC is left to the caller.

#include "tetra/kernel/messages/line_format.h"
#include "tetra/kernel/messages/units.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/p2/p2_elements.h"

namespace qv::tetra {
namespace {

double value_of(const kint &k, kint e, const kint *ELEM, const kint *NODES, const double *COOR) {
  double low = 0, value = 0;
  p2_jacobian_bounds(k, e, NODES + 6 * (e - 1), ELEM + 4 * (e - 1), COOR, low, value);
  return value;
}

}  // namespace

void p2dxyz(const kint &k, const kint *ELEM, const kint *, const kint &NT, double *COOR, const kint &,
            const kint &NVFIX, const kint *NODES, const char *, kint &STRAIGHTENED, kint &STATUS, const kint &MODE) {
  const KernelRecord &r = tet_sd_record(k);
  STRAIGHTENED = 0;
  STATUS = 0;
  kint modifications = 0, invalid = 0;
  for (kint e = 1; e <= NT; ++e) {
    const kint *verts = ELEM + 4 * (e - 1), *nodes = NODES + 6 * (e - 1);
    if (verts[0] <= 0) continue;
    if (value_of(k, e, ELEM, NODES, COOR) > 0) continue;
    ++invalid;
    bool any = false;
    for (int s = 0; s < 4; ++s) {
      if (!(verts[s] <= NVFIX || MODE <= 2)) continue;
      for (const int j : kP2EdgesAtVertex[s]) {
        const double *a = COOR + 3 * (verts[kP2EdgeEnds[j][0]] - 1), *b = COOR + 3 * (verts[kP2EdgeEnds[j][1]] - 1);
        double *x = COOR + 3 * (nodes[j] - 1);
        for (int c = 0; c < 3; ++c) x[c] = 0.5 * (a[c] + b[c]);
      }
      ++modifications;
      any = true;
    }
    if (any) ++STRAIGHTENED;
    if (!(value_of(k, e, ELEM, NODES, COOR) > 0)) ++STATUS;
  }
  if (r.m_utvor1.IMPRE < 0 && modifications != 0) {
    const kint unit = r.m_utvor1.IMPRIM;
    tet_unit_write(k, unit,
                   KernelLine().text("-- p2dxyz, # of modifications").integer(modifications).integer(STATUS).integer(
                       invalid).view());
    tet_unit_write(k, unit,
                   KernelLine().text("-- p2dxyz, # of modifications ").integer(modifications).integer(STRAIGHTENED).view());
  }
}

}  // namespace qv::tetra
