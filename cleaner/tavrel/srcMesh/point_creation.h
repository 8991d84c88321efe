#ifndef QV_CLEANER_TAVREL_POINT_CREATION_H
#define QV_CLEANER_TAVREL_POINT_CREATION_H

// Interior points of the planar triangulation: candidates spread along the
// open sides of each triangle under the size field (strate, "strata"),
// kept when no point of the bucket grid lies too near; then each inserted
// point is moved within its ball towards better shapes.

#include <string_view>

#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// The strate answers.
inline constexpr std::string_view kAnswerInsert = "INSERT";
inline constexpr std::string_view kAnswerEnd = "FIN   ";
inline constexpr std::string_view kAnswerNothing = "RIEN  ";

// The planar bucket grid: (n + 1)^2 heads over the scaled plane, one link
// per point.
inline constexpr word kPlanarGridCells = 1024;
struct pm_point_grid {
  word *heads = nullptr;
  word n = kPlanarGridCells;
  word *links = nullptr;
};

// The process-wide head table of the planar grid, made on first use and
// freed with the work memory; null when it cannot be allocated.
word *pm_planar_grid_heads();

// n points between s and e (sizes hs, he), spaced arithmetically or
// geometrically from s; sizes interpolated, and multiplied by
// ratio^min(k, 10) when `scaled` (k: steps from the nearer end minus 1).
void pm_spread_points_arith(double *uv_out, const double s[2], const double e[2], double hs, double he, word n,
                            bool scaled, double ratio, double *sizes_out);
void pm_spread_points_geom(double *uv_out, const double s[2], const double e[2], double hs, double he, word n,
                           bool scaled, double ratio, double *sizes_out);

// Points on a side of length l between sizes hi and hj (0 when l < hi +
// hj); at most `cap`.
word pm_side_point_count(bool arithmetic, double l, double hi, double hj, word cap);
// Evens the three sides' counts: all the largest, or, when that leaves too
// few on the smallest, the first smallest kept and the mode 1 (spread from
// B); else the mode is the longest side. False when all three are 0.
bool pm_balance_side_counts(word count[3], word longest, bool arithmetic, word room, word &mode);

// Candidate k against the grid: "RIEN  " when a chained point lies within
// 0.345 x (sum of sizes), else "INSERT" with m chained in k's cell.
std::string_view pm_grid_try_point(const double *uv, const double *sizes, word k, const pm_point_grid &G, word m);

// Candidate points of the triangles from t on: "INSERT" (n points made by
// triangle t, NP raised), "FIN   " (no triangle left) or "RIEN  " (out of
// room: T.np back at the points that have coordinates).
std::string_view strate(pm_triangulation &T, double *sizes, word &t, bool arithmetic, double ratio,
                        const pm_point_grid &G, word &n);

// The surface variant: sides measured along the surface (10 samples each,
// 5 per wanted point when more are needed), points spread on the sampled
// polylines with the arithmetic distribution, and each candidate tested
// against the 3D bucket grid along the surface (mjsc25). xyz holds the
// points' positions in the working cube (3 per point). "INSERT" and
// "FIN   " as strate; out of room: the messages, code 6, the error exit and
// "ERREUR" (T.np as before the triangle).
inline constexpr word kSurfaceGridCells = 128;
std::string_view strat2(pm_memory M, pm_triangulation &T, double *xyz, double *sizes, word &t, double ratio,
                        word *heads, word cells, word *links, word &n);
// The process-wide head table of the 3D grid ((cells + 1)^3 words), made
// on first use and freed with the work memory; null when it cannot be had.
word *pm_surface_grid_heads();

// Ball of point p ("tas de points"): the triangles having p as a vertex,
// from ball[0] when it holds p; size 0 when none. More than `capacity`
// triangles, or a stack beyond 1000: message and the error exit.
void taspoi(const pm_triangulation &T, word p, word *ball, word &size, word capacity, word *stack);

// Moves v within its ball towards the equilateral apexes of the opposite
// sides, weighted by shape; circles and v's size recomputed.
void pm_relocate_point(pm_triangulation &T, const word *ball, word size, double *sizes, word v, word limit,
                       double threshold, word &moved);

// Removes the deleted triangles by moving the last live ones into their
// slots, neighbours renamed.
void pm_tri_compact_2d(pm_triangulation &T);
void pm_tri_fill_slot_2d(pm_triangulation &T, word slot);

}  // namespace tavrel

#endif
