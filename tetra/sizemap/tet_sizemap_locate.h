#ifndef QV_TETRA_SIZEMAP_LOCATE_H
#define QV_TETRA_SIZEMAP_LOCATE_H

// Location of points in the background mesh of the size-map mesher.
// Arrays are 1-based as in the kernel (element e's vertices at ELEM[4e-4..]);
// VISIT holds the stamp in slot 0 and one slot per element.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The strict walk: from element E towards the point (P1, P2, P3). E out: the
// element holding it, weights in VOL1..VOL4 and 1/6V in VOLTOT; or -NE.
// FACE: 0, or the last boundary face met where the walk stopped. A point
// just beyond a boundary face is accepted while its weights stay within
// [-0.1, 1.025].
void tet_locate_point_walk(const kint &k, const double *COOR, const kint &NE, const kint *ELEM, const kint *NEIG,
                           kint &E, kint &FACE, kint *VISIT, const kint &STAMP);

// CHGERH (charge h): for the points FIRST..LAST of the current mesh, their
// background element as seed and their size interpolated there. Phase 1
// takes the nearest background vertex recorded in the bucket grid (GRID,
// (NX+1)(NY+1)(NZ+1) cells, geometry BOXES/X2MIN.. of the record), phase 2
// walks from its element, falling back on an older vertex's seed or on the
// nearest background vertex. A point left without an element gets seed 0;
// points no walk or fallback placed are counted: 24100 with LERROR.
void chgerh(const kint &k, const double *X, double *H, const double *BG_COOR, const double *BG_SIZES,
            const kint &FIRST, const kint &LAST, const kint &NVB, const kint *VELEM, const kint *BG_VELEM,
            const kint *ELEM, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE, const kint *GRID,
            const kint &NX, const kint &NY, const kint &NZ, kint *VISIT, kint &STAMP, kint *SEEDS);

// The size at weights W of an element of sizes HV: the negative weights
// clipped when the absolute weights sum above 1.001; a vertex whose three
// companions weigh 0.1 or less gives its own size.
double tet_sizemap_interpolate(double *W, const double *HV);

}  // namespace qv::tetra

#endif
