#ifndef QV_TETRA_TET_FACE_FORCING_H
#define QV_TETRA_TET_FACE_FORCING_H

// Making a missing required face FACE = (f1, f2, f3) appear without new
// vertices: the edges crossing it are removed by flips of their shells
// whose new edges do not pierce it. Arrays as in tet_shell.h.

#include "state_fields.h"

namespace qv::tetra {

// Passes of listing the crossing edges (tet_collect_face_crossing_edges,
// vertices from T on may move) and removing the ones that are not required
// (tet_remove_crossing_edge, shells above six first shrunk), the factor
// from 1.01 x F up 1 % a pass, until none is left, none was removed, the
// list is stale or 128 passes were made. STAMP comes back negated when the
// face exists already. WORK (WCAP) takes walks, SHELL (SCAP) shells.
void forfac(const kint &k, const kint *EENT, const kint *EHEAD, const kint *FACE, double *COOR, double *SIZE,
            kint *VELEM, const kint &T, kint *ELEM, kint *NEIG, kint &NE, const kint &NEMAX, kint *WORK,
            const kint &WCAP, kint *SHELL, const kint &SCAP, const double &F, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
