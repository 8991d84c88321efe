#ifndef QV_TETRA_SIZEMAP_SAA_TET_ANISO_INSERT_H
#define QV_TETRA_SIZEMAP_SAA_TET_ANISO_INSERT_H

// Delaunay insertion of a boundary or background point for the anisotropic
// mesher's first stage. Unlike the kernel's insertion it measures each
// element's circumsphere from its vertices when the growth reaches it (the
// stored spheres are neither read nor written), seeds the cavity with both
// elements of a face or the whole shell of an edge the point lies on, and
// never lets a boundary facet inside the cavity.
//
// RESULT: 1 inserted; 0 not (walk failed, cavity over 8191 elements or
// never star-shaped); -1 the element table too small, nothing changed; -v
// the point is vertex v (2103 reported). L is the cavity list, MARK the
// element marks from word 0, TDET and COLO the star builder's and check's
// work, CODS the edge-pair heads, TDEP one element per point. EPSCON is
// the star check's smallest six-fold volume; -1.0 asks for 0.001 times the
// point's least squared distance to the vertices of its element.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

void tet_aniso_insert_boundary_point(const kint &k, const kint &P, kint &STAMP, kint &START, kint &NE,
                                     const double *COOR, kint *ELEM, kint *NEIG, const double *MET, kint &RESULT,
                                     kint *L, kint *MARK, kint *TDET, kint *COLO, const kint &NEMAX,
                                     const kint *TCFA, const kint *TCF2, const kint &NFHEAD, const kint &NF,
                                     kint *CODS, kint *TDEP);

// The circumsphere of the element of vertices V4: centre and squared
// radius (not finite for a flat element).
void tet_aniso_circumsphere(const kint &k, const kint *V4, const double *COOR, double *CENTRE, double &R2);

}  // namespace qv::tetra

#endif
