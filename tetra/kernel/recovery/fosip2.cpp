/*
 * Gathers the caller's mesh arrays, hash tables and counters into one OptimiseMesh and hands it,
 * with the quality threshold and QUAL, to the routine that does the work.
 */
#include "tetra/kernel/recovery/fosip2.h"

#include "tetra/kernel/optimisation/tet_bad_elements.h"
#include "tetra/kernel/optimisation/tet_optimise_mesh.h"

namespace qv::tetra {

void fosip2(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE, const kint *FENT,
            const kint *FHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX,
            kint &NP, const kint &NPFIX, kint *VELEM, const double &WORST_QUALITY, double *QUAL, kint *MARK,
            kint &STAMP) {
  // The initialisers are matched by position, so their order must follow OptimiseMesh.
  const OptimiseMesh m{EENT, EHEAD, HASH_RANGE, 0, FENT, FHEAD, 0, 0, ELEM, NEIG, NEMAX, NE, COOR, nullptr,
                       NPMAX, NP, NPFIX, VELEM, MARK, STAMP};
  tet_optimise_bad_elements_recovery(k, m, WORST_QUALITY, QUAL);
}

}  // namespace qv::tetra
