#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_RELOCATE_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_RELOCATE_H

// The relocation sweep of the edge removal: every field vertex of a bad
// element pulled part of the way toward the ideal apexes of its ball in
// its metric, the metric following it; a move stands only when every ball
// element ends valid and below the vertex's worst by a margin.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Vertices FIRST..NP of the elements whose TRAY is above |THRESHOLD|; a
// positive threshold allows five passes, any other two and is made
// positive in the caller's variable. WORST (NP reals; the optimisation
// passes the second half of TTRA, read as reals, only when NP <= NEMAX)
// and TDEP are rewritten: each vertex's worst treated quality and element.
// MARK and STAMP are the ball walk's.
void tet_aniso_relocate_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE, double *COOR,
                                 double *MET, const kint &FIRST, const kint &NP, double &THRESHOLD, kint *TDEP,
                                 kint *MARK, double *WORST, double *TRAY, kint &STAMP);

// The relocation passes over bad elements (relocation A and B): for every
// element whose TRAY is above |THRESHOLD| (a NaN counts as above), A moves
// the vertex facing its largest face, B each of its four vertices, toward
// the mean of the ball's opposite-face centres (corners weighted by the
// squared length of the edge facing them). A move stands when every ball
// element stays valid and below 1.1 x the ball's worst. Vertices below
// FIRST never move; TRACE_COUNT is the trace's second number. A positive
// threshold allows five sweeps, any other two and is made positive in the
// caller's variable. WORST(v) := the ball's worst for every treated v.
void tet_aniso_relocate_worst_face_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE,
                                            double *COOR, double *MET, const kint &FIRST, const kint &TRACE_COUNT,
                                            double &THRESHOLD, const kint *TDEP, kint *MARK, double *WORST,
                                            double *TRAY, kint &STAMP);
void tet_aniso_relocate_element_vertices(const kint &k, const kint *ELEM, const kint *NEIG, const kint &NE,
                                         double *COOR, double *MET, const kint &FIRST, const kint &TRACE_COUNT,
                                         double &THRESHOLD, const kint *TDEP, kint *MARK, double *WORST, double *TRAY,
                                         kint &STAMP);

}  // namespace qv::tetra

#endif
