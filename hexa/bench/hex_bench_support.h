#ifndef QV_HEX_BENCH_SUPPORT_H
#define QV_HEX_BENCH_SUPPORT_H

// What the hexa benchmarks share: a wall clock, a kernel with the settings
// a compute loads, a generated surface as the kernel's input mesh, and a
// grid of hexahedra.

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "hexa/kernel/records/hex_kernel.h"
#include "testing/surface_io.h"

namespace hex_bench {

inline double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A kernel of its own (release with hex_kernel_release and
// hex_kernel_delete) with ridges, sharp angles and coarse checks on.
inline hex_kernel *kernel(int min_level, int max_level) {
  hex_kernel *k = hex_kernel_alloc();
  k->ridge_cosine = 0.5, k->sharp_cosine = -0.4999999999999998, k->compute_ridges = 1;
  k->subdomains_mode = 3, k->reference_ridges = 1, k->check_coarse_hexahedra = 1, k->recover_sharp_angles = 1;
  k->min_level = min_level, k->max_level = max_level;
  k->filter_factor = 1.0;
  return k;
}

// The kernel's copy of `shape` (references from `refs`, else 1). Call
// inside a run guard.
inline hex_mesh *surface(hex_kernel *k, const qv_surfaces::Surface &shape, const std::vector<int> &refs = {}) {
  hex_mesh *m = hex_mesh_alloc(k, static_cast<std::int32_t>(shape.xyz.size()), 0,
                               static_cast<std::int32_t>(shape.triangles.size()), 0, 0, 0);
  for (std::int32_t i = 1; i <= m->vertex_count; ++i) {
    hex_vertex &v = m->vertices[i];
    v.x = shape.xyz[i - 1][0], v.y = shape.xyz[i - 1][1], v.z = shape.xyz[i - 1][2];
    v.index = i;
  }
  for (std::int32_t i = 1; i <= m->triangle_count; ++i) {
    hex_triangle &t = m->triangles[i];
    for (int c = 0; c < 3; ++c) t.v[c] = &m->vertices[shape.triangles[i - 1][c] + 1];
    t.ref = refs.empty() ? 1 : refs[i - 1];
    t.index = i;
  }
  return m;
}

// An n^3 grid of unit hexahedra of subdomain 2 and size 1, not linked,
// inner vertices moved by up to `jitter` on each axis from a fixed seed.
// Call inside a run guard.
inline hex_mesh *grid(hex_kernel *k, int n, double jitter) {
  const int side = n + 1;
  hex_mesh *mesh = hex_mesh_alloc(k, side * side * side, 0, 0, 0, n * n * n, 0);
  auto number = [&](int i, int j, int l) { return 1 + i + side * (j + side * l); };
  std::mt19937 random(11);
  std::uniform_real_distribution<double> shift(-jitter, jitter);
  for (int l = 0; l <= n; ++l)
    for (int j = 0; j <= n; ++j)
      for (int i = 0; i <= n; ++i) {
        hex_vertex &v = mesh->vertices[number(i, j, l)];
        v.x = i, v.y = j, v.z = l, v.index = number(i, j, l);
        if (jitter > 0 && i > 0 && j > 0 && l > 0 && i < n && j < n && l < n)
          v.x += shift(random), v.y += shift(random), v.z += shift(random);
      }
  int h = 0;
  for (int l = 0; l < n; ++l)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        hex_hexahedron &e = mesh->hexahedra[++h];
        for (int c = 0; c < 8; ++c)
          e.v[c] = &mesh->vertices[number(i + kHexReferenceSides[c][0], j + kHexReferenceSides[c][1],
                                          l + kHexReferenceSides[c][2])];
        e.subdomain = 2, e.size = 1;
      }
  return mesh;
}

}  // namespace hex_bench

#endif
