#ifndef QV_CLEANER_TAVREL_PAIRING_H
#define QV_CLEANER_TAVREL_PAIRING_H

// Pairing triangles into quadrangles. Neighbour tables: three words per
// triangle, side k opposite corner k, 0 or -1 across a boundary side; the
// back slots (pm_neighbour_back_slots) give the same side's number in the
// neighbour. Pair sides: 0 while a triangle is free, the side it was
// joined through, 4 once split into three. Element table: four words per
// element, quadrangles first. Point lists: ten words per point, the count
// then up to nine elements; no step gives a point a tenth. Arrays numbered
// from 1 by callers, passed as pointers to their start.

#include "cleaner/tavrel/srcC/pm_state.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Where a traversal starts: the first unmarked triangle with exactly two
// boundary sides, else exactly one, else any unmarked one; 0 when every
// triangle is marked.
void pm_pick_start_element(word ne, const word *marks, const word *neighbours, word &start);

// The neighbours of t reached from it (mark t) and still free, counted
// only while t itself is free; side = the last side leading to one.
void pm_count_free_children(word ne, word t, const word *neighbours, const word *marks, const word *pair_sides,
                            word &side, word &count);

// Joins t and its neighbour across side e into the quadrangle (apex of t,
// next corner, apex of the neighbour, next corner): with at least two of
// the four outer sides on the boundary the quadrangle must rate code 0 in
// the plane (checked), or its 3D quality (larger worse) must not exceed
// `limit`; a corner already in nine elements refuses. true when joined.
bool pm_pair_across_side_checked(word t, word e, word &nq, const word *triangles, word *quads,
                                 const word *neighbours, const word *back, word *pair_sides, const double *uv,
                                 word *lists);
bool pm_pair_across_side(word t, word e, word &nq, const word *triangles, word *quads, const word *neighbours,
                         const word *back, word *pair_sides, const double *xyz, word *lists, double limit);

// t and its three neighbours become three quadrangles round the new point
// np + 1 at t's centroid (2D). Refused (nothing changed) when a side of t
// has no neighbour, when np has reached npmax or when a point involved is
// already in nine elements.
bool pm_split_into_three_quads(word t, word npmax, word &np, double *uv, const word *triangles, word &nq,
                               word *quads, const word *neighbours, const word *back, word *pair_sides, word *lists);

// Triangle k gets the points a, b, c; their (u, v) go to their slots.
void pm_store_triangle(word k, word a, word b, word c, const double xy[6], word *triangles, double *uv);

// The work tables of a pairing, ne triangles and npmax points: pair
// sides, reached-from marks (ne each), the stack (3 ne), the back slots
// (3 ne).
struct pm_pairing_work {
  word *pair_sides = nullptr, *marks = nullptr, *stack = nullptr, *back = nullptr;
};

// The quadrangle route's pairing: one traversal from pm_pick_start_element,
// checked 2D joins, splits deep in the walk; the free triangles appended
// (fourth word 0); then the clean-up passes (skipped when a point had more
// than nine elements, its list being incomplete). ne comes back as the
// element count, nq the quadrangles, np the points (up to npmax). The
// element table needs 4 (ne + 1) words, cleanup_* the passes' lists
// (marks and renumbering npmax words, element list and marks ne + 1).
void pm_pair_triangles_to_quads(word nb, word nint, word &np, word npmax, double *uv, word &ne,
                                const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                                const pm_pairing_work &w, word *point_marks, word *element_list, word *element_marks,
                                word *renumber);

// Every connected part walked; joins by 3D quality at most `limit`, splits
// from depth 2 on, else a join across the last side. The split's new
// points are evaluated on the surface (handle from pm_sticky_value), or
// put at (u, v, 0) by the planar variant. xyz 3 per point.
void pm_pair_triangles_surface(pm_memory M, word &np, word npmax, double *uv, double *xyz, double limit, word &ne,
                               const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                               const pm_pairing_work &w);
void pm_pair_triangles_planar(word &np, word npmax, double *uv, double *xyz, double limit, word &ne,
                              const word *triangles, const word *neighbours, word &nq, word *elements, word *lists,
                              const pm_pairing_work &w);

// The recombination of a mixed element list's triangles (4 words an
// element, room for the result): the quadrangles kept first in their
// order, the triangles paired by the planar or surface variant (3D
// quality limit), never across one of the ncons constrained edges (point
// pairs); np may grow up to npmax by splits. A list without triangles is
// left as it is. false when the work memory refused (code 6 and the error
// exit); every array it reserves is released.
bool pm_recombine_setup_2d(pm_memory M, double *uv, double *xyz, word &np, word npmax, word &ne, word *elements,
                           word ncons, const word *constrained, double limit);
bool pm_recombine_setup_surface(pm_memory M, double *uv, double *xyz, word &np, word npmax, word &ne, word *elements,
                                word ncons, const word *constrained, double limit);

}  // namespace tavrel

#endif
