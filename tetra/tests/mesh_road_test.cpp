// Closed surfaces meshed through the exported functions without
// optimisation, each result checked against its input: valid positive
// elements, the boundary faces exactly the input triangles, the input
// vertices first and unchanged, every vertex used, the enclosed volume
// matched, the required edges present, the expected subdomains.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "kernel_table.h"
#include "mesh_checker.h"
#include "test_meshes.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra_session.h"

namespace {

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
      v += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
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
};

Surface cube(int n) {
  Surface s;
  std::map<std::array<int, 3>, int> ids;
  auto at = [&](int i, int j, int k) {
    const std::array<int, 3> key{i, j, k};
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    return ids[key] = s.vertex(double(i) / n, double(j) / n, double(k) / n);
  };
  // Each face as an n x n grid, outward.
  for (int a = 0; a < 3; ++a)
    for (int side = 0; side < 2; ++side)
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          auto p = [&](int u, int v) {
            std::array<int, 3> c{};
            c[a] = side * n;
            c[(a + 1) % 3] = u;
            c[(a + 2) % 3] = v;
            return at(c[0], c[1], c[2]);
          };
          const int q[4] = {p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)};
          if (side == 1) {
            s.triangles.push_back({q[0], q[1], q[2]});
            s.triangles.push_back({q[0], q[2], q[3]});
          } else {
            s.triangles.push_back({q[0], q[2], q[1]});
            s.triangles.push_back({q[0], q[3], q[2]});
          }
        }
  return s;
}

