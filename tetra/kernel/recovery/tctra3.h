#ifndef QV_TETRA_TCTRA3_H
#define QV_TETRA_TCTRA3_H

// TCTRA3 (tetra, recovery mode, phase 3 twin): the first phase of the
// recovery mode, which makes every required edge and face of the input a
// part of the Delaunay mesh of the box by local transformations only, in at
// most three heavy cycles of four to seven inner cycles each.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The 32 arguments of tetra3, in its order (tet_boundary_recovery.h).
// IFRO: 1 recovered (CODERR 12345, the final optimisation and the component
// search done); 0 still missing after the third heavy cycle (CODERR 3000,
// LERROR, the 3009 / 3019 / 3029 lists); -1 left at once (an interruption,
// LPLMEM, or a kernel's LERROR). NPFIX is the last point never moved or
// removed; SIGNAL 1 asks for the double face-enforcement start.
void tctra3(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NPFIX, const kint &NCUBE, const kint &NPBLI, kint *WORK, kint *MARK, kint *EFLAGS,
            kint *FFLAGS, kint &IFRO, kint *PAIRS, double *KEYS, double &RATIO, kint &SUBDOMAINS,
            const kint &SIGNAL, kint &HOLE);

// Does nothing: the recovery driver's failure roads call it where a hook
// may stand.
void tet_noop_hook(const kint &k, kint *WORK);

}  // namespace qv::tetra

#endif
