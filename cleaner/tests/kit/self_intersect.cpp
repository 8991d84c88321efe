/*
 * Counts the pairs of triangles in a surface that cross, and the pairs that lie nearly parallel
 * and close without sharing a vertex. Both counts keep one box per triangle, its three minima
 * before its three maxima, and visit the triangles by least x, so that the inner loop can end at
 * the first box starting beyond the current one. Only pairs whose boxes overlap along all three
 * axes reach the geometric tests. The two functions just read the surface and share no state.
 */
#include "cleaner/tests/kit/self_intersect.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "common/predicates/robust_predicates.h"

namespace cln_test {

std::int64_t crossing_pairs(const qv_surfaces::Surface &s, std::int64_t limit) {
  const std::size_t n = s.triangles.size();
  std::vector<std::array<double, 6>> box(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
    for (int d = 0; d < 3; ++d) {
      box[i][d] = 1e300;
      box[i][3 + d] = -1e300;
      for (int k = 0; k < 3; ++k) {
        const double x = s.xyz[static_cast<std::size_t>(s.triangles[i][k])][d];
        box[i][d] = std::min(box[i][d], x);
        box[i][3 + d] = std::max(box[i][3 + d], x);
      }
    }
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return box[a][0] < box[b][0]; });
  std::int64_t found = 0;
  for (std::size_t a = 0; a < n && found < limit; ++a) {
    const std::size_t i = order[a];
    for (std::size_t b = a + 1; b < n && found < limit; ++b) {
      const std::size_t j = order[b];
      // Boxes later in the order start at least as far right, so none of them can reach triangle i
      // either. The comparison is strict, which keeps boxes that merely touch.
      if (box[j][0] > box[i][3]) break;
      if (box[j][1] > box[i][4] || box[i][1] > box[j][4] || box[j][2] > box[i][5] || box[i][2] > box[j][5]) continue;
      const double *t[3], *u[3];
      for (int k = 0; k < 3; ++k) {
        t[k] = s.xyz[static_cast<std::size_t>(s.triangles[i][k])].data();
        u[k] = s.xyz[static_cast<std::size_t>(s.triangles[j][k])].data();
      }
      if (qv::collinear3d(t[0], t[1], t[2]) || qv::collinear3d(u[0], u[1], u[2])) continue;  // flat: checked apart
      if (qv::mesh_triangles_cross(s.triangles[i].data(), t, s.triangles[j].data(), u)) ++found;
    }
  }
  return found;
}

}  // namespace cln_test

namespace cln_test {

std::int64_t close_aligned_pairs(const qv_surfaces::Surface &s, double distance, double cosine) {
  const std::size_t n = s.triangles.size();
  const auto corner = [&](std::size_t t, int k) {
    const auto &p = s.xyz[static_cast<std::size_t>(s.triangles[t][k])];
    return qv::vec3{p[0], p[1], p[2]};
  };
  std::vector<std::array<double, 6>> box(n);
  std::vector<qv::vec3> normal(n);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) {
    order[i] = i;
    for (int d = 0; d < 3; ++d) {
      box[i][d] = 1e300;
      box[i][3 + d] = -1e300;
      for (int k = 0; k < 3; ++k) {
        const double x = corner(i, k)[d];
        // Only the low side is widened, which is enough to keep gaps of up to distance. With
        // distance 0.1, triangles spanning x from 0 to 1 and from 1.08 to 2 stay a candidate pair,
        // as 1.08 - 0.1 is below 1; a start at 1.2 gives 1.1 and drops it.
        box[i][d] = std::min(box[i][d], x - distance);
        box[i][3 + d] = std::max(box[i][3 + d], x);
      }
    }
    const qv::vec3 c = qv::cross(corner(i, 1) - corner(i, 0), corner(i, 2) - corner(i, 0));
    const double l = qv::norm(c);
    // A triangle without area gets a zero normal, so its dot products are 0 and a positive cosine
    // rejects its pairs.
    normal[i] = l > 0 ? c / l : qv::vec3{0, 0, 0};
  }
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return box[a][0] < box[b][0]; });
  const double d2 = distance * distance;
  std::int64_t found = 0;
  for (std::size_t a = 0; a < n; ++a) {
    const std::size_t i = order[a];
    for (std::size_t b = a + 1; b < n; ++b) {
      const std::size_t j = order[b];
      if (box[j][0] > box[i][3]) break;
      if (box[j][1] > box[i][4] || box[i][1] > box[j][4] || box[j][2] > box[i][5] || box[i][2] > box[j][5]) continue;
      // Sharing goes by vertex index, not by position: in a soup, neighbours along an edge count
      // as sharing nothing.
      bool shared = false;
      for (int k = 0; k < 3; ++k)
        for (int m = 0; m < 3; ++m) shared = shared || s.triangles[i][k] == s.triangles[j][m];
      if (shared || std::fabs(qv::dot(normal[i], normal[j])) < cosine) continue;
      // Two triangles that do not meet are closest either at a corner against the other triangle
      // or between two edges, hence 6 corner tests and 9 edge tests.
      double best = 1e300;
      for (int k = 0; k < 3; ++k) {
        best = std::min(best, qv::point_triangle_dist2(corner(i, k), corner(j, 0), corner(j, 1), corner(j, 2)));
        best = std::min(best, qv::point_triangle_dist2(corner(j, k), corner(i, 0), corner(i, 1), corner(i, 2)));
        for (int m = 0; m < 3; ++m)
          best = std::min(best, qv::segment_segment_dist2(corner(i, k), corner(i, (k + 1) % 3), corner(j, m), corner(j, (m + 1) % 3)));
      }
      found += best < d2;
    }
  }
  return found;
}

}  // namespace cln_test
