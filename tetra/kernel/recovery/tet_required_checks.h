#ifndef QV_TETRA_TET_REQUIRED_CHECKS_H
#define QV_TETRA_TET_REQUIRED_CHECKS_H

// What boundary recovery still owes: which required edges and faces are
// not (yet) edges and faces of the mesh, reported through the message
// printer, and the pending edges longest first for the next recovery pass.
// Edge hash: EENT (smaller vertex, next) per entry, EHEAD by vertex sum;
// face hash: FENT (smallest, largest, next), FHEAD by vertex sum. PAIRS
// holds two vertices per listed edge; LIST indexes PAIRS.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// LIST(1..NLIST): entries below 1 count as present; an entry g is tested
// (the edge PAIRS(g)) and set to 0 when present, or moved to the front of
// the list and reported (3009) when missing. CODERR is left at 3009.
// NMISSING := the edges still missing, unless more than MAXERR were met at
// IMPRE >= 0 (the check then stops at once). 5202 at IMPRE < 0.
void tet_check_missing_edges(const kint &k, kint *LIST, const kint *PAIRS, const kint &NTOTAL, const kint &NLIST,
                             const kint *ELEM, const kint *NEIG, kint *MARK, kint &STAMP, const kint *VELEM,
                             kint &NMISSING);

// Counts the faces of the hash that are no faces of the mesh (3029, even
// for none), then lists them (3019), at most MAXERR + 1 lines, each with the
// input triangle it is (INDERR(4), INDERR(5): its number and tag, 0 when
// unknown) and its corners' middle (COOERR(1..3)). CODERR is left at 3019.
void tet_check_missing_faces(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                             const kint &NTOTAL, const kint *ELEM, const kint *NEIG, const kint &NE,
                             const kint *VELEM, kint *MARK, kint &STAMP);

// The data of a probable overlap of faces (3200), which the recovery
// reports when it loses more faces than it wins: of the first few faces
// still missing (FFLAGS 0), the one closest to another input triangle away
// from their common corners, named with it: INDERR(1..4) the two input
// triangles' numbers and tags, COOERR(1..3) the point midway between them
// and COOERR(4) their distance; all 0 when no input triangle is known.
void tet_name_probable_overlap(const kint &k, const kint *FENT, const kint *FHEAD, const kint &NFHEAD,
                               const kint *FFLAGS);

// The edge check without messages (NLIST := the missing count); with fewer
// than four edges missing also FLAGS(entry) := 1 for every required face
// found among the faces of the live elements and NMISSING_FACES := NFACES
// minus the faces found. 5202 / 5102 at IMPRE < 0.
void tet_report_regenerated_edges(const kint &k, kint *LIST, const kint *PAIRS, kint &NLIST, const kint *FENT,
                                  const kint *FHEAD, const kint &NFACES, const kint *ELEM, const kint *NEIG,
                                  kint *MARK, kint &STAMP, const kint &NE, const kint *VELEM, kint *FLAGS,
                                  kint &NMISSING_EDGES, kint &NMISSING_FACES);

// The entries of the edge hash with FLAGS 0 and vertex sum 19 or more:
// PAIRS(n) their vertices, KEYS(n) their squared lengths, INDEX the
// positions longest first (KEYS sorted alike); COUNT := their number.
void tet_sort_pending_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NEHEAD,
                            const kint *FLAGS, kint *PAIRS, double *KEYS, kint *INDEX, kint &COUNT,
                            const double *COOR);

// After the passes over LIST(1..NLIST): a negated entry was recovered by a
// pass, any other is looked for in the ball of its first vertex. Both kinds
// of present edge get FLAGS(their hash entry) := 1 and leave the list; the
// missing ones move to its front and NLIST := their number.
void tet_recount_missing_edges(const kint &k, const kint *EENT, const kint *EHEAD, const kint *ELEM,
                               const kint *NEIG, const kint *VELEM, kint &NLIST, kint *FLAGS, const kint *PAIRS,
                               kint *LIST, kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
