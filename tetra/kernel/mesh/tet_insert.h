#ifndef QV_TETRA_TET_INSERT_H
#define QV_TETRA_TET_INSERT_H

// Insertion of one vertex P into a tetrahedral mesh. The point is located
// by a walk, a cavity of elements whose circumsphere holds it is gathered
// (never across a protected face of the face hash FENT/FHEAD, NFHEAD
// heads), the cavity is corrected until it is star-shaped from P, and it is
// replaced by the star of P. Arrays are the caller's, flat and numbered from
// 1: ELEM and NEIG 4 words per element, CENT 3 reals and RAD 1 per element,
// MARK from index 0 (0: no element), L the cavity list (at least NEMAX + 1
// entries), VLIST and VMARK the star check's vertex list and marks, HEAD
// the edge-pair heads (zero between calls), VELEM one element per vertex.
//
// RESULT: 1 inserted (NE grown, P first vertex of the new elements, their
// circumspheres set); 0 not inserted; -1 the element arrays are too small;
// -v below -1: P coincides with vertex v (2103 reported). Apart from 1 the
// mesh is unchanged; MARK and STAMP always advance. LERROR after a result
// of 1 means the linking met broken links (9999): the mesh is not to be
// trusted. Nothing is allocated.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

struct TieCount {
  kint insertions = 0;
  kint band_cavities = 0;
  // When set (one entry for each vertex 1..ranked, zero for those not put
  // in through it): each inserted vertex's rank in the run, and every band
  // is then decided from the start by the tie rule, the vertices ordered
  // by rank. The rule is then one perturbation for the whole run (the new
  // point always the last), so cavities stay those of the point's own
  // neighbourhood however many points share a sphere.
  kint *rank = nullptr;
  kint ranked = 0;
  kint clock = 0;
};

// The Delaunay insertion: protected faces kept, star check at EPSCON.
// TIES (kept by the caller across its insertions, zero at first) counts
// the insertions and the cavities whose circumsphere band reached the band
// limit; once enough of them have (points on common spheres), that band is
// decided by the tie rule at once.
// Null: each insertion finds out for itself.
void tet_insert_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR,
                      kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK,
                      kint *VLIST, kint *VMARK, const kint &NEMAX, const kint *FENT, const kint *FHEAD,
                      const kint &NFHEAD, const kint *UNUSED20, kint *HEAD, kint *VELEM, TieCount *TIES = nullptr);

// The same with SIZE(P) := 1.05 x the size interpolated in the element
// reached; a point not found inside an element gives 0 without a report.
void tet_insert_point_sized(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                            const double *COOR, double *SIZE, kint *ELEM, kint *NEIG, double *CENT, double *RAD,
                            kint &RESULT, kint *L, kint *MARK, kint *VLIST, kint *VMARK, const kint &NEMAX,
                            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED21,
                            kint *HEAD, kint *VELEM);

// Without protected faces, a plain circumsphere test and the fixed star
// threshold; 0 without a report when P is not found inside an element.
void tet_insert_point_walk_a(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                             const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT,
                             kint *L, kint *MARK, kint *VLIST, kint *VMARK, const kint &NEMAX,
                             const kint *UNUSED17, kint *HEAD, kint *VELEM);

// No circumsphere cavity: the elements holding P (one, the two sharing the
// face P lies on, or the whole shell of the edge P lies on) are split.
void tet_insert_point_walk_b(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                             const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT,
                             kint *L, kint *MARK, const kint &NEMAX, kint *HEAD, kint *VELEM);

// Re-insertion of vertex P into the cavity L(1..NL) the caller gives (its
// ball), grown by a relaxed circumsphere test and re-triangulated from the
// coordinates (P1, P2, P3) := P's.
void tet_insert_point_trian(const kint &k, const kint &P, kint &STAMP, kint &NE, const double *COOR, kint *ELEM,
                            kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, const kint &NL,
                            kint *MARK, const kint &NEMAX, const kint *FENT, const kint *FHEAD,
                            const kint &NFHEAD, const kint *UNUSED18, kint *VELEM, kint *HEAD);

