#ifndef LISSORA_TESTS_LISSORA_CHECKS_H
#define LISSORA_TESTS_LISSORA_CHECKS_H

// Checks of a remeshed surface written for the tests alone, sharing no code
// with the optimiser or the surface mesher: the two size maps of the tests
// as formulas, metric edge lengths, and point-to-triangle distances.

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "testing/surface_io.h"

namespace lsr_test {

using P3 = std::array<double, 3>;

// A point source at (1, 0, 0): sizes from 0.06 there to about 0.3 across.
inline double point_source_size(const P3 &p) {
  const double d = std::sqrt((p[0] - 1) * (p[0] - 1) + p[1] * p[1] + p[2] * p[2]);
  return 0.06 + 0.12 * d;
}

// A constant anisotropic metric: sizes 0.08 along x, 0.2 along y and z, its
// axes turned by 30 degrees about z.
inline std::array<double, 6> stretched_metric() {
  const double c = std::cos(std::acos(-1.0) / 6), s = std::sin(std::acos(-1.0) / 6);
  const double a = 1 / (0.08 * 0.08), b = 1 / (0.2 * 0.2);
  // R diag(a, b, b) R^T, R the rotation by 30 degrees about z.
  return {a * c * c + b * s * s, (a - b) * c * s, a * s * s + b * c * c, 0, 0, b};
}

inline double metric_length(const std::array<double, 6> &m, const P3 &a, const P3 &b) {
  const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  return std::sqrt(m[0] * e[0] * e[0] + m[2] * e[1] * e[1] + m[5] * e[2] * e[2] +
                   2 * (m[1] * e[0] * e[1] + m[3] * e[0] * e[2] + m[4] * e[1] * e[2]));
}

// An edge's length under the test's map, the map read at the edge's middle.
inline double map_length(bool anisotropic, const P3 &a, const P3 &b) {
  if (anisotropic) return metric_length(stretched_metric(), a, b);
  const P3 m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  const double l = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
  return l / point_source_size(m);
}

// The map as a size map of the core on a mesh's vertices.
inline quorvane_sizemap_t *test_map(quorvane_mesh_t *mesh, bool anisotropic) {
  int nv = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_sizemap_t *map = quorvane_sizemap_new_in_memory(mesh, anisotropic ? 8 : 4);
  for (int v = 1; map && v <= nv; ++v) {
    P3 p;
    quorvane_mesh_get_vertex_coordinates(mesh, v, p.data());
    if (anisotropic) {
      const auto m = stretched_metric();
      quorvane_sizemap_aniso_mesh_vertex_set_metric(map, v, m.data());
    } else {
      const double h = point_source_size(p);
      quorvane_sizemap_iso_mesh_vertex_set_size(map, v, &h);
    }
  }
  return map;
}

inline P3 sub(const P3 &a, const P3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline double dot(const P3 &a, const P3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Distance from p to triangle (a, b, c): the projection when it falls inside,
// else the nearest of the three sides.
inline double segment_distance(const P3 &p, const P3 &a, const P3 &b) {
  const P3 ab = sub(b, a), ap = sub(p, a);
  const double len2 = dot(ab, ab);
  const double t = len2 > 0 ? std::clamp(dot(ap, ab) / len2, 0.0, 1.0) : 0.0;
  const P3 q{a[0] + t * ab[0] - p[0], a[1] + t * ab[1] - p[1], a[2] + t * ab[2] - p[2]};
  return std::sqrt(dot(q, q));
}

inline double triangle_distance(const P3 &p, const P3 &a, const P3 &b, const P3 &c) {
  const P3 u = sub(b, a), w = sub(c, a), ap = sub(p, a);
  const P3 n{u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  const double nn = dot(n, n);
  if (nn > 0) {
    // Barycentric coordinates of the projection.
    const double uu = dot(u, u), ww = dot(w, w), uw = dot(u, w), pu = dot(ap, u), pw = dot(ap, w);
    const double det = uu * ww - uw * uw;
    const double s = (ww * pu - uw * pw) / det, t = (uu * pw - uw * pu) / det;
    if (s >= 0 && t >= 0 && s + t <= 1) return std::fabs(dot(ap, n)) / std::sqrt(nn);
  }
  return std::min({segment_distance(p, a, b), segment_distance(p, b, c), segment_distance(p, c, a)});
}

inline double diagonal(const qv_surfaces::Surface &s) {
  P3 lo = s.xyz[0], hi = s.xyz[0];
  for (const P3 &p : s.xyz)
    for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], p[i]), hi[i] = std::max(hi[i], p[i]);
  const P3 d = sub(hi, lo);
  return std::sqrt(dot(d, d));
}

// The farthest vertex of `out` from the surface `in`, in diagonals of `in`.
inline double farthest_off(const qv_surfaces::Surface &out, const qv_surfaces::Surface &in) {
  double worst = 0;
  for (const P3 &p : out.xyz) {
    double d = 1e300;
    for (const auto &t : in.triangles) d = std::min(d, triangle_distance(p, in.xyz[t[0]], in.xyz[t[1]], in.xyz[t[2]]));
    worst = std::max(worst, d);
  }
  return worst / diagonal(in);
}

// Share of the triangles' edges (each edge once) whose map length lies in
// [1/sqrt2, sqrt2].
inline double share_on_size(const qv_surfaces::Surface &s, bool anisotropic) {
  std::vector<std::array<int, 2>> edges;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k) edges.push_back({std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])});
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  int good = 0;
  for (const auto &e : edges) {
    const double l = map_length(anisotropic, s.xyz[e[0]], s.xyz[e[1]]);
    good += l >= 1 / std::sqrt(2.0) && l <= std::sqrt(2.0);
  }
  return edges.empty() ? 0 : static_cast<double>(good) / static_cast<double>(edges.size());
}

// The triangles of a mesh on the vertices they use (a volume mesh's inner
// vertices left out), renumbered from 0 in order.
inline qv_surfaces::Surface surface_of(quorvane_mesh_t *m) {
  qv_surfaces::Surface s;
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  quorvane_mesh_get_triangle_count(m, &nt);
  std::vector<int> number(static_cast<std::size_t>(nv) + 1, -1);
  std::vector<std::array<int, 3>> triangles;
  for (int t = 1; t <= nt; ++t) {
    int v[3];
    quorvane_mesh_get_triangle_vertices(m, t, v);
    triangles.push_back({v[0], v[1], v[2]});
    for (int k = 0; k < 3; ++k) number[v[k]] = 0;
  }
  for (int v = 1; v <= nv; ++v)
    if (number[v] == 0) {
      number[v] = static_cast<int>(s.xyz.size());
      s.xyz.emplace_back();
      quorvane_mesh_get_vertex_coordinates(m, v, s.xyz.back().data());
    }
  for (const auto &t : triangles) s.triangles.push_back({number[t[0]], number[t[1]], number[t[2]]});
  return s;
}

}  // namespace lsr_test

#endif
