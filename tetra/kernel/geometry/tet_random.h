#ifndef QV_TETRA_TET_RANDOM_H
#define QV_TETRA_TET_RANDOM_H

// The session's lagged generator (RANDODS: position and 55 values, modulus
// IGRAND), and the test of a segment against a triangle.

#include "tetra/kernel/state/state_fields.h"

namespace qv::tetra {

// The modulus a run starts with (IGRAND).
inline constexpr kint kDefaultRandomModulus = 2147483647;

// The record's modulus, or the default one where it was never set: fmod by
// zero would draw NaN.
double tet_random_modulus(const kint &k);

// A negative SEED reseeds the generator; every call then draws a real in
// [0, 1).
double tet_random_uniform(const kint &k, const kint &SEED);

// The segment (S, T) against the triangle (U, V, W): CODE 0 it crosses
// (WEIGHTS, per vertex as given, are barycentric coordinates scaled by the
// normal length D, summing to D), 3 it does not cross the plane, 5 it
// crosses the plane outside the triangle; WEIGHTS stay -1000 unless 0.
void tet_segment_crosses_triangle(const kint &k, const double *COOR, const kint *UNUSED, const kint &U,
                                  const kint &V, const kint &W, const kint &S, const kint &T, double &D,
                                  double *WEIGHTS, kint &CODE);

}  // namespace qv::tetra

#endif
