#ifndef QV_TETRA_TET_FIELD_POINTS_H
#define QV_TETRA_TET_FIELD_POINTS_H

// Field points on the long edges of the mesh: which edges get points, where
// they go and what size they carry, and the completion of a size field with
// holes. Candidate edges join E1(i) and E2(i); new points are appended after
// vertex NP with their sizes. A full list or vertex table stops the routine
// with the warning CODERR 4000 (LWARNI), keeping what was made. An edge with
// an end of no size (SIZE <= 1e-7) gets no point.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Appends to SEL/RATIO (NSEL of MAXSEL used) the candidates longer than
// their end sizes: SEL = +i for the linear rule, -i for the geometric one,
// RATIO = length / (sa + sb); E1(i) becomes the end with the larger size.
void tet_select_long_edges(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM,
                           const double &THRU, const double &THRG, double *RATIO, kint *SEL, kint *E1, kint *E2,
                           const double *COOR, const double *SIZE, const kint *UNUSED13, const kint &MAXSEL,
                           kint &NSEL);

// The same, skipping every edge with an end strictly between LOW and HIGH.
void tet_select_edges_to_split(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM,
                               const kint &LOW, const kint &HIGH, const double &THRU, const double &THRG,
                               double *RATIO, kint *SEL, kint *E1, kint *E2, const double *COOR,
                               const double *SIZE, const kint *UNUSED15, const kint &MAXSEL, kint &NSEL);

// Creates the points of the selected edges, last entry first; a batch of
// more than 32000 new points goes through tet_filter_points_by_grid (VELEM,
// HEAD, NEXT), which keeps the well-spaced ones and enters them in the grid.
void tet_create_edge_points(const kint &k, const kint &NSEL, kint &NBATCH, const double &CU, const double &ALPM,
                            kint &NP, kint &NP0, const kint &MAXNP, const kint *UNUSED9, const kint *UNUSED10,
                            const kint *SEL, const double *RATIO, const kint *E1, const kint *E2, double *COOR,
                            double *SIZE, kint *VELEM, kint *HEAD, kint *NEXT, const kint *UNUSED20, kint &NTOT);

// One pass of selection and creation over the candidates, without batches.
void tet_create_edge_points_by_size(const kint &k, const kint &NEDGE, const double &FACT2, const double &ALPM,
                                    const double &CU, const double &THRU, const double &THRG, const kint *E1,
                                    const kint *E2, double *COOR, double *SIZE, kint &NP, const kint &MAXNP);

// At most two points per edge, grown from each end by the gradation PROPA.
void tet_create_edge_points_graded(const kint &k, const kint &NEDGE, const kint *UNUSED3, const double &ALPM,
                                   const kint *UNUSED5, const kint *UNUSED6, const kint *UNUSED7, const kint *E1,
                                   const kint *E2, double *COOR, double *SIZE, kint &NP, const kint &MAXNP);

// Gives each unsized vertex that is the only one of an element the mean of
// the element's other sizes, pass after pass, until no element has two
// unsized vertices or a pass resolves nothing.
void tet_fill_missing_sizes(const kint &k, const kint &NE, const kint *UNUSED3, const kint *UNUSED4,
                            const kint *UNUSED5, const kint *UNUSED6, const kint *ELEM, double *SIZE);

}  // namespace qv::tetra

#endif
