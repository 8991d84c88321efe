#ifndef QV_TETRA_SIZEMAP_FINISH_H
#define QV_TETRA_SIZEMAP_FINISH_H

// The last steps of the isotropic size-map mesher: the optimisation entry,
// the size-consistency report, the renumbering into the caller's frame and
// the seed of every output vertex in the background mesh.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Optimisation phase (phase 4): TCEN := ln(size); MODE 4 leaves the mesh as
// filled. SWAP_FIRST (1 after a second full element array of the field
// points) is the bad-element treatment's "swap first" flag.
void tet_sizemap_optimise(const kint &k, const kint &REPEATS, const kint &MODE, kint *TCAR, kint *TCA2,
                          const kint &NNP2, const kint &NNA, kint *TCFA, kint *TCF2, const kint &NFHEAD,
                          const kint &NFENT, kint *TDEP, const kint &NV_FIX, kint *ELEM, kint *NEIG,
                          const kint &NT_MAX, kint &NT, double *COOR, double *SIZES, double *TCEN,
                          const kint &NV_MAX, kint &NV, kint *TTRA, double &RATIO, kint *SEEDS,
                          const kint &SWAP_FIRST);

// Live elements of ELEM(1..NT) that are inverted or flat (exact sign); the
// optimisation's closing report (5045, after 5011 at IMPREA > 4) gives it.
kint tet_sizemap_count_inverted(const kint *ELEM, const kint &NT, const double *COOR);

// PHIQUA (h-map quality): at the centroid of every interior face and of
// every element, the mean vertex size against the background size there;
// histogram and consistency index (-1 with a sample count 0 when nothing
// was located).
void phiqua(const kint &k, const kint *ELEM, const kint *NEIG, const double *XYZ, const double *H, const kint &NE,
            const kint &NV, const kint &NT_MAX, const kint &NV_MAX, const kint *BG_ELEM, const kint *BG_NEIG,
            const double *BG_COOR, const double *BG_SIZES, const kint &NE_BG, const kint &NV_BG, kint *MARKS,
            kint &STAMP, const kint *SEEDS);

// THTRA7 (h-map tetra, step 7): boundary vertices first (i - VOFFSET), the
// others by first use in the element list, unused inner vertices dropped;
// coordinates (x - o)/s and sizes h/sx, seeds carried along.
void thtra7(const kint &k, kint *ELEM, const kint &NT_MAX, const kint &NT, double *TCO1, double *COOR, double *TPLO,
            double *SIZES, kint *TPOI, kint *SEEDS, kint *TSGE, const kint *TDEP, kint &NV_FIX, const kint &NV_MAX,
            kint &NV, const kint &VOFFSET, const double *COEF, const kint &A, const kint &B);

// The walks of the seeding, towards (P1, P2, P3). The tolerant walk gives
// an element or -NE (with LAST_RESORT a stuck walk takes its element when
// the point is near a face, else the exhaustive search); the nearest one
// always gives an element near the point, or 0 through a boundary face 1.
void tet_locate_point_tolerant(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM,
                               const kint *BG_NEIG, kint &E, kint *VISIT, const kint &STAMP,
                               const kint &LAST_RESORT);
void tet_walk_nearest_element(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM,
                              const kint *BG_NEIG, kint &E, kint *VISIT, const kint &STAMP);
void tet_locate_point_exhaustive(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM, kint &E,
                                 kint &NOT_FOUND);
// The smallest of the normalised absolute weights of X in element E and its
// vertex (ties: 4 when among them, else the lowest); INDEX 0 when E <= 0.
void tet_smallest_barycentric_weight(const kint &k, const kint *BG_ELEM, const kint &E, const double *BG_COOR,
                                     const double *X, kint &INDEX, double &WEIGHT);

// CHGEFI (charge final): the seed of every output vertex, the background
// coordinates first brought to the output frame by COEF. VISIT: slot 0 the
// stamp, 1..NE the background elements, NE+1..NE+NV the vertex marks.
void chgefi(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NT, const double *COOR, const kint &NV,
            double *BG_COOR, const double *COEF, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG,
            const kint &NE, const kint *TDEP, kint *VISIT, kint &STAMP, kint *SEEDS);

}  // namespace qv::tetra

#endif
