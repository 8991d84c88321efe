#ifndef QV_TETRA_TET_OVERCONSTRAINED_H
#define QV_TETRA_TET_OVERCONSTRAINED_H

// Overconstrained edges and faces: an edge between two fixed points (not
// box corners) that is no boundary edge, a face of three fixed points that
// is no boundary face. They are removed by midpoint splits, 2-3 face flips
// and point insertion. Arrays flat and numbered from 1 (MARK, L and VMARK
// from 0); every work array is the caller's, nothing is allocated. On
// exhaustion LPLMEM is set and the routine returns with a valid mesh.

#include "tetra/kernel/state/state_fields.h"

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

// The topological treatment of the elements marked SELECT (the sliver
// phase's selection): MODE 4 splits their overconstrained edges at the
// midpoints (one pass; WORK and STAMP serve the edge searches), MODE 1 flips
// each through its lone overconstrained face, refreshing the circumspheres;
// NFACE (MODE 1) the overconstrained faces seen. Both end compacted. No room
// for a point or the elements of a split: LPLMEM, at once.
void slitop(const kint &k, const double &FACTOR, const kint *EENT, const kint *EHEAD, const kint &NP2,
            const kint &NA, const kint *FENT, const kint *FHEAD, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE,
            double *COOR, kint *VELEM, const kint &NPMAX, kint &NP, const kint &NPFIX, kint *MARK,
            const kint &SELECT, kint *WORK, kint &STAMP, kint *EPHEAD, kint *EA, kint *EB, double *SIZE,
            double *CENT, double *RAD, const kint &MODE, kint &NFACE);

// Face flips or a point inserted in the element (MODE 1: flip, else a
// point on a lone overconstrained face; 2: flips only; 4: flip a lone face,
// a point for two or more), then the new points relocated.
void surcfa(const kint &k, const double &FACTOR, const kint *UNUSED3, const kint *UNUSED4, const kint &UNUSED5,
            const kint &UNUSED6, const kint *FENT, const kint *FHEAD, const kint &NFHEAD, const kint *UNUSED10,
            kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *COOR, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *MARK, kint &STAMP, const kint *UNUSED21, const kint *UNUSED22, double *SIZE,
            kint *VELEM, kint *EPHEAD, double *CENT, double *RAD, kint *VLIST, kint *L, kint *VMARK,
            const kint &MODE, kint &NFACE);

// Counts R (overconstrained edges of the listing), U (overconstrained
// faces, each once) and S (those whose three edges are boundary edges).
// MODE 0 counts nothing.
void compaf(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,
            const kint *FHEAD, const kint &UNUSED8, const kint &UNUSED9, kint *ELEM, kint *NEIG, const kint &NEMAX,
            kint &NE, const double *UNUSED14, const kint *UNUSED15, const kint &NPMAX, kint &NP, const kint &NPFIX,
            kint *MARK, kint &STAMP, kint *EPHEAD, kint *EA, kint *EB, const double *UNUSED24, const kint &MODE,
            kint &R, kint &S, kint &U);

// Phase 5's room rules: a face treatment needs NE + 1.5 U below NEMAX, an
// optimisation pass NE + 1.2 NE below NEMAX.
inline bool tet_phase5_face_room(kint NE, kint U, kint NEMAX) {
  return static_cast<double>(NE) + 1.5 * static_cast<double>(U) < static_cast<double>(NEMAX);
}
inline bool tet_phase5_optimiser_room(kint NE, kint NEMAX) {
  return static_cast<double>(NE) + 1.2 * static_cast<double>(NE) < static_cast<double>(NEMAX);
}

// Phase 5: the overconstrained edges and faces removed by splits, flips
// and insertions alternating with optra4, the new points relocated, what
// is left reported (5010, 5011 with LWARNI). Exhaustion: 4010, 4011, 4012
// with LPLMEM, after which the mesh is still relocated and counted.
void optrac(const kint &k, const kint *EENT, const kint *EHEAD, const kint &NV2, const kint &NEDGE, const kint *FENT,
            const kint *FHEAD, const kint &NV3, const kint &NFACE, kint *ELEM, kint *NEIG, const kint &QUADRATIC,
            const kint &NEMAX, kint &NE, double *COOR, double *SIZE, const kint &NPMAX, kint &NP,
            const kint &NPFIX, kint *MARK, kint &STAMP, kint *EA, kint *EB, kint *VELEM, kint *EPHEAD, double *CENT,
            double *RAD, kint *VLIST, kint *L, kint *VMARK, const double &F0, const double &CALITM, double *QUAL,
            kint &MODE, kint &R, kint &S, kint &U);

}  // namespace qv::tetra

#endif
