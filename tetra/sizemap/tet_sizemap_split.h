#ifndef QV_TETRA_SIZEMAP_SPLIT_H
#define QV_TETRA_SIZEMAP_SPLIT_H

// Edge subdivision under the isotropic size map. An edge is measured in the
// size map (the integral of 1/h along it, h sampled in the background mesh
// when its ends lie in different background tetrahedra) and, above the
// threshold, receives new vertices at equal size-map spacing. The scratch
// lives in the record's sampling tables (JVWQOR, JVWKOR): PARBGR, WEIBGR
// and TABLE3 the samples, PARA, ELEG, TABLE1/2/4 the bisection nodes.
// MARKS is one visit array for background tetrahedra and vertices (slot 0
// the stamp of the walk under way), never cleared: each search takes a new
// stamp from STAMP.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Sizes 1/6 V subvolumes of the point (P1, P2, P3) in background element T:
// VOL1..VOL4, VOLTOT and I1..I4, no walk.
void tet_target_subvolumes(const kint &k, const double *BG_COOR, const kint *BG_ELEM, const kint &T);

// The boundary-aware walk towards (P1, P2, P3) from T with the stamp in
// MARKS(0): T out the element found, or -NE (outside, or no move left).
void tet_sizemap_walk_target(const kint &k, const double *BG_COOR, const kint &NE, const kint *BG_ELEM,
                             const kint *BG_NEIG, kint &T, kint *MARKS);

// Both ends of an edge located, each moved 1e-4 of the edge towards the
// other; T_S and T_L in: starts, out: elements or -NE.
void tet_locate_edge_ends(const kint &k, const double *XS, const double *XL, const double *BG_COOR, const kint &NE,
                          const kint *BG_ELEM, const kint *BG_NEIG, kint &T_S, kint &T_L, kint *MARKS,
                          kint &STAMP);

// Adaptive bisection of the segment XS..XE between two located points:
// the located nodes become the samples 1..COUNT; 0 on failure. The open
// form takes T_END 0 (end not located) and gives it the last node's element.
kint tet_sizemap_bisect_edge(const kint &k, const double &ALPM, kint *MARKS, kint &STAMP, const kint &T_START,
                             const kint &T_END, const double *XS, const double *XE, const kint *BG_ELEM,
                             const kint *BG_NEIG, const kint &NE, const double *BG_COOR, const double *BG_SIZES);
kint tet_sizemap_bisect_open_edge(const kint &k, const double &ALPM, kint *MARKS, kint &STAMP,
                                  const kint &T_START, kint &T_END, const double *XS, const double *XE,
                                  const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE, const double *BG_COOR,
                                  const double *BG_SIZES);

// The samples of edge S-L (S the smaller size): their count, or -1 (S not
// located), -2 (L not located), -3 (neither end has a seed).
kint tet_sizemap_sample_edge(const kint &k, const kint &S, const kint &L, const double *XS, const double *XL,
                             kint *MARKS, kint &STAMP, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE,
                             const double *BG_COOR, const double *BG_SIZES, kint *SEEDS);

// Edges FIRST(i)-SECOND(i), i = 1..M, longer than THRESHOLD in the size
// map get their new vertices appended after NV, with sizes and seeds. A
// vertex array too small for an edge: 4000 with LWARNI, return at once.
void tet_sizemap_split_long_edges(const kint &k, const kint &M, const double &THRESHOLD, kint *MARKS, kint &STAMP,
                                  const kint *FIRST, const kint *SECOND, double *XYZ, double *SIZE, kint &NV,
                                  const kint &NV_MAX, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NE,
                                  const kint &NVB, const double *BG_COOR, const double *BG_SIZES, kint *SEEDS);

}  // namespace qv::tetra

#endif
