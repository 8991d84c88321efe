#ifndef QV_ROBUST_PREDICATES_H
#define QV_ROBUST_PREDICATES_H

// Exact-sign planar predicates: a floating-point evaluation with a forward
// error bound, and exact expansion arithmetic when the bound does not settle
// the sign. Inputs are any finite doubles.

namespace qv {

// Sign (+1, 0, -1) of the orientation of (a, b, c): +1 counter-clockwise.
int orient2d_sign(const double a[2], const double b[2], const double c[2]);

// Sign of the in-circle determinant: for (a, b, c) counter-clockwise, +1
// when d lies strictly inside their circumcircle, 0 on it, -1 outside.
int incircle_sign(const double a[2], const double b[2], const double c[2], const double d[2]);

}  // namespace qv

#endif
