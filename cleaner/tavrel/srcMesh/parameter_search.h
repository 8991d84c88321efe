#ifndef QV_CLEANER_TAVREL_PARAMETER_SEARCH_H
#define QV_CLEANER_TAVREL_PARAMETER_SEARCH_H

// Searches in increasing parameter tables and the contour-side marking of
// a triangle table. Tables numbered from 1 by callers, passed as pointers
// to their first entry.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// "rcpara" (find the parameter's interval): i with table(i) <= t <
// table(i+1), n - 1 at t = table(n), at least 1. A t outside the table
// writes "STOP ERREUR RCPARA", records code 4 and takes the error exit;
// when no exit is armed the nearer end interval comes back.
void rcpara(double t, const double *table, word n, word &i);

// The entry nearest t within 2.0: on a coincidence within 0.01 its 2D and
// 3D points go to out2d and out3d and i = 0; otherwise i is the entry at
// or just below t, n + 1 when no entry lies within 2.0 (nothing is read
// past the table then).
void pm_nearest_parameter(double t, word n, const double *table, const double *points2d, const double *points3d,
                          double *out2d, double *out3d, word &i);

// The ends of edge q (1..3, opposite vertex q) of triangle k as the
// neighbour across it sees them: 1 -> (P3, P2), 2 -> (P1, P3), 3 -> (P2, P1).
void pm_triangle_edge_reversed(const word *vertices, word k, word q, word pair[2]);

// Keeps the triangles on the left of the contour (edges oriented with the
// domain on their left), filled from the first triangle whose negated
// neighbour entry is its contour edge contour_of(k); every other triangle
// gets a negative first vertex, and the negative neighbour entries become
// positive. stack: scratch of 2 nt words. No matching edge: status 1 and
// the stop.
void pm_mark_contour_domain(word *neighbours, word *vertices, const void *, const void *, word nt,
                            const word *contour_of, word *stack, const word *contour_edges, word &status);

}  // namespace tavrel

#endif
