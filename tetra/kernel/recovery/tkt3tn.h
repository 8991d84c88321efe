#ifndef QV_TETRA_TKT3TN_H
#define QV_TETRA_TKT3TN_H

// TKT3TN ("tetra, k-th phase 3, Steiner points on the edges"): makes every
// listed missing boundary edge exist, as a chain of pieces through new
// points where the segment crosses the mesh. Each edge (A0, B0) is walked
// from its two ends in turn: at each step the pipe entry (tet_pipe_entry.h)
// says how the segment leaves the current end's elements; the crossing is
// flipped or re-meshed away, or a point is put where the segment crosses
// an edge (ctquep) or a face (ct6tet) and becomes the new end. Points made
// from the A side grow from NP + 1, those from the B side go down from
// NPMAX - 1; on completion the B-side points are renumbered after the A
// side, so an edge's points run first, first + 1, ... from A0 to B0.
// Coordinate slot NPMAX is scratch.
//
// Arguments: the boundary edge hash (EENT entries, EHEAD heads by vertex
// sum, NEHEAD heads); the mesh; points in (LOW, HIGH] are points left by
// earlier stages that a chain may take in; MISS(2i-1, 2i) the missing
// edges, ORDER the rank order (applied by trremi with WORK, 2 WORKCAP
// words); RESULT(2i-1, 2i) := (pieces, first added point), (0, 0) for an
// abandoned edge; LISTS and VWORK (2 NPMAX words, zero) for the cavity
// kernels. Failures raise LERROR or LPLMEM with NAMERR "TKT3TN01" to
// "TKT3TN08" (3108 for a flip without room) and return at once; an
// interrupt returns at once with the current edge unfinished.

#include "tetra/kernel/recovery/tet_cavities.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tkt3tn(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &LOW, const kint &HIGH, const kint &NMISS, kint *MISS, kint *ORDER, kint *RESULT, kint *MARK,
            kint *WORK, const kint &WORKCAP, kint &STAMP, const CavityLists &LISTS, kint *VWORK);

// TRREMI ("tri, remise"): PAIRS(1..COUNT) := the pairs INDEX names (signs
// ignored), in list order; INDEX := 1..COUNT. WORK (2 CAPACITY words) is
// scratch; a CAPACITY below COUNT sets NAMERR "TRREMI  " and LPLMEM and
// changes nothing.
void trremi(const kint &k, kint *PAIRS, kint *INDEX, const kint &COUNT, kint *WORK, const kint &CAPACITY);

}  // namespace qv::tetra

#endif
