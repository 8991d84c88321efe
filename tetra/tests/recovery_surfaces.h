#ifndef QV_TETRA_RECOVERY_SURFACES_H
#define QV_TETRA_RECOVERY_SURFACES_H

// Small closed surfaces whose boundary recovery is known: already Delaunay,
// skinny, needing an added point, or crossing itself.

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "quorvane/mesh.h"

namespace recovery_surfaces {

struct Surface {
  std::vector<std::array<double, 3>> v;
  std::vector<std::array<int, 3>> f;  // from 0, outward
};

inline quorvane_mesh_t *to_mesh(quorvane_context_t *context, const Surface &s) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(m, static_cast<int>(s.v.size()));
  for (std::size_t i = 0; i < s.v.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i) + 1, s.v[i].data());
  quorvane_mesh_set_triangle_count(m, static_cast<int>(s.f.size()));
  for (std::size_t i = 0; i < s.f.size(); ++i) {
    const int t[3] = {s.f[i][0] + 1, s.f[i][1] + 1, s.f[i][2] + 1};
    quorvane_mesh_set_triangle_vertices(m, static_cast<int>(i) + 1, t);
  }
  return m;
}

inline Surface regular_tetrahedron() {
  const double a = 1 / std::sqrt(8.0);
  return {{{a, a, a}, {a, -a, -a}, {-a, a, -a}, {-a, -a, a}}, {{0, 1, 2}, {0, 3, 1}, {0, 2, 3}, {1, 3, 2}}};
}

// The unit sphere in `lon` meridians and `lat` bands: long thin triangles
// at the poles and along the bands.
inline Surface skinny_sphere(int lon, int lat) {
  Surface s;
  s.v.push_back({0, 0, 1});
  for (int i = 1; i < lat; ++i)
    for (int j = 0; j < lon; ++j) {
      const double t = M_PI * i / lat, p = 2 * M_PI * j / lon;
      s.v.push_back({std::sin(t) * std::cos(p), std::sin(t) * std::sin(p), std::cos(t)});
    }
  s.v.push_back({0, 0, -1});
  const int south = static_cast<int>(s.v.size()) - 1;
  auto ring = [&](int i, int j) { return 1 + (i - 1) * lon + (j % lon); };
  for (int j = 0; j < lon; ++j) {
    s.f.push_back({0, ring(1, j), ring(1, j + 1)});
    for (int i = 1; i + 1 < lat; ++i) {
      s.f.push_back({ring(i, j), ring(i + 1, j), ring(i + 1, j + 1)});
      s.f.push_back({ring(i, j), ring(i + 1, j + 1), ring(i, j + 1)});
    }
    s.f.push_back({south, ring(lat - 1, j + 1), ring(lat - 1, j)});
  }
  return s;
}

// A triangular prism whose top is turned by `degrees`, each side split by
// the diagonal that the turn makes reflex: no tetrahedra of its own
// vertices fill it.
inline Surface twisted_prism(double degrees) {
  Surface s;
  const double turn = degrees * M_PI / 180;
  for (int z = 0; z < 2; ++z)
    for (int i = 0; i < 3; ++i) {
      const double a = 2 * M_PI * i / 3 + z * turn;
      s.v.push_back({std::cos(a), std::sin(a), 1.2 * z});
    }
  s.f = {{0, 2, 1}, {3, 4, 5}};
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    s.f.push_back({i, j, 3 + j});
    s.f.push_back({i, 3 + j, 3 + i});
  }
  return s;
}

// Two tetrahedra skins through each other.
inline Surface crossing_tetrahedra() {
  Surface a = regular_tetrahedron(), b = regular_tetrahedron();
  for (auto &p : b.v) p = {p[0] + 0.2, -p[1] + 0.1, p[2] + 0.15};
  for (auto &t : b.f) {
    std::swap(t[1], t[2]);
    for (int &x : t) x += 4;
  }
  a.v.insert(a.v.end(), b.v.begin(), b.v.end());
  a.f.insert(a.f.end(), b.f.begin(), b.f.end());
  return a;
}

}  // namespace recovery_surfaces

#endif
