#ifndef QV_TETRA_TET_OPTIMISE_MESH_H
#define QV_TETRA_TET_OPTIMISE_MESH_H

// The mesh as the optimisation operators and their kernels share it: the
// boundary hashes (an edge or face is protected when its vertices are all at
// most NP2S2 and its hash holds it), the element arrays, the points and the
// element marks with their stamp. Arrays are the caller's, flat and
// numbered from 1 (MARK from 0, 2 NEMAX + 2 words: the second half from
// NEMAX + 1 is work space of the vertex passes).

#include "tetra/kernel/mesh/tet_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

struct OptimiseMesh {
  const kint *EENT;  // boundary-edge hash: entries, heads, head size, count
  const kint *EHEAD;
  kint NV2;
  kint NEDGE;
  const kint *FENT;  // boundary-face hash
  const kint *FHEAD;
  kint NV3;
  kint NFACE;
  kint *ELEM;
  kint *NEIG;
  kint NEMAX;
  kint &NE;
  double *COOR;
  double *SIZE;
  kint NPMAX;
  kint &NP;
  kint NPFIX;
  kint *VELEM;
  kint *MARK;
  kint &STAMP;

  kint *row(kint e) const { return ELEM + 4 * (e - 1); }
  bool live(kint e) const { return row(e)[0] > 0; }
  bool element_room() const { return NE < NEMAX - 10; }
  bool point_room() const { return NP < NPMAX - 10; }
};

// True when (a, b) is a protected edge; IEX1, IEX2 := (a, b).
bool tet_edge_protected(const kint &k, const OptimiseMesh &m, kint a, kint b);
// Faces of element e without a neighbour.
int tet_boundary_face_count(const OptimiseMesh &m, kint e);

}  // namespace qv::tetra

#endif
