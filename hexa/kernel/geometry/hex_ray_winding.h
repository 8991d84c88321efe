#ifndef QV_HEX_RAY_WINDING_H
#define QV_HEX_RAY_WINDING_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/records/hex_mesh.h"

// The winding number of each piece of a surface about a point, counted
// along a ray: the signed crossings of the piece's triangles ahead of it.
// Summing every triangle's solid angle for each point cost points times
// triangles (a relay's 94,430 triangles ran for over 17 minutes). The
// triangles are projected on a plane across the ray and kept in a grid of
// that plane, so that a ray meets only the triangles over its foot. A ray
// grazing an edge may miscount: callers ask two skew rays and trust them
// where they agree.
// The two skew directions callers ask: of no simple ratio to the axes the
// octree and most CAD faces follow.
inline constexpr qv::vec3 kHexSkewRays[2] = {{1, 0.6180339887498949, 0.3819660112501051},
                                             {-0.4142135623730950, 1, 0.7320508075688772}};

class hex_ray_winding {
 public:
  bool build(const hex_mesh *surface, const qv::vec3 &direction) {
    d_ = direction * (1.0 / qv::norm(direction));
    const qv::vec3 other = std::fabs(d_.x) < 0.9 ? qv::vec3{1, 0, 0} : qv::vec3{0, 1, 0};
    u_ = qv::cross(d_, other);
    u_ = u_ * (1.0 / qv::norm(u_));
    v_ = qv::cross(d_, u_);
    const std::int32_t n = surface->triangle_count;
    corners_.assign(9 * static_cast<std::size_t>(n + 1), 0.0);
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (std::int32_t t = 1; t <= n; ++t)
      for (int k = 0; k < 3; ++k) {
        const qv::vec3 p = qv::vec3::of(hex_xyz(surface->triangles[t].v[k]));
        double *c = &corners_[9 * static_cast<std::size_t>(t) + 3 * static_cast<std::size_t>(k)];
        c[0] = qv::dot(p, u_), c[1] = qv::dot(p, v_), c[2] = qv::dot(p, d_);
        for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], c[a]), hi[a] = std::max(hi[a], c[a]);
      }
    extent_ = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    if (!grid_.reset(lo, hi, static_cast<std::size_t>(n), 2)) return false;
    for (std::int32_t t = 1; t <= n; ++t) {
      const double *c = &corners_[9 * static_cast<std::size_t>(t)];
      const double blo[2] = {std::min({c[0], c[3], c[6]}), std::min({c[1], c[4], c[7]})};
      const double bhi[2] = {std::max({c[0], c[3], c[6]}), std::max({c[1], c[4], c[7]})};
      if (!grid_.insert_box(t, blo, bhi)) return false;
    }
    return true;
  }

  // Adds each piece's signed crossings ahead of p to count (by piece);
  // false when p lies on a triangle, which the sum of solid angles this
  // replaces took for inside (a hexahedron whose centre a face passes
  // through straddles it). `sense` -1 counts the crossings behind p, of
  // the opposite sign: the same number round a closed piece.
  bool count(const std::vector<std::int32_t> &piece, const qv::vec3 &p, std::vector<int> &count,
             int sense = 1) const {
    const double q[2] = {qv::dot(p, u_), qv::dot(p, v_)}, depth = qv::dot(p, d_);
    const double on = 1e-12 * (std::fabs(depth) + extent_);
    bool off_surface = true;
    grid_.for_each_in_box(q, q, [&](std::int32_t t) {
      double hit = 0;
      const int facing = meets(t, q, false, hit);
      if (facing == 0) return true;
      if (std::fabs(hit - depth) <= on) return off_surface = false;
      if (sense > 0 ? hit > depth : hit < depth)
        count[static_cast<std::size_t>(piece[static_cast<std::size_t>(t)])] += facing * sense;
      return true;
    });
    return off_surface;
  }

  // The triangle the ray from p meets first (0: none ahead) and the side
  // of it that faces p: 1 along its corner normal ((v1 - v0) x (v2 - v0)),
  // 0 against it; false when p lies on a triangle or two triangles are met
  // at one depth (an edge or a vertex on the ray).
  bool first_hit(const qv::vec3 &p, std::int32_t &triangle, int &side) const {
    const double q[2] = {qv::dot(p, u_), qv::dot(p, v_)}, depth = qv::dot(p, d_);
    const double on = 1e-12 * (std::fabs(depth) + extent_);
    bool clear = true;
    double nearest = HUGE_VAL;
    triangle = 0, side = 0;
    grid_.for_each_in_box(q, q, [&](std::int32_t t) {
      double hit = 0;
      const int facing = meets(t, q, true, hit);
      if (facing == 0) return true;
      if (std::fabs(hit - depth) <= on) return clear = false;
      if (hit < depth) return true;
      if (std::fabs(hit - nearest) <= on) {
        clear = false;
      } else if (hit < nearest) {
        // The frame (u, v, d) turns the right way: a positive projected
        // area is a corner normal along the ray, met from behind.
        nearest = hit, triangle = t, side = facing > 0 ? 0 : 1;
        clear = true;
      }
      return true;
    });
    return clear;
  }

 private:
  // Whether the ray through q (its foot across the ray) meets triangle t,
  // inside it or, `closed`, on its sides too: the sign of its projected
  // area (its corner normal along the ray or against it), 0 where it
  // misses or is seen edge-on; the depth along the ray of the point met.
  int meets(std::int32_t t, const double *q, bool closed, double &hit) const {
    const double *c = &corners_[9 * static_cast<std::size_t>(t)];
    const double area = (c[3] - c[0]) * (c[7] - c[1]) - (c[4] - c[1]) * (c[6] - c[0]);
    if (area == 0) return 0;
    // Barycentric weights of q, each of the sign of the area inside.
    const double w0 = (c[3] - q[0]) * (c[7] - q[1]) - (c[4] - q[1]) * (c[6] - q[0]);
    const double w1 = (c[6] - q[0]) * (c[1] - q[1]) - (c[7] - q[1]) * (c[0] - q[0]);
    const double w2 = area - w0 - w1;
    const double s = area > 0 ? 1 : -1;
    const bool inside = closed ? s * w0 >= 0 && s * w1 >= 0 && s * w2 >= 0 : s * w0 > 0 && s * w1 > 0 && s * w2 > 0;
    if (!inside) return 0;
    hit = (w0 * c[2] + w1 * c[5] + w2 * c[8]) / area;
    return area > 0 ? 1 : -1;
  }

  qv::vec3 d_, u_, v_;
  double extent_ = 0;
  std::vector<double> corners_;  // per triangle: its corners' (u, v, depth along the ray)
  qv::bucket_grid<2, std::int32_t> grid_;
};

#endif
