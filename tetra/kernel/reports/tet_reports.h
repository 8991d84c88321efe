#ifndef QV_TETRA_TET_REPORTS_H
#define QV_TETRA_TET_REPORTS_H

// Reports on a finished mesh: the dihedral-angle histogram (outdie) and the
// quality report against a target (outqua), and the dihedral term they
// share with the sliver counts.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// OUT := -cos of the interior dihedral angle at the edge p-q between the
// faces p-q-r and p-q-s; -2 for a face of zero area; 0.05 when within
// 0.05 of 0 (so right angles read as 92.87 degrees).
void tet_dihedral_cos(const kint &k, const kint &p, const kint &q, const kint &r, const kint &s,
                      const double *COOR, double &OUT);

// Reports the element count (9001) and, at IMPREA >= 5, prints the twelve
// 15-degree classes of the dihedral angles, their range and the element
// with the smallest angle.
void outdie(const kint &k, const kint *ELEM, const kint &NE, const double *COOR);

// The quality report against TARGET: elements touching vertices 1..8 left
// out when CODERR is 3000 on entry, flat ones reported (9000, at most 8),
// the histogram through prihis, the average over NE and the count worse
// than the target (9002). Sets PRCUBE := 0, CALMIN, CALMAX.
void outqua(const kint &k, const kint *ELEM, const kint &NE, const double *COOR, const double &TARGET);

}  // namespace qv::tetra

#endif
