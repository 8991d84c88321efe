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

#include "state_fields.h"

namespace qv::tetra {

// The Delaunay insertion: protected faces kept, star check at EPSCON.
void tet_insert_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE, const double *COOR,
                      kint *ELEM, kint *NEIG, double *CENT, double *RAD, kint &RESULT, kint *L, kint *MARK,
                      kint *VLIST, kint *VMARK, const kint &NEMAX, const kint *FENT, const kint *FHEAD,
                      const kint &NFHEAD, const kint *UNUSED20, kint *HEAD, kint *VELEM);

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

}  // namespace qv::tetra

#endif
