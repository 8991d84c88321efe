#ifndef QV_CLEANER_TAVREL_ARCS_H
#define QV_CLEANER_TAVREL_ARCS_H

// Small services of the paving and closing steps: points of a circular arc
// of the parameter plane put on the surface at a wanted space distance
// from the arc's centre, and boundary sizes as the mean length of the
// segments ending at each point. Points 2 reals (plane) or 3 (space).

#include "cleaner/tavrel/srcModu/work_memory.h"

namespace tavrel {

// The point at `angle` from t (t' a quarter turn further) round the plane
// centre c, its radial factor corrected until its space distance to c3 is
// near r; ok false (nothing written) when the surface refuses the first
// evaluation or a distance is below 1e-9.
void pm_arc_point_on_surface(pm_memory M, double angle, double r, const double t[2], const double tp[2],
                             const double c[2], const double c3[3], double out2[2], double out3[3], bool &ok);
// n points of the arc from a to b (counter-clockwise round c) at the
// smaller of the two plane radii, on the surface at distance r from c3;
// their plane angles, the space angles accumulated from a3; total the last.
void pm_arc_points(pm_memory M, const double a[2], const double c[2], const double b[2], const double a3[3],
                   const double c3[3], word n, double r, double *plane, double *space, double *angles,
                   double *accumulated, double &total);

// Word w of each point's record (w reals a point) grows by the mean length
// of the segments ending there (plane lengths, or along the surface with
// 6 samples); false when the work memory refused (code 6, the error exit).
bool pm_mean_incident_length_2d(pm_memory M, const double *uv, word np, const word *segments, word ns,
                                double *records, word w);
bool pm_mean_incident_length_3d(pm_memory M, const double *uv, word np, const word *segments, word ns,
                                double *records, word w);

}  // namespace tavrel

#endif
