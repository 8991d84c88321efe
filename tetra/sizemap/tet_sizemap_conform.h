#ifndef QV_TETRA_SIZEMAP_CONFORM_H
#define QV_TETRA_SIZEMAP_CONFORM_H

// Size conformity of the size-map optimisation: edges longer than E in the
// size map split at the size-weighted point, edges shorter than 1/E
// collapsed. Boundary edges (both ends up to NP2S2, in the hash TCAR/TCA2)
// are never touched, nor vertices 1..NV_FIX moved or removed. Operations
// keep 10 vertex and element slots free. A collapse deletes its ring in
// place (first vertex 0); the element count does not shrink.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// One or two sweeps over the elements present at the start of each.
void tet_sizemap_conform_edge_lengths(const kint &k, const kint *TCAR, const kint *TCA2, const kint &NNP2,
                                      const kint &NNA, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
                                      double *COOR, double *SIZES, double *TCEN, const kint &NV_MAX, kint &NV,
                                      const kint &NV_FIX, kint *TDEP, const double &RATIO, kint *SEEDS,
                                      const double &E, kint *TTRA, kint &STAMP);

// The shell L(1..N) of (A, B) split at the new vertex NV + 1 (its size and
// log size stored by the caller): every candidate element valid, no worse
// than LS := 5 x the ring's worst raw measure, its size-map edges within
// 0.85 LAM. RESULT 1 when done.
void tet_sizemap_split_long_edge(const kint &k, const kint &A, const kint &B, const kint &N, kint *L, kint *ELEM,
                                 kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR, double *SIZES,
                                 double *TCEN, kint *TDEP, kint *SEEDS, const kint &NV_MAX, kint &NV, double &LS,
                                 const double &LAM, kint *TTRA, kint &STAMP, kint &RESULT);

// TH2COQ (collapse of a short edge): the midpoint merge when both ends are
// free, else A onto B, else B onto A. THECOQ: the one-way merges only. U
// holds the edge. A ring found inconsistent: CODERR 9999, NAMERR, LERROR,
// the mesh as it was.
void th2coq(const kint &k, kint *ELEM, kint *NEIG, const kint &NT_MAX, const kint &NT, const kint &A, const kint &B,
            const kint &F, double *COOR, double *SIZES, double *TCEN, kint *TDEP, const kint &NV_MAX, const kint &U,
            kint *TTRA, kint &STAMP, kint &RESULT);
void thecoq(const kint &k, kint *ELEM, kint *NEIG, const kint &NT_MAX, const kint &NT, const kint &A, const kint &B,
            const kint &F, double *COOR, double *SIZES, double *TCEN, kint *TDEP, const kint &NV_MAX, const kint &U,
            kint *TTRA, kint &STAMP, kint &RESULT);

}  // namespace qv::tetra

#endif
