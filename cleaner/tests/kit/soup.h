#ifndef QV_CLEANER_TEST_SOUP_H
#define QV_CLEANER_TEST_SOUP_H

// A surface given as a raw soup: every triangle with its own three vertices.

#include <vector>

#include "quorvane/mesh.h"
#include "surface_io.h"

namespace cln_test {

inline qv_surfaces::Surface soup_of(const qv_surfaces::Surface &s) {
  qv_surfaces::Surface out;
  for (const auto &t : s.triangles) {
    const int base = static_cast<int>(out.xyz.size());
    for (int k = 0; k < 3; ++k) out.xyz.push_back(s.xyz[static_cast<std::size_t>(t[k])]);
    out.triangles.push_back({base, base + 1, base + 2});
  }
  return out;
}

// The triangles of a mesh handed back by the cleaner, as a surface.
inline qv_surfaces::Surface triangles_of(quorvane_mesh_t *mesh) {
  qv_surfaces::Surface s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  for (int i = 1; i <= nv; ++i) {
    double c[3];
    quorvane_mesh_get_vertex_coordinates(mesh, i, c);
    s.xyz.push_back({c[0], c[1], c[2]});
  }
  for (int j = 1; j <= nt; ++j) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(mesh, j, v);
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
  }
  return s;
}

// Parts that touch face to face and cross each other, as a soup: the unit
// cubes [0, 1]^3 and [1, 2] x [0, 1]^2 sharing the face x = 1 (its border
// edges in three triangles), and a sphere of radius 0.3 through the first
// cube's top.
inline qv_surfaces::Surface touching_parts() {
  std::vector<int> refs;
  qv_surfaces::Surface parts = qv_surfaces::two_boxes(4, refs);
  const qv_surfaces::Surface ball = qv_surfaces::icosphere(2);
  const int base = static_cast<int>(parts.xyz.size());
  for (const auto &p : ball.xyz) parts.xyz.push_back({0.45 + 0.3 * p[0], 0.55 + 0.3 * p[1], 0.9 + 0.3 * p[2]});
  for (const auto &t : ball.triangles) parts.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  return soup_of(parts);
}

}  // namespace cln_test

#endif
