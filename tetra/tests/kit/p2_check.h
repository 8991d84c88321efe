#ifndef QV_TETRA_TESTS_P2_CHECK_H
#define QV_TETRA_TESTS_P2_CHECK_H

// An independent validity check of ten-node tetrahedra for the tests: the
// Jacobian determinant sampled on the cubic lattice and turned into its
// Bernstein coefficients by solving the interpolation system, then, where a
// coefficient is not positive, sampled densely.

#include <array>

namespace tetra_kit {

// Points: V1..V4 then the nodes of (V1,V2), (V2,V3), (V1,V3), (V1,V4),
// (V2,V4), (V3,V4).
using TenNodes = std::array<std::array<double, 3>, 10>;

struct P2Verdict {
  bool valid = false;
  double smallest_coefficient = 0;
  double largest_coefficient = 0;  // with the smallest, the element's distortion
};

P2Verdict p2_check_element(const TenNodes &points);

}  // namespace tetra_kit

#endif
