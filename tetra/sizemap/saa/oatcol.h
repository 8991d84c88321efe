#ifndef QV_TETRA_SIZEMAP_SAA_OATCOL_H
#define QV_TETRA_SIZEMAP_SAA_OATCOL_H

// OATCOL (optimisation anisotrope, collapse): short edges of bad elements
// collapsed in the metric. TAECOQ (tetraedres aniso, ecrasement d'arete)
// merges the two ends of one edge, at its midpoint when both ends are free
// to move, else by moving one free end onto the other, and removes the
// edge's shell; it stands only when the merged ball stays valid and no
// worse than a bound times its old worst quality.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// L(1..6) := the squared lengths of the element's edges (1,2), (1,3),
// (1,4), (2,3), (2,4), (3,4), each in the mean of its two end metrics.
void tet_aniso_edge_lengths(const kint &k, const kint *ELEM4, const double *COOR, const double *MET, double L[6]);

// The edge (EDGE(1), EDGE(2)) of element E collapsed under the bound F;
// vertices 1..NBV never move. DONE 1 when collapsed (shell slots deleted,
// the removed vertex's TDEP 0), 0 with the mesh as before. A broken
// neighbour link: 9999, NAMERR "TAECOQ  ", LERROR, nothing changed.
void taecoq(const kint &k, kint *ELEM, kint *NEIG, const kint &NEMAX, const kint &NE, const kint *EDGE,
            const kint &NBV, double *COOR, const double &F, const double *MET, kint *TDEP, const kint &NPMAX,
            const kint &E, kint *TTRA, kint &STAMP, kint &DONE);

// Up to 8 passes over the elements whose TRAY is above THRESHOLD, each
// collapsing their short edges; none after a pass without a collapse.
// Surface edges (ends up to NP2S2 and in the edge hash TCAR/TCA2) stay.
void oatcol(const kint &k, const kint *TCAR, const kint *TCA2, const kint *, const kint *, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *MET, const kint &NPMAX, const kint &NP, const kint &NBV,
            kint *TDEP, double *TRAY, const double &THRESHOLD, kint *TTRA, kint &STAMP);

}  // namespace qv::tetra

#endif
