#ifndef QV_TETRA_ROAD_SURFACES_H
#define QV_TETRA_ROAD_SURFACES_H

// Closed surfaces for whole runs of the mesher, built in memory, and the
// check of a run's output against the surface it was given.

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "tetra/tests/kit/mesh_checker.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"
#include "tetra/tests/kit/test_meshes.h"

namespace road {

using Triangle = std::array<int, 3>;
using Edge = std::array<int, 2>;

struct Surface {
  std::vector<std::array<double, 3>> xyz;
  std::vector<Triangle> triangles;
  std::vector<Edge> edges;  // required free edges
  int subdomains = 1;

  int vertex(double x, double y, double z) {
    xyz.push_back({x, y, z});
    return static_cast<int>(xyz.size());
  }
  // Six times the enclosed volume (outward triangles).
  double volume6() const {
    double v = 0;
    for (const Triangle &t : triangles) {
      const auto &a = xyz[t[0] - 1], &b = xyz[t[1] - 1], &c = xyz[t[2] - 1];
      v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return v;
  }
  // A ring-by-ring surface of revolution or a torus from a grid of (u, v).
  template <class Point>
  void grid(int nu, int nv, bool close_v, Point point) {
    const int base = static_cast<int>(xyz.size());
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < nv; ++j) {
        const auto p = point(i, j);
        vertex(p[0], p[1], p[2]);
      }
    auto id = [&](int i, int j) { return base + (i % nu) * nv + (j % nv) + 1; };
    for (int i = 0; i < nu; ++i)
      for (int j = 0; j < (close_v ? nv : nv - 1); ++j) {
        triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
        triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
      }
  }
  void flip() {
    for (Triangle &t : triangles) std::swap(t[1], t[2]);
  }
  // Appends another surface's vertices and triangles.
  void add(const Surface &other) {
    const int offset = static_cast<int>(xyz.size());
    xyz.insert(xyz.end(), other.xyz.begin(), other.xyz.end());
    for (Triangle t : other.triangles) triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  }
  void translate(double dx, double dy, double dz) {
    for (auto &p : xyz) p[0] += dx, p[1] += dy, p[2] += dz;
  }
};

// The box [0, sx] x [0, sy] x [0, sz], each face an n x n grid, outward.
inline Surface box(int n, double sx = 1, double sy = 1, double sz = 1) {
  Surface s;
  std::map<std::array<int, 3>, int> ids;
  const double side[3] = {sx, sy, sz};
  auto at = [&](int i, int j, int k) {
    const std::array<int, 3> key{i, j, k};
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    return ids[key] = s.vertex(side[0] * i / n, side[1] * j / n, side[2] * k / n);
  };
  for (int a = 0; a < 3; ++a)
    for (int face = 0; face < 2; ++face)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          auto p = [&](int u, int v) {
            std::array<int, 3> c{};
            c[a] = face * n;
            c[(a + 1) % 3] = u;
            c[(a + 2) % 3] = v;
            return at(c[0], c[1], c[2]);
          };
          const int q[4] = {p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)};
          if (face == 1) {
            s.triangles.push_back({q[0], q[1], q[2]});
            s.triangles.push_back({q[0], q[2], q[3]});
          } else {
            s.triangles.push_back({q[0], q[2], q[1]});
            s.triangles.push_back({q[0], q[3], q[2]});
          }
        }
  return s;
}

inline Surface cube(int n) { return box(n); }

inline Surface sphere(int n, double radius = 1, double cx = 0) {
  Surface s;
  const int top = s.vertex(cx, 0, radius);
  const int rings = n, around = 2 * n;
  for (int i = 1; i < rings; ++i) {
    const double phi = std::numbers::pi * i / rings;
    for (int j = 0; j < around; ++j) {
      const double th = 2 * std::numbers::pi * j / around;
      s.vertex(cx + radius * std::sin(phi) * std::cos(th), radius * std::sin(phi) * std::sin(th),
               radius * std::cos(phi));
    }
  }
  const int bottom = s.vertex(cx, 0, -radius);
  auto id = [&](int i, int j) { return top + 1 + (i - 1) * around + (j % around); };
  for (int j = 0; j < around; ++j) {
    s.triangles.push_back({top, id(1, j), id(1, j + 1)});
    s.triangles.push_back({bottom, id(rings - 1, j + 1), id(rings - 1, j)});
  }
  for (int i = 1; i + 1 < rings; ++i)
    for (int j = 0; j < around; ++j) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  return s;
}

// The kit's torus at twice its size (radii 2 and 0.7), numbered from 1.
inline Surface torus(int nu, int nv) {
  const qv_surfaces::Surface t = qv_surfaces::torus(nu, nv);
  Surface s;
  for (const auto &p : t.xyz) s.vertex(2 * p[0], 2 * p[1], 2 * p[2]);
  for (const auto &tri : t.triangles) s.triangles.push_back({tri[0] + 1, tri[1] + 1, tri[2] + 1});
  if (s.volume6() < 0) s.flip();
  return s;
}

// The outer sphere and an inner one facing inward: the shell between them.
inline Surface nested_spheres() {
  Surface s = sphere(8, 2);
  Surface inner = sphere(5, 0.8);
  inner.flip();
  s.add(inner);
  return s;
}

