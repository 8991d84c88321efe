#ifndef QV_TETRA_SIZEMAP_SAA_CAGERM_H
#define QV_TETRA_SIZEMAP_SAA_CAGERM_H

// CAGERM (charge anisotropic metric): the points FIRST..LAST of the mesh
// being built get the background metric at their positions. Phase 1 seeds
// each point with the nearest background vertex held by the bucket grid
// (TETE, one vertex a cell; -1 outside the grid); phase 2 walks from one of
// its background tetrahedra (TNEW) to the one holding the point, falling
// back on an older point's tetrahedron, then on the nearest background
// vertex's. SEEDS(p) := the tetrahedron; the metric is the log-mean of its
// vertices' metrics, or one vertex's or one edge's or face's near them.
// Points no search placed: 24100 with LERROR (CODERR back to 0).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void cagerm(const kint &k, const double *COOR, double *MET, const double *BG_COOR, const double *BG_MET,
            const kint &FIRST, const kint &LAST, const kint &NVB, const kint *TDEP, const kint *TNEW,
            const kint *ELEM, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NTB, const kint *TETE,
            const kint &LONG1, const kint &LONG2, const kint &LONG3, const kint *LINK, kint *TTRA, kint &STAMP,
            kint *SEEDS);

// The metric at barycentric weights W (clamped in place when their absolute
// sum passes 1.001) of the tetrahedron with metrics M1..M4; false when the
// log-mean fails (OUT untouched).
bool tet_aniso_interpolate_metric(double *W, const double *const M[4], double *OUT, std::int64_t k);

}  // namespace qv::tetra

#endif
