#ifndef QV_CLEANER_TAVREL_MAPPING_H
#define QV_CLEANER_TAVREL_MAPPING_H

// Structured mapping of a patch given by its sides (algorithm 0): a grid
// of quadrangles mapped onto a four-sided patch, a strip across a patch
// with two one-point sides, one grid per corner for three- and five- to
// seven-sided patches, and a triangular grid for three equal sides.
// Elements take four words (a triangle ends with 0); points are numbered
// from 1, the nc contour points first, created points after them.

#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Algorithm 0 of the patch entry: the three-sided mapping for three equal
// sides and option word 0, else qmapsx; then the forced-point rule.
void mappsx(const pm_algorithm_args &args);

// The mapping of a patch of ns sides of S(k) nodes each (corners shared)
// into m, whose counts come in as capacities and go out as the result (0
// and 0 on refusal). quads_wanted 0: every quadrangle split in two. The
// contour points keep the caller's positions.
void qmapsx(pm_memory M, pm_patch_mesh &m, word nc, word ns, const word *S, word quads_wanted, double qmaxi);

// Three sides of n nodes: n(n+1)/2 points, (n-1)^2 triangles.
void pm_map_triangle_patch(pm_memory M, pm_patch_mesh &m, const word *S, double qmaxi);

// Grid of n rows and e columns: per2 gives the point of every node,
// boundary first (down the first column, along the last row, up the last
// column, back along the first row), then the inner nodes row by row.
// Fills the inner points' (u, v) by transfinite interpolation and writes
// the (n-1)(e-1) quadrangles column by column. False when the work memory
// refuses its arrays.
bool pm_map_grid(pm_memory M, word n, word e, const word *per2, word *elements, double *uv);
// perm: the point of every grid index ((k-1)e + l from 0).
void pm_grid_numbering(word n, word e, const word *per2, word *elements, word *perm);

// Node counts of the inner lines from each side's split point to the
// centre; err 1 when the side counts do not allow the split.
void pm_polygon_split_counts(word ns, const word *S, word *npco, word &err);
// One grid per corner; np and ne out.
bool pm_map_polygon_patch(pm_memory M, pm_patch_mesh &m, word nc, word ns, const word *S, const word *npco,
                          word quads_wanted, word &np, word &ne);

// Triangular grid of n nodes per side: rows r = 1..n of n - r + 1 nodes,
// row 1 the first side, the last nodes the second, the first nodes the
// third (upwards); perm the point of each node row by row, nugl the
// numbers handed out (contour then inner nodes row by row).
void pm_triangle_grid_numbering(word n, const word *nugl, word &ne, word *elements, word *perm);

// The inner nodes (i, j), 2 <= j <= n - 2, 2 <= i <= n - j, of a
// triangular grid from its three sides (3 reals per node: s1 from corner A
// to B, s2 from B to C, s3 from A to C), written from point slot `first`
// (from 1) on, row j after row j; t1, t2, t3 get the sides' arc-length
// parameters. False (after the error exit's record) when a parameter
// falls outside its side.
bool pm_fill_three_sided(word n, const double *s1, const double *s2, const double *s3, double *t1, double *t2,
                         double *t3, double *points, word first);
// The line a x + b y + c = 0 through (x1, y1) and (x2, y2).
void pm_line_through_points(double x1, double y1, double x2, double y2, double &a, double &b, double &c);

}  // namespace tavrel

#endif
