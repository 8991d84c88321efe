#ifndef QV_TETRA_SIZEMAP_SAA_TATRA2_H
#define QV_TETRA_SIZEMAP_SAA_TATRA2_H

// TATRA2 (tetra anisotropic, stage 2: the boundary points). For "INITIAL"
// input (MODE 0): the working frame and the five-element box, the
// background metric at every surface vertex, the interior background
// vertices far enough apart in the metric as extra points, then the set-up
// points, a sample of the surface, a sample of the background points and
// every surface vertex inserted, with retry sweeps for the vertices that
// resist. For "BOITE" (1) and "NOBOITE" (2) only the frame, the metrics,
// the background points and the element tables. Arguments in the driver's
// order (45, by reference); failures leave LERROR or LPLMEM with CODERR.
//
// Background points the background sample did not insert keep numbers
// SETUP_END+1..BG_END without an element: the field points take them up.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tatra2(const kint &k, const kint &MODE, const kint &SORT_MODE, const kint &VOFFSET, double *COOR, double *MET,
            const kint &NPMAX, kint &NP, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *TCEN,
            double *TRAY, kint *TNEW, kint *TTRA, kint *TDET, kint *COLO, kint *TCFA, kint *TCF2, const kint &NFHEAD,
            const kint &NF, kint &NV_FIX, kint &NV_BND, double *XFORM, const kint *FACETS, double &PHASE,
            kint *TETE, kint *LINK, const kint &NBOX, kint &HOT, kint *CODS, kint *TDEP, kint *CODE1, kint *CODE2,
            kint &NINT, kint &SETUP_END, kint &BG_END, const kint &NTB, const kint &NVB, const kint *BG_ELEM,
            const kint *BG_NEIG, double *BG_MET, double *BG_COOR, kint *SEEDS);

}  // namespace qv::tetra

#endif
