#ifndef QV_CAD_PERIODICITY_H
#define QV_CAD_PERIODICITY_H

// The periodicity transformation fitted from matching points.

#include <cstddef>

#include "core/src/cad/cad_internal.h"

namespace qv::cad {

// Linear map plus translation: image = m (xyz - origin1) + origin2, m
// row-major.
struct periodicity_transform {
  double m[9];
  double origin1[3];
  double origin2[3];
};

int periodicity_transform_apply(const double xyz[3], double image[3], void *transform);

// Fits the record's transformation from n1 and n2 points (3 doubles each):
// one point a translation, two points agreeing on one translation, three
// or more (not on one line) the rigid motion of least squares, refused when
// it leaves a point farther than 1e-3 of the points' extent from its image.
// 0 with the callback installed; -1 when the points define none, the reason
// in why (size bytes); -5 when the transformation cannot be allocated. The
// record owns the user data it receives here (identity when the fit was
// refused after allocation).
int periodicity_fit_from_points(MultiplePeriodicity *record, const double *points1, int n1, const double *points2,
                                int n2, char *why, std::size_t size);

}  // namespace qv::cad

#endif
