#ifndef QV_TETRA_FOSIP2_H
#define QV_TETRA_FOSIP2_H

// FOSIP2 (the recovery optimisation's improvement sweeps, its third
// phase). With w = WORST_QUALITY (normalised, 1 for the regular element)
// and the measure Q43 = 0.048 S sqrt(S) / D (S the sum of the squared edge
// lengths, D six times the volume): below w 1.5 the free vertices are
// first improved in their balls; two sweeps (NE down to 1, then the odd
// numbers up) attack each element with Q43 above max(w / 4, 1.5) /
// 0.2041242 by edge removals around two of its vertices, then by edge
// splits (very poor elements, above max(1.45 w, 10) / 0.2041242) or the
// best-scoring split; alternate passes remove the three longest edges of
// elements whose S sqrt(S) / D (kept in QUAL) is at least 1 / 0.024, until
// a pass makes at most max(10, NE / 330) changes; the free vertices are
// relocated last. New points stay within np + max(10, NPFIX / 50) and
// NPMAX - 10, new elements below NEMAX - 10. Elements marked -100 in MARK
// (2 NEMAX + 2 words from 0) are skipped and stay marked.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void fosip2(const kint &k, const kint *EENT, const kint *EHEAD, const kint &HASH_RANGE, const kint *FENT,
            const kint *FHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX,
            kint &NP, const kint &NPFIX, kint *VELEM, const double &WORST_QUALITY, double *QUAL, kint *MARK,
            kint &STAMP);

}  // namespace qv::tetra

#endif
