#ifndef QV_CLEANER_TAVREL_SURFACE_SMOOTHING_H
#define QV_CLEANER_TAVREL_SURFACE_SMOOTHING_H

// Smoothing of a mesh lying on a surface ("regv25", 2.5D regularisation):
// free points move towards the area-weighted centres of their elements in
// the parameter plane, are evaluated on the surface, and a move is kept
// only as far as it raises the worst 3D element quality, bisecting between
// the current and the smoothed positions.

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// Worst, best and mean normalised quality (1 equilateral, negative when
// clockwise in 2D) of the elements touching a free point (above nfix); the
// scan stops at the first negative one.
void pm_mesh_quality_stats(const double *x, const word *elements, word nw, word ne, word nfix, word dimension,
                           double &worst, double &best, double &mean);
double pm_element_quality(const double *x, const word *row, word nw, word dimension);
void pm_element_areas(const double *x3, const word *elements, word nw, word ne, double *weights);
// Jacobi step: each free point to the mean of its elements' centroids,
// weighted by weight x point count when `weighted`.
void pm_barycentric_step(const double *in, double *out, const double *weights, bool weighted, const word *elements,
                         word nw, word ne, word dimension, word np, word nfix, double *sums);

// Points 1..nfix fixed; qout the final worst 3D quality, or -1 (after its
// message) when the input is inverted in the plane. Work arrays refused:
// code 6 and the error exit.
void regv25(pm_memory M, double *x2, double *x3, const word *elements, word nw, word ne, word np, word nfix,
            word ninner, word nouter, double &qout);

}  // namespace tavrel

#endif
