#ifndef QV_CLEANER_TAVREL_PATCH_GEOMETRY_H
#define QV_CLEANER_TAVREL_PATCH_GEOMETRY_H

// Small geometry of the patch mesher: angles, the circles of the Delaunay
// insertion, its two-triangle start over the enclosing box, and two
// interpolations. Tables are flat and numbered from 1 by their callers.

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

// Counter-clockwise angle from u to v in (0, 2 pi]; 0 after a report when
// a vector is (nearly) null or the cosine is out of range.
double angle2d(const double u[2], const double v[2]);
// Unsigned angle in [0, pi]; 0 for a null vector.
double pm_angle_3d(const double u[3], const double v[3]);
word pm_is_tiny(double value);
// Circle through the three points of triangle t (point numbers from 1).
void pm_circumcenter_2d(const double *points, const word t[3], double centre[2], double &radius2);
void pm_circumcenter_2d_det(const double *points, const word t[3], double det, double centre[2], double &radius2);
// value: 0 for an empty triangle, -1 with a box corner (points 1 to 4),
// 65535 (and the centroid) for a degenerate one, else the mean squared
// distance to the centre.
void pm_circumcenter_3d(const double *points, const word t[3], double centre[3], double &value);
// Scales the points into the integer box (echeli) and makes the triangles
// (1, 2, 4) and (2, 3, 4) over its corners with their neighbours and
// circles; then adds the eight side points.
void pm_box_triangulation(word &point_count, word &triangle_count, double *points, word *triangles,
                          word *neighbours, double *centres, double *radii, const double centre[2], double a,
                          double b);
// Values (g per point) at p from the three points of t by inverse distance.
void pm_interp_inverse_distance(const double p[2], const word t[3], const double *points, const double *values,
                                word g, double *out);
// Linear interpolation of b values per abscissa at x; `bracket` (from 1)
// is searched anew when it does not hold x. False when x lies outside the
// table (out untouched).
bool pm_interp_table(word b, double x, word &bracket, const double *values, const double *abscissae, word n,
                     double *out);

}  // namespace tavrel

#endif
