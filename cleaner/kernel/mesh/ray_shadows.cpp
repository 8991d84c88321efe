/*
 * Finds the triangles a ray in a fixed direction may meet by flattening everything along that
 * direction: the ray becomes a point and each triangle a box in a 2D grid. build must succeed
 * before a lookup, and the grid holds positions in tris, so that order has to stay. Candidates may
 * still miss or lie behind the origin; cln_ray_crosses settles a single triangle.
 */
#include "cleaner/kernel/mesh/ray_shadows.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "cleaner/kernel/mesh/records.h"

namespace {

qv::vec3 at(const Stl_Point *p) { return {p->x, p->y, p->z}; }

}  // namespace

bool cln_ray_crosses(qv::vec3 o, qv::vec3 d, qv::vec3 a, qv::vec3 b, qv::vec3 c) {
  const qv::vec3 e1 = b - a, e2 = c - a, p = qv::cross(d, e2);
  const double det = qv::dot(e1, p);
  // A ray parallel to the triangle's plane, or a triangle without area, gives no determinant to
  // divide by.
  if (std::fabs(det) < 1e-300) return false;
  const double inv = 1 / det;
  const qv::vec3 s = o - a;
  const double u = qv::dot(s, p) * inv;
  if (u <= 0 || u >= 1) return false;
  const qv::vec3 q = qv::cross(s, e1);
  const double v = qv::dot(d, q) * inv;
  if (v <= 0 || u + v >= 1) return false;
  return qv::dot(e2, q) * inv > 0;
}

bool cln_ray_shadow::build(qv::vec3 d, const std::vector<Stl_Triangle *> &tris, const std::vector<char> &skip) {
  d = d / qv::norm(d);
  // The helper axis must not be near parallel to d: below 0.6 in x the x axis will do, and
  // otherwise |d.y| is at most 0.8.
  const qv::vec3 side = std::fabs(d.x) < 0.6 ? qv::vec3{1, 0, 0} : qv::vec3{0, 1, 0};
  u_ = qv::cross(d, side);
  u_ = u_ / qv::norm(u_);
  v_ = qv::cross(d, u_);
  // A skip that is not empty needs an entry for each triangle.
  const auto kept = [&](std::size_t i) { return skip.empty() || !skip[i]; };
  std::vector<std::array<double, 4>> box(tris.size());
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (std::size_t i = 0; i < tris.size(); ++i) {
    if (!kept(i)) continue;
    std::array<double, 4> &b = box[i];
    b = {1e300, 1e300, -1e300, -1e300};
    for (const Stl_Point *p : tris[i]->vertex) {
      const double q[2] = {qv::dot(at(p), u_), qv::dot(at(p), v_)};
      for (int a = 0; a < 2; ++a) b[a] = std::min(b[a], q[a]), b[2 + a] = std::max(b[2 + a], q[a]);
    }
    for (int a = 0; a < 2; ++a) lo[a] = std::min(lo[a], b[a]), hi[a] = std::max(hi[a], b[2 + a]);
  }
  // A crossing's shadow lies off the origin's by the rounding of a few
  // products: a billionth of the coordinates covers it many times over.
  const double pad =
      1e-9 * (std::max(hi[0] - lo[0], hi[1] - lo[1]) + std::max(std::fabs(lo[0]), std::fabs(hi[0])) +
              std::max(std::fabs(lo[1]), std::fabs(hi[1])));
  if (!grid_.reset(lo, hi, tris.size(), 2)) return false;
  for (std::size_t i = 0; i < tris.size(); ++i) {
    if (!kept(i)) continue;
    const double blo[2] = {box[i][0] - pad, box[i][1] - pad}, bhi[2] = {box[i][2] + pad, box[i][3] + pad};
    if (!grid_.insert_box(static_cast<std::int32_t>(i), blo, bhi)) return false;
  }
  return true;
}
