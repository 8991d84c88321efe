#ifndef QV_HYB_TESTS_QUAD_SURFACES_H
#define QV_HYB_TESTS_QUAD_SURFACES_H

// Closed surfaces of quadrangles (and triangles) for the pyramid tests,
// faces looking into the volume they bound, and their in-memory meshes.

#include <array>
#include <cmath>
#include <map>
#include <vector>

#include "quorvane/mesh.h"

namespace hyb_test {

struct QuadSurface {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 4>> quads;
  std::vector<std::array<int, 3>> triangles;
};

// The unit cube of n x n quadrangles a face, looking inwards.
inline QuadSurface quad_box(int n) {
  QuadSurface s;
  std::map<std::array<int, 3>, int> ids;
  auto id = [&](std::array<int, 3> p) {
    auto [it, fresh] = ids.emplace(p, static_cast<int>(s.xyz.size()));
    if (fresh) s.xyz.push_back({p[0] / double(n), p[1] / double(n), p[2] / double(n)});
    return it->second;
  };
  for (int axis = 0; axis < 3; ++axis)
    for (int side = 0; side < 2; ++side)
      for (int u = 0; u < n; ++u)
        for (int v = 0; v < n; ++v) {
          std::array<int, 4> c{};
          const int du[4] = {0, 1, 1, 0}, dv[4] = {0, 0, 1, 1};
          for (int i = 0; i < 4; ++i) {
            std::array<int, 3> p{};
            p[axis] = side * n, p[(axis + 1) % 3] = u + du[i], p[(axis + 2) % 3] = v + dv[i];
            c[i] = id(p);
          }
          // (u, v, axis) is right-handed: side 0 looks along +axis, inwards.
          if (side == 1) std::swap(c[1], c[3]);
          s.quads.push_back(c);
        }
  return s;
}

// A torus of radii 1 and 0.35 cut into nu x nv quadrangles, looking inwards.
inline QuadSurface quad_torus(int nu, int nv) {
  QuadSurface s;
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
      s.xyz.push_back({(1 + 0.35 * std::cos(v)) * std::cos(u), (1 + 0.35 * std::cos(v)) * std::sin(u), 0.35 * std::sin(v)});
    }
  for (int i = 0; i < nu; ++i)
    for (int j = 0; j < nv; ++j) {
      const int a = i * nv + j, b = ((i + 1) % nu) * nv + j, c = ((i + 1) % nu) * nv + (j + 1) % nv,
                d = i * nv + (j + 1) % nv;
      s.quads.push_back({a, d, c, b});
    }
  return s;
}

// Every `every`-th quadrangle cut into two triangles.
inline QuadSurface mixed(QuadSurface s, int every) {
  std::vector<std::array<int, 4>> kept;
  for (std::size_t q = 0; q < s.quads.size(); ++q) {
    const auto &c = s.quads[q];
    if (q % every == 0) {
      s.triangles.push_back({c[0], c[1], c[2]});
      s.triangles.push_back({c[0], c[2], c[3]});
    } else {
      kept.push_back(c);
    }
  }
  s.quads = kept;
  return s;
}

// Volume enclosed by an inward surface (quadrangles as the mean of their
// two diagonal splits).
inline double enclosed_volume(const QuadSurface &s) {
  auto tri = [&](int a, int b, int c) {
    const auto &p = s.xyz[a], &q = s.xyz[b], &r = s.xyz[c];
    return (p[0] * (q[1] * r[2] - q[2] * r[1]) - p[1] * (q[0] * r[2] - q[2] * r[0]) + p[2] * (q[0] * r[1] - q[1] * r[0])) / 6;
  };
  double v = 0;
  for (const auto &t : s.triangles) v += tri(t[0], t[1], t[2]);
  for (const auto &q : s.quads)
    v += 0.5 * (tri(q[0], q[1], q[2]) + tri(q[0], q[2], q[3]) + tri(q[0], q[1], q[3]) + tri(q[1], q[2], q[3]));
  return -v;
}

inline quorvane_mesh_t *quad_surface_in_memory(quorvane_context_t *context, const QuadSurface &s) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(m, static_cast<int>(s.xyz.size()));
  for (std::size_t i = 0; i < s.xyz.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i) + 1, s.xyz[i].data());
  quorvane_mesh_set_triangle_count(m, static_cast<int>(s.triangles.size()));
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    const int c[3] = {s.triangles[t][0] + 1, s.triangles[t][1] + 1, s.triangles[t][2] + 1};
    quorvane_mesh_set_triangle_vertices(m, static_cast<int>(t) + 1, c);
  }
  quorvane_mesh_set_quadrangle_count(m, static_cast<int>(s.quads.size()));
  for (std::size_t q = 0; q < s.quads.size(); ++q) {
    const int c[4] = {s.quads[q][0] + 1, s.quads[q][1] + 1, s.quads[q][2] + 1, s.quads[q][3] + 1};
    quorvane_mesh_set_quadrangle_vertices(m, static_cast<int>(q) + 1, c);
  }
  return m;
}

}  // namespace hyb_test

#endif
