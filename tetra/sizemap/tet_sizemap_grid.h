#ifndef QV_TETRA_SIZEMAP_GRID_H
#define QV_TETRA_SIZEMAP_GRID_H

// The point bucket grid of the size-map meshers and its candidate filters.
// Cells of width BOXES from (X2MIN, Y2MIN, Z2MIN), LONG1..LONG3 the largest
// indices; TETE holds each cell's first point (negative: the cell is
// closed, a point there spans more than 1.02 cells), LINK the next point.
// Sizes compared are sizes times ALPMJS. A point or entry that does not fit
// (outside the grid, past the vertex capacity) is skipped and leaves the
// warning 4000 in CODERR with LWARNI for the caller.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

constexpr kint kSizemapSkippedWarning = 4000;

// Registers the flagged points K0+1..N that lie in the grid.
void tet_sizemap_grid_add_points(const kint &k, const double *COOR, const kint &K0, const kint &N, kint *TETE,
                                 const kint &L1, const kint &L2, const kint &L3, const kint *FLAGS, kint *LINK);
// Registers the flagged background vertices 1..NVB, those outside the grid
// in its nearest border cell: the grid spans the surface's box, and a
// background mesh coarser than a thin part has no vertex inside it (its
// points would find no seed). They serve as starts of walks, so any cell
// near them will do.
void tet_sizemap_grid_add_background_points(const kint &k, const double *BG_COOR, const kint &NVB, kint *TETE,
                                            const kint &L1, const kint &L2, const kint &L3, const kint *FLAGS,
                                            kint *LINK);
// Registers the points FIRST..LAST.
void tet_sizemap_grid_add_range(const kint &k, const double *COOR, const kint &FIRST, const kint &LAST, kint *TETE,
                                const kint &L1, const kint &L2, const kint &L3, kint *LINK, const kint &UNUSED);
// After V's insertion: unlinks from V's cell the first other point with V's
// vertex-to-element entry (at most one, never V).
void tet_sizemap_grid_unlink_same_element(const kint &k, const double &X, const double &Y, const double &Z,
                                          const kint *TDEP, const kint &V, kint *TETE, const kint &L1,
                                          const kint &L2, const kint &L3, kint *LINK);
// Keeps the candidates FIRST..LAST far enough from the registered points and
// from each other, packed from slot NEXT on (NEXT - FIRST kept on return).
void tet_sizemap_filter_candidates(const kint &k, double *COOR, double *SIZES, const kint &FIRST, const kint &LAST,
                                   kint *TDEP, kint *SEEDS, kint *TETE, kint *LINK, kint &NEXT);
// Appends the listed background vertices as candidates from slot NEXT on,
// without distance test, up to slot NV_MAX.
void tet_sizemap_background_candidates(const kint &k, double *COOR, const double *BG_COOR, double *SIZES,
                                       const double *BG_SIZES, const kint &COUNT, const kint *LIST, kint *TDEP,
                                       kint *SEEDS, const kint *BG_VELEM, kint *TETE, kint *LINK, kint &NEXT,
                                       const kint &NV_MAX);
// Keeps, at the front of LIST, the background vertices far enough from the
// registered points (rejected at d <= either size); NEXT counts them.
void tet_sizemap_filter_background_points(const kint &k, const double *COOR, const double *BG_COOR,
                                          const double *SIZES, const double *BG_SIZES, const kint &COUNT, kint *LIST,
                                          const kint *TETE, const kint *LINK, kint &NEXT);

}  // namespace qv::tetra

#endif
