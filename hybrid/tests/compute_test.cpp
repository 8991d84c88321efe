// Whole hybrid runs through the exported functions on real closed surfaces,
// each result read back through the core mesh API and judged by the test
// kit's mixed-mesh checker.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/kit/mixed_mesh_check.h"
#include "quorvane/hybrid.h"
#include "quorvane/mesh.h"
#include "testing/surface_io.h"

namespace {

using HybridCompute = HybridSessionTest;

// The shape with its faces looking into the volume (the generated
// surfaces look out).
qv_surfaces::Surface inward(qv_surfaces::Surface s) {
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  return s;
}

qv_surfaces::Surface generated(const std::string &name) {
  qv_surfaces::Surface s;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, s)) << name;
  return s;
}

// The output read through the core mesh API only.
struct Output {
  hyb_kit::Mesh mesh;
  std::vector<std::array<int, 4>> triangles;  // vertices and tag
};

Output read_output(quorvane_mesh_t *m) {
  Output o;
  int nv = 0, n = 0;
  quorvane_mesh_get_vertex_count(m, &nv);
  for (int i = 1; i <= nv; ++i) {
    std::array<double, 3> p{};
    quorvane_mesh_get_vertex_coordinates(m, i, p.data());
    o.mesh.points.push_back(p);
  }
  auto read = [&](auto count, auto vertices, auto &out) {
    int c = 0;
    count(m, &c);
    for (int i = 1; i <= c; ++i) {
      typename std::decay_t<decltype(out)>::value_type e{};
      vertices(m, i, e.data());
      for (int &v : e) --v;
      out.push_back(e);
    }
  };
  read(quorvane_mesh_get_tetrahedron_count, quorvane_mesh_get_tetrahedron_vertices, o.mesh.tetrahedra);
  read(quorvane_mesh_get_pyramid_count, quorvane_mesh_get_pyramid_vertices, o.mesh.pyramids);
  read(quorvane_mesh_get_prism_count, quorvane_mesh_get_prism_vertices, o.mesh.prisms);
  read(quorvane_mesh_get_hexahedron_count, quorvane_mesh_get_hexahedron_vertices, o.mesh.hexahedra);
  quorvane_mesh_get_triangle_count(m, &n);
  for (int i = 1; i <= n; ++i) {
    int c[3] = {0, 0, 0}, tag = 0;
    quorvane_mesh_get_triangle_vertices(m, i, c);
    quorvane_mesh_get_triangle_tag(m, i, &tag);
    o.triangles.push_back({c[0] - 1, c[1] - 1, c[2] - 1, tag});
  }
  return o;
}

// Volume enclosed by an inward surface (positive).
double enclosed_volume(const qv_surfaces::Surface &s) {
  double v = 0;
  for (const auto &t : s.triangles) {
    const auto &a = s.xyz[t[0]], &b = s.xyz[t[1]], &c = s.xyz[t[2]];
    v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return -v;
}

std::array<int, 3> sorted(int a, int b, int c) {
  std::array<int, 3> k{a, b, c};
  std::sort(k.begin(), k.end());
  return k;
}

struct Case {
  const char *name;
  qv_surfaces::Surface surface;
  int layers;
  const char *height;
};

std::vector<Case> cases() {
  return {{"icosphere, 0 layers", inward(qv_surfaces::icosphere(2)), 0, "0.05"},
          {"icosphere, 1 layer", inward(qv_surfaces::icosphere(2)), 1, "0.05"},
          {"icosphere, 3 layers", inward(qv_surfaces::icosphere(2)), 3, "0.03"},
          {"torus, 2 layers", inward(qv_surfaces::torus(24, 12)), 2, "0.02"},
          {"nested spheres, 2 layers", inward(generated("nested-2")), 2, "0.02"}};
}

TEST_F(HybridCompute, RealShapesGiveValidConformingMixedMeshes) {
  for (const Case &c : cases()) {
    SCOPED_TRACE(c.name);
    quorvane_hybrid_session_t *s = quorvane_hybrid_session_new(context);
    ASSERT_NE(s, nullptr);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, c.surface);
    ASSERT_EQ(quorvane_hybrid_set_surface_mesh(s, in), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(s, "number_of_boundary_layers", std::to_string(c.layers).c_str()), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(s, "height_of_the_first_layer", c.height), 0);
    ASSERT_EQ(quorvane_hybrid_compute_mesh(s), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hybrid_get_mesh(s, &out), 0);
    const Output o = read_output(out);
    const hyb_kit::Report r = hyb_kit::check(o.mesh);
    EXPECT_TRUE(r.valid()) << (r.faults.empty() ? "" : r.faults[0]);
    EXPECT_EQ(r.collapsed, 0);
    const std::size_t nt = c.surface.triangles.size();
    EXPECT_EQ(o.mesh.prisms.size(), c.layers * nt);
    EXPECT_GT(o.mesh.tetrahedra.size(), 0u);
    // The boundary is exactly the input surface, its triangles as given.
    ASSERT_EQ(o.triangles.size(), nt);
    std::map<std::array<int, 3>, int> input;
    for (std::size_t t = 0; t < nt; ++t) {
      const auto &v = c.surface.triangles[t];
      input[sorted(v[0], v[1], v[2])] = 0;
      EXPECT_EQ(o.triangles[t][0], v[0]);
      EXPECT_EQ(o.triangles[t][2], v[2]);
    }
    ASSERT_EQ(r.boundary.size(), nt);
    for (const auto &f : r.boundary) {
      ASSERT_EQ(f.size(), 3u);
      EXPECT_EQ(input.count(sorted(f[0], f[1], f[2])), 1u);
    }
    EXPECT_NEAR(r.volume, enclosed_volume(c.surface), 1e-6 * enclosed_volume(c.surface));
    quorvane_hybrid_session_delete(s);
    quorvane_mesh_delete(in);
  }
}

}  // namespace
