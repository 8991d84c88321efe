#ifndef QV_HYB_LAYER_CHECKS_H
#define QV_HYB_LAYER_CHECKS_H

// Checks of the element a front face grows in the next layer (a prism on a
// triangle, a hexahedron on a quadrangle) and the builder of its top and
// side faces. Signs use D(i, j, k, l) = (Pj - Pi) . ((Pk - Pi) x (Pl - Pi)),
// six times the signed volume: positive for every row of the tables on an
// element whose bottom normal points at its top.

#include "hybrid/kernel/containers/hyb_tables.h"
#include "hybrid/kernel/front/hyb_front.h"
#include "hybrid/kernel/kmesh/kmesh.h"
#include "hybrid/kernel/records/hyb_records.h"

// Volume-record layout: ref the growing face, vertex slots 0-3 the bottom
// B0..B3, 4-7 the top T0..T3 (a triangle repeats slot 2 in slot 3), flag 1
// for a prism, 0 for a hexahedron.
using hyb_layer_element = hyb_volume_record;

// Local vertices: hexahedron 0..3 bottom, 4..7 top; prism 0..2, 3..5.
extern const int hyb_hexa_subtets[10][4];   // rows 4 and 9: the inner tetrahedra
extern const int hyb_prism_subtets[12][4];  // every tetrahedron of the six cuts

// Holds back (state 1, moved to the end of `order`) every growing face of
// the front whose element fails the shape or angle check. A face outside
// the tag list is tested only when all its tops grow (link -1), and by its
// shape alone; faces of negative state are not tested. Corner c's bottom
// vertex is c + (count - 1) * stride, its top c + count * stride - shift.
void hyb_check_layer_elements(const kmesh *k, hyb_front *front, int shift, int stride, int tag_count,
                              const int *tags, int *order, int count);
// Once a layer's holds are known: a held element's tops come down to its
// bottoms, and an element lying flat on an imprinting side whose top then
// folds over its bottom (its corners sliding on past a neighbour that
// stays) is held too, until none folds. The number it held.
int hyb_hold_side_folds(const kmesh *k, const hyb_front *front, int tag_count, const int *tags, int *hold,
                        int count, int stride, int shift);
// 1 when a sub-tetrahedron is inverted or flat (but for one holding a
// column that does not grow, flat by construction), a prism Jacobian
// coefficient is negative or a prism side is too warped; else 0.
int hyb_layer_element_shape_check(const kmesh *k, hyb_layer_element element);
// 1 when a top-corner angle exceeds max_element_angle; else 0.
int hyb_layer_element_angle_check(const kmesh *k, hyb_layer_element element);
// The nine Bernstein coefficients of the prism's Jacobian along its three
// vertical edges (bottom, top, middle, each for k = 0, 1, 2); 1 when none
// is negative.
int hyb_prism_jacobian_coefficients(const double *b0, const double *b1, const double *b2, const double *t0,
                                    const double *t1, const double *t2, double out[9]);
// Planarity in [0, 1] of the sides (B0, B1, T1, T0), (B1, B2, T2, T1),
// (B2, B0, T0, T2).
void hyb_prism_lateral_planarity(const double *b0, const double *b1, const double *b2, const double *t0,
                                 const double *t1, const double *t2, double out[3]);
// Angle in degrees at vertex v between v->a and v->b, in [0, 180] (the
// cosine clamped); a zero edge gives 90.
double hyb_vertex_angle(const kmesh *k, int a, int v, int b);

// Appends the element's top face and the sides whose top edge no earlier
// element has (top edges filed in `topedges`; done[e - 1] for entry e),
// marking
// their vertices and the vertex-use map; the new faces' numbers in out.
// The number of faces added (0 for a flag other than 0 or 1), -5 when the
// front or the table has no room.
int hyb_add_layer_element_faces(hyb_front *newfront, int *used, int *out, hyb_pair_set *topedges, int *done,
                                hyb_layer_element element);
// Appends the quadrangle with ref 2, adds 1 to its vertices' marks: its
// number, -5 when the front is full.
int hyb_add_lateral_quad(hyb_front *newfront, const int quad[4]);

#endif
