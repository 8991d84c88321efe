#ifndef QV_TETRA_TET_SLIVERS_H
#define QV_TETRA_TET_SLIVERS_H

// Dihedral cosines of an element and the sliver counts of a mesh.

#include "kernel_views.h"

namespace qv::tetra {

// The six cosines of the interior dihedral angles, at the edges (1,2)
// (1,3) (1,4) (2,3) (2,4) (3,4) of faces meeting there (-0 at a face of
// zero area); returns the largest, whatever the orientation.
double tet_dihedral_cosines(const double *P1, const double *P2, const double *P3, const double *P4,
                            double *COSINES);
// The same measure on copies of the points.
double tet_tetra_quality(const double *P1, const double *P2, const double *P3, const double *P4,
                         double *COSINES);

// Over the elements with vertices in PRCUBE+1..NMAX: slivers (largest
// dihedral cosine above TAU) in NSLIV; among the elements with every vertex
// on the boundary (at most LHEAD/2, which NP2S2 becomes), the slivers with
// at most one edge off the boundary edge hash (NSLTOP), those with more
// (NSL4P), and the overconstrained elements (NSURC: five boundary edges and
// two boundary faces). IMPRE < 0 prints the counts on standard output.
void calsli(const kint &k, const kint *EHEAD, const kint *EENT, const kint &LHEAD, const kint *ELEM,
            const kint &NE, const kint *FHEAD, const kint *FENT, const double *COOR, const kint &NMAX,
            kint &NSLTOP, kint &NSL4P, kint &NSLIV, kint &NSURC, const double &TAU);

}  // namespace qv::tetra

#endif
