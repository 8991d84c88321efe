#ifndef QV_HYB_TESTS_MIXED_GRID_H
#define QV_HYB_TESTS_MIXED_GRID_H

// A volume mesh of all four kinds for the smoother's tests, its
// coordinates and its worst element by the smoother's own measures.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "hybrid/kernel/smoother/hyb_smooth.h"
#include "quorvane/mesh.h"

namespace hyb_test {

// An n x n x n grid of unit cubes, layered by z: hexahedra, six pyramids
// round a centre vertex, two prisms, six tetrahedra. Boundary vertices
// required (no faces given).
struct Mixed {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 4>> tets;
  std::vector<std::array<int, 5>> pyramids;
  std::vector<std::array<int, 6>> prisms;
  std::vector<std::array<int, 8>> hexas;
  std::vector<int> required;
  int n;
  int id(int i, int j, int k) const { return (k * (n + 1) + j) * (n + 1) + i; }
  explicit Mixed(int n_, bool all_hexa = false, bool all_prism = false) : n(n_) {
    for (int k = 0; k <= n; ++k)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
          xyz.push_back({double(i), double(j), double(k)});
          required.push_back(i == 0 || j == 0 || k == 0 || i == n || j == n || k == n);
        }
    for (int k = 0; k < n; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const int c[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),     id(i, j + 1, k),
                            id(i, j, k + 1),     id(i + 1, j, k + 1),     id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
          const int layer = all_hexa ? 0 : all_prism ? 2 : k % 4;
          if (layer == 0) {
            hexas.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
          } else if (layer == 1) {
            const int m = static_cast<int>(xyz.size());
            xyz.push_back({i + 0.5, j + 0.5, k + 0.5});
            required.push_back(0);
            // Each face of the cube as a base whose normal points at the centre.
            const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1}, {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
            for (const auto &f : faces) pyramids.push_back({c[f[0]], c[f[1]], c[f[2]], c[f[3]], m});
          } else if (layer == 2) {
            prisms.push_back({c[0], c[1], c[2], c[4], c[5], c[6]});
            prisms.push_back({c[0], c[2], c[3], c[4], c[6], c[7]});
          } else {
            // Kuhn's six tetrahedra along the diagonal 0-6.
            const int path[6][2] = {{1, 2}, {2, 3}, {3, 7}, {7, 4}, {4, 5}, {5, 1}};
            for (const auto &p : path) tets.push_back({c[0], c[p[0]], c[p[1]], c[6]});
          }
        }
  }
  void jitter(double amount, unsigned seed) {
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> d(-amount, amount);
    for (std::size_t v = 0; v < xyz.size(); ++v)
      if (!required[v])
        for (double &x : xyz[v]) x += d(g);
  }
  quorvane_mesh_t *in_memory(quorvane_context_t *ctx) const {
    quorvane_mesh_t *m = quorvane_mesh_new_in_memory(ctx);
    quorvane_mesh_set_vertex_count(m, static_cast<int>(xyz.size()));
    for (std::size_t v = 0; v < xyz.size(); ++v) {
      quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(v) + 1, xyz[v].data());
      quorvane_mesh_set_vertex_required_property(m, static_cast<int>(v) + 1, &required[v]);
    }
    auto put = [&](auto &list, auto count, auto set) {
      count(m, static_cast<int>(list.size()));
      for (std::size_t e = 0; e < list.size(); ++e) {
        auto c = list[e];
        for (int &x : c) ++x;
        set(m, static_cast<int>(e) + 1, c.data());
      }
    };
    put(tets, quorvane_mesh_set_tetrahedron_count, quorvane_mesh_set_tetrahedron_vertices);
    put(pyramids, quorvane_mesh_set_pyramid_count, quorvane_mesh_set_pyramid_vertices);
    put(prisms, quorvane_mesh_set_prism_count, quorvane_mesh_set_prism_vertices);
    put(hexas, quorvane_mesh_set_hexahedron_count, quorvane_mesh_set_hexahedron_vertices);
    return m;
  }
};

inline std::vector<std::array<double, 3>> coordinates(quorvane_mesh_t *m) {
  int n = 0;
  quorvane_mesh_get_vertex_count(m, &n);
  std::vector<std::array<double, 3>> out(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) quorvane_mesh_get_vertex_coordinates(m, i, out[i - 1].data());
  return out;
}

// The worst quality of the mesh by the smoother's own measures (read
// through a fresh import).
inline double worst(quorvane_mesh_t *m) {
  hyb_smooth_context c{};
  mesh_t *s = nullptr;
  EXPECT_EQ(hyb_smooth_import(&c, m, &s), 0);
  double q = 1;
  for (int e = 1; e <= s->tetra_count; ++e) q = std::fmin(q, hyb_smooth_tetra_quality(s->tetras[e]));
  for (int e = 1; e <= s->pyramid_count; ++e) q = std::fmin(q, hyb_smooth_pyramid_quality(s->pyramids[e]));
  for (int e = 1; e <= s->prism_count; ++e) q = std::fmin(q, hyb_smooth_prism_quality(s->prisms[e]));
  for (int e = 1; e <= s->hexa_count; ++e) q = std::fmin(q, hyb_smooth_hexa_quality(s->hexas[e]));
  hyb_smooth_release_all(&c);
  return q;
}

}  // namespace hyb_test

#endif
