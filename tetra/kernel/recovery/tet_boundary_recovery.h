#ifndef QV_TETRA_TET_BOUNDARY_RECOVERY_H
#define QV_TETRA_TET_BOUNDARY_RECOVERY_H

// The boundary recovery stage: every required face and edge of the input
// surface made a face or edge of the Delaunay mesh of the box, the points it
// had to add removed where it can, the mesh compacted and its elements
// classified inside or outside; and the hand-over of the mesh of a failed
// recovery. Arguments by reference, arrays flat and numbered from 1.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The stage body (32 arguments, in the stage driver's order). Edge hash
// EENT, EHEAD (NEHEAD heads, NA edges); face hash FENT, FHEAD (NFHEAD heads,
// NF faces). WORK: 2 NEMAX + 2 words; MARK: NEMAX + 1 (from 0); EFLAGS,
// FFLAGS: one per edge, face; PAIRS: 2 NA pair words then NA list words;
// KEYS: NA reals. IFRO: -1 left early (a kernel error, an interruption or
// LPLMEM), 0 passes exhausted (3000 after the 3009 / 3019 / 3029 listings),
// 1 recovered. SUBDOMAINS and HOLE are the classification's.
void tetra3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, const kint &NCUBE, const kint &NPBLI, kint *WORK, kint *MARK, kint *EFLAGS,
            kint *FFLAGS, kint &IFRO, kint *PAIRS, double *KEYS, double &RATIO, kint &SUBDOMAINS,
            const kint &SIGNAL, kint &HOLE);

// The mesh of a failed recovery in the caller's frame: coordinates and sizes
// unscaled through XFORM (factor, offset per axis; reset to the identity),
// points 1..NPFIX (and NPFIX+1..NPBLI when NCUBE is not 0) keeping their
// numbers, the others numbered by first use in ELEM(1..NE), which must hold
// no deleted element; flagged elements come out unflagged; unused points
// dropped, NP the count kept. WCOOR (3 NP), WSIZE and RENUM (NP) are work.
void tet_prepare_failed_recovery_output(const kint &k, kint *ELEM, const kint &NEMAX, const kint &NE,
                                        double *WCOOR, double *COOR, double *WSIZE, double *SIZE, kint *RENUM,
                                        const kint &NPBLI, const kint &UNUSED, const kint &NPFIX,
                                        const kint &NPMAX, kint &NP, const kint &NCUBE, double *XFORM);

}  // namespace qv::tetra

#endif
