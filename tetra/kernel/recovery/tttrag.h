#ifndef QV_TETRA_TTTRAG_H
#define QV_TETRA_TTTRAG_H

// TTTRAG (tetra, recovery mode, all-in-one driver): one whole run of the
// recovery mode in one call: the input check, the boundary points in the
// Delaunay mesh of the box, the recovery of the required edges and faces,
// the field points, the repair of bad elements and the optimisation, the
// subdomains, and the removal of the box and of unused points. Every work
// array is a named slice of the super array WORK (WORK_REALS: the same
// words seen as reals), released by the end of the success road.
//
// KIND_IN: "INITIAL" (the eight box corners added), "BOITE  " (already
// there) or "NOBOITE" (nothing to do). KIND_OUT: "NOBOITE" + NUL for the
// final mesh, "BOITE   " when the box mesh was kept, "MAUVAIS " on failure
// (eighth byte NUL on every exit but the two immediate returns). NSUB: in 1
// asks for the subdomains, out their count. MODE: 0 field points and the
// quality pass, 3 no field points, 4 field points without the quality
// pass. The outcome is read from KIND_OUT and the record's LERROR, CODERR
// and NAMERR.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tttrag(const kint &k, kint *WORK, double *WORK_REALS, char *KIND_IN, kint &EMPTY, kint &VOFFSET,
            char *KIND_OUT, kint &NSUB, kint &MODE, kint &LEVEL, kint &STATE, kint &SUBLEVEL, double &GRADATION,
            kint *FACES, kint &NF, kint &NF_EDGES, double *COORDS, double *SIZES, kint &NV_MAX, kint *ELEMS,
            kint *NEIGH, kint &NT_MAX, kint *SEEDS, kint &NSEEDMAX, kint &NT, kint &NV, kint &GRID, kint &NV_BLI,
            kint &NV_FIX, double &QWORST);

}  // namespace qv::tetra

#endif
