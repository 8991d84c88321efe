#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_BACKGROUND_POINTS_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_BACKGROUND_POINTS_H

// Volume points taken from the background mesh: its interior vertices that
// no point of the mesh being built lies near, metric distance 0.9 in both
// metrics, looked up through the bucket grid (TETE the last point of each
// cell, LINK(p) the one before p, a negative entry a blocked cell).

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// LIST(1..COUNT) := the background vertices on no boundary face (a face
// without neighbour), in increasing order; MARKS(v) := 1 on the boundary.
void tet_aniso_list_interior_bg_vertices(const kint &k, const kint *BG_ELEM, const kint *BG_NEIG, const kint &NTB,
                                         const kint &, const kint &NVB, const kint &, kint *MARKS, kint *LIST,
                                         kint &COUNT);

// Appends each listed vertex far enough from every point as point NEXT (its
// coordinates, metric, SEEDS := its background tetrahedron TNEW, registered
// in the grid); NEXT ends one above the last point added. A candidate that
// would pass NPMAX points ends the call with LPLMEM and CODERR 2000; one
// whose metric has no inverse is left out.
void tet_aniso_add_background_points(const kint &k, double *COOR, const double *BG_COOR, double *MET,
                                     const double *BG_MET, const kint *TNEW, kint *SEEDS, const kint &COUNT,
                                     const kint *LIST, kint *TETE, kint *LINK, kint &NEXT, const kint &NPMAX);

// Volume points on a body-centred cubic lattice of side SIDE to 1.22 SIDE
// in the metric: in each background element whose mean metric is near
// axis-aligned and whose shortest edge is sqrt 2.01 to 2 long in it, each
// axis' step the smallest of a geometric ladder from the grid's cell width
// at least SIDE long there, the nodes inside the element taken as
// tet_aniso_add_background_points takes a vertex (metric interpolated,
// SEEDS := the element). TAKEN(e) := 1 for the elements laid so.
void tet_aniso_add_lattice_points(const kint &k, double *COOR, double *MET, const kint *BG_ELEM, const kint &NTB,
                                  const double *BG_COOR, const double *BG_MET, const double &SIDE, kint *SEEDS,
                                  kint *TETE, kint *LINK, kint &NEXT, const kint &NPMAX, kint *TAKEN);

}  // namespace qv::tetra

#endif
