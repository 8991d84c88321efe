#ifndef QV_TETRA_TET_SHAPE_CLASS_H
#define QV_TETRA_TET_SHAPE_CLASS_H

// What is wrong with a bad element, from the squared edge lengths RAP1..6,
// the face cross-product lengths S1..4 and the orientation value VOL that
// the caller leaves in EVALUA. Edges 1..6 are P1P2, P1P3, P1P4, P2P3, P2P4,
// P3P4; face j is opposite Pj. TYPE 1 (INDEX = a pair of opposite edges,
// always 1 and 6) to 7; INDEX(1) an edge or a face number, left as it was
// when no edge or face is to blame.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_classify_element_shape(const kint &k, kint &TYPE, kint *INDEX);

}  // namespace qv::tetra

#endif
