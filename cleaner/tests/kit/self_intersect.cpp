#include "cleaner/tests/kit/self_intersect.h"

#include <algorithm>
#include <vector>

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