// Field points FIRST..LAST in the order of about a hundred interleaved
// passes, cut into rounds from the end (halves, then quarters, ...), each
// round but the first thousand points along a Hilbert curve; each point
// from an element found through the point grid (GHEAD, GNEXT; cells from
// the record) and walked to; growth by 1.00005 x the circumradius, star
// check at EPSCON := SIZE(p)^2 x FACTOR. A point of size 0, or one that
// cannot be located or whose cavity is refused, is dropped: SIZE 0, out of
// the grid, VELEM 0, counted in RESULT (and in the REFUSNIK counters).
// RESULT -1: the element arrays are full; the rest of the range is left.
// L: NEMAX + 1 words (31 per cavity element). Inserted elements leave
// holes (first vertex 0) where the cavity had interior elements.
void tet_insert_field_point(const kint &k, const kint &FIRST, const kint &LAST, kint &STAMP, kint &NE,
                            const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, double *SIZE,
                            kint &RESULT, kint *L, kint *MARK, const kint &NEMAX, const kint *UNUSED16,
                            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED20,
                            kint *VELEM, kint *HEAD, const double &FACTOR, kint *GHEAD, const kint &LONG1,
                            const kint &LONG2, const kint &LONG3, const kint *UNUSED28, kint *GNEXT);

// The recovery road's range insertion: as tet_insert_field_point, but in
// the interleaved passes' order alone, a point on a circumsphere joins its
// cavity, and a full element array drops the point without counting it in
// DROPPED, sets FULL to 1 and goes on with the rest of the range (FULL 0
// otherwise).
void tet_insert_point_range(const kint &k, const kint &FIRST, const kint &LAST, kint &STAMP, kint &NE,
                            const double *COOR, kint *ELEM, kint *NEIG, double *CENT, double *RAD, double *SIZE,
                            kint &DROPPED, kint *L, kint *MARK, const kint &NEMAX, const kint *UNUSED16,
                            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED20,
                            kint *VELEM, kint *HEAD, const double &FACTOR, kint *GHEAD, const kint &LONG1,
                            const kint &LONG2, const kint &LONG3, const kint *UNUSED28, kint *GNEXT, kint &FULL);

// TTIAN4 (insertion of one point on the recovery road): P from START, or
// when START is not live from the nearest live element below it (START 0
// and RESULT 0 when there is none). The cavity never crosses a face of the
// recovered-face hash, and an element with three vertices up to NP3S3 does
// not join when one of its faces toward the cavity is such a face; a point
// on a circumsphere joins. RESULT 1 inserted, 0 not, -1 the element array
// too small; a cavity of 31 q >= NEMAX warns 4003 and gives q (MSTOP 0,
// mesh unchanged) or is cut to NEMAX/31 - 1. L: NEMAX + 1 words.
void ttian4(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR, kint *ELEM,
            kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK, const kint &NEMAX,
            const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED18, kint *VELEM,
            kint *HEAD);

// Point P from START (the caller's element) with the star tolerance the
// caller set: 1 inserted, 0 not, -1 arrays full; a cavity of NEMAX/40 or
// more warns 4003 and gives its size (MSTOP 0) or is cut to NEMAX/40 - 1.
// L: NEMAX + 1 words (40 per cavity element).
void trian4(const kint &k, const kint &P, kint &STAMP, const kint &START, kint &NE, const double *COOR,
            kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK,
            const kint &NEMAX, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED18,
            kint *VELEM, kint *HEAD);

// VERDICT -1 when adding element N to the cavity stamped STAMP would
// enclose one of its required edges (REQ: NREQ pairs; only edges with both
// ends up to BOUND are looked up), that is when every other element of the
// edge's shell (collected into SHELL, at most min(NE, 4096)) is in it.
void tet_cavity_guard_required_edges(const kint &k, const kint &N, const kint &NE, const kint *ELEM,
                                     const kint *NEIG, const kint &STAMP, const kint *MARK, kint *SHELL,
                                     const kint *REQ, const kint &NREQ, const kint &BOUND, kint &VERDICT);

// The Delaunay insertion of P from START that never swallows a required
// edge: no star correction, the star built as tet_insert_field_point does.
// RESULT 1, 0 (mesh unchanged) or -1 (arrays full).
void tet_insert_point_required_edges(const kint &k, const kint &P, kint &STAMP, const kint &START,
                                     const kint *UNUSED5, kint &NE, const double *COOR, kint *ELEM, kint *NEIG,
                                     double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK,
                                     const kint *UNUSED15, kint *SHELL, const kint &NEMAX, const kint *REQ,
                                     const kint &NREQ, const kint &BOUND, const kint *FENT, const kint *FHEAD,
                                     const kint &NFHEAD, const kint *UNUSED24, kint *VELEM, kint *HEAD);

}  // namespace qv::tetra

#endif
