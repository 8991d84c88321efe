#ifndef QV_TETRA_SIZEMAP_REPORTS_H
#define QV_TETRA_SIZEMAP_REPORTS_H

// Edge-length reports of the size-map mesher: lengths of edges measured in
// the size map, their statistics and histogram, on the trace unit IMPRIM.
// Edge tables are chains keyed by the vertex sum: HEADS(s) the first entry,
// entry j holding the smaller vertex (ENTRY_VERTEX) and the next entry
// (ENTRY_NEXT); the entry arrays hold 5 CAP entries.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Size-map length of an edge of Euclidean length D and end sizes ha, hb
// (LN: their logarithms): the logarithmic form when the sizes differ by
// more than 1 %, else 2 D / (ha + hb).
double tet_sizemap_edge_length(double d, double ha, double hb, double lna, double lnb);

// The histogram bin (1..9) of a length: boundary reports close the bins
// below, the others above.
int tet_sizemap_length_bin(double l, bool boundary);

// Edges whose two faces in element g lie against higher-numbered elements
// (every inner edge once). The stamp goes to FLAGS(0).
void tet_sizemap_edge_list_inner(const kint &k, const kint *ELEM, const kint *NEIG, kint *FLAGS, const kint &NE,
                                 const kint &CAP, kint &STAMP, kint &N_ENTRIES, kint *ENTRY_VERTEX,
                                 kint *ENTRY_NEXT, kint *HEADS);
// What a report of edge lengths gathered: the count, the good ones (near
// unit length), the sum of (1 - min(L, 1/L))^2, the extremes and the
// shortest edge (its ends, their sizes, its Euclidean length), and the nine
// bins.
struct SizemapLengthReport {
  kint n = 0, good = 0;
  double deviation = 0.0;
  double lmin = 0.0, lmax = 0.0;
  kint min_a = 0, min_b = 0;
  double min_ha = 0.0, min_hb = 0.0, min_d = 1.0;
  kint bins[9] = {};
};
// The summary (18000, 18001, 18002) and the rows of a final report; the
// missing-edge warning names its routine.
void tet_sizemap_print_final_length_report(const kint &k, const SizemapLengthReport &s, const char *missing);

// Every edge of the live elements once, but the boundary edges of the
// boundary hash (BND_ENTRIES pairs, BND_HEADS by vertex sum) up to NP2S2.
void tet_sizemap_edge_list_all(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const kint &CAP,
                               kint &N_ENTRIES, const kint *BND_ENTRIES, const kint *BND_HEADS, kint *ENTRY_VERTEX,
                               kint *ENTRY_NEXT, kint *HEADS);

// AHALAR (a-priori h-map edge lengths): the background mesh's edges in its
// own sizes; the candidate vertices (not on the boundary, not dropped by a
// short edge) returned in ENTRY_NEXT(1..LIST_COUNT); printed when IMPREA >= 2.
void ahalar(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, const double *XYZ, const double *H,
            const double *LN_H, const kint &CAP, const kint &NP, kint &STAMP, kint *FLAGS, kint *ENTRY_VERTEX,
            kint *ENTRY_NEXT, kint *HEADS, kint &LIST_COUNT);
// QHALAR (quality of the h-map edge lengths): the final mesh's inner edges;
// summary in ILATR, ARMIN, ARMAX, EFINDE; the shortest edge in VA, VB.
void qhalar(const kint &k, const kint *BND_ENTRIES, const kint *BND_HEADS, const kint *ELEM, const kint *NEIG,
            const kint &NE, const double *XYZ, const double *H, const double *LN_H, const kint &CAP, const kint &NP,
            kint &STAMP, kint *FLAGS, kint *ENTRY_VERTEX, kint *ENTRY_NEXT, kint *HEADS, kint &VA, kint &VB);
// SHATAR (surface h-map edge lengths): the edges of a table whose ends are
// boundary vertices (found by the bounded look-up); nothing when none.
void shatar(const kint &k, const kint *ENTRIES, const kint *HEADS, const kint &N_HEADS, const double *H,
            const double *XYZ);

}  // namespace qv::tetra

#endif
