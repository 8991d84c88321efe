#ifndef QV_TETRA_TET_EDGE_COLLAPSE_H
#define QV_TETRA_TET_EDGE_COLLAPSE_H

// Removal of an edge (A, B) by collapse: one end goes onto the other (or
// both onto a point between them), the elements of the edge's shell are
// deleted (first vertex 0) and their two outer neighbours glued together,
// and one end leaves the mesh (its VELEM entry 0: the callers test it). A
// rejected collapse leaves the mesh and every coordinate as it was. A shell
// element without both ends, or a deleted element its outer neighbour does
// not name, sets CODERR 9999, LERROR and the routine's NAMERR and returns
// with the tables as they stand. Balls of more than 1024 elements are not
// collapsed. MARK and STAMP as the ball gatherer uses them.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// A onto B, else B onto A (vertices up to NPFIX never move), each only when
// every changed element keeps 0 < Q < 1024 QREF (Q: longest edge x twice
// the face area / 6V); else, both ends movable, both onto the point at
// 1/4, 1/2 then 3/4 of the way from A to B, B leaving the mesh.
void tuecoq(const kint &k, kint *ELEM, kint *NEIG, const kint &A, const kint &B, const kint &NPFIX, double *COOR,
            kint *VELEM, const double &QREF, kint *MARK, kint &STAMP);

// A onto B when every changed element keeps its volume and face shapes
// above EPSVOL and the collapse glues no two elements along two faces nor
// makes two elements of the same four vertices.
void tuekoq(const kint &k, kint *ELEM, kint *NEIG, const kint &A, const kint &B, double *COOR, kint *VELEM,
            kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
