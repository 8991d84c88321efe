#ifndef QV_TETRA_TET_OVERCONSTRAINED_H
#define QV_TETRA_TET_OVERCONSTRAINED_H

// Overconstrained edges and faces: an edge between two fixed points (not
// box corners) that is no boundary edge, a face of three fixed points that
// is no boundary face. They are removed by midpoint splits, 2-3 face flips
// and point insertion. Arrays flat and numbered from 1 (MARK, L and VMARK
// from 0); every work array is the caller's, nothing is allocated. On
// exhaustion LPLMEM is set and the routine returns with a valid mesh.

#include "state_fields.h"

namespace qv::tetra {

// The overconstrained faces of one element (none unless its first vertex
// is above the box corners): their number, the slot opposite the last one
// (1..4) and, per vertex, how many of them hold it. NFACE grows by COUNT;
// the last face asked is left in IF1..IF3.
struct FaceTest {
  kint count = 0, last = 0;
  kint weight[4] = {0, 0, 0, 0};
};
FaceTest tet_overconstrained_faces(const kint &k, const kint *ROW, kint NPFIX, const kint *FENT, const kint *FHEAD,
                                   kint &NFACE);
// X := the mean of the element's vertices weighted by T; returns the same
// mean of their sizes.
double tet_face_weighted_point(const kint *ROW, const FaceTest &T, const double *COOR, const double *SIZE,
                               double *X);

// MODE 4: midpoint splits of the overconstrained edges (at most ten
// passes), then face flips; MODE 1: face flips only. NFACE: the
// overconstrained faces seen (a face counts once from each side).
void surcaf(const kint &k, const double &FACTOR, const kint *EENT, const kint *EHEAD, const kint &UNUSED5,
            const kint &UNUSED6, const kint *FENT, const kint *FHEAD, const kint *UNUSED9, const kint *UNUSED10,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, kint *VELEM, const kint &NPMAX,
            kint &NP, const kint &NPFIX, kint *MARK, kint &STAMP, kint *EPHEAD, kint *EA, kint *EB, double *SIZE,
            const kint &MODE, kint &NFACE);

// Face flips or a point inserted in the element (MODE 1: flip, else a
// point on a lone overconstrained face; 2: flips only; 4: flip a lone face,
// a point for two or more), then the new points relocated.
void surcfa(const kint &k, const double &FACTOR, const kint *UNUSED3, const kint *UNUSED4, const kint &UNUSED5,
            const kint &UNUSED6, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED10,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *MARK, kint &STAMP, const kint *UNUSED21, const kint *UNUSED22, double *SIZE,
            kint *VELEM, kint *EPHEAD, double *CENT, double *RAD, kint *VLIST, kint *L, kint *VMARK,
            const kint &MODE, kint &NFACE);

}  // namespace qv::tetra

#endif
