#ifndef QV_TETRA_TET_SLIVERS_H
#define QV_TETRA_TET_SLIVERS_H

// The sliver counts of a mesh (the dihedral cosines come with it).

#include "tetra/kernel/geometry/tet_dihedral.h"
#include "tetra/kernel/state/kernel_views.h"

namespace qv::tetra {

// Over the elements with vertices in PRCUBE+1..NMAX: slivers (largest
// dihedral cosine above TAU) in NSLIV; among the elements with every vertex
// on the boundary (at most LHEAD/2, which NP2S2 becomes), the slivers with
// at most one edge off the boundary edge hash (NSLTOP), those with more
// (NSL4P), and the overconstrained elements (NSURC: five boundary edges and
// two boundary faces). IMPRE < 0 prints the counts on standard output.
void calsli(const kint &k, const kint *EHEAD, const kint *EENT, const kint &LHEAD, const kint *ELEM,
            const kint &NE, const kint *FHEAD, const kint *FENT, const double *COOR, const kint &NMAX,
            kint &NSLTOP, kint &NSL4P, kint &NSLIV, kint &NSURC, const double &TAU);

// Two or more boundary faces among the four of (a, b, c, d), looked up
// with tet_face_hash_lookup_checked in the order (a,b,c) (a,b,d) (a,d,c),
// then (d,b,c) only when one of those was found.
bool tet_two_boundary_faces(const kint &k, const kint *FENT, const kint *FHEAD, kint a, kint b, kint c, kint d);

// The short report: among the elements with every vertex at most NP2S2,
// the overconstrained ones (five boundary edges, two boundary faces) and
// those of them with a dihedral angle under about 5 degrees or over 175,
// printed on IMPRIM unless IMPRE is 0 or IMPREA under 5 (IMPRE positive).
void slitet(const kint &k, const kint *EENT, const kint *EHEAD, const kint *UNUSED4, const kint *UNUSED5,
            const kint *ELEM, const kint *UNUSED7, const kint &NE, const kint *FENT, const kint *FHEAD,
            const kint *UNUSED11, const kint *UNUSED12, const double *COOR);
// The long report of the sliver phase, on standard output: slivers (an
// angle under 6 degrees or over 174) overall and among the boundary
// elements, overconstrained elements, and with IMPRE negative the range of
// four shape measures and of the angles; then slitet. Elements touching the
// box (a vertex at most PRCUBE) and elements naming vertex 0 or a vertex
// above NP are named and skipped.
void slitetlf(const kint &k, const kint *EENT, const kint *EHEAD, const kint *UNUSED4, const kint *UNUSED5,
              const kint *ELEM, const kint *UNUSED7, const kint &NE, const kint *FENT, const kint *FHEAD,
              const kint *UNUSED11, const kint *UNUSED12, const double *COOR, const kint &NP,
              const kint *UNUSED15);

}  // namespace qv::tetra

#endif
