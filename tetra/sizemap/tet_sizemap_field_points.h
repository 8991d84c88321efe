#ifndef QV_TETRA_SIZEMAP_FIELD_POINTS_H
#define QV_TETRA_SIZEMAP_FIELD_POINTS_H

// Field points of the isotropic size-map mesher: pass by pass, the inner
// edges of the elements the last pass made are measured in the size map and
// cut (tet_sizemap_split_long_edges), the candidates thinned through the
// bucket grid and inserted in a shuffled, interleaved order. Arrays are the
// driver's (1-based views over flat storage, see thtrag). The element count
// stays non-negative: a second full element array leaves 4002 printed and
// FULL := 1, the "swap first" word of the optimisation. When the phase ends,
// the record's refusal words tell its caller whether room was short:
// m_refusnik.DEBORDE counts the points refused because their cavity passed
// the insertion kernels' caps (a fortieth or a 31st of the element
// capacity), DEBORDEM is FULL.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The edge table of the elements marked STAMP in TTRA (left with STAMP - 1):
// each inner edge once, boundary edges of the hash (TCAR, TCA2; both ends
// up to NP2S2) left out. Heads CODS by vertex sum, CODE1 the smaller vertex
// and CODE2 the link of each of the COUNT entries. Fewer than two elements
// to a chunk: 4004 (printed, LSTOP), the table as far as it got.
void tet_sizemap_edge_table(const kint &k, const kint *ELEM, const kint *NEIG, kint *TTRA, const kint &NE,
                            const kint &NV_MAX, const kint &STAMP, kint &COUNT, const kint *TCAR, const kint *TCA2,
                            const kint *UNUSED11, const kint *UNUSED12, kint *CODE1, kint *CODE2, kint *CODS);

// VALUES(FIRST..LAST) := a permutation of FIRST..LAST, the same for the
// same range on every call (the record's lagged generator, reseeded);
// position LAST is never drawn. FIRST <= LAST.
void tet_sizemap_shuffle_range(const kint &k, const kint &FIRST, const kint &LAST, kint *VALUES);

// The box driver's stop rule after pass P of at most 7 (LIMIT 7, or 6 after
// background vertices), which proposed PROPOSED points and discarded
// DISCARDED with NV vertices: true when the phase ends. From the limit on it
// ends when DISCARDED > 0 and DISCARDED >= PROPOSED/4 or >= NV/1800, or when
// PROPOSED <= NV/1000; always after pass 7 and when nothing was proposed.
bool tet_sizemap_last_pass(kint p, kint limit, kint proposed, kint discarded, kint nv);

// The point-insertion kernel handed to the box driver (26 arguments):
// RESULT 1 inserted, 0 not, -1 element array full.
using tet_sizemap_insert_fn = void (*)(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NV, kint &NE,
                                       const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD,
                                       kint &RESULT, kint *TNEW, kint *TTRA, kint *TDET, kint *COLO,
                                       const kint &NT_MAX, const kint *EDGE, const kint &NREQ, const kint &NV_FIX,
                                       const kint *TCFA, const kint *TCF2, const kint &NFHEAD, const kint &NFENT,
                                       kint *TDEP, kint *CODS);
// trian4 and the insertion that never swallows a required edge.
void tet_sizemap_insert_trian4(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NV, kint &NE,
                               const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT,
                               kint *TNEW, kint *TTRA, kint *TDET, kint *COLO, const kint &NT_MAX, const kint *EDGE,
                               const kint &NREQ, const kint &NV_FIX, const kint *TCFA, const kint *TCF2,
                               const kint &NFHEAD, const kint &NFENT, kint *TDEP, kint *CODS);
void tet_sizemap_insert_required(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NV, kint &NE,
                                 const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD,
                                 kint &RESULT, kint *TNEW, kint *TTRA, kint *TDET, kint *COLO, const kint &NT_MAX,
                                 const kint *EDGE, const kint &NREQ, const kint &NV_FIX, const kint *TCFA,
                                 const kint *TCF2, const kint &NFHEAD, const kint &NFENT, kint *TDEP, kint *CODS);

// "INITIAL" and "BOITE" input: the boundary hashes rebuilt from ITEMS
// (required edges listed in EDGE), NBACK listed background vertices in
// CODE2 inserted first, then the passes (at most 7, 6 after background
// vertices) through INSERT.
void tet_sizemap_field_points(const kint &k, const kint &VOFFSET, const kint *ITEMS, const kint &NITEMS, kint *EDGE,
                              kint *TCAR, kint *TCA2, const kint &NNP2, kint &NNA, kint *TCFA, kint *TCF2,
                              const kint &NFHEAD, kint &NFENT, kint *TDEP, const kint &NV_FIX, kint &NV_BLI,
                              kint &NV_COPY, kint &NBACK, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT,
                              double *COOR, double *SIZES, const kint &NV_MAX, kint &NV, double *CENT, double *RAD,
                              kint *TTRA, kint *TDET, kint *TNEW, kint *COLO, kint *TETE, kint *LINK,
                              const kint &GRID, kint *CODS, kint *CODE1, kint *CODE2, double &RATIO, const kint &NTB,
                              const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG, const double *BG_SIZES,
                              const double *BG_COOR, kint *SEEDS, tet_sizemap_insert_fn INSERT, kint &FULL);

// "NOBOITE" input (an existing volume mesh): no boundary check, no
// background vertices, tet_insert_point throughout; a repeat count above 2
// only locates and sizes the vertices.
void tet_sizemap_field_points_nobox(const kint &k, const kint &VOFFSET, const kint &REPEATS, kint *TCAR, kint *TCA2,
                                    const kint &NNP2, const kint &NNA, kint *TCFA, kint *TCF2, const kint &NFHEAD,
                                    const kint &NFENT, kint *TDEP, const kint &NV_FIX, kint &NV_BLI, kint &NV_COPY,
                                    kint &NBACK, kint *ELEM, kint *NEIG, const kint &NT_MAX, kint &NT, double *COOR,
                                    double *SIZES, const kint &NV_MAX, kint &NV, double *CENT, double *RAD,
                                    kint *TTRA, kint *TDET, kint *TNEW, kint *COLO, kint *TETE, kint *LINK,
                                    const kint &GRID, kint *CODS, kint *CODE1, kint *CODE2, double &RATIO,
                                    const kint &NTB, const kint &NVB, const kint *BG_ELEM, const kint *BG_NEIG,
                                    const double *BG_SIZES, const double *BG_COOR, kint *SEEDS, kint &FULL);

}  // namespace qv::tetra

#endif
