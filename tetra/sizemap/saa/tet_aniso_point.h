#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_POINT_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_POINT_H

// Insertion of a field point measured in the metric: a Delaunay cavity of
// the elements whose circumsphere in the summed metric holds the point,
// never across a boundary facet, capped at NEMAX / 40 elements, shrunk
// until the star of the point is valid and no worse than a threshold drawn
// from the cavity, then re-triangulated. TNEW holds the cavity list (4 words
// a cavity element) and the star's scratch after it (36 words an element).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// STATUS: 1 inserted; 0 refused for now (walk failed, within 0.6 of a vertex
// of its element in both metrics, a flat cavity element, no valid star);
// -1 no room (2 cavity + NE not below NEMAX); -v the point is vertex v.
void tet_aniso_insert_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR,
                            kint *ELEM, kint *NEIG, const double *MET, kint &STATUS, kint *TNEW, kint *TTRA,
                            const kint &NEMAX, const kint *TCFA, const kint *TCF2, const kint &L3, const kint *,
                            kint *CODS, kint *TDEP);

// 1 when P lies in or on the circumsphere of the element E4 measured in the
// sum of the five metrics.
void tet_aniso_in_sphere(const kint &k, const kint &P, const kint *E4, const double *COOR, const double *MET,
                         kint &INSIDE);

// The worst quality of the listed elements, or minus the six-fold volume
// of the first one not positively oriented.
void tet_aniso_worst_quality(const kint &k, const kint *LIST, const kint &N, const kint *ELEM, const double *COOR,
                             const double *MET, double &Q);
// The quality of the would-be element (A, B, C, D); 1e64 when its six-fold
// volume is 1e-6 or less.
void tet_aniso_tetra_quality(const kint &k, const kint &A, const kint &B, const kint &C, const kint &D,
                             const double *COOR, const double *MET, double &Q);

// The cavity LIST(1..N) (the first NB kept whatever happens) shrunk until
// every element joining P to a boundary face passes TAU, then those
// elements made: KEPT reused slots at the list's front, ADDED appended after
// position N (their first word the parent's number). KEPT 0: nothing
// changed.
void tet_aniso_cavity_star(const kint &k, kint *LIST, const kint &NB, kint &N, kint &NE, const kint &P,
                           const double *COOR, const double *MET, kint *ELEM, kint *NEIG, const kint &STAMP,
                           kint *TTRA, kint &KEPT, kint &ADDED, kint *MASKS, const double &TAU);

// MAJRCV (mise a jour, re-created cavity): P written into the new elements,
// their faces through P linked (a hash of vertex-pair sums in CODS, zero
// again on return), the outer neighbours pointed at them, TDEP refreshed.
// A broken link: 9999, NAMERR "MAJRCV  ", LERROR.
void majrcv(const kint &k, kint *ELEM, kint *NEIG, const kint &P, const kint &KEPT, const kint &N, kint *LIST,
            const kint &ADDED, kint *TDEP, kint *CODS, const double *, kint *B_ELEM, kint *B_SLOT, kint *B_KEY,
            kint *B_LINK);

}  // namespace qv::tetra

#endif