Surface sphere(int n, double radius = 1, double cx = 0) {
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

Surface torus(int nu, int nv) {
  Surface s;
  s.grid(nu, nv, true, [&](int i, int j) {
    const double u = 2 * std::numbers::pi * i / nu, v = 2 * std::numbers::pi * j / nv, r = 2 + 0.7 * std::cos(v);
    return std::array<double, 3>{r * std::cos(u), r * std::sin(u), 0.7 * std::sin(v)};
  });
  if (s.volume6() < 0) s.flip();
  return s;
}

// The outer sphere and an inner one facing inward: the shell between them.
Surface nested_spheres() {
  Surface s = sphere(8, 2);
  Surface inner = sphere(5, 0.8);
  inner.flip();
  const int offset = static_cast<int>(s.xyz.size());
  s.xyz.insert(s.xyz.end(), inner.xyz.begin(), inner.xyz.end());
  for (Triangle t : inner.triangles) s.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  return s;
}

// The twisted triangular prism whose side quadrilaterals fold inward
// (each split from a bottom vertex to the next top vertex): no
// tetrahedralisation of its six vertices exists, the recovery must add a
// point.
Surface twisted_prism() {
  Surface s;
  const double turn = std::numbers::pi / 6;
  for (int level = 0; level < 2; ++level)
    for (int i = 0; i < 3; ++i) {
      const double a = 2 * std::numbers::pi * i / 3 + level * turn;
      s.vertex(std::cos(a), std::sin(a), level);
    }
  s.triangles = {{1, 3, 2}, {4, 5, 6}};
  for (int i = 0; i < 3; ++i) {
    const int b0 = i + 1, b1 = (i + 1) % 3 + 1, t0 = b0 + 3, t1 = b1 + 3;
    s.triangles.push_back({b0, b1, t1});
    s.triangles.push_back({b0, t1, t0});
  }
  return s;
}

// The cube with two required edges inside it, between four free vertices.
Surface cube_with_free_edges() {
  Surface s = cube(3);
  const int a = s.vertex(0.3, 0.35, 0.4), b = s.vertex(0.7, 0.6, 0.55), c = s.vertex(0.4, 0.7, 0.3),
            d = s.vertex(0.6, 0.3, 0.7);
  s.edges = {{a, b}, {c, d}};
  return s;
}

quorvane_mesh_t *in_memory(quorvane_context_t *context, const Surface &s) {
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

// Stand-ins of the optimisation stages that are not built yet: level
// "none" changes nothing there.
template <class Fn>
struct Quiet;
template <class R, class... A>
struct Quiet<R (*)(A...)> {
  static R call(A...) { return R(); }
};

struct Road {
  const char *name;
  Surface surface;
};

class MeshRoad : public ::testing::TestWithParam<int> {};

std::vector<Road> roads() {
  Surface cavity = nested_spheres();
  cavity.subdomains = 1;
  return {{"cube", cube(4)},
          {"sphere", sphere(10)},
          {"torus", torus(24, 10)},
          {"cavity", cavity},
          {"twisted prism", twisted_prism()},
          {"cube with required free edges", cube_with_free_edges()}};
}

TEST_P(MeshRoad, ClosedSurfaceBecomesAValidVolumeMesh) {
  const Road road = roads()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(road.name);
  const Surface &s = road.surface;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  ASSERT_NE(session, nullptr);
  tet_kernel_table kernels = tet_default_kernels();
  kernels.optim = Quiet<decltype(kernels.optim)>::call;
  kernels.optrac = Quiet<decltype(kernels.optrac)>::call;
  kernels.optsli = Quiet<decltype(kernels.optsli)>::call;
  session->kernels = &kernels;
  quorvane_mesh_t *input = in_memory(context, s);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", "0"), 0);
  const int status = quorvane_tetra_mesh(session, 0);
  ASSERT_TRUE(status == 0 || status == 1) << status;
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_tetra_get_mesh(session, &out), 0);
  ASSERT_NE(out, nullptr);

  int nv = 0, nt = 0;
  quorvane_mesh_get_vertex_count(out, &nv);
  quorvane_mesh_get_tetrahedron_count(out, &nt);
  ASSERT_GT(nt, 0);
  const int nin = static_cast<int>(s.xyz.size());
  ASSERT_GE(nv, nin);
  tetra_kit::TestMesh m;
  for (int v = 1; v <= nv; ++v) {
    double x[3];
    quorvane_mesh_get_vertex_coordinates(out, v, x);
    m.add_vertex(x[0], x[1], x[2]);
    if (v <= nin)
      for (int a = 0; a < 3; ++a) EXPECT_EQ(x[a], s.xyz[v - 1][a]) << "input vertex " << v << " moved";
  }
  std::vector<char> used(nv + 1, 0);
  double volume6 = 0;
  std::map<std::array<int, 3>, int> faces;
  std::set<std::array<int, 2>> edges;
  for (int t = 1; t <= nt; ++t) {
    int c[4];
    quorvane_mesh_get_tetrahedron_vertices(out, t, c);
    m.add_element(c[0], c[1], c[2], c[3]);
    for (int v : c) used[v] = 1;
    const auto &a = m.coor;
    auto p = [&](int v, int i) { return a[3 * (v - 1) + i]; };
    double u[3], w[3], z[3];
    for (int i = 0; i < 3; ++i) u[i] = p(c[1], i) - p(c[0], i), w[i] = p(c[2], i) - p(c[0], i), z[i] = p(c[3], i) - p(c[0], i);
    const double six = u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) + u[2] * (w[0] * z[1] - w[1] * z[0]);
    EXPECT_GT(six, 0) << "element " << t;
    volume6 += six;
    const int f[4][3] = {{c[1], c[2], c[3]}, {c[0], c[2], c[3]}, {c[0], c[1], c[3]}, {c[0], c[1], c[2]}};
    for (const auto &face : f) {
      std::array<int, 3> key{face[0], face[1], face[2]};
      std::sort(key.begin(), key.end());
      ++faces[key];
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) edges.insert({std::min(c[i], c[j]), std::max(c[i], c[j])});
  }
  EXPECT_EQ(std::count(used.begin() + 1, used.end(), 0), 0) << "unused vertices";
  std::set<std::array<int, 3>> boundary, given;
  for (const auto &[key, count] : faces) {
    EXPECT_LE(count, 2);
    if (count == 1) boundary.insert(key);
  }
  for (Triangle t : s.triangles) {
    std::sort(t.begin(), t.end());
    given.insert(t);
  }
  EXPECT_EQ(boundary, given);
  for (const Edge &e : s.edges) EXPECT_TRUE(edges.count({std::min(e[0], e[1]), std::max(e[0], e[1])})) << e[0] << "-" << e[1];
  EXPECT_NEAR(volume6, s.volume6(), 1e-9 * std::abs(s.volume6()));
  tetra_kit::link_mesh(m);
  EXPECT_EQ(tetra_kit::check_mesh(m), "");
  int count = -1;
  EXPECT_EQ(quorvane_tetra_get_subdomain_count(session, &count), 0);
  EXPECT_EQ(count, s.subdomains);
  EXPECT_GT(nv, nin) << "no field point nor recovery point";

  quorvane_tetra_regain_mesh(session, out);
  quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

INSTANTIATE_TEST_SUITE_P(Surfaces, MeshRoad, ::testing::Range(0, 6));

}  // namespace
