#ifndef SKV_LOCATE_H
#define SKV_LOCATE_H

// Point location by walks from tetrahedron to tetrahedron, and lookups of
// edges and faces by vertex numbers through the ball of their first vertex.

#include "skarven/kernel/skv_kernel.h"

// The visibility walk from `start` (0: the highest live tetrahedron); *out
// the tetrahedron where it stopped. 0.
int skv_walk_to_point(skv_kernel *kernel, const double *point, int start, int *out);
// The robust location: `list` (emptied by the caller) receives the
// tetrahedron found, or nothing when the point was not located. With
// `locate_best`, the tetrahedron nearest to holding it. 0 or -5.
int skv_locate_point(skv_kernel *kernel, const double *point, int start, int locate_best, qv::int_array *list);
// *t a tetrahedron holding a and b (a, b and c), 0 none. 0 or -5.
int skv_find_edge_tetra(skv_kernel *kernel, int a, int b, int *t);
int skv_find_face_tetra(skv_kernel *kernel, int a, int b, int c, int *t);
// Both lookups from a's ball in one walk: the tetrahedra skv_find_face_tetra
// (a, b, c) and skv_find_edge_tetra (a, b) give.
int skv_find_face_and_edge_tetra(skv_kernel *kernel, int a, int b, int c, int *face_tetra, int *edge_tetra);
// *t the tetrahedron on the side (b - a) x (c - a) points to, 0 none.
int skv_find_oriented_face_tetra(skv_kernel *kernel, int a, int b, int c, int *t);

#endif
