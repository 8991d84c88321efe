#ifndef QV_TETRA_TET_SORTS_H
#define QV_TETRA_TET_SORTS_H

// Heap sorts of real keys carrying an integer companion each, and the
// ordering of the boundary facets by their shortest edge.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// A, B, C into ascending order, in at most three comparisons.
void tet_sort3_ints(const kint &k, kint &A, kint &B, kint &C);

// KEYS(1..N) into descending order (a min-heap), companions alongside.
void tet_heapsort_real(const kint &k, double *KEYS, kint *COMPANIONS, const kint &N);
// CRITER (m_criedg) into descending order, NUMERO (m_triedg) alongside;
// equal values keep their order.
void tet_sort6_reals(const kint &k);
// NUMERO(1..4) := the numbers 1..6 of the four largest CRITER values,
// largest first, from the two sorted triples merged; CRITER and NUMERO(5..6)
// are left alone.
void tet_select4_of6_reals(const kint &k);
// KEYS(1..N) into ascending order (a max-heap), companions alongside.
void tet_heapsort_real_ascending(const kint &k, double *KEYS, kint *COMPANIONS, const kint &N);

// Measures every facet (third id positive: a triangle, 0: the segment of
// its first two ids, negative: skipped) by its shortest edge, reports each
// zero edge (2004) and then stops on them (2014, LERROR); MODE 2 sorts the
// facets shortest first, 3 longest first, 4..7 measure only, others do
// nothing. PERM(i) is the old row of the facet now in row i; COMPANION is
// reordered alike when COMPANION_FLAG is not 0.
void ordfac(const kint &k, const kint &N, const kint &COMPANION_FLAG, kint *FACETS, kint *COMPANION,
            kint *SCRATCH, const kint *UNUSED7, const double *COOR, kint *PERM, double *KEYS,
            const kint *UNUSED11, const kint &MODE);

}  // namespace qv::tetra

#endif
