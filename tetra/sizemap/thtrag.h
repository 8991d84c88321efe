#ifndef QV_TETRA_SIZEMAP_THTRAG_H
#define QV_TETRA_SIZEMAP_THTRAG_H

// THTRAG (tetra, h-map driver): one run of the isotropic size-map mesher of
// a vortel session. It checks its input, lays out the boundary hashes and
// the work arrays in the super array WORK, checks the background mesh
// against the capacities and runs the phases; every failure leaves the
// record's LERROR/LPLMEM, CODERR and the printed message, and KIND_OUT
// "MAUVAIS" when it comes before the box mesh is done. Arguments follow the
// kernel table's size-map entry (37, by reference). The reals of the super
// array are reached through the integer view only (see sizemap_words.h).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Entry refusals of the size-map mesher (printed by phierr, kind 1).
constexpr kint kSizemapBadFace = 10103;
constexpr kint kSizemapBadBackground = 10104;
constexpr kint kSizemapBadArgument = 10105;

void thtrag(const kint &k, kint *WORK, double *WORK_REALS, char *KIND_IN, kint &EMPTY, kint &VOFFSET,
            char *KIND_OUT, kint &NSUB, kint &RUN_MODE, kint &REPEATS, kint &FILE_KIND_CODE, kint &SORT_OPTION,
            kint *FACES, kint &NF, kint &NF_EDGES, double *COORDS, double *SIZES, kint &NV_MAX, kint *ELEMS,
            kint *NEIGH, kint &NT_MAX, kint *SD_SEEDS, kint &SD_CAPACITY, kint &NT, kint &NV, kint &GRID,
            double *COEF, kint &NV_BLI, kint &NV_FIX, double &RATIO, kint &NTB, kint &NVB, kint *BG_ELEMS,
            kint *BG_NEIGH, double *BG_SIZES, double *BG_COORDS, kint *SEEDS);

}  // namespace qv::tetra

#endif
