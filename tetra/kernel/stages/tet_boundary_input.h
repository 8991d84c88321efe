#ifndef QV_TETRA_TET_BOUNDARY_INPUT_H
#define QV_TETRA_TET_BOUNDARY_INPUT_H

// Set-up of the meshing drivers: the boundary input hashed into the face
// and edge tables the kernel's lookups read, and the regular vertices on a
// box shrunk inside the enclosing box.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// ITEMS: three vertex numbers per item, a third number 0 for a required
// edge. Builds the face hash (FENT 3 words per item, FHEAD NFHEAD heads
// keyed by the vertex sum), the edge hash of every triangle edge and
// required edge (EENT 2 words per entry, at most ECAP entries; EHEAD
// NEHEAD heads) and the required-edge list (entry, vertex sum). Duplicates
// are warned about (1000, 1001; at most 31 of each) and entered once. Past
// ECAP entries: LPLMEM. A vertex number below 1 or a sum beyond a head
// table: 9999 and LERROR.
void tet_check_boundary_input(const kint &k, const kint *ITEMS, const kint &NITEMS, kint &NF,
                              const kint &ECAP, kint &NA, kint *EENT, kint *EHEAD, const kint &NEHEAD,
                              kint *FENT, kint *FHEAD, const kint &NFHEAD, kint *REQUIRED, kint &NREQUIRED);

// Appends 6 n^2 + 12 n vertices on the box shrunk to 85.5 % about the
// centroid of corners 1..8, n from the point BUDGET (negative: a coarser
// grid, BUDGET := |BUDGET|) or 2 when RESOLUTION is -1; then, with
// NPCENT set, the central point when CFLAG is set and NP was at least
// NPCENT. RESOLUTION := n or the vertex count as the steps say; NBEFORE :=
// NP on entry. Too few slots: LPLMEM, NPOMAX := the slots needed.
void tet_add_box_face_points(const kint &k, double *COOR, kint &NP, kint &RESOLUTION, kint &NBEFORE,
                             kint &BUDGET, const double *CENTRE, const kint &CFLAG);

}  // namespace qv::tetra

#endif
