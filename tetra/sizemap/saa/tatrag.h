#ifndef QV_TETRA_SIZEMAP_SAA_TATRAG_H
#define QV_TETRA_SIZEMAP_SAA_TATRAG_H

// TATRAG (tetra anisotropic, driver): one run of the anisotropic size-map
// mesher of a vortel session whose map is a metric (6 reals a vertex:
// m11, m12, m22, m13, m23, m33). It checks its input, lays out the boundary
// hashes and work arrays in the super array WORK, runs the boundary points,
// the boundary recovery (the metrics set aside, then inherited by the
// vertices it adds), the field points and the optimisation, and hands back
// the mesh in the caller's frame with a background seed per vertex.
// STOP_MODE 1 returns the box mesh after the boundary points, 2 after the
// recovery, 3 the recovered mesh without its box. Failures leave LERROR or
// LPLMEM, CODERR and the printed message, and KIND_OUT "MAUVAIS" when they
// come before an output kind was chosen. Arguments follow the kernel
// table's size-map entry (37, by reference), as the isotropic twin's.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tatrag(const kint &k, kint *WORK, double *WORK_REALS, char *KIND_IN, kint &EMPTY, kint &VOFFSET,
            char *KIND_OUT, kint &NSUB, kint &STOP_MODE, kint &OPT_MODE, kint &KIND_CODE, kint &SORT_MODE,
            kint *FACES, kint &NF, kint &NF_FREE, double *COORDS, double *METRICS, kint &NV_MAX, kint *ELEMS,
            kint *NEIGH, kint &NT_MAX, kint *SD_SEEDS, kint &SD_CAPACITY, kint &NT, kint &NV, kint &GRID,
            double *COEF, kint &NV_SETUP, kint &NV_BND, double &PHASE, kint &NTB, kint &NVB, kint *BG_ELEMS,
            kint *BG_NEIGH, double *BG_METRICS, double *BG_COORDS, kint *SEEDS);

}  // namespace qv::tetra

#endif
