#ifndef QV_TETRA_TET_CONSISTENCY_H
#define QV_TETRA_TET_CONSISTENCY_H

// The checks run between stages: the neighbour table as a face adjacency
// and the element volumes.

#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// Every live element of 1..NE and each of its neighbours through cont31;
// stops at the first failure (LERROR, CODERR 9999, NAMERR "CONT31").
void conto3(const kint &k, const kint &NE, const kint *ELEM, const kint *NEIG);
// The four faces of element IE against its neighbours: in range, linked
// back exactly once, the same three vertices run the other way round.
// With IMPRE < 0 a failure writes its rows to IMPRIM.
void cont31(const kint &k, const kint &NE, const kint &IE, const kint *ELEM, const kint *NEIG);
// Reports every inverted (9000) and flat element and their summary (9001,
// left in CODERR); VOLMIN := half the smallest volume. LERROR stays 0.
void calvmi(const kint &k, const kint &NE, const kint *ELEM, const double *COOR);

}  // namespace qv::tetra

#endif
