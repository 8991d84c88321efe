#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "hexa/kernel/geometry/hex_geometry.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"

namespace {

struct side_edge {
  std::int32_t low, high, triangle;
};

struct fan_entry {
  double angle;
  std::int64_t ahead, behind;  // the sides facing the next and the previous sector
};

}  // namespace

void hex_triangle_corner_normal(const hex_triangle &t, double *n) {
  double u[3], v[3];
  hex_vec_sub_points(hex_xyz(t.v[1]), hex_xyz(t.v[0]), u);
  hex_vec_sub_points(hex_xyz(t.v[2]), hex_xyz(t.v[0]), v);
  hex_vec_cross(u, v, n);
}

void hex_surface_side_sets(hex_kernel *k, const hex_mesh *surface, std::int64_t *set) {
  const std::int32_t nt = surface->triangle_count;
  const auto slots = static_cast<std::uint64_t>(nt) + 1;
  for (std::uint64_t i = 0; i < 2 * slots; ++i) set[i] = static_cast<std::int64_t>(i);
  const auto number = [surface](const hex_vertex *v) { return static_cast<std::int32_t>(v - surface->vertices); };
  auto *edges = static_cast<side_edge *>(hex_alloc(k, sizeof(side_edge) * 3 * slots, 0));
  std::int64_t ne = 0;
  for (std::int32_t t = 1; t <= nt; ++t)
    for (int e = 0; e < 3; ++e) {
      const std::int32_t a = number(surface->triangles[t].v[e]), b = number(surface->triangles[t].v[(e + 1) % 3]);
      edges[ne++] = {std::min(a, b), std::max(a, b), t};
    }
  std::sort(edges, edges + ne, [](const side_edge &p, const side_edge &q) {
    return p.low != q.low ? p.low < q.low : p.high != q.high ? p.high < q.high : p.triangle < q.triangle;
  });
  const auto root = [set](std::int64_t i) {
    while (set[i] != i) i = set[i] = set[set[i]];
    return i;
  };
  const auto join = [&](std::int64_t p, std::int64_t q) {
    p = root(p), q = root(q);
    if (p != q) set[std::max(p, q)] = std::min(p, q);
  };
  std::vector<fan_entry> entries;
  for (std::int64_t i = 0; i < ne;) {
    std::int64_t j = i;
    while (j < ne && edges[j].low == edges[i].low && edges[j].high == edges[i].high) ++j;
    if (j - i >= 2) {
      const double *a = hex_xyz(&surface->vertices[edges[i].low]), *b = hex_xyz(&surface->vertices[edges[i].high]);
      double axis[3], reference[3] = {0, 0, 0}, u[3] = {0, 0, 0}, w[3];
      hex_vec_sub_points(b, a, axis);
      hex_vec_normalize(axis);
      entries.clear();
      for (std::int64_t r = i; r < j; ++r) {
        const hex_triangle &t = surface->triangles[edges[r].triangle];
        const hex_vertex *apex = t.v[0];
        for (const hex_vertex *v : t.v)
          if (number(v) != edges[i].low && number(v) != edges[i].high) apex = v;
        double d[3];
        hex_vec_sub_points(hex_xyz(apex), a, d);
        const double along = hex_vec_dot(d, axis);
        for (int c = 0; c < 3; ++c) d[c] -= along * axis[c];
        hex_vec_normalize(d);
        if (r == i) hex_vec_copy(d, reference), hex_vec_cross(axis, reference, u);
        const double angle = std::atan2(hex_vec_dot(d, u), hex_vec_dot(d, reference));
        double n[3];
        hex_triangle_corner_normal(t, n);
        hex_vec_cross(axis, d, w);  // the way the angle grows, at this triangle
        const std::int64_t front = 2 * static_cast<std::int64_t>(edges[r].triangle) + 1, back = front - 1;
        const bool front_ahead = hex_vec_dot(n, w) > 0;
        entries.push_back({angle, front_ahead ? front : back, front_ahead ? back : front});
      }
      std::sort(entries.begin(), entries.end(), [](const fan_entry &p, const fan_entry &q) { return p.angle < q.angle; });
      for (std::size_t r = 0; r < entries.size(); ++r) join(entries[r].ahead, entries[(r + 1) % entries.size()].behind);
    }
    i = j;
  }
  for (std::uint64_t i = 0; i < 2 * slots; ++i) set[i] = root(static_cast<std::int64_t>(i));
  hex_free(k, edges);
}
