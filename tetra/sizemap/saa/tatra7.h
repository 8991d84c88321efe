#ifndef QV_TETRA_SIZEMAP_SAA_TATRA7_H
#define QV_TETRA_SIZEMAP_SAA_TATRA7_H

// The anisotropic mesher's output: the vertices the boundary recovery made
// given a metric and a seed, and the two renumberings back to the caller's
// frame (metrics times sx^2, the frame's one scale squared).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Every recovery vertex NP0+1..NP (NP0 = FIRST_NEW - 1) without a seed takes
// the seed and metric of the nearest seeded vertex of its ball (searched
// within a squared distance of 1e12; SAVED holds the metrics of the
// vertices before the recovery); one in no element gets TDEP 0.
void tet_aniso_inherit_vertex_metric(const kint &k, const kint *ELEM, const kint *NEIG, kint *TDEP, const kint &NE,
                                     const kint &FIRST_NEW, const kint &NP, const kint &, const double *COOR,
                                     double *MET, const double *SAVED, kint *TDET, kint *SEEDS);

// TATRA7 (tetra anisotropic, step 7): the "NOBOITE" output. The vertices
// up to VOFFSET are dropped, the surface vertices keep their order from 1,
// the others are numbered as the elements first meet them; coordinates back
// in the caller's frame, metrics rescaled, seeds moved; NV_BND and NP
// lowered. A surface vertex in no element is reported as cancelled.
void tatra7(const kint &k, kint *ELEM, const kint &NEMAX, const kint &NE, double *TCO1, double *COOR, double *TPLO,
            double *MET, kint *TPOI, kint *SEEDS, kint *TSGE, const kint *TDEP, kint &NV_BND, const kint &NPMAX,
            kint &NP, const kint &VOFFSET, const double *XFORM, const kint &A, const kint &B);

// The output of every other kind: the box kept, the vertices no element
// holds dropped, coordinates back in the caller's frame and XFORM reset to
// the identity; seeds stay where they are.
void tet_aniso_renumber_box_output(const kint &k, kint *ELEM, const kint &NEMAX, const kint &NE, double *TCO1,
                                   double *COOR, double *TPLO, double *MET, kint *TPOI, const kint &NV_FIX,
                                   const kint &, const kint &NV_BND, const kint &NPMAX, kint &NP,
                                   const kint &VOFFSET, double *XFORM);

}  // namespace qv::tetra

#endif
