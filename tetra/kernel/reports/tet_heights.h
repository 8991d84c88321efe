#ifndef QV_TETRA_TET_HEIGHTS_H
#define QV_TETRA_TET_HEIGHTS_H

// The element-height report: each live element's smallest height over
// the smallest of the mesh, in eight classes, on IMPRIM.

#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// Six times the volume over twice the largest face area.
double tet_element_height(const double *P1, const double *P2, const double *P3, const double *P4);
// IMPRE < 0 adds the smallest height and its element (vertex numbers less
// the eight box corners). Without a live element every class shows 0 %; a
// smallest height not above 0 prints that element's line and no classes.
void hautel(const kint &k, const kint *ELEM, const kint &NE, const double *COOR);

}  // namespace qv::tetra

#endif
