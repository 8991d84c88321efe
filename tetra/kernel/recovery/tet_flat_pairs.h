#ifndef QV_TETRA_TET_FLAT_PAIRS_H
#define QV_TETRA_TET_FLAT_PAIRS_H

// The flat element pairs that fill the gap when a Steiner point is split
// in two across the boundary (stpoar, stpofa): pair e1 = (t1, t2, t3, apex),
// e2 = e1 + 1 = (t1, t3, t2, apex), glued through face 4, for each triangle
// of the re-triangulated polygon around the point.
//
// tet_glue_flat_pairs links the pairs NE0 + 1 .. NE to one another through
// their free faces of equal vertex triples (the twins' slots 2 and 3
// exchanged), then each wall entry i (the polygon edge WALLS(2i-1, 2i),
// its sub-face held by SIDES(2i-1) on one side and SIDES(2i) on the other,
// that face their face 4) to the first pair whose triangle has that edge:
// the side elements' face 4 to e1 and e2. FOUND: N words of scratch.
// False, and the side elements untouched, when a wall finds no pair or a
// pair face stays free (a polygon that is no simple closed loop).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

bool tet_glue_flat_pairs(kint *ELEM, kint *NEIG, kint NE0, kint NE, const kint *WALLS, const kint *SIDES,
                         kint N, kint *FOUND);

}  // namespace qv::tetra

#endif
