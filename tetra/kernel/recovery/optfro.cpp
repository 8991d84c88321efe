#include "tetra/kernel/recovery/optfro.h"

#include "tetra/kernel/optimisation/tet_operators.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

void optfro(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, kint *MARK) {
  // No room: the session's settings stay as they were too.
  if (NE >= NEMAX - 10) return;
  // The pass reads neither sizes, faces nor the vertex count.
  kint np = 0, stamp = 1;
  const OptimiseMesh m{EENT, EHEAD, HASH_RANGE, 0, nullptr, nullptr, 0, 0, ELEM, NEIG, NEMAX, NE, COOR, nullptr,
                       0, np, 0, VELEM, MARK, stamp};
  tet_remove_very_bad_element_edges(k, m);
}

}  // namespace qv::tetra
