#ifndef QV_TETRA_TET_VOLUME_RATIO_H
#define QV_TETRA_TET_VOLUME_RATIO_H

// Element measures for reports and the sliver stage: the volume ratio
// against the regular element inscribed in the circumsphere (outvol), the
// per-element aspect and dihedral measures (qualites), and the smallest
// volume the kernel accepts, taken from the shortest boundary edge.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// (Vreg - V) / Vreg, Vreg the volume of the regular element inscribed in
// the circumsphere: 0 for the regular element, towards 1 when flat.
double tet_volume_ratio(const kint &k, const kint *ELEM_ROW, const double *COOR);

// Nine classes of the ratio over the live elements of 1..NE on IMPRIM, the
// largest ratio and its element. RATIO is not read.
void outvol(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, const double &RATIO);

// MODE m fills the first |m| measures (aspect into M1, largest dihedral
// cosine into M2) of each live element clear of the box corners (vertices
// 1..PRCUBE); IMPRE < 0 selects all and sets MODE := -5.
void qualites(const kint &k, kint &MODE, const kint *ELEM, const kint &NE, const double *COOR, double *M1,
              double *M2);

// VOLMIN := L * L * min(L, 1) for L the shortest edge of the triangles of
// FACES (3 numbers each, third 0 skipped); error 9003 when L is 0.
void tet_min_boundary_edge_length(const kint &k, const kint *FACES, const kint &NF, const double *COOR);

// Element i (1..NE, vertices ELEM[4i-4..4i-1]): QUALITY[i-1] := its largest
// dihedral cosine, COSINES[6i-6..6i-1] := the six; SMALLEST := the least
// quality (10 when NE < 1).
void tet_element_qualities(const kint &NE, const kint *ELEM, const double *COOR, double &SMALLEST,
                           double *QUALITY, double *COSINES);
// The same qualities, and on unit 6 of session k two histograms in
// degrees: of all dihedral angles and of each element's smallest one.
void tet_print_dihedral_histograms(const kint &k, const kint &NE, const kint *ELEM, const double *COOR,
                                   double &SMALLEST, double *QUALITY);

}  // namespace qv::tetra

#endif
