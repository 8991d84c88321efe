#ifndef QV_HYB_FRONT_ADVANCE_H
#define QV_HYB_FRONT_ADVANCE_H

// Where the front goes after a layer: the element a front face grows, the
// decrease collision mode (conflicting columns shortened, then neighbouring
// columns evened out within the gradation) and the front update that cuts
// a quadrangle whose top corners partly grew into two triangles.
//
// A column is the chain of copies of one surface vertex, joined by
// `parent`; its root is the vertex whose `parent` is -1.

#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/layers/hyb_layer_checks.h"

// A step raises `stamp`; a vertex whose entry differs is handled once.
struct hyb_vertex_stamps {
  int stamp;
  int *marks;  // one per working-mesh vertex
};

// Bottom Bk = ck + (count - 1) stride, top Tk = ck + count stride - shift;
// a triangle repeats slot 2 in slot 3; flag 1 for a prism, 0 a hexahedron.
void hyb_layer_element_of_face(hyb_layer_element *out, const hyb_front *front, int face, int count, int stride,
                               int shift);

// Root of v: follow `parent` to its end.
int hyb_column_root(const kmesh *k, int v);

// The top corners of a conflicting element fall back to their bottoms'
// distance from the root; the column below is scaled with them. Growing
// faces are those whose interface `face_state` is not 0, in `order`.
void hyb_decrease_colliding_columns(kmesh *k, const int *roots, hyb_vertex_stamps *stamp, const hyb_front *front,
                                    const hyb_front *interface, const int *verdicts, const int *order, int count,
                                    int stride, int shift);
// Columns along a top edge differ in thickness by at most ln(gradation)
// times the distance between their roots (within 1 %).
void hyb_limit_column_gradation(kmesh *k, const hyb_front *interface, const hyb_front *front,
                                hyb_vertex_stamps *stamp, const int *order, const int *roots, double gradation,
                                int count, int stride, int shift);

// Triangles (ca, ca+1, ca+3) and (ca+1, ca+2, ca+3) of quadrangle q, with
// its ref and state 2. -5 when the triangle list is full, else 0.
int hyb_split_quad(kmesh *k, int q, int a);
// 1 when element e's corner a alone stopped (or alone grew) and q was split.
int hyb_front_update_single(kmesh *k, const hyb_front *front, int e, int a);
// 1 when corners a and a + 2 stopped, the others grew, and q was split.
int hyb_front_update_opposite(kmesh *k, const hyb_front *front, int e, int a);
// Front state -2 (updated) on quadrangle q of the front.
inline void hyb_quad_mark_updated(hyb_front *front, int q) {
  front->faces[hyb_front_quad_face(front, q)].v[kHybFaceState] = -2;
}
// Splits the quadrangles under partly grown hexahedra and keeps the others
// with state 2; trace lines in the working mesh's debug mode. 0, or -5
// when the triangle list has no room.
int hyb_front_update(kmesh *k, const hyb_front *front);

#endif
