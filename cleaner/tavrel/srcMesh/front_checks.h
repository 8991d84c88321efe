#ifndef QV_CLEANER_TAVREL_FRONT_CHECKS_H
#define QV_CLEANER_TAVREL_FRONT_CHECKS_H

// Whether a candidate element of the paving crosses the front. The
// candidate is A, B, C, D with the front operation code that would build
// it; its sides [A, B], [A, D] and [C, D] are tested as the code selects.
// Segment lists: pairs of point numbers, a pair with a first point 0 void
// (a check may erase a pair so). count: the caller's point count, lowered
// on a rejection as the code says. uv: 2 reals per point.

#include "cleaner/tavrel/srcMesh/point_grid.h"
#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Against n listed segments: with D = 0 the side [A, C] against the first
// pair not touching A or C (those before are erased); otherwise a pair
// [A, C] or [B, D] rejects, a pair that is a side of the candidate is
// erased and ends the check, else the sides not touching the pair.
void pm_front_check_crossing(word code, word a, word b, word c, word d, word n, word *segments, word &count,
                             const double *uv, word &result);
// The code's sides against every pair that shares no end with them.
void pm_check_sides_by_code(word code, word a, word b, word c, word d, word n, const word *segments, word &count,
                            const double *uv, word &result);
// Against every segment of the live loops of the front (false when the
// work memory refused: code 6 and the error exit).
bool pm_front_check_all_segments(pm_memory M, word code, word &result, const word front[10], word a, word b, word c,
                                 word d, const double *uv, word &count);
// The one segment [A, B] against the whole front.
bool pm_front_check_segment(pm_memory M, word a, word b, const double *uv, const word front[10], word &result);
// 1 when q lies in or on the triangle (p4 <= 0) or quadrangle, numbered
// counter-clockwise.
word pm_point_in_element_2d(word p1, word p2, word p3, word p4, word q, const double *uv);

// The plane point grid follows the front before an operation of `code`
// with the element's points p1..p4: the points leaving the front go out
// of the grid, the new front points come in.
void pm_front_update_grid_2d(pm_memory M, const pm_paving_grid &grid, word code, word p1, word p2, word p3, word p4,
                             const double *uv);
// The same for the surface grid with its reference record (a point the
// grid cannot hold is left out of it).
void pm_front_update_grid(pm_memory M, const pm_paving_grid &grid, const double reference[5], word code, word p1, word p2,
                          word p3, word p4, const double *uv);

}  // namespace tavrel

#endif
