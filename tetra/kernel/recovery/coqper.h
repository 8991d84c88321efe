#ifndef QV_TETRA_COQPER_H
#define QV_TETRA_COQPER_H

// COQPER ("coquilles perçantes", piercing shells): the mesh edges that
// pierce a missing face's region, grown from the shells of its border
// edges through the shells of the piercing edges found. The region is
// POLYGON(1..N): the triangle itself for N = 3, else the fan (centroid,
// POLYGON(i), POLYGON(i + 1)), the centroid written into vertex NPMAX's
// coordinates. CROSS_EDGES rows (smaller, larger, kind): kind 1 crosses the
// triangle, -i the fan triangle i; CROSS_CAPACITY rows of room. A border
// edge's shell element whose other vertex is in FACE_POINTS enters the
// triangle (edge, vertex) in the table (ENTERED counts the new ones).
// Failures: "COQPER01" a border edge missing, "COQPER02" the only piercing
// edge missing, "COQPER03" a listed one missing (LERROR); "COQPER04" the
// rows full (LPLMEM). Pinches (piercing boundary edges) are listed like the
// others and traced at negative IMPRE.

#include "tetra/kernel/recovery/tet_bubble_faces.h"
#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// Where the segment (U, W) stands against TRIANGLE: 'n' U in its plane, 'N'
// W in it (exact orientation), 'F' through its interior, 'V' otherwise.
void tet_segment_triangle_verdict(const kint &k, const double *COOR, const kint *TRIANGLE, const kint &U,
                                  const kint &W, char &VERDICT);

void coqper(const kint &k, const FaceTable &table, kint &ENTERED, const kint *REQ_ENTRIES,
            const kint *REQ_HEADS, const kint &REQ_HEAD_COUNT, const kint *FACE_VERTICES, const kint *POLYGON,
            const kint &N, const kint *FACE_POINTS, const kint &NFACE_POINTS, double *COOR, const kint *VELEM,
            const kint &NPMAX, const kint *ELEM, const kint *NEIG, const kint &NE, kint *LIST,
            const kint &LIST_CAPACITY, kint *CROSS_EDGES, const kint &CROSS_CAPACITY, kint &CROSS_COUNT,
            kint *MARK, kint &STAMP);

}  // namespace qv::tetra

#endif
