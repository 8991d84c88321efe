#ifndef QV_TETRA_TET_FIRST_STAGES_H
#define QV_TETRA_TET_FIRST_STAGES_H

// The first two stages of a run: the check of the boundary input, which
// builds the face and edge hashes every later stage looks boundary entities
// up in, and phase 1, which meshes the enclosing box and inserts every given
// point into it. Arguments by reference, arrays flat and numbered from 1.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// ITEMS: NITEMS entities of three vertex numbers (a third number 0: an
// edge). Clears EHEAD(1..LE), FHEAD(1..LF) and the first FCLEAR face and
// ECLEAR edge entries, then enters each triangle into the face hash (NF
// entries) and each triangle edge and edge entity into the edge hash (NA
// entries). A repeated triangle warns 1000, a repeated edge entity 1001 (31
// reports each, all counted). An entity with a vertex up to NCUBE, or one
// that does not fit the tables, refuses the input: 1002 and LERROR.
void tetra1(const kint &k, const kint *ITEMS, const kint &FCLEAR, const kint &NITEMS, kint &NF,
            const kint &ECLEAR, kint &NA, kint *EENT, kint *EHEAD, const kint &LE, kint *FENT, kint *FHEAD,
            const kint &LF, const kint &NCUBE);

// Phase 1 (33 arguments, in the stage driver's order): with MODE 0 the box
// of the given points is meshed in five elements and every point
// NCUBE+1..NPFIX (NP when 0) is inserted, the auxiliary points of the box
// builder too; any other MODE only scales the points. The element arrays are
// compacted at the end. Failures: 2000 with LPLMEM (arrays too small), 2002
// after 2012 per point that could not be inserted, 2003, 2014.
void tetra2(const kint &k, const kint &MODE, const kint &ORDER, const kint &NCUBE, double *COOR, double *SIZE,
            const kint &NPMAX, kint &NP, kint *ELEM, kint *NEIG, const kint &NEMAX, kint &NE, double *CENT,
            double *RAD, kint *POINTS, kint *MARKS, kint *VLIST, kint *VMARK, const kint *FENT, const kint *FHEAD,
            const kint &NFHEAD, kint &NNF, kint &FACE_GRID, const kint &NPFIX, double *XFORM, kint &CFLAG,
            const kint &QUADRATIC, const kint *TRIA, const kint *TRIA_P2, double &HISTOGRAM, kint &HOT,
            kint *HEAD, kint *VELEM);

}  // namespace qv::tetra

#endif
