#ifndef QV_TETRA_TET_PIPE_ENTRY_H
#define QV_TETRA_TET_PIPE_ENTRY_H

// How the segment from A toward B leaves the elements around A, for the
// missing-edge recovery: ttyaud ("tuyau, début": the start of the pipe)
// searches the ball of A in up to four passes of shrinking tolerance,
// tuyinf ("tuyau, infini") scans the whole mesh as its fallback. Both may
// flip the exit face (2-3) when the crossing is clearly off it, then search
// again. CODE answers:
//  EXISTE  an element holds A and B;
//  TUYAU2  the segment leaves L(1) through a face whose neighbour L(2)
//          holds B (n = 2);
//  TUYDEB  it leaves L(1) through the inside of a face into L(2) (n = 2),
//          TRI(1) the slot of A in L(1);
//  COQUIL  it passes through the edge (TRI(1), TRI(2)) of the exit face,
//          TRI(3) the face's third vertex, L(1..n) the edge's shell (n = 0
//          when it could not be closed);
//  FALSE   no exit found (CODERR 9998).
// SCRATCH is a coordinate slot the crossing point may occupy (never a real
// point). A flip without room (NE > NEMAX - 10) sets CODERR 3108 and
// LPLMEM and returns with CODE as it was. ALPHA is left as found. Faces
// opposite vertex j of (s1, s2, s3, s4): (s2, s4, s3), (s1, s3, s4),
// (s1, s4, s2), (s1, s2, s3). Arrays flat and numbered from 1.

#include "tetra/kernel/state/state_fields.h"
#include "tetra/kernel/state/tet_status_word.h"

namespace qv::tetra {

inline constexpr std::string_view kPipeNone = "FALSE ";

// A0 (the edge's first end) and FIRST_NEW (the first point made for it):
// a shell holding two of them or of the points from FIRST_NEW is refused.
void ttyaud(const kint &k, const kint &A0, const kint &FIRST_NEW, kint *ELEM, kint *NEIG, double *COOR, kint &NE,
            const kint &SCRATCH, const kint *SEG, kint *L, kint &n, const kint &CAPACITY, const kint &NEMAX,
            kint *VELEM, kstatus &CODE, kint *TRI, kint *MARK, kint &STAMP);

void tuyinf(const kint &k, kint *ELEM, kint *NEIG, double *COOR, kint &NE, const kint &SCRATCH, const kint *SEG,
            kint *L, kint &n, const kint &CAPACITY, const kint &NEMAX, kint *VELEM, kstatus &CODE, kint *TRI);

}  // namespace qv::tetra

#endif
