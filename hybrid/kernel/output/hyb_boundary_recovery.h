#ifndef QV_HYB_BOUNDARY_RECOVERY_H
#define QV_HYB_BOUNDARY_RECOVERY_H

// After imprinting the boundary of the volume mesh is no longer the input
// surface: the layers end on the side surfaces. The boundary faces are
// rebuilt from the elements and each takes the tag of the input face it
// lies on.

#include "hybrid/kernel/kmesh/kmesh.h"

// (p3 - p1) x (p2 - p1) into n, divided by its length when that is positive.
void hyb_triangle_unit_normal(const hyb_vertex_record &p1, const hyb_vertex_record &p2,
                              const hyb_vertex_record &p3, double *n);

// Rewrites `triangles` and `quadrangles` as the faces met by one element
// only, in the order the face tables hold them, each looking the way the
// input faces look (an input face as it is, another as most input faces
// look against their elements). A face equal to an input face takes its
// tag; another one the tag its vertices' input faces (`aux`) agree on, or
// the one whose plane it lies in (normals parallel to the last bit).
// A list no element has faces for is left as it was. 0, or -5 when a table
// or a face list cannot be made large enough (the lists then unchanged).
int hyb_recover_boundary_faces(kmesh *k);

#endif
