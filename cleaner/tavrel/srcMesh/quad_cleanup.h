#ifndef QV_CLEANER_TAVREL_QUAD_CLEANUP_H
#define QV_CLEANER_TAVREL_QUAD_CLEANUP_H

// Clean-up passes of a quadrangle-dominant mesh after the pairing. Element
// table: four words per element, quadrangles 1..nq first, then triangles
// with a fourth word 0. Balls (point-to-element table): ten words per
// point, the count then up to nine elements. Points 1..nb on the contour,
// nb+1..nb+nint imposed; only points above nb+nint (created) may go.
// Arrays numbered from 1 by callers, passed as pointers to their start.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

inline constexpr word kBallWords = 10;

// Removes element e from point p's list (the first argument is not read).
void pm_remove_point_element(const void *, word *balls, word p, word e);
// The first element of p's list other than a and b; opposite = its corner
// two places after p when it is a quadrangle, else 0.
void pm_third_element_at_point(word ne, const word *elements, word npmax, const word *balls, word p, word a,
                               word b, word &opposite, word &third, word nq);
// Squeezes the listed elements (increasing numbers, count of them) and the
// marked points out of the tables, renumbering what stays.
void pm_compact_quad_mesh(word ne, word &np, word npmax, word &nq, word *elements, word &nel, double *xy,
                          word *balls, const word *element_list, word count, word nb, const word *point_marks,
                          word *renumber);
// A quadrangle whose opposite created corners both have valence 3 loses
// one diagonal: C1 into C3 first, else C2 into C4, at their midpoint.
void pm_collapse_diamonds(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                          word &nq, word *balls, word *point_marks, word *element_list, word *renumber);
// A created point of valence 2 goes with one of its two elements; the
// other takes the removed quadrangle's far corners.
void pm_remove_doublets(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                        word &nq, word *balls, word *point_marks, word *element_list, word *renumber);

// A quadrangle of quality below 0.1 with a created corner v of valence 3
// gives v's two other elements its opposite corner w in v's place, when
// both come out better than the worst of the three and w has room.
void pm_collapse_bad_quads(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                           word &nq, word *balls, word *point_marks, word *element_list, word *renumber);

// Turns the side A -> B of a quadrangle whose four corners are not on the
// contour and whose ends carry more than eight elements together, within
// the quadrangle and its neighbour across the side (a triangle or a
// quadrangle), towards lower valences. Deletes nothing.
void pm_rotate_edges(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                     word &nq, word *balls, word *point_marks, word *element_list, word *renumber);

// Two adjacent created points of valence 3 (P0, P1 of a quadrangle J with
// a quadrangle g across P0 -> P1) go: J and g re-cover the hexagon of J,
// g and the third elements at P0 and P1 (both quadrangles; a triangle
// there refuses), which are deleted.
void pm_collapse_edge_pairs(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                            word &nq, word *balls, word *point_marks, word *element_list, word *element_marks,
                            word *renumber);
// A triangle with a neighbour across one side only joins it: two triangles
// become one quadrangle (placed after the quadrangles); with a
// quadrangle, the pair is re-split into a better quadrangle and triangle.
// element_marks: ne words, the elements this pass changed. The element
// table needs room for one more element per merge until the compaction.
void pm_merge_boundary_ears(word nb, word nint, word &np, word npmax, double *xy, word ne, word &nel, word *elements,
                            word &nq, word *balls, word *point_marks, word *element_list, word *element_marks,
                            word *renumber);

}  // namespace tavrel

#endif
