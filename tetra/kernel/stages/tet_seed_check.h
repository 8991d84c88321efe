#ifndef QV_TETRA_TET_SEED_CHECK_H
#define QV_TETRA_TET_SEED_CHECK_H

// How well the size-map meshers' seeds hold their vertices: the vertex is
// rebuilt from its seed element's corners with its barycentric weights and
// the relative error per coordinate is accumulated.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Weights of P in background element E (the first slot by absolute value),
// those under 1e-15 taken as 0, normalised; the three relative errors
// |(x - sum w x_i) / x| (x within 1e-10 of 0: divided by 1) go into SUM and
// raise MAX. The exact form skips a point with a negative weight; the
// approximate one always counts, and sets LWARNI when tracing and no
// negative weight faces the boundary.
void tet_seed_accuracy_exact(const kint &k, const kint *ELEM, const kint *NEIG, kint &E, const double *COOR,
                             const double *P, double &MAX, double &SUM);
void tet_seed_accuracy_approx(const kint &k, const kint *ELEM, const kint *NEIG, kint &E, const double *COOR,
                              const double *P, double &MAX, double &SUM);

// Reports the vertices 1..NV without a seed (SEED 0: six 19000 then 19001)
// and outside the background mesh (SEED < 0: six 19010 then 19011), checks
// each seed's accuracy and ends with the statistics message 19100.
void tet_sizemap_seed_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const double *BCOOR,
                               const kint *UNUSED5, const kint *UNUSED6, kint *SEED, const double *COOR,
                               const kint &NV);

}  // namespace qv::tetra

#endif
