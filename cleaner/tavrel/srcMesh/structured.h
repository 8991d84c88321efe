#ifndef QV_CLEANER_TAVREL_STRUCTURED_H
#define QV_CLEANER_TAVREL_STRUCTURED_H

// Structured steps of the patch mesher: the numbering of mapped (reduced)
// grids, chord parameters, points laid along a side with graded spacing
// and sizes, the filling of three- and two-sided zones at the crossings of
// two families of lines, and the transfinite ("Coons") grid from its four
// sides. Tables numbered from 1 by their callers.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// n points a full row, m the narrowest row, k full rows.
void pm_mapping_index(word &index, word i, word n, word m, word k);
void pm_mapping_row_start(word &index, word i, word n, word m, word k);
// The point at boundary position j (list of the boundary rows' numbers);
// index untouched outside the three ranges.
void pm_mapping_boundary_index(const word *list, word n, word m, word k, word l, word big_n, word j, word &index);
// The reduced grid of a four-sided patch in the reference square: nt
// columns (rows of the numbering) from x = -1 to 1, each listed from y = 1
// down to -1; the first nr with n1 nodes, then (n1 - n2) / 2 reduction
// columns each two nodes shorter, preceded by their transition nodes
// halfway from the previous column (three for odd n1, two for even), the
// rest with n2 nodes. Node numbers from pm_mapping_index (n1, n2, nr),
// d coordinates per node. Column j counts from 0.
void pm_regular_column_nodes(word d, double *nodes, word j, word count, word n1, word n2, word nt, word nr);
// count: the nodes of the column before this one.
void pm_reduction_column_nodes(word d, double *nodes, word j, word count, word n1, word n2, word nt, word nr);
void pm_reduction_grid_params(word d, double *nodes, word n1, word n2, word nt, word nr);
// Its quadrangles (4 node numbers each), clockwise in the reference square
// as the columns run; pm_mapping_row_start(nt) - 1 of them.
void pm_reduction_grid_elements(word *elements, word n1, word n2, word nt, word nr);

// Cumulated chord lengths normalised to end at 1; a polyline of no length
// gets uniform parameters.
void pm_chord_parameters(const double *x, const double *y, const double *z, word q, double *t);
void pm_uniform_parameters(word q, double *t);

// n points on a polyline of r vertices (2D and 3D), snapped to its
// vertices, spaced from size f to g over length L; direction -1 walks from
// the last vertex.
void pm_layer_points_polyline(double *out_uv, double *out_xyz, const double *uv, const double *xyz, word r, double f,
                              double g, word n, word direction, double length, word grading, double ratio,
                              double *sizes);
// n points from point `start` of the table along k·direction over length
// d, sizes from b to c.
void pm_layer_points_segment(double *out, const double *table, word start, double b, double c, word n, word k,
                             const double direction[2], double d, word grading, double ratio, double *sizes);
// The rows of a zone with sides S1, S2, S3 of n points: n(n-1)/2 points
// written from `next` on, sizes barycentric over the corners c1, c2, c3.
void pm_fill_zone_two_sides(word n, const word *s1, const word *s2, const word *s3, double *table, word &next,
                            word c1, word c2, word c3, word grading, double ratio, double *sizes);
void pm_fill_zone_three_sides(word na, word nb, const word *a, const word *b, const word *c, word mode, word pa,
                              word pb, word pc, double *table, word &next, word c1, word c2, word c3, word grading,
                              double ratio, double *sizes);
// The inner points of an nb x na grid (point (l, m) at l + (m-1)·nb, d
// coordinates each) from its boundary, given round the patch in bx, by, bz
// (sides of na, nb, na, nb points, corners shared); the grid holds the
// boundary on entry.
void pm_coons_patch(word na, word nb, double *grid, const double *bx, const double *by, const double *bz,
                    double *params, double *sides, word d);

}  // namespace tavrel

#endif
