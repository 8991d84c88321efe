#ifndef QV_CLEANER_TAVREL_MESH_UTILITIES_H
#define QV_CLEANER_TAVREL_MESH_UTILITIES_H

// Small routines the triangulations, structured fillers and recombination
// share: graded points on a segment, a table bisection, list and row
// helpers, a key hash, the pairing of poorly shaped triangles, and the
// surface helpers (segment length along the surface, batched evaluation,
// the surface proximity test mjsc25). Arrays numbered from 1 by callers.

#include <string_view>

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// n points from a (2D) towards a + t·direction, spaced from size s0 to
// s1 over a length e; sizes interpolated, and when `weighted` multiplied
// by g^min(k, 10), k the steps from the nearer end minus 1.
void pm_graded_points_on_segment(double *out, const double a[2], double s0, double s1, word n, double t,
                                 const double direction[2], double e, word weighted, double g, double *sizes);
// An interval [lo, hi] of the ascending or descending table t (n values)
// holding x; the last one when x lies outside.
void pm_bisect_interval(const double *t, word n, double x, word &lo, word &hi);
// v before the first entry not smaller than it; n grows by 1.
void pm_sorted_insert(word *list, word &n, word v);
// Rows of r words, m of them, copied in reverse row order.
void pm_reverse_rows(word r, const word *source, word *destination, word m);
// (sum of the n key words) mod m, the sign of the sum.
word pm_sum_hash(const word *key, word n, word m);
word pm_is_negligible(double x);
// Pairs (k, k2) of a poorly shaped triangle (raw quality below 1/9) and
// its neighbour across the edge facing its widest angle, each at most
// once. Elements: 4 words, the fourth 0 for a triangle; balls as in
// adjacency.h; marks nt words.
void pm_pair_poor_triangles(word nt, const word *elements, const double *uv, const word *balls, word *pairs,
                            word &count, word *marks);

// Length along the surface of the parameter segment a-b (scaled plane)
// from n samples, the failed ones dropped; scratch of 2n and 3n reals.
void pm_eval_segment_points(pm_memory M, const double a[2], const double b[2], double *uv, double *xyz,
                            double &length, word n);
// The 3D points of count scaled parameter points in batches of at most
// 100; the sum of the callback's results. Identifier -1 (no surface):
// 1, nothing evaluated.
word pm_eval_points_batched(word handle, word count, const double *uv, double *xyz);

// The unit normals (3 per point) of count scaled parameter points, in
// batches of at most 100, brought into the working cube's frame. Handle -1
// (no surface): the glue's hook, which computes nothing, so the normals
// keep their values. 0, or the callback's first failing code.
word pm_point_normals(word handle, word count, const double *uv, double *normals);

// Candidate k against the 3D bucket grid ((n+1)^3 heads, links one per
// point): "ERREUR" outside the grid, "RIEN  " when a chained point lies
// within 0.3625 x (sum of sizes) along the surface, else "INSERT" with m
// chained in k's cell.
std::string_view mjsc25(pm_memory M, const double *uv, const double *xyz, const double *sizes, word k,
                        word *heads, word n, word *links, word m);

}  // namespace tavrel

#endif
