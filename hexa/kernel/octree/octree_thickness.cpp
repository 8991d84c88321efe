// The distance across the part at each surface triangle, for the octree's
// thickness criterion: the octree's own criteria see only which patches
// come close, so a thin smooth part, or a wall whose two sides meet at a
// rim, stayed coarser than its thickness and the colouring left it empty.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "common/numerics/bucket_grid.h"
#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/geometry/hex_ray_winding.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"

std::vector<std::int8_t> octree_material_sides(const hex_mesh *surface) {
  const std::int32_t nt = surface->triangle_count;
  std::vector<std::int8_t> side(static_cast<std::size_t>(nt) + 1, 0);
  hex_ray_winding rays[2];
  if (nt < 1 || !rays[0].build(surface, kHexSkewRays[0]) || !rays[1].build(surface, kHexSkewRays[1])) return side;
  double lo[3], hi[3];
  hex_vec_copy(hex_xyz(surface->triangles[1].v[0]), lo);
  hex_vec_copy(lo, hi);
  for (std::int32_t i = 1; i <= nt; ++i)
    for (const hex_vertex *v : surface->triangles[i].v)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], hex_xyz(v)[a]), hi[a] = std::max(hi[a], hex_xyz(v)[a]);
  double diagonal[3];
  hex_vec_sub_points(hi, lo, diagonal);
  const double step = 1e-7 * hex_vec_norm(diagonal);
  const std::vector<std::int32_t> one_piece(static_cast<std::size_t>(nt) + 1, 0);
  std::vector<int> count(1);
  // The winding just off side `s` of the point c, by one ray; false on a
  // triangle.
  const auto winding = [&](const hex_ray_winding &ray, const double *c, const double *n, double s, int &w) {
    const qv::vec3 p{c[0] + s * n[0], c[1] + s * n[1], c[2] + s * n[2]};
    count[0] = 0;
    if (!ray.count(one_piece, p, count)) return false;
    w = count[0];
    return true;
  };
  for (std::int32_t i = 1; i <= nt; ++i) {
    const hex_triangle &t = surface->triangles[i];
    if (!(hex_vec_dot(t.normal, t.normal) > 0.5)) continue;
    const double *corners[3] = {hex_xyz(t.v[0]), hex_xyz(t.v[1]), hex_xyz(t.v[2])};
    double c[3];
    hex_points_centroid(3, corners, c);
    // Not further than a fraction of the triangle's own size off it.
    const double off = std::min(step, 1e-3 * std::sqrt(hex_vec_norm(t.area_vector)));
    // 1 or -1 where both rays agree, 0 otherwise (a ray grazing an edge).
    int found = 0;
    for (const hex_ray_winding &ray : rays) {
      int ahead = 0, behind = 0;
      if (!winding(ray, c, t.normal, off, ahead) || !winding(ray, c, t.normal, -off, behind)) {
        found = 0;
        break;
      }
      const int k = (ahead != 0) == (behind != 0) ? 0 : ahead != 0 ? 1 : -1;
      if (k == 0 || (found != 0 && k != found)) {
        found = 0;
        break;
      }
      found = k;
    }
    side[static_cast<std::size_t>(i)] = static_cast<std::int8_t>(found);
  }
  return side;
}


