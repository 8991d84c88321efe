#ifndef QV_CLEANER_TEST_SOUP_H
#define QV_CLEANER_TEST_SOUP_H

// A surface given as a raw soup: every triangle with its own three vertices.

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

}  // namespace cln_test

#endif
