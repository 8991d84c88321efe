#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_GRID_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_GRID_H

// The surface's bucket grid as the anisotropic road reads it: LONG + 1
// cells of side BOXES from the grid's origin along each axis, TETE the
// heads (a negative head a blocked cell) and LINK the chains, latest first.

#include <algorithm>
#include <cstddef>

#include "common/numerics/bucket_grid.h"
#include "tetra/kernel/state/m_global_sd.h"

namespace qv::tetra {

struct AnisoGrid {
  grid_frame<3> frame;
  double side;
  linked_cells<kint> chains;

  AnisoGrid(const KernelRecord &r, kint *TETE, kint *LINK)
      : side(static_cast<double>(std::max<kint>(r.m_contr5.BOXES, 1))), chains{TETE, LINK} {
    const double origin[3] = {r.m_contr5.X2MIN, r.m_contr5.Y2MIN, r.m_contr5.Z2MIN};
    const int counts[3] = {static_cast<int>(r.m_grilll.LONG1 + 1), static_cast<int>(r.m_grilll.LONG2 + 1),
                           static_cast<int>(r.m_grilll.LONG3 + 1)};
    lay_uniform(frame, origin, side, counts);
  }

  // u := p in cell units (divided by the side: the rounding that laid the
  // grid's points), c its cell; false outside the grid.
  bool cell_of(const double *p, double *u, int *c) const {
    for (int a = 0; a < 3; ++a) u[a] = (p[a] - frame.lo[a]) / side;
    return grid_unit_cell(frame, u, c);
  }
};

}  // namespace qv::tetra

#endif
