#ifndef QV_TETRA_TET_STAR_REMESH_H
#define QV_TETRA_TET_STAR_REMESH_H

// The star re-meshing of a cavity from one point, with which the merges of
// added points fill the union of the merged points' balls again.
//
// tet_remesh_cavity_from_point: the elements L(1..N), each stamped MARK in
// ELEMENT_MARK (slot 0 stands for "no neighbour" and is set to -100, so a
// face on the mesh's hull is a boundary face of the cavity), are replaced
// by the fan of elements (POINT, boundary face) when POINT, at its current
// coordinates, sees every boundary face from inside with the margin EPSCON
// (0.01, set here). RESULT 1 re-meshed; 0 refused (not star-shaped, with
// FAIL_ELEM the element that failed; or more than 16,383 elements) with
// nothing changed and L as it was; -1 when NE + 2N reaches NEMAX. After a
// success L is undefined. MATCH_HEADS: one zero slot per sum of two vertex
// numbers, zero again on return; the face matching uses the session's
// tables. A broken back link in mjstr4 sets 9999 "MJSTR4  " and LERROR,
// the re-meshing left half done.
//
// tet_split_star_cavity: the test and the new rows. A cavity element
// without boundary face is deleted (first vertex 0); one with boundary
// faces keeps its row for the lowest of them and appends one row for each
// further one; a new row holds the point first (an appended row its
// parent there until mjstr4) and its outer neighbour in link 1. The
// reused elements end in L(1..KEPT), the appended ones in
// L(N+1..N+NEW_COUNT). An element whose four faces are boundary faces is
// tested by the point's distances to their planes.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_remesh_cavity_from_point(const kint &k, const kint &POINT, const kint &MARK, kint &NE,
                                  const double *COOR, kint *ELEM, kint *NEIG, kint &RESULT, kint &FAIL_ELEM,
                                  kint *L, const kint &N, kint *ELEMENT_MARK, const kint &NEMAX, kint *VELEM,
                                  kint *MATCH_HEADS);

void tet_split_star_cavity(const kint &k, kint *L, const kint &N, kint &NE, const double *COOR, kint *ELEM,
                           kint *NEIG, const kint &MARK, const kint *ELEMENT_MARK, kint &KEPT,
                           kint &FAIL_ELEM, kint &NEW_COUNT);

}  // namespace qv::tetra

#endif
