#ifndef QV_TETRA_TET_FACES_H
#define QV_TETRA_TET_FACES_H

// The faces and edges of an element row by slot, in the one order the
// face hashes, the consistency checks and the operators all take them.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Local edges 1..6 as slot pairs.
inline constexpr int kLocalEdges[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};

// Slots of the face opposite slot s, ordered so that (F1, F2, F3, row[s])
// is positive with the element: the face's normal points toward row[s].
inline constexpr int kFaceOpposite[4][3] = {{3, 2, 1}, {0, 2, 3}, {3, 1, 0}, {0, 1, 2}};

// The slot of V in ROW, looked for in slots 1 to 3 in turn; slot 0 when V
// is in none of them. Selects, not branches: V's slot follows no pattern.
inline int tet_slot_of(const kint *ROW, kint V) {
  return ROW[1] == V ? 1 : ROW[2] == V ? 2 : ROW[3] == V ? 3 : 0;
}

}  // namespace qv::tetra

#endif
