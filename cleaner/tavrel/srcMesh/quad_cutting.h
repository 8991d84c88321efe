#ifndef QV_CLEANER_TAVREL_QUAD_CUTTING_H
#define QV_CLEANER_TAVREL_QUAD_CUTTING_H

// Cutting quadrangles of a mixed element list into triangles: the poor
// ones (pm_split_poor_quads), all of them (cuttria), and the chevron and
// hourglass pairs (chesab). Elements: 4 words each (a caller-given number
// for cuttria), a fourth word 0 for a triangle; a cut along 1-3 leaves
// (1, 2, 3) in place and appends (1, 3, 4), along 2-4 (1, 2, 4) and
// (2, 3, 4). Points 3 reals each. Only the elements present at the start
// are looked at; the caller leaves room for the appended triangles.

#include "cleaner/tavrel/srcC/pm_state.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Every quadrangle whose shape measure (1 ideal, larger worse) exceeds
// `limit` is cut: by the measure's fold hint, else the pair of triangles
// with the smaller sum of measures (2-4 on a tie).
void pm_split_poor_quads(double limit, word &ne, const double *xyz, word *elements);
// The same within room for nemax elements: once full, the remaining
// quadrangles stay as they are.
void pm_split_poor_quads(double limit, word &ne, word nemax, const double *xyz, word *elements);

// Every element (all quadrangles) cut by the areas of the two cuts, then
// their measures; nothing when skip is not 0. A count other than
// `expected` afterwards prints the reduction's triangulation error.
// uv (2 per point, may be null): a cut that would fold a triangle in the
// plane gives way to the other when that one does not.
// Cuts the quadrangle at `row` (w words) along 1-3, keeping (1, 2, 3) and
// writing (1, 3, 4) at `extra`, or along 2-4: (1, 2, 4) and (2, 3, 4).
void pm_split_quad(word *row, word *extra, word w, bool along_24);
void cuttria(word *elements, const double *xyz, const double *uv, word words, word skip, word &ne, word expected);

// The chevron and hourglass pairs of adjacent quadrangles (corner angles
// at both ends of their shared side beyond 90 degrees +- the tolerance)
// lose one quadrangle to two triangles, the quadrangle and diagonal with
// the best worst triangle; ne grows by one a split. A neighbour that does
// not list the quadrangle back: its message, code 22 and the error exit
// (false); false also when the work memory refused (code 6). A caller
// that already holds the quadrangles' neighbour table (4 words a
// quadrangle, the quadrangles in element order, slot k across corners k+1
// and k+2) passes it; otherwise it is built.
bool chesab(pm_memory M, const double *xyz, word np, word &ne, word *elements, const word *neighbours = nullptr);

}  // namespace tavrel

#endif
