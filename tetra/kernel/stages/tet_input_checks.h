#ifndef QV_TETRA_TET_INPUT_CHECKS_H
#define QV_TETRA_TET_INPUT_CHECKS_H

// Checks of the input boundary before the first phase: closure, edge
// lengths, and the boundary vertices' sizes with the grid cell and the
// volume threshold fitted to the shortest edge.

#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// FLAG := 1 (LERROR, CODERR 3109, one report per free edge up to eleven)
// when an edge of a record lies in no other record, else 0.
void tet_check_surface_holes(const kint &k, const kint *BNDFAC, const kint &NF, const kint *UNUSED, kint &FLAG);
// HMIN := the shortest edge of the triangles and segments; zero edges are
// reported (2004) and fail the call (2014, LERROR).
void tet_input_edge_length_range(const kint &k, const kint *BNDFAC, const kint &NF, const kint *UNUSED4,
                                 const kint *UNUSED5, const kint *UNUSED6, const double *COOR, double &HMIN);
// SIZE(v) := COPOID x the weighted mean of the edges at v; fits BOXES, the
// grid's LONG1..3 and VOLMIN to the shortest edge. SUM and CNT: NP reals.
void inipo4(const kint &k, const kint *BNDFAC, const kint &NF, const kint *UNUSED4, const kint &NP,
            const kint *UNUSED6, double *SUM, double *CNT, const double *COOR, const double &SCALE, double *SIZE);

}  // namespace qv::tetra

#endif
