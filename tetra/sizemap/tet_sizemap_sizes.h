#ifndef QV_TETRA_SIZEMAP_SIZES_H
#define QV_TETRA_SIZEMAP_SIZES_H

// Sizes of the boundary vertices of the size-map mesher and the grid and
// volume floor that follow from the shortest boundary edge.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The tetra mesher's inipo4 under this name. Every vertex of the items gets COPOID x the mean of its item
// contributions (a triangle gives 0.96 x its two edges at the vertex plus
// 0.08 x its shortest edge, a required edge twice its length); vertices of
// no item get 1e-8. Null edges report 2004; a shortest edge of 0 or less
// gives 2014 with LERROR. Then the grid cell BOXES is doubled until it
// spans 2 x 0.05 x the shortest edge, and VOLMIN is set. SUMS and COUNTS
// are scratch of NV reals.
void tet_sizemap_boundary_sizes(const kint &k, const kint *ITEMS, const kint &NITEMS, const kint &UNUSED4,
                                const kint &NV, const kint &UNUSED6, double *SUMS, double *COUNTS,
                                const double *COOR, const double *COEF, double *SIZES);

// How many of k kept background candidates phase 1 attempts: the entries
// k, k - 17, k - 34, ... down to 1.
inline kint tet_sizemap_background_attempts(kint kept) { return kept < 1 ? 0 : (kept - 1) / 17 + 1; }

}  // namespace qv::tetra

#endif