// A cone of `around` sides, base radius r at z = 0 and apex at height h,
// its base a fan around its centre.
inline Surface cone(int around, double r, double h) {
  Surface s;
  const int apex = s.vertex(0, 0, h), centre = s.vertex(0, 0, 0);
  for (int j = 0; j < around; ++j) {
    const double th = 2 * std::numbers::pi * j / around;
    s.vertex(r * std::cos(th), r * std::sin(th), 0);
  }
  for (int j = 0; j < around; ++j) {
    const int a = 3 + j, b = 3 + (j + 1) % around;
    s.triangles.push_back({apex, a, b});
    s.triangles.push_back({centre, b, a});
  }
  return s;
}

// The kit's icosphere refined `levels` times, scaled to `radius`, turned
// outward.
inline Surface icosphere(int levels, double radius = 1) {
  const qv_surfaces::Surface s = qv_surfaces::icosphere(levels);
  Surface out;
  for (const auto &p : s.xyz) out.vertex(radius * p[0], radius * p[1], radius * p[2]);
  for (const auto &t : s.triangles) out.triangles.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  if (out.volume6() < 0) out.flip();
  return out;
}

// The mean length of the triangles' sides.
inline double mean_edge(const Surface &s) {
  double sum = 0;
  for (const auto &t : s.triangles)
    for (int i = 0; i < 3; ++i) {
      const auto &a = s.xyz[t[i] - 1], &b = s.xyz[t[(i + 1) % 3] - 1];
      sum += std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
    }
  return sum / (3.0 * static_cast<double>(s.triangles.size()));
}

inline quorvane_mesh_t *in_memory(quorvane_context_t *context, const Surface &s) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(m, static_cast<int>(s.xyz.size()));
  for (std::size_t i = 0; i < s.xyz.size(); ++i)
    quorvane_mesh_set_vertex_coordinates(m, static_cast<int>(i) + 1, s.xyz[i].data());
  quorvane_mesh_set_triangle_count(m, static_cast<int>(s.triangles.size()));
  for (std::size_t t = 0; t < s.triangles.size(); ++t)
    quorvane_mesh_set_triangle_vertices(m, static_cast<int>(t) + 1, s.triangles[t].data());
  quorvane_mesh_set_edge_count(m, static_cast<int>(s.edges.size()));
  for (std::size_t e = 0; e < s.edges.size(); ++e)
    quorvane_mesh_set_edge_vertices(m, static_cast<int>(e) + 1, s.edges[e].data());
  return m;
}

// The first fault of an output mesh against its input surface, or "":
// elements of positive volume with mutual neighbours, the input vertices
// first and unchanged, every input triangle a face of the mesh, and every
// face on the mesh's boundary an input triangle (the last two only when
// `conforming`).
inline std::string output_fault(quorvane_mesh_t *out, const Surface &s, bool conforming = true) {
  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_tetrahedron_count(out, &nt);
  if (nt <= 0) return "no elements";
  const int nin = static_cast<int>(s.xyz.size());
  if (conforming && nv < nin) return "fewer vertices than the input";
  tetra_kit::TestMesh m;
  for (int v = 1; v <= nv; ++v) {
    double x[3];
    if (quorvane_mesh_get_vertex_coordinates(out, v, x) != 0)
      return "vertex " + std::to_string(v) + " unreadable";
    m.add_vertex(x[0], x[1], x[2]);
    if (conforming && v <= nin && (x[0] != s.xyz[v - 1][0] || x[1] != s.xyz[v - 1][1] || x[2] != s.xyz[v - 1][2]))
      return "input vertex " + std::to_string(v) + " moved";
  }
  std::map<std::array<int, 3>, int> faces;
  for (int t = 1; t <= nt; ++t) {
    int c[4];
    if (quorvane_mesh_get_tetrahedron_vertices(out, t, c) != 0)
      return "element " + std::to_string(t) + " unreadable";
    for (int v : c)
      if (v < 1 || v > nv) return "element " + std::to_string(t) + " names vertex " + std::to_string(v);
    m.add_element(c[0], c[1], c[2], c[3]);
    const int f[4][3] = {{c[1], c[2], c[3]}, {c[0], c[2], c[3]}, {c[0], c[1], c[3]}, {c[0], c[1], c[2]}};
    for (const auto &face : f) {
      std::array<int, 3> key{face[0], face[1], face[2]};
      std::sort(key.begin(), key.end());
      ++faces[key];
    }
  }
  std::set<std::array<int, 3>> given;
  for (Triangle t : s.triangles) {
    if (!conforming) break;
    std::sort(t.begin(), t.end());
    given.insert(t);
    if (!faces.count(t))
      return "input triangle " + std::to_string(t[0]) + " " + std::to_string(t[1]) + " " +
             std::to_string(t[2]) + " is no face of the mesh";
  }
  for (const auto &[key, count] : faces) {
    if (count > 2) return "a face in three elements";
    if (conforming && count == 1 && !given.count(key))
      return "boundary face " + std::to_string(key[0]) + " " + std::to_string(key[1]) + " " +
             std::to_string(key[2]) + " is no input triangle";
  }
  tetra_kit::link_mesh(m);
  return tetra_kit::check_mesh(m);
}

}  // namespace road

#endif