void octree_measure_thickness(hex_kernel *kernel, const hex_mesh *surface, double reach, float *thickness,
                              float *facing, bool outward, std::int32_t *hits,
                              const std::vector<std::int8_t> *material_given) {
  const std::int32_t nt = surface->triangle_count;
  constexpr float kFar = std::numeric_limits<float>::infinity();
  for (std::int32_t i = 0; i <= nt; ++i) thickness[i] = kFar;
  if (facing)
    for (std::int32_t i = 0; i <= nt; ++i) facing[i] = 1;
  if (hits)
    for (std::int32_t i = 0; i <= nt; ++i) hits[i] = 0;
  if (nt < 2 || !(reach > 0)) return;

  // Each component is oriented like its first triangle, outward or not:
  // the sign of its enclosed volume says which side is inside.
  std::int32_t components = 0;
  for (std::int32_t i = 1; i <= nt; ++i) components = std::max(components, surface->triangles[i].component);
  // Tracked work arrays (zeroed), like the rest of the kernel's.
  auto *volume = static_cast<double *>(hex_alloc(kernel, sizeof(double) * (static_cast<std::uint64_t>(components) + 1), 0));
  double lo[3], hi[3];
  hex_vec_copy(hex_xyz(&surface->vertices[1]), lo);
  hex_vec_copy(lo, hi);
  for (std::int32_t i = 1; i <= nt; ++i) {
    const hex_triangle &t = surface->triangles[i];
    double c[3];
    const double *corners[3] = {hex_xyz(t.v[0]), hex_xyz(t.v[1]), hex_xyz(t.v[2])};
    hex_points_centroid(3, corners, c);
    if (t.component >= 0) volume[t.component] += hex_vec_dot(c, t.area_vector);
    for (const double *p : corners)
      for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
  }

  // Where the rays tell, the material's side replaces the volume's sign.
  std::vector<std::int8_t> own;
  if (!material_given) own = octree_material_sides(surface);
  const std::vector<std::int8_t> &material = material_given ? *material_given : own;

  qv::bucket_grid<3, std::int32_t> grid;
  if (!grid.reset(lo, hi, static_cast<std::size_t>(nt))) hex_fatal_error(kernel, -4003000);
  for (std::int32_t i = 1; i <= nt; ++i) {
    const hex_triangle &t = surface->triangles[i];
    double b[6];
    for (int a = 0; a < 3; ++a) {
      b[a] = std::min({hex_xyz(t.v[0])[a], hex_xyz(t.v[1])[a], hex_xyz(t.v[2])[a]});
      b[a + 3] = std::max({hex_xyz(t.v[0])[a], hex_xyz(t.v[1])[a], hex_xyz(t.v[2])[a]});
    }
    if (!grid.insert_box(i, b, b + 3)) hex_fatal_error(kernel, -4003000);
  }

  auto *seen = static_cast<std::int32_t *>(hex_alloc(kernel, sizeof(std::int32_t) * (static_cast<std::uint64_t>(nt) + 1), 0));
  for (std::int32_t i = 1; i <= nt; ++i) {
    const hex_triangle &t = surface->triangles[i];
    if (!(hex_vec_dot(t.normal, t.normal) > 0.5) || t.component < 0) continue;  // no area, no normal
    const std::int8_t m = material[static_cast<std::size_t>(i)];
    const double side = m != 0 ? (outward ? -m : m) : (volume[t.component] > 0) != outward ? -1.0 : 1.0;
    double o[3], d[3], end[3], b[6];
    const double *corners[3] = {hex_xyz(t.v[0]), hex_xyz(t.v[1]), hex_xyz(t.v[2])};
    hex_points_centroid(3, corners, o);
    hex_vec_scaled(t.normal, d, side);
    for (int a = 0; a < 3; ++a) {
      end[a] = o[a] + reach * d[a];
      b[a] = std::min(o[a], end[a]);
      b[a + 3] = std::max(o[a], end[a]);
    }
    double nearest = reach;
    std::int32_t hit = 0;
    const double floor = 1e-9 * reach;
    grid.for_each_in_box(b, b + 3, [&](std::int32_t u) {
      if (u == i || seen[u] == i) return true;
      seen[u] = i;
      const double s = hex_ray_triangle_hit(o, d, surface->triangles[u]);
      if (s > floor && s < nearest) nearest = s, hit = u;
      return true;
    });
    if (nearest < reach) {
      thickness[i] = static_cast<float>(nearest);
      if (facing) facing[i] = static_cast<float>(hex_vec_dot(t.normal, surface->triangles[hit].normal));
      if (hits) hits[i] = hit;
    }
  }
  hex_free(kernel, seen);
  hex_free(kernel, volume);
}
