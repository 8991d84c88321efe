#ifndef QV_CLEANER_TAVREL_SMOOTHING_H
#define QV_CLEANER_TAVREL_SMOOTHING_H

// Smoothing of the mesh held in the current NOPO structure: the edge table
// (caret2, "edge table"), the boundary marks (nufr, "numbers of the
// frontier"), the element table and the per-point element lists (numel),
// the Gauss-Seidel sweeps to the mean of the element centres (regbar,
// "barycentric regularisation"), the repair of turned-over elements
// (vemail, "check of the mesh") and their driver regma2 ("regularise the
// mesh"). Tables are flat, numbered from 1 by their callers.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Edge table of the current NOPO structure's elements: 2 words per edge
// (next edge of the same smaller end, larger end negated at each further
// meeting), one head per point. `count` holds the capacity on entry and the
// edges on return; a full table: message, code 6, the error exit.
void caret2(pm_memory M, word *edges, word &count, word *heads);

// Boundary points (an edge met once) and the listed points get mark 0.
void nufr(const word *edges, const word *heads, word np, word *marks, const word *extra, word extra_count);

// Per element: its type code and up to four vertices (5 words); per point
// the number of its elements.
void pm_nopo_element_table(pm_memory M, word np, word ne, word *counts, word *table);

// Counts become start positions into `list` (count word, then the
// elements); a point with a vertex reference, or between elements of two
// references, gets start 0 (fixed). A full block: message, code 6, the
// error exit.
void numel(pm_memory M, word *starts, word *element_refs, word np, word ne, word length, word *list);

// Inverse shape of a quadrangle: 1 for a square, 1e32 when degenerate.
double pm_quad_inverse_quality(word dimension, const double *p1, const double *p2, const double *p3,
                               const double *p4);

// nsweep Gauss-Seidel sweeps from `old` into `out`: each free point (start
// not 0) to the mean of its elements' centres, a quadrangle's own vertex
// counted twice of five.
void regbar(const double *old, const word *list, const word *starts, word np, const word *table, word ne,
            word ndim, word nsweep, double *out);

// Up to 10 passes putting back the old points of every element the
// smoothing turned over (2D); a warning when the tenth still restored.
void vemail(const double *old, const word *table, word ne, word ndim, double *out);

// Replaces the plane coordinates of the NOPO structure (file, level) by
// their surface points (the kept surface handle) and makes it 3D; reports
// its coordinate array's address, element and point counts. A refused
// evaluation or reservation: its code and the error exit.
void pm_nopo_lift_to_3d(pm_memory M, word file, word level, word &coordinates, word &co3, word &ne, word &np);

// Smooths the current NOPO structure in place with nsweep sweeps; its
// boundary points and the `fixed` points stay. A structure that is not of
// order 2, not node-and-point or not cartesian: message, the error exit.
void regma2(pm_memory M, word nsweep, const word *fixed, word fixed_count);

}  // namespace tavrel

#endif
