#ifndef QV_TETRA_TET_SLIVER_REMOVAL_H
#define QV_TETRA_TET_SLIVER_REMOVAL_H

// Sliver removal: elements with a dihedral angle near 0 or 180 degrees are
// cut by face flips and midpoint splits of their overconstrained entities,
// their new points relocated and their shells swapped, under a threshold
// that falls from the mesh's worst dihedral cosine to the target. Arrays
// are flat and numbered from 1; MARK, WORK, ASPECT and COSINE are indexed
// by element number from slot 0. Every work array is the caller's.
// Interruption, a kernel error (LERROR) or exhausted arrays (LPLMEM) end
// the routines at once with a valid mesh, which may still hold deleted
// elements.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The threshold of pass P (0 to 3): from the initial worst cosine M0 down
// to the target T in three equal steps, T itself from the fourth pass.
inline double tet_sliver_pass_threshold(double m0, double t, int p) {
  return p <= 2 ? m0 - static_cast<double>(p) * (m0 - t) / 3 : t;
}

// The selection: a new stamp S from STAMP, every mark of 1..NE set to -100,
// then each element clear of the box corners and not yet marked S whose
// ASPECT is above F * R or whose COSINE is above T is marked S, its ASPECT
// raised to at least F * R, and the balls of its four vertices marked S
// (WORK and STAMP serve the ball walks). Returns the elements that met the
// test; S is left in SELECT.
kint tet_select_slivers(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint *VELEM,
                        const double &F, const double &R, const double &T, double *ASPECT, const double *COSINE,
                        kint *MARK, kint *WORK, kint &STAMP, kint &SELECT);

// The reduced operator pass of the sliver phase: self-centring, the
// worst-element pass, the element pass twice, self-centring; WORK holds
// 2 NEMAX + 2 words, ASPECT the element measures. ORDER nonzero: quadratic
// elements follow.
void tet_sliver_optimisation_pass(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NP2,
                                  const kint &NA, const kint *FENT, const kint *FHEAD, const kint &NP3,
                                  const kint &NF, kint *VELEM, const kint &NPFIX, kint *ELEM, kint *NEIG,
                                  const kint &ORDER, const kint &NEMAX, kint &NE, double *COOR, double *SIZE,
                                  const kint &NPMAX, kint &NP, kint *WORK, const double &R, double *ASPECT);

// One sweep of edge removals (shells of 3 to 6, at most 4 near NEMAX) over
// the elements 1..NE whose mark is not -100; an element without a removal
// is handed to tet_break_bad_element with R and QUADRATIC. New elements are
// marked -100 and get their edge-length measure in ASPECT.
void carsli(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NP2, const kint &NA, const kint *FENT,
            const kint *FHEAD, const kint &NP3, const kint &NF, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP, const kint &NPFIX,
            const kint &QUADRATIC, kint *VELEM, const double &R, double *ASPECT, kint *MARK, kint *WORK,
            kint &STAMP);

// The sliver phase. MODE 1 stops as soon as no topological or four-point
// sliver is left. COSINE[0] holds the target T (cos 15 degrees from the
// driver); R is the quality reference. Q, RR, S: working counts, 0 after a
// normal end. CENT (3 per element) and RAD receive circumspheres; VLIST
// (NEMAX + 1) and VMARK (NPMAX + 1) serve the face treatment.
void optsli(const kint &k, const kint &MODE, const kint *EENT, const kint *EHEAD, const kint &NP2, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint &NP3, const kint &NF, kint *ELEM, kint *NEIG,
            const kint &ORDER, const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *WORK, kint &STAMP, kint *EA, kint *EB, kint *VELEM, kint *EPHEAD,
            double *CENT, double *RAD, kint *VLIST, kint *MARK, kint *VMARK, const double &R, double *ASPECT,
            kint &Q, kint &RR, kint &S, double *COSINE);

}  // namespace qv::tetra

#endif
