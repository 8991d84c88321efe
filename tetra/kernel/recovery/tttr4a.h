#ifndef QV_TETRA_TTTR4A_H
#define QV_TETRA_TTTR4A_H

// TTTR4A (recovery mode, field points with required edges): the floating
// required edges cut into the pieces the earlier stages made of them.
// EDGES(1..2 NEDGE) holds the required edges as vertex pairs, with room for
// ROOM more after them; FLOATING(1..2 NFLOAT) the floating edges and
// PIECES(1..2 NFLOAT) per floating edge (p, P): the edge (a, b) was cut
// into p pieces by the points P, P + 1, ..., P + p - 2, in order from a.
// Each required edge equal to a floating one in the same order (a, b)
// with p >= 2 becomes (a, P), and (P, P + 1), ..., (P + p - 2, b) are
// appended. No room: NAMERR "TTTR4A  ", LPLMEM (the edges rewritten so far
// stay). Any edge added: CODERR 21004 and LERROR, the counts after and
// before reported (kind 4); the caller stops on it. NEDGE is not written.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tttr4a(const kint &k, const kint &ROOM, kint *EDGES, const kint &NEDGE, const kint *FLOATING,
            const kint *PIECES, const kint &NFLOAT);

}  // namespace qv::tetra

#endif
