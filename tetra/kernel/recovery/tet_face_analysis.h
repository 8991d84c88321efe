#ifndef QV_TETRA_TET_FACE_ANALYSIS_H
#define QV_TETRA_TET_FACE_ANALYSIS_H

// Which required faces and edges (the hash tables of the input surface)
// the mesh holds, and how many are still missing.

#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// Every face of every live element. FFOUND(1..NF) and EFOUND(1..NA) flag
// what was found; MISSING_EDGES, MISSING_FACES count the rest. A face of
// the face table whose edge the edge table lacks fails (LERROR, CODERR 9999,
// NAMERR "FABILA  ").
void fabila(const kint &k, const kint *EENT, const kint *EHEAD, const kint *UNUSED3, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint *UNUSED7, const kint &NF, const kint *ELEM,
            const kint &NE, kint *EFOUND, kint *FFOUND, kint &MISSING_EDGES, kint &MISSING_FACES);
// The same, each interior face once from its smaller element and boundary
// faces never (NAMERR "FABILB  ").
void fabilb(const kint &k, const kint *EENT, const kint *EHEAD, const kint *UNUSED3, const kint &NA,
            const kint *FENT, const kint *FHEAD, const kint *UNUSED7, const kint &NF, const kint *ELEM,
            const kint *NEIG, const kint &NE, kint *EFOUND, kint *FFOUND, kint &MISSING_EDGES,
            kint &MISSING_FACES);

}  // namespace qv::tetra

#endif
