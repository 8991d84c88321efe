#ifndef QV_CLEANER_TAVREL_ELEMENT_REWRITE_H
#define QV_CLEANER_TAVREL_ELEMENT_REWRITE_H

// Re-splitting pairs of leftover elements of a 2D triangle and quadrangle
// mesh. The ":ELM" element records are 14 words each: 1 subdomain, 2..5
// the nodes, 6..9 the side references (side k from node k to node k+1),
// 10..13 the vertex references, 14 NCGE (3 or 4); a triangle leaves words
// 5, 9 and 13 at 0. Coordinates two reals per point.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

inline constexpr word kElmRecordWords = 14;

// Triangle t and quadrangle q sharing a side: the best triangle and
// quadrangle of their pentagon (the triangle's flag 0 and the
// quadrangle's rating code 0, the sum of their qualities strictly larger);
// result 0 when changed, -1 when left as they were.
void pm_resplit_tri_quad(const double *coordinates, word *elm, word t, word q, word ne, word np, word &result);

// Triangles t1 and t2 sharing a side: the other diagonal when neither new
// triangle is flagged and their qualities sum strictly higher; result 0
// when swapped, -1 otherwise.
void pm_swap_tri_pair(const double *coordinates, word *elm, word t1, word t2, word ne, word np, word &result);

}  // namespace tavrel

#endif
