#ifndef QV_TETRA_TTT3FA_H
#define QV_TETRA_TTT3FA_H

// TTT3FA (the face stage, "faces"): after the missing required edges were
// recovered, some as chains of Steiner points, decides for every input face
// (FENT/FHEAD, the input hash by vertex sum) whether it is a face of an
// element, enters those in the recovered-face table, rebuilds the contour
// of each missing one (corners and the Steiner points of its split edges),
// closes it with element faces or hands it to the splitting, and, with
// every face recovered, removes the added points from the faces and edges.
// Required edge i: ends REQ_ENDS(2i-1, 2i), pieces and first Steiner point
// REQ_PIECES(2i-1, 2i) (points from the first end to the second).
// REQ_HEADS: NNP2 + 1 words for the lookup by vertex sum. Points up to
// NP_BEFORE are not Steiner points. VMARK (VMARK_LENGTH words): the face
// marks -1, -2, ... of the faces sent to splitting. UNRECOVERED: faces not
// recovered. EENT/EHEAD: the input edge hash (NEHEAD sums). The slot NPMAX
// is scratch (a face's centroid). The caller tests LERROR and LPLMEM, then
// UNRECOVERED.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void ttt3fa(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint &NF,
            const kint *EENT, const kint *EHEAD, const kint &NEHEAD, const FaceTable &table, const kint &NREQ,
            const kint *REQ_ENDS, const kint *REQ_PIECES, kint *REQ_HEADS, kint *ELEM, kint *NEIG,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, kint *VELEM, const kint &NPMAX, kint &NP,
            const kint &NP_BEFORE, kint *MARK, kint &STAMP, kint *WORK, const kint &WORK_CAPACITY,
            kint *VMARK, const kint &VMARK_LENGTH, kint &UNRECOVERED);

}  // namespace qv::tetra

#endif
