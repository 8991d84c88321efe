// The program on a surface mesh file: the mesh becomes a CAD model, is
// remeshed, and the result is checked against the input surface.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/numerics/distance.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "programs/demo/tests/surface_checker.h"
#include "quorvane/mesh_file.h"

namespace {

using demo_test::surface;
using demo_test::vec3;

surface cube() {
  surface s;
  s.vertices = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  s.triangles = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                 {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  return s;
}

// A cylinder of radius 1 and height 1.5 with flat caps, n sides.
surface capped_cylinder(int n) {
  surface s;
  const double pi = std::acos(-1.0);
  for (int j = 0; j <= 3; ++j)
    for (int i = 0; i < n; ++i) s.vertices.push_back({std::cos(2 * pi * i / n), std::sin(2 * pi * i / n), 0.5 * j});
  const int bottom = static_cast<int>(s.vertices.size());
  s.vertices.push_back({0, 0, 0});
  s.vertices.push_back({0, 0, 1.5});
  auto id = [&](int i, int j) { return j * n + i % n; };
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < n; ++i) {
      s.triangles.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1)});
      s.triangles.push_back({id(i, j), id(i + 1, j + 1), id(i, j + 1)});
    }
  for (int i = 0; i < n; ++i) {
    s.triangles.push_back({bottom, id(i + 1, 0), id(i, 0)});
    s.triangles.push_back({bottom + 1, id(i, 3), id(i + 1, 3)});
  }
  return s;
}

TEST(DemoMeshInput, SurfaceMeshFilesAreRemeshedOnThemselves) {
  const struct {
    const char *name;
    surface input;
  } cases[] = {{"cube", cube()}, {"cylinder", capped_cylinder(24)}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = std::string(c.name) + ".mesh", out = std::string(c.name) + "_out.mesh";
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = demo_test::make_mesh(context, c.input);
    ASSERT_EQ(quorvane_mesh_write_mesh(mesh, in.c_str()), 0);
    const demo_test::Outcome o = demo_test::run_program({"--in", in, "--out", out, "--verbose", "0", "--hide_banner",
                                                         "yes", "--global_physical_size", "0.2", "--max_size", "0.2"},
                                                        120);
    ASSERT_EQ(o.status, 0) << o.out << o.err;
    quorvane_mesh_t *result = quorvane_mesh_new_read_mesh(context, out.c_str());
    ASSERT_NE(result, nullptr);
    const surface s = demo_test::read_surface(result);
    EXPECT_GT(s.triangles.size(), c.input.triangles.size());
    const surface &input = c.input;
    const auto distance = [&](const vec3 &p) {
      double d2 = 1e300;
      for (const auto &t : input.triangles) {
        const auto &a = input.vertices[t[0]], &b = input.vertices[t[1]], &q = input.vertices[t[2]];
        d2 = std::min(d2, qv::point_triangle_dist2({p[0], p[1], p[2]}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]},
                                                   {q[0], q[1], q[2]}));
      }
      return std::sqrt(d2);
    };
    const demo_test::surface_report r = demo_test::check_surface(s, distance, 1e-9 * demo_test::diagonal(input));
    EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0)
        << r.text();
    EXPECT_GT(r.volume, 0.0);
    quorvane_mesh_delete(result);
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
  }
}

}  // namespace
