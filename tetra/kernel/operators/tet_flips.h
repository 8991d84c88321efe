#ifndef QV_TETRA_TET_FLIPS_H
#define QV_TETRA_TET_FLIPS_H

// Elementary flips and small measures of element lists. The flips test
// nothing: the caller has judged the new elements valid and made room for
// one more. Links, the outer neighbours' back links and VELEM are kept.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The 2-3 flip of the neighbours PAIR = (e1, e2) across their face (l, i,
// g), apexes h of e1 and f of e2: e1 := (l, h, f, g), e2 := (g, h, f, i),
// NE + 1 := (i, h, f, l).
void mod2d3(const kint &k, const kint *PAIR, kint *ELEM, kint *NEIG, kint &NE, kint *VELEM);
// The 3-2 flip of the three elements around EDGE = (a, b), given in either
// order: L(1) and the one following it become (y, x, z, a) and
// (b, y, x, z), the other is deleted (first vertex 0).
void tet_flip_3_2(const kint &k, const kint *UNUSED, const kint *L, const kint *EDGE, kint *ELEM, kint *NEIG,
                  kint *VELEM);
// The 2-3 flip of the consecutive elements of a normalised shell of (c, d),
// e = (p, c, d, q) and its neighbour 1 f = (q, c, d, s): e := (q, p, s, c),
// NE + 1 := (d, p, s, q), f := (p, c, d, s) with NEIG slots 1 and 2 left
// exchanged for the caller to put back. Broken preconditions set LERROR
// (9999, "ROD2D3") and change nothing.
void rod2d3(const kint &k, const kint *PAIR, kint *ELEM, kint *NEIG, kint &NE, kint *VELEM);

// VMIN := the smallest orientation value of L(1..n), VNEG := the sum of the
// absolute non-positive ones, QWORST := the largest shape measure (an
// element not above EPSVOL counts 100000), or -1 when VMIN < 0.
void tet_ball_volume_quality(const kint &k, const kint *L, const kint &n, const kint *ELEM, const double *COOR,
                             double &VMIN, double &VNEG, double &QWORST);

// Along the shell L(1..n) of (a, b), normalised by jordon, the first ring
// vertex w (not c or d) further out beyond a than c and d: RESULT := its
// position i; beyond b: -i; none: 0.
void poicoq(const kint &k, kint *ELEM, kint *NEIG, const kint *UNUSED1, const kint *UNUSED2, const double *COOR,
            const kint *UNUSED3, const kint *UNUSED4, kint *L, const kint &CAPACITY, const kint &A, const kint &B,
            const kint &C, const kint &D, const kint &n, const kint *UNUSED5, kint &RESULT);

namespace flip {
// The face of the row opposite slot j (0-based), ordered so that it and
// the row's vertex at j have the row's orientation.
void face_opposite(const kint *row, int j, kint *face);
}  // namespace flip

}  // namespace qv::tetra

#endif
