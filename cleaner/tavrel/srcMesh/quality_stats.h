#ifndef QV_CLEANER_TAVREL_QUALITY_STATS_H
#define QV_CLEANER_TAVREL_QUALITY_STATS_H

// Shape of triangles (1 for the equilateral one, larger is worse: the
// longest edge over the inradius, scaled) in the plane, in space and with
// point normals, and the statistics printed after a triangulation.
// Tables are flat; triangle t (from 1) at triangles[3(t-1)].

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

inline constexpr double kDegenerateShape = 999999999.9999999;

// 0 for a void triangle, -1 when not counter-clockwise in the plane.
void pm_tri_shape_2d(const double *uv, const word *triangles, word t, double &q);
// status 0 good, 2 inverted in the plane (q -1), 4 void (q 0, area 0).
void pm_tri_shape_25d(const double *uv, const double *xyz, const word *triangles, word t, double &q, double &area,
                      word &status);
// status 2 also when two corner normals disagree with the triangle's; a
// bad triangle's q is negative.
void pm_tri_shape_normals(const double *uv, const double *xyz, const double *normals, const word *triangles, word t,
                          double &q, double &area, word &status);
// Extremes over triangles first..last and the counts per slice (k, k+1],
// printed when BAVARD > 1 in French (LANGUE 0) or English (1).
void mesqua(const double *uv, const word *triangles, word first, word last, double &minimum, double &maximum);
void mesq25(const double *uv, const double *xyz, const word *triangles, word first, word last, double &minimum,
            double &maximum);
void pm_shape_range_normals(const double *uv, const double *xyz, const double *normals, const word *triangles,
                            word first, word last, double &minimum, double &maximum);

}  // namespace tavrel

#endif
