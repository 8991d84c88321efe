#ifndef QV_TETRA_TET_DIHEDRAL_H
#define QV_TETRA_TET_DIHEDRAL_H

// Dihedral cosines of an element.

namespace qv::tetra {

// The six cosines of the interior dihedral angles, at the edges (1,2)
// (1,3) (1,4) (2,3) (2,4) (3,4) of faces meeting there (-0 at a face of
// zero area); returns the largest, whatever the orientation.
double tet_dihedral_cosines(const double *P1, const double *P2, const double *P3, const double *P4,
                            double *COSINES);
// The same measure on copies of the points.
double tet_tetra_quality(const double *P1, const double *P2, const double *P3, const double *P4,
                         double *COSINES);

}  // namespace qv::tetra

#endif
