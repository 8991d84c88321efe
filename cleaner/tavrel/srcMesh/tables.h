#ifndef QV_CLEANER_TAVREL_TABLES_H
#define QV_CLEANER_TAVREL_TABLES_H

// Neighbour tables of plain element tables, the start-triangle search by
// vertex, back slots, point-element lists and small plane measures. Tables
// are flat and numbered from 1 by their callers (element e at 3(e-1)).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// Neighbour across side k (corners k+1, k+2) of every element: 0 on the
// boundary, -1 when three or more elements share the side. `heads` has
// `lcod` words, `links` and `neighbours` one per side.
void tabvoi(word ne, const word *triangles, word lcod, word *heads, word *links, word *neighbours);
void tabvqu(word ne, const word *quadrangles, word lcod, word *heads, word *links, word *neighbours);

// "boule" (ball): a triangle of the n having p as a vertex, the start t
// first; status -1 (t unchanged) when none has it.
void boule(word n, word &t, word p, const word *triangles, word &status);

// For each slot of each triangle, the slot of the neighbour that holds the
// triangle (0 without neighbour).
void pm_neighbour_back_slots(word nt, const word *triangles, const word *neighbours, word *back);

// Point-element lists: 10 words per point, the count then up to 9 elements.
inline constexpr word kPointListWords = 10;
void pm_replace_point_element(word *lists, word p, word old_element, word new_element);
// Element e (nv 3 or 4 vertices q) into the 4-word element table, each
// vertex's record pair copied and e added to its list. A list already
// holding 9 elements refuses the whole store: message, code 6, error exit.
void pm_store_element(word e, word nv, const word q[4], const word w[8], word *elements, word *records,
                      word *lists);

// Cosine of the angle at point 1 between the directions to points 2 and 3;
// 1.0 (after its message) when two of them coincide.
double cosang(double x1, double y1, double x2, double y2, double x3, double y3);
// 1 when every entry up to the first non-positive one is at most `bound`.
word pm_list_within_bound(const word *list, word count, word bound);

}  // namespace tavrel


namespace tavrel {

// "conto2" (contour check): the neighbour links of triangles 1..n are
// reciprocal, run along their shared side in opposite directions and name
// no duplicate triangle; prints its findings (French only) and takes the
// error exit on a broken link.
void conto2(word n, const word *triangles, const word *neighbours);

}  // namespace tavrel

#endif
