#ifndef QV_CLEANER_TAVREL_ELEMENT_QUALITY_H
#define QV_CLEANER_TAVREL_ELEMENT_QUALITY_H

// Shape measures of triangles and quadrangles for the swaps, smoothers and
// quadrangle meshers: the raw form (about 1 for the equilateral triangle,
// near 0 when flat, negative when clockwise in 2D) and its inverse
// (1 is ideal; 1e32 for a bad triangle, 1e30 for a bad quadrangle).

#include "cleaner/tavrel/srcC/pm_state.h"

namespace tavrel {

inline constexpr double kBadTriangle = 1e32;
inline constexpr double kBadQuadrangle = 1e30;

// dimension 2 or 3; mode 2 raw form, anything else the inverse form.
void pm_tri_quality(word dimension, const double *a, const double *b, const double *c, word mode, double &quality);
// Inverse form; fold 1 when the split along P1P3 folds against the other,
// 2 when the split along P2P4 does, else 0.
void pm_quad_quality(const double *p1, const double *p2, const double *p3, const double *p4, double &quality,
                     word &fold);
// The same with the normals' agreement cubed: bent quadrangles pay more.
double pm_quad_quality_strict(const double *p1, const double *p2, const double *p3, const double *p4);
// 1e30 when the corner (i; j, k) turns clockwise in the plane.
double pm_quad_quality_oriented(word i, word j, word k, word l, const double *uv, const double *xyz);
double pm_tri_quality_3d(const double *p1, const double *p2, const double *p3);
double pm_tri_area_3d(const double *a, const double *b, const double *c);
double pm_dist_3d(const double *a, const double *b);

}  // namespace tavrel

#endif
