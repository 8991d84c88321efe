#ifndef QV_HYB_IMPRINT_H
#define QV_HYB_IMPRINT_H

// Boundary layers imprinted on side surfaces: the vertices of the faces the
// layers lean on remember one such input face (`aux` of the vertex record,
// carried to the vertices grown from them), are put back onto its plane
// after the filling, and the elements lying flat on those faces go.
//
// A mark is a face index plus one (0: no mark); the index counts the input
// triangles first (0 .. input triangles - 1), then the input quadrangles.

#include "hybrid/kernel/kmesh/kmesh.h"

// Marks the vertices of every input quadrangle, then of every input
// triangle, whose tag is one of `tags` (count of them; none marks nothing):
// a vertex keeps the first index it got.
void hyb_mark_imprint_faces(kmesh *k, const int *tags, int tag_count);

// Every marked vertex moved to its orthogonal projection onto the plane
// through the first three vertices of its face. A face whose three
// vertices are collinear (or that the mark does not name) has no plane: the
// vertex stays where it is. Returns 0.
int hyb_project_imprint_vertices(kmesh *k);

// Removes every tetrahedron and hexahedron record whose vertices are all
// marked; the others are packed in their order with their tags. Returns 0.
int hyb_remove_imprinted_elements(kmesh *k);

#endif
