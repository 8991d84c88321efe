#ifndef QV_CLEANER_TAVREL_ELEMENT_REWRITE_H
#define QV_CLEANER_TAVREL_ELEMENT_REWRITE_H

// Re-splitting pairs of leftover elements of a 2D triangle and quadrangle
// mesh. The ":ELM" element records are 14 words each: 1 subdomain, 2..5
// the nodes, 6..9 the side references (side k from node k to node k+1),
// 10..13 the vertex references, 14 NCGE (3 or 4); a triangle leaves words
// 5, 9 and 13 at 0. Coordinates two reals per point.

#include <string_view>

#include "cleaner/tavrel/srcC/pm_state.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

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

// The leftover pairs (triangle, neighbour) of the NOPO structure at
// (file, level) re-split in place: with a quadrangle of the same subdomain
// by pm_resplit_tri_quad, with a triangle by pm_swap_tri_pair; count grows
// by the pairs changed. The element array is rewritten at the size its
// records need. False (after the exit) when the memory is short.
bool pm_improve_leftover_triangles(pm_memory M, word file, word level, word npairs, const word *pairs, word &count);

// "sunoco" (split the poor quadrangles of a NOPO structure): every
// quadrangle with a bad corner becomes two triangles (sunoc1), the element,
// coordinate and coarse-element arrays rebuilt in the work memory and the
// header updated; the structure (file, level) rewritten in place. A broken
// structure prints its message and takes the error exit (false).
bool sunoco(pm_memory M, word file, word level);
// Writes the two triangles of the quadrangle at `input` (advanced) from
// address `output` (advanced); count: the triangles carrying side
// references. False, after the message and the exit, for another element.
bool sunoc1(pm_memory M, word &input, word &output, word &count);

// A module's banner: a rule of 78 '&', the head and the library title, a rule.
void pm_module_banner(word unit, std::string_view head);

}  // namespace tavrel

#endif
