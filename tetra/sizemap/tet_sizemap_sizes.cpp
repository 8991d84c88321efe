#include "tetra/sizemap/tet_sizemap_sizes.h"

#include "tetra/kernel/stages/tet_input_checks.h"

namespace qv::tetra {

// The tetra mesher's own computation (inipo4) is this one: one copy.
void tet_sizemap_boundary_sizes(const kint &k, const kint *ITEMS, const kint &NITEMS, const kint &, const kint &NV,
                                const kint &, double *SUMS, double *COUNTS, const double *COOR, const double *COEF,
                                double *SIZES) {
  inipo4(k, ITEMS, NITEMS, nullptr, NV, nullptr, SUMS, COUNTS, COOR, COEF[0], SIZES);
}

}  // namespace qv::tetra
