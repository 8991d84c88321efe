#ifndef QV_CLEANER_TAVREL_SIZE_FIELD_H
#define QV_CLEANER_TAVREL_SIZE_FIELD_H

// The background size mesh of the pavings: the sizes given at the contour
// and interior points become a field over the parameter plane, one
// constant when nearly uniform, else carried by a triangulation of the
// given points and interpolated inside its triangles.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// The 12-word record (from 1): 1 the background (u, v) address or 0 for a
// uniform field, 2 the uniform size (its bits) or 0, 3 NPB, 4 the
// triangles' address, 5 3, 6 NEB, 7 the neighbours' address, 8 the
// sizes' address, 9 NSIZE, 10 0, 11 the verbosity, 12 the last triangle.
inline constexpr word kSizeRecordWords = 12;

// "control_init2": nb contour points then ni interior ones (uv), nf
// segments (pairs), nsize values per point. A background point beyond the
// given ones takes the mean of the given sizes.
void control_init2(pm_memory M, const double *uv, word nb, word ni, const word *segments, word nf,
                   const double *sizes, word nsize, word mode, word verbosity, word *record);

// The surface twin: the background points' (x, y, z) are kept too (word
// 2 of a background record), the lookups weigh by surface lengths. The
// background is triangulated in the parameter plane, as the plane one.
void control_init(pm_memory M, const double *uv, const double *xyz, word nb, word ni, const word *segments, word nf,
                  const double *sizes, word nsize, word mode, word verbosity, word *record);
// The values at X inside background triangle t (3 point numbers) from
// values (nv per point), weighed by the products of the surface lengths
// to the two other corners (6 samples each): a corner's own values there.
void pm_interpolate_in_triangle(pm_memory M, const double x[2], const word t[3], const double *uv,
                                const double *values, word nv, double *out);
// The sizes at (u, v): status 0, or -1 outside every background triangle
// (out untouched).
void pm_size_at_point_2d(pm_memory M, word *record, const double uv[2], double *out, word &status);
void pm_size_at_point_surf(pm_memory M, word *record, const double uv[2], double *out, word &status);

}  // namespace tavrel

#endif
