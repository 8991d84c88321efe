#ifndef QV_TETRA_TET_SHELL_REBALANCE_H
#define QV_TETRA_TET_SHELL_REBALANCE_H

// Rebalancing of small edge shells whose element volumes are markedly
// uneven: a new triangulation of the ring is taken only when every new
// element beats the worst current one over FACTOR by the inverse edge
// measure D / S^(3/2), and its volumes stay within a factor 1024.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// FLAG 0 keep, 1 new edge C1-C3, 2 new edge C2-C4.
void tet_shell4_rebalance(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                          kint &FLAG);
// FLAG 0 keep or k, the fan from Ck.
void tet_shell5_rebalance(const kint &k, const double *COOR, const kint *RING, const kint &A, const kint &B,
                          kint &FLAG);
// After the six-element rebalancing screens: FLAG in, the last configuration
// worth trying less one; out, the configuration 1..14 or 0. Q is the
// screen's result. Extends REJETT.
void tet_shell6_rebalance_pick(const kint &k, const double &Q, kint &FLAG);
// FLAG 1 when the apexes D and E lie on either side of the triangle
// (R, S, T) beyond EPSVOL with volumes within a factor 512.
void tet_apexes_balanced(const kint &k, const double *COOR, const kint &R, const kint &S, const kint &T,
                         const kint &D, const kint &E, kint &FLAG);

}  // namespace qv::tetra

#endif
