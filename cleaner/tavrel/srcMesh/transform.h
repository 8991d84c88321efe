#ifndef QV_CLEANER_TAVREL_TRANSFORM_H
#define QV_CLEANER_TAVREL_TRANSFORM_H

// The coordinate transform every algorithm shares: recoef stretches u so
// that equal steps in u and v cover comparable lengths on the surface
// (entry call) and undoes it (exit call); pm_eval_surface_points is the
// only way to 3D positions; echeli maps a square box onto 0 .. 2097151.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

inline constexpr double kIntegerBox = 2097151.0;  // 2^21 - 1

// uv and xyz: the points the algorithm works on; nc contour points and nf
// further points on the entry call, nout output points on the exit call.
// `element_count` and `traced` only appear in the trace.
void recoef(pm_memory M, double *uv, double *xyz, word element_count, word nout_or_traced, word nc, word nf,
            word algorithm);
// Positions of `count` working parameters through the surface slot, one
// call per point; the callback's first non-zero status is handed back (and
// the evaluation stops there). Handle -1: nothing written, status untouched.
void pm_eval_surface_points(pm_memory M, word handle, word count, const double *uv, double *xyz, word &status);
word pm_reset_scaling();
// coefficients: x scale, x offset, y scale, y offset. A half-width of 0
// records code 3 and takes the error exit (returns when none is armed).
void echeli(double coefficients[4], double *points, word n, const double centre[2], double a, double b);

}  // namespace tavrel

#endif
