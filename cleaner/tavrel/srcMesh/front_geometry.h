#ifndef QV_CLEANER_TAVREL_FRONT_GEOMETRY_H
#define QV_CLEANER_TAVREL_FRONT_GEOMETRY_H

// The geometric questions of a paving step in the plane: which point a
// candidate position becomes, whether a candidate element or closing
// segment may be laid, and an angle test of a point against a front loop.
// Points 1-based: uv 2 reals, xyz 3 reals each; the size of point k is
// sizes[(k - 1) * stride]. The front and the plane grid are those of
// front.h and point_grid.h. The two distances are the glue's clearance
// factor (0.6) and merge factor (5/7) times a size.

#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// What a candidate position became (see pm_front_place_point_2d).
struct pm_placement {
  word list_position = 0;  // 1-based place of the merged point in the caller's list
  word chosen = 0;
  word point = 0;
  word too_close = 0;
  word entry = -1;  // the front entry of the point found, -1 when none
};

// The candidate (w, xw) among the points near it: merged with a point of
// the caller's list (the first list_count of `list`) within 5/7 of the
// local size, merged with a point of another front loop, reported as the
// cursor's previous point or the point two entries ahead (chosen 0, too
// close 1), created as point np + 1 (np grows; uv and xyz need room for
// it), or rejected (all 0). Nothing when the size field cannot locate w.
void pm_front_place_point_2d(pm_memory M, const double w[2], const double xw[3], word *size_record, word &np,
                             double *uv, double *xyz, double *sizes, word stride, const word front[10],
                             const pm_paving_grid &grid, word list_count, const word *list, pm_placement &out);

// The candidate element (po, pd, pa, pu) at the cursor, built by front
// operation `code` (pu 0 for a triangle): no crossing with the n listed
// segments or the front, no front or listed point inside, and no grid
// point closer than 0.6 times the size to its new sides. A crossing takes
// the candidate's new points back from np as the crossing checks say.
// false only when the work memory refused (code 6, the error exit).
bool pm_front_check_element_2d(pm_memory M, word code, const word front[10], const pm_paving_grid &grid, word po, word pd,
                               word pa, word pu, word n, word *segments, const double *uv, const double *xyz,
                               const double *sizes, word stride, word &np, word point_count, const word *points,
                               word &accepted);

// The segment (po, pu) closing the triangle (po, pa, pu) at the cursor.
bool pm_front_check_candidate_2d(pm_memory M, const word front[10], const pm_paving_grid &grid, word po, word pa, word pu,
                                 word n, word *segments, const double *uv, const double *xyz, const double *sizes,
                                 word stride, word &np, word point_count, const word *points, word &accepted);

// Closes the front corner pg, pj, ph at the cursor (pg's entry) with the
// quadrangle (pg, pj, ph, N): N is tried from between pj and the middle of
// pg-ph halfway towards pj, at most 10 times, until the front lets the
// element be. 1 when it was added (N = np, the front and grid updated);
// 0 when no try was accepted (nothing added, np as it was).
word pm_front_close_corner_2d(pm_memory M, word &np, word &ne, word front[10], word pg, word pj, word ph, double *uv,
                              double *xyz, double *sizes, word stride, word *size_record, const pm_paving_grid &grid,
                              word *elements);

// Closes the ears at the points a loop of the front passes twice, loop
// after loop (the validity test gets the interior points and required
// edges); what cannot be closed stays on the front.
void elimpc2d(pm_memory M, word front[10], const pm_paving_grid &grid, word *size_record, double *uv, double *xyz,
              double *sizes, word stride, word &np, word &ne, word *elements, word interior_count,
              const word *interior, word edge_count, word *edges);

// The surface twins: the surface grid with its reference record, sizes
// from the surface lookup; the corner's tries evaluated on the surface;
// elimpc asks the whole triangle test of the first ear it tries.
void pm_front_place_point(pm_memory M, const double w[2], const double xw[3], word *size_record, word &np, double *uv,
                          double *xyz, double *sizes, word stride, const word front[10], const pm_paving_grid &grid,
                          const double reference[5], word list_count, const word *list, pm_placement &out);
bool pm_front_check_element(pm_memory M, word code, const word front[10], const pm_paving_grid &grid,
                            const double reference[5], word po, word pd, word pa, word pu, word n, word *segments,
                            const double *uv, const double *xyz, const double *sizes, word stride, word &np,
                            word point_count, const word *points, word &accepted);
bool pm_front_check_candidate(pm_memory M, const word front[10], const pm_paving_grid &grid, const double reference[5],
                              word po, word pa, word pu, word n, word *segments, const double *uv, const double *xyz,
                              const double *sizes, word stride, word &np, word point_count, const word *points,
                              word &accepted);
word pm_front_close_corner(pm_memory M, word &np, word &ne, word front[10], word pg, word pj, word ph, double *uv,
                           double *xyz, double *sizes, word stride, word *size_record, const pm_paving_grid &grid,
                           const double reference[5], word *elements);
void elimpc(pm_memory M, word front[10], const pm_paving_grid &grid, const double reference[5], word *size_record,
            double *uv, double *xyz, double *sizes, word stride, word &np, word &ne, word *elements,
            word interior_count, const word *interior, word edge_count, word *edges);

// 1 when the angles seen from g between the consecutive points of front
// loop `loop` (pairs holding g skipped) sum beyond pi in absolute value.
word pm_front_component_angle_test(const double *uv, pm_memory M, const word front[10], word loop, word g);

}  // namespace tavrel

#endif
