#ifndef QV_TETRA_TET_CIRCUMSPHERE_H
#define QV_TETRA_TET_CIRCUMSPHERE_H

// Circumspheres of elements: the centre is where the perpendicular
// bisector planes of three edges from a reference vertex meet, solved by
// Cramer's rule on unit normals relative to an origin vertex. CENT holds
// three reals per element, RAD the radius itself. Nothing is tested: a flat
// element gives an infinite or undefined sphere.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// From the smallest-numbered vertex; the bits depend only on the four
// numbers and the parity of their order.
void tet_element_circumsphere(const kint &k, const double *COOR, const kint *VERTICES, double *CENTRE,
                              double &RADIUS);
// The same for every order of the four numbers.
void tet_circumsphere_sorted(const kint &k, const double *COOR, const kint *VERTICES, double *CENTRE,
                             double &RADIUS);
// Every element 1..NE whose first slot is positive, slot 1 as origin and
// slot 4 as reference; the other entries keep their contents. UNUSED3 and
// UNUSED5 are not read.
void tet_all_circumspheres(const kint &k, const kint *ELEM, const kint *UNUSED3, const kint &NE,
                           const kint *UNUSED5, const double *COOR, double *CENT, double *RAD);
// LIST(FIRST..LAST), each element from its canonical order.
void tet_list_circumspheres(const kint &k, const kint &FIRST, const kint &LAST, const kint *LIST,
                            const double *COOR, const kint *ELEM, double *CENT, double *RAD);

}  // namespace qv::tetra

#endif
