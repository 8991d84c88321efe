#ifndef QV_TETRA_TET_STAR_LINKS_H
#define QV_TETRA_TET_STAR_LINKS_H

// Link updates after a point insertion. The cavity kernel has written each
// star element's base face into ELEM slots 2..4 with its outer neighbour in
// NEIG slot 1; elements in new slots carry their replaced cavity element in
// slot 1. The update links the star's side faces to each other through a
// hash of their base edges (HEAD indexed by the sum of the edge's vertex
// numbers, all zero on entry and on return), redirects the outer
// neighbours' back links and keeps VELEM. List: kept-slot elements at
// L(1..Q), new-slot elements at L(R+1..R+M). A broken back link sets CODERR
// 9999, NAMERR the routine's name and LERROR, and returns at once.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Side-face entries of mjsrcv and mjstr4_core, in the caller's arrays.
struct StarEntries {
  kint *element;
  kint *face;
  kint *vertex;
  kint *next;
};

// The full update: new vertex V into slot 1, replaced elements deleted,
// circumspheres of the star refreshed.
void mjsrcv(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD, const double *COOR, double *CENT, double *RAD,
            kint *ENT_ELEMENT, kint *ENT_FACE, kint *ENT_VERTEX, kint *ENT_NEXT);
void mjstr4_core(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
                 const kint &M, kint *VELEM, kint *HEAD, const double *COOR, double *CENT, double *RAD,
                 kint *ENT_ELEMENT, kint *ENT_FACE, kint *ENT_VERTEX, kint *ENT_NEXT);

// The side faces 2..4 of the star elements FIRST..LAST (the point in slot
// 1, the base face in slots 2..4) linked to each other through the hash of
// directed base edges; HEAD zero on entry and again on return. The entries
// used (one per base edge when the star is closed) are the return value.
kint tet_link_star_range(kint *ELEM, kint *NEIG, const kint &FIRST, const kint &LAST, kint *HEAD,
                         StarEntries entries);

// The link update with the entries in TABLE1..TABLE4 of the record; the new
// slots are copied to L(Q+1..Q+M). mjsvo3 leaves each kept element's own
// number and each new element's replaced element in slot 1, mjsvob writes V.
// A star of more than a third of the tables' 73,728 entries is refused
// (9999 and the name) before anything changes.
void mjsvo3(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD);
void mjsvob(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD);
// The same as mjsvob for the star re-meshing of the recovery mode, under
// its own name "MJSTR4  ".
void mjstr4(const kint &k, kint *ELEM, kint *NEIG, const kint &V, const kint &Q, const kint &R, kint *L,
            const kint &M, kint *VELEM, kint *HEAD);

}  // namespace qv::tetra

#endif
