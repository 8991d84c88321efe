#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_QUALITY_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_QUALITY_H

// The one shape measure of the anisotropic mesher: the quality of a
// tetrahedron in the mean metric Mbar of its four vertices,
// S^(3/2) / (12 sqrt 3 sqrt(det Mbar) D), S the sum of its squared edge
// lengths in Mbar and D six times its signed volume. 1 for an element
// regular in Mbar whatever its size, larger is worse.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The measure from the four metrics and the three edge vectors from the
// first vertex, for a six-fold volume D already known.
double tet_aniso_shape_quality(const double *const metrics[4], const double e[3][3], double D);

// One element (its 4 vertex numbers); -1234 when its six-fold volume, in the
// kernel's canonical grouping, is not positive.
void tet_aniso_element_quality(const kint &k, const kint *ELEM4, const double *COOR, const double *MET, double &Q);

// TRAY(1..NE) := the elements' qualities, in stored order. At the first
// element whose six-fold volume is not above EPSVOL: minus its absolute
// value there, and the later slots as they were.
void tet_aniso_quality_all(const kint &k, const kint &NE, const kint *ELEM, const double *COOR, const double *MET,
                           double *TRAY);

// OUT(i) := the quality of element LIST(i), i = 1..N, with the same stop.
void tet_aniso_quality_list(const kint &k, const kint *LIST, const kint &N, const kint *ELEM, const double *COOR,
                            const double *MET, double *OUT);

// Holes of the element array (first vertex 0) filled with the last live
// element, its neighbours and TDEP following. Fills slot M (NE drops past
// trailing holes); the sweep fills every hole, MODE 1 also deleting the
// flagged elements (first vertex negative).
void tet_aniso_fill_element_hole(const kint &k, kint *ELEM, kint *NEIG, kint *TDEP, kint &NE, const kint &M);
void tet_aniso_compact_elements(const kint &k, kint *ELEM, kint *NEIG, kint *TDEP, kint &NE, const kint &MODE);

}  // namespace qv::tetra

#endif
