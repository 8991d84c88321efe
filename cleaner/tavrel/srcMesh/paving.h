#ifndef QV_CLEANER_TAVREL_PAVING_H
#define QV_CLEANER_TAVREL_PAVING_H

// The plane paving: rows of quadrangles (triangles where a quadrangle is
// refused) laid along an advancing front from the contour loops until the
// front closes or stalls; the closing step meshes what is left, then the
// created points are smoothed and poor quadrangles split. Elements 4
// words (a fourth 0 for a triangle); points 1-based.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// A quadrangle is taken at shape (inverse form, 1 ideal) <= QMAX (the
// paving record's word 2) and ratio <= the limit (both
// bounds included); a triangle needs (A - P2) x (P3 - P2) below 0, its
// quality below 10 QMAX and the ratio strictly below the limit.
bool pm_paving_quad_accepted(double shape, double ratio, double ratio_limit);
bool pm_paving_triangle_accepted(double orientation, double quality, double ratio, double ratio_limit);

// ncomp loops (counts per loop) over the contour points `contour` (loop
// after loop); np points of which the last npi (+ nextra) are free interior
// points, lint the given ones; nare required edges; sizes one per point
// (the row growth scales them). Out of point room: the message, code 6 and
// the error exit.
void pav2d(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
           word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
           word &np, word npi, word &ne, word *elements);
// The surface drivers, same arguments: the paving in the parameter plane
// with lengths, sizes and new points on the surface (the surface grid,
// no bounding-box test); pavtri makes triangles only (every quadrangle
// split at the end; no room for that: code 6 and the error exit).
void pavor(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
           word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
           word &np, word npi, word &ne, word *elements);
void pavtri(pm_memory M, word *size_record, word ncomp, const word *counts, const word *contour, const word *lint,
            word nextra, word nare, word *edges, word npmax, word nemax, double *uv, double *xyz, double *sizes,
            word &np, word npi, word &ne, word *elements);

}  // namespace tavrel

#endif
