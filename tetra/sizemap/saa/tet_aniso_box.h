#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_BOX_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_BOX_H

// The anisotropic mesher's working frame and box. Everything (surface and
// background) goes into the kernel's integer frame, one scale d on the
// three axes, so a metric M becomes M / d^2. MODE 0 ("INITIAL") and 1
// ("BOITE") put the cube's corners into points 1..8; MODE 2 ("NOBOITE")
// keeps its points 1..8 (mapped) and rescales the points' metrics. MODE 0
// also writes the five box elements (NE := 5) and has the grid set-up add
// its box-face and centre points (NV_FIX := the last of them, NV_BND := the
// last surface vertex).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_aniso_setup_box(const kint &k, kint &NP, kint &NE, double *COOR, double *MET, kint *ELEM, kint *NEIG,
                         const double &F, const double *H, double *CTR, kint &NV_FIX, kint &NV_BND, const kint &NF,
                         double *XFORM, const kint &MODE, const kint &NVB, double *BG_MET, double *BG_COOR);

}  // namespace qv::tetra

#endif
