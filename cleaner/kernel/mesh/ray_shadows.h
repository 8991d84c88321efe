#ifndef QV_CLEANER_MESH_RAY_SHADOWS_H
#define QV_CLEANER_MESH_RAY_SHADOWS_H

// Rays cast at a surface's triangles without looking at all of them: each
// triangle entered by its shadow on a plane across the ray's direction.

#include <cstdint>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "common/numerics/vec.h"

struct Stl_Triangle;

// Whether the ray from o along d crosses the triangle (a, b, c), strictly
// inside it and ahead of o.
bool cln_ray_crosses(qv::vec3 o, qv::vec3 d, qv::vec3 a, qv::vec3 b, qv::vec3 c);

// Triangles by their shadows across one direction: a ray along it meets
// only triangles whose shadow's box (widened far past rounding) holds its
// origin's shadow.
class cln_ray_shadow {
 public:
  // The shadows of the triangles tris[i] but those with skip[i] set (an
  // empty skip keeps all), across the direction d; false without memory.
  bool build(qv::vec3 d, const std::vector<Stl_Triangle *> &tris, const std::vector<char> &skip);
  // Calls f(i) once for each triangle tris[i] a ray from o along the
  // direction may cross.
  template <class F>
  void for_each_met(qv::vec3 o, F &&f) const {
    const double q[2] = {qv::dot(o, u_), qv::dot(o, v_)};
    grid_.for_each_in_box(q, q, [&](std::int32_t i) {
      f(static_cast<std::size_t>(i));
      return true;
    });
  }

 private:
  qv::vec3 u_, v_;  // the shadow plane's axes
  qv::bucket_grid<2, std::int32_t> grid_;
};

#endif
