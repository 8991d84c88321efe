#ifndef QV_HYB_PYRAMID_STAGE_H
#define QV_HYB_PYRAMID_STAGE_H

// The pyramid stage: one pyramid on every quadrangle of the working mesh's
// boundary, so that the cavity left for the tetrahedra is bounded by
// triangles alone. Works on a copy of the working mesh's surface with a
// front and a nachos grid over its faces, warped quadrangles first, then the
// others with an apex shared between neighbours where quality and conflicts
// allow; then copies the apexes, side triangles and pyramids back.

#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/src/hyb_session.h"

// Quality of the pyramid (a, b, c, d | e): the worst of the four split
// tetrahedra's (sqrt(6) / 36) Lmax S / V, +infinity for V <= 0 (1 regular,
// larger worse).
double hyb_pyramid_quality(hyb_vertex_record a, hyb_vertex_record b, hyb_vertex_record c, hyb_vertex_record d,
                           hyb_vertex_record e);

// The copy: the working mesh's vertices (tag: their remap word) with room
// for an apex a quadrangle, its triangles with room for four side triangles
// a quadrangle, its quadrangles, room for a pyramid a quadrangle; debug
// copied, orientation complemented. nullptr when memory runs out.
kmesh *hyb_pyramid_work_copy(const kmesh *k);
// Front, grid and both steps on the copy under the height bound
// min(pyra_size, largest average edge length). 0 or -5.
int hyb_pyramid_run(quorvane_hybrid_session_t *session, kmesh *copy, double pyra_size);
// The whole stage: afterwards the working mesh has no quadrangle; each
// former one has four side triangles of its tag (a side shared by two
// pyramids of one apex is inside and dropped), its pyramid in the pyramid
// list and, as (q1 q2 q3 q4 a a a a) of tag 3, in the hexahedron list.
// Warped-quadrangle fallbacks print the two notice lines and leave a flat
// pyramid that the driver's final count refuses. 0, -5 when memory runs
// out (the working mesh then unchanged or with room grown only).
int hyb_pyramid_filling(quorvane_hybrid_session_t *session, kmesh *k, double pyra_size);

// Pyramids and tetrahedra see their shared triangles from opposite sides:
// 0 (also without pyramids), -1 when a tetrahedron claims the same side as
// a pyramid, -5 with pyramids but no tetrahedron or when the triangle table
// cannot be made or grow.
int hyb_check_pyramid_orientation(const kmesh *k);

#endif
