#ifndef QV_HYB_IMPRINT_H
#define QV_HYB_IMPRINT_H

// Boundary layers imprinted on side surfaces: the vertices of the faces the
// layers lean on remember one such input face (`aux` of the vertex record,
// carried to the vertices grown from them), are put back onto its plane
// after the filling, and the elements lying flat on those faces go.
//
// A mark is a face index plus one (0: no mark; negative: a vertex of the
// sides taken off them, whose column does not slide); the index counts the input
// triangles first (0 .. input triangles - 1), then the input quadrangles.
// Past the faces a mark names a corner of the sides, where two faces of
// planes more than 30 degrees apart meet: the vertex and the columns grown
// from it stay on both planes, on their common line.

#include "hybrid/kernel/kmesh/kmesh.h"

// Marks the vertices of every input quadrangle, then of every input
// triangle, whose tag is one of `tags` (count of them; none marks nothing):
// a vertex keeps the first index it got, or becomes a corner when a later
// face's plane turns from that face's by more than 30 degrees. -5 when the
// corners cannot be stored (the vertices then keep their first faces).
int hyb_mark_imprint_faces(kmesh *k, const int *tags, int tag_count);

// The input faces a mark names: 0 (no mark), 1 or 2 (a corner), written to
// `faces`.
int hyb_imprint_support(const kmesh *k, int mark, int faces[2]);

// The unit normal of an input face's first three vertices (false when they
// are collinear) and one of its points.
bool hyb_imprint_face_plane(const kmesh *k, int face, double normal[3], double point[3]);

// Every marked vertex moved to its orthogonal projection onto the plane
// through the first three vertices of its face (at a corner, onto the line
// both planes share). A face whose three
// vertices are collinear (or that the mark does not name) has no plane: the
// vertex stays where it is. Returns 0.
int hyb_project_imprint_vertices(kmesh *k);

// Removes every tetrahedron and hexahedron record whose vertices are all
// marked (either sign) and lie in one plane (to 1e-9 of the cube of its longest edge);
// the others are packed in their order with their tags. Returns 0.
int hyb_remove_imprinted_elements(kmesh *k);

#endif
