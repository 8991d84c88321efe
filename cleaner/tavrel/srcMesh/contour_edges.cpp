/*
 * Screens a closed contour before meshing: first the length of each edge against its two cyclic
 * neighbours, then every pair of edges without a common end for a crossing. The first failure sets
 * the result and an error code and ends the check, so a tiny edge hides any crossing.
 */
#include "cleaner/tavrel/srcMesh/contour_edges.h"

#include <algorithm>
#include <cmath>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "common/numerics/vec.h"

namespace tavrel {

word pm_segments_cross_2d(const double p1[2], const double p2[2], const double q1[2], const double q2[2]) {
  if (std::max(p1[0], p2[0]) < std::min(q1[0], q2[0]) || std::max(q1[0], q2[0]) < std::min(p1[0], p2[0]) ||
      std::max(p1[1], p2[1]) < std::min(q1[1], q2[1]) || std::max(q1[1], q2[1]) < std::min(p1[1], p2[1]))
    return 0;
  auto orient = [](const double *u, const double *v, const double *w) {
    return (v[0] - u[0]) * (w[1] - u[1]) - (v[1] - u[1]) * (w[0] - u[0]);
  };
  double d1 = orient(p1, p2, q1), d2 = orient(p1, p2, q2), d3 = orient(q1, q2, p1), d4 = orient(q1, q2, p2);
  double tolerance = 0.0;
  pm_get_tolerance(&tolerance);
  // The tolerance scales with the four signed double areas, so it follows the size of the
  // segments. Collinear overlapping segments give four zeros, pass neither exit below and count as
  // crossing.
  double t = (std::fabs(d1) + std::fabs(d2) + std::fabs(d3) + std::fabs(d4)) * 0.5 * tolerance;
  if (std::fabs(d1) > t && std::fabs(d2) > t && d1 * d2 > 0) return 0;
  if (std::fabs(d3) > t && std::fabs(d4) > t && d3 * d4 > 0) return 0;
  return 1;
}

void pm_check_contour_edges(word n, const word *edges, const double *uv, word &result) {
  result = 0;
  auto point = [&](word v) { return uv + 2 * (v - 1); };
  auto length2 = [&](word k) {  // edge k from 1
    const double *a = point(edges[2 * (k - 1)]), *b = point(edges[2 * (k - 1) + 1]);
    return qv::dist2(qv::point2{a[0], a[1]}, qv::point2{b[0], b[1]});
  };
  for (word k = 1; k <= n; ++k) {
    double l = length2(k);
    word previous = k == 1 ? n : k - 1, next = k == n ? 1 : k + 1;
    // On squared lengths 1e-9 is a length ratio of about 3.2e-5: beside an edge of length 1, one
    // of 1e-5 is refused and one of 1e-4 passes.
    if (l < 1e-9 * length2(previous) || l < 1e-9 * length2(next)) {
      result = 2;
      const double *first = point(edges[2 * (k - 1)]);
      const double zero = 0.0;
      pm_store_error_point(&first[0], &first[1], &zero);
      pm_set_error_code(3);
      return;
    }
  }
  for (word i = 1; i <= n; ++i) {
    word a1 = edges[2 * (i - 1)], a2 = edges[2 * (i - 1) + 1];
    for (word j = i + 1; j <= n; ++j) {
      word b1 = edges[2 * (j - 1)], b2 = edges[2 * (j - 1) + 1];
      // Neighbouring edges touch at their common point and would be reported as crossing.
      if (a1 == b1 || a1 == b2 || a2 == b1 || a2 == b2) continue;
      if (pm_segments_cross_2d(point(a1), point(a2), point(b1), point(b2)) != 0) {
        result = 1;
        pm_set_error_code(1);
        return;
      }
    }
  }
}

}  // namespace tavrel
