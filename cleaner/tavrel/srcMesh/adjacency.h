#ifndef QV_CLEANER_TAVREL_ADJACENCY_H
#define QV_CLEANER_TAVREL_ADJACENCY_H

// Walks over element adjacency. Triangles: 3 points each; neighbours: slot
// k across the edge opposite vertex k (0: none); point balls: 10 words per
// point, the element count then up to 9 elements. Numbers from 1.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// Colours the triangles reachable from `start` without crossing a required
// edge (the edge hash of pm_edge_hash_find_checked). colours[0 .. nt], -1
// uncoloured; stack: 2 words per level, room for every triangle. Returns a
// triangle across a required edge still uncoloured, or 0.
word pm_colour_region(const word *triangles, const word *neighbours, word *stack, word *colours,
                      const word *hash_entries, const word *hash_heads, word head_count, word &start, word colour);
// The element on the other side of the oriented edge (p, q) among those
// around p, excluded left out: elements up to quad_count are quadrangles
// (4 points), the others triangles. 0 when none.
word pm_find_neighbour_element(const word *elements, const word *balls, word excluded, word p, word q, word &out,
                               word quad_count);
// The same where a fourth point of 0 marks a triangle. p or q of 0 records
// code 98 and takes the error exit; unarmed it answers 0 at once.
word pm_find_edge_element(const word *elements, const word *balls, word excluded, word p, word q, word &out);
void pm_count_free_partners(word i, const word *neighbours, const word *partner, const word *flag, word &side,
                            word &count);
void pm_scatter_triangle_values(const word points[3], const double values[6], word nv, word nm,
                                word triangle, const word *neighbours, double *corner_values, double *side_values,
                                double *middle_values);

}  // namespace tavrel

#endif
