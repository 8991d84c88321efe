// The surface's box, the nearest-triangle search and the closure checks.

#include "lissora/kernel/surface/lissora_surface.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "common/numerics/distance.h"
#include "common/numerics/vec.h"

namespace lsr {

// With no vertex the loop never runs and the box stays inverted (lo 1e300, hi -1e300), so callers
// that need a real box must have a vertex.
void bounds(const surface &s, double lo[3], double hi[3]) {
  for (int k = 0; k < 3; ++k) lo[k] = 1e300, hi[k] = -1e300;
  for (int v = 0; v < s.vertex_count(); ++v)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], s.point(v)[k]), hi[k] = std::max(hi[k], s.point(v)[k]);
}

double diagonal(const surface &s) {
  double lo[3], hi[3];
  bounds(s, lo, hi);
  return qv::dist3(lo, hi);
}

bool locator::build(const surface &s) {
  // Only the address is kept: the surface must outlive the locator, and its points and triangles
  // must stay as they are until the next build.
  s_ = &s;
  double lo[3], hi[3];
  double edge_sum = 0;
  bounds(s, lo, hi);
  for (const auto &t : s.triangles) edge_sum += std::sqrt(qv::dist2_3(s.point(t[0]), s.point(t[1])));
  span_ = std::sqrt(qv::dist2_3(lo, hi));
  // The first search radius of nearest() is the mean length of the triangles' first edges, a cheap
  // guess at the local spacing.
  reach_ = s.triangles.empty() ? span_ : edge_sum / static_cast<double>(s.triangles.size());
  // nearest() doubles this radius, and doubling zero would never widen the search, so a zero or
  // NaN mean falls back to the span, then to 1.
  if (!(reach_ > 0)) reach_ = span_ > 0 ? span_ : 1;
  if (!grid_.reset(lo, hi, s.triangles.size())) return false;
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    double a[3], b[3];
    for (int k = 0; k < 3; ++k) {
      a[k] = std::min({s.point(s.triangles[t][0])[k], s.point(s.triangles[t][1])[k], s.point(s.triangles[t][2])[k]});
      b[k] = std::max({s.point(s.triangles[t][0])[k], s.point(s.triangles[t][1])[k], s.point(s.triangles[t][2])[k]});
    }
    if (!grid_.insert_box(static_cast<int>(t), a, b)) return false;
  }
  return true;
}

int locator::nearest(const double p[3], double bary[3]) const {
  if (!s_ || s_->triangles.empty()) return -1;
  int best = -1;
  double best_d2 = 1e300;
  // Widen the search until the nearest triangle found lies within it:
  // every triangle closer than the radius overlaps the query box.
  for (double r = reach_;; r *= 2) {
    grid_.for_each_near(p, r, [&](int t) {
      const auto &tri = s_->triangles[static_cast<std::size_t>(t)];
      double w[3];
      const double d2 =
          qv::point_triangle_dist2(qv::vec3::of(p), qv::vec3::of(s_->point(tri[0])),
                                   qv::vec3::of(s_->point(tri[1])), qv::vec3::of(s_->point(tri[2])), w);
      // On equal distances the lowest triangle number wins, so a point on a shared edge gets the
      // same answer whatever order the grid visits its cells in.
      if (d2 < best_d2 || (d2 == best_d2 && t < best)) {
        best_d2 = d2, best = t;
        std::copy_n(w, 3, bary);
      }
      return true;
    });
    // A hit counts only once it lies within the radius: with r = 1 and a hit at distance 1.5, a
    // nearer triangle may lie outside the query box, so r = 2 is searched too. The second test
    // ends the loop for points far from the surface.
    if ((best >= 0 && best_d2 <= r * r) || r > 4 * (span_ + reach_) + std::sqrt(best_d2 < 1e300 ? best_d2 : 0)) break;
  }
  if (best < 0) {
    // A point far outside every cell range: try every triangle.
    for (std::size_t t = 0; t < s_->triangles.size(); ++t) {
      const auto &tri = s_->triangles[t];
      double w[3];
      const double d2 =
          qv::point_triangle_dist2(qv::vec3::of(p), qv::vec3::of(s_->point(tri[0])),
                                   qv::vec3::of(s_->point(tri[1])), qv::vec3::of(s_->point(tri[2])), w);
      if (d2 < best_d2) best_d2 = d2, best = static_cast<int>(t), std::copy_n(w, 3, bary);
    }
  }
  return best;
}

bool closed_and_oriented(const surface &s) {
  // Each directed edge once, and its reverse present.
  std::map<std::pair<int, int>, int> directed;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k)
      if (++directed[{t[k], t[(k + 1) % 3]}] > 1) return false;
  for (const auto &[edge, count] : directed)
    if (!directed.count({edge.second, edge.first})) return false;
  // An empty surface passes both loops without a failure, yet counts as not closed.
  return !s.triangles.empty();
}

double signed_volume(const surface &s) {
  double v = 0;
  for (const auto &t : s.triangles) {
    const qv::vec3 a = qv::vec3::of(s.point(t[0])), b = qv::vec3::of(s.point(t[1])),
                   c = qv::vec3::of(s.point(t[2]));
    // Each triangle adds the signed volume of its tetrahedron with the origin: (1,0,0), (0,1,0),
    // (0,0,1) adds 1/6. On a closed surface the sum does not depend on the origin and is positive
    // when the normals point outwards; on an open one it does depend on it.
    v += qv::dot(a, qv::cross(b, c)) / 6;
  }
  return v;
}

}  // namespace lsr
