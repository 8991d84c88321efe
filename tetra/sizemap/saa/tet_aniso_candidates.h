#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_CANDIDATES_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_CANDIDATES_H

// The candidates of one pass of the anisotropic field points: at most one
// point on every edge too long in the metric of its ends, then the thinning
// of those candidates on the bucket grid in both metrics.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The background element holding the point p, walked to from START (its
// stamp advanced, P1..P3 := p), and the background metric there: the
// log-Euclidean mean of its four vertex metrics with the weights clamped
// at 0 and normalised. 0 when START is not positive, the walk leaves the
// background or the mean fails.
kint tet_aniso_background_metric(const kint &k, const double p[3], const kint &START, const kint *BG_ELEM,
                                 const kint *BG_NEIG, const kint &NTB, const double *BG_COOR, const double *BG_MET,
                                 kint *TTRA, kint &STAMP, double out[6]);

// Edges e = 1..NEDGE run from A(e) (the smaller vertex) to B(e). An edge at
// least sqrt 0.502 long in both end metrics and sqrt F in one of them gets
// a candidate: 0.6/0.4 of the way toward the end in whose metric it is
// more than twice as long, the midpoint otherwise; located in the
// background from either end's seed, its metric the background's there,
// kept when the edge's Simpson length in the three metrics passes sqrt 2.
// A candidate becomes vertex NP + 1 (TDEP := -A, SEEDS := its background
// tetrahedron, OTHER := B when given). Past LIMIT vertices: 4000 with
// LWARNI, the rest left.
void tet_aniso_edge_candidates(const kint &k, const kint &NEDGE, const double &F, const double &, kint *TTRA,
                               kint &STAMP, const kint *A, const kint *B, kint *TDEP, double *COOR, double *MET,
                               kint &NP, const kint &, const kint &LIMIT, const kint &, const kint *BG_ELEM,
                               const kint *BG_NEIG, const kint &NTB, const kint &, const double *BG_COOR,
                               const double *BG_MET, kint *SEEDS, kint *OTHER = nullptr);

// Candidates FIRST..LAST: one within 0.714 in both metrics of a vertex of
// the grid (76 a cell chain searched, the cells covering its metric ball
// up to 6 a side, or with NEXT_CELLS the 3 x 3 x 3 cells about it) or in a
// blocked cell is dropped; the others are packed from CURSOR on (OTHER,
// when given, with them) and linked into the grid (TETE heads, LINK
// chains). CURSOR ends one past the last. With REFUSED, the edge of each
// candidate dropped for a vertex near it (its parent -TDEP and OTHER) is
// appended as a pair, NREFUSED counting them.
void tet_aniso_filter_candidates(const kint &k, double *COOR, double *MET, const kint &FIRST, const kint &LAST,
                                 kint *TDEP, kint *SEEDS, kint *TETE, kint *LINK, kint &CURSOR, kint *OTHER = nullptr,
                                 kint *REFUSED = nullptr, kint *NREFUSED = nullptr, bool NEXT_CELLS = false);

}  // namespace qv::tetra

#endif
