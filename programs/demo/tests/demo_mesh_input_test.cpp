// The program on a surface mesh file: the mesh becomes a CAD model, is
// remeshed, and the result is checked against the input surface.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/numerics/distance.h"
#include "programs/demo/tests/demo_test_kit.h"
#include "programs/demo/tests/surface_checker.h"
#include "quorvane/mesh_file.h"
#include "testing/capture.h"
#include "testing/surface_io.h"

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

surface from_kit(const qv_surfaces::Surface &k) {
  surface s;
  for (const auto &x : k.xyz) s.vertices.push_back({x[0], x[1], x[2]});
  s.triangles = k.triangles;
  return s;
}

// Writes the input, runs the program on it with the given max_size and
// checks the result against the input: closed, manifold, oriented, no
// crossing, every vertex within tolerance x the diagonal of the input,
// no edge above 1.5 x max_size.
void remesh_and_check(const std::string &name, const surface &input, double max_size, double tolerance) {
  SCOPED_TRACE(name);
  const std::string in = name + ".mesh", out = name + "_out.mesh";
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = demo_test::make_mesh(context, input);
  ASSERT_EQ(quorvane_mesh_write_mesh(mesh, in.c_str()), 0);
  const std::string size = std::to_string(max_size);
  const demo_test::Outcome o = demo_test::run_program(
      {"--in", in, "--out", out, "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", size, "--max_size", size},
      120);
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  quorvane_mesh_t *result = quorvane_mesh_new_read_mesh(context, out.c_str());
  ASSERT_NE(result, nullptr);
  const surface s = demo_test::read_surface(result);
  EXPECT_GT(s.triangles.size(), input.triangles.size());
  const auto distance = [&](const vec3 &p) {
    double d2 = 1e300;
    for (const auto &t : input.triangles) {
      const auto &a = input.vertices[t[0]], &b = input.vertices[t[1]], &q = input.vertices[t[2]];
      d2 = std::min(d2, qv::point_triangle_dist2({p[0], p[1], p[2]}, {a[0], a[1], a[2]}, {b[0], b[1], b[2]},
                                                 {q[0], q[1], q[2]}));
    }
    return std::sqrt(d2);
  };
  const demo_test::surface_report r = demo_test::check_surface(s, distance, tolerance * demo_test::diagonal(input));
  EXPECT_EQ(r.free_sides + r.non_manifold_sides + r.misoriented_sides + r.crossing_pairs + r.off_surface, 0) << r.text();
  EXPECT_GT(r.volume, 0.0);
  double longest = 0;
  for (const auto &t : s.triangles)
    for (int k = 0; k < 3; ++k) {
      const vec3 &a = s.vertices[t[k]], &b = s.vertices[t[(k + 1) % 3]];
      longest = std::max(longest, std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                                            (a[2] - b[2]) * (a[2] - b[2])));
    }
  EXPECT_LE(longest, 1.5 * max_size);
  quorvane_mesh_delete(result);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
}

TEST(DemoMeshInput, SurfaceMeshFilesAreRemeshedOnThemselves) {
  remesh_and_check("cube", cube(), 0.2, 1e-9);
  remesh_and_check("cylinder", capped_cylinder(24), 0.2, 1e-9);
  // Its tube unfolds into strongly stretched flat faces.
  remesh_and_check("torus", from_kit(qv_surfaces::torus(32, 12)), 0.2, 1e-9);
}

// A surface mesh remeshed under its own name (another spelling, or a link)
// is refused even when earlier outputs may be replaced: the input stays.
TEST(DemoMeshInput, NeverWritesOverItsInput) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *mesh = demo_test::make_mesh(context, cube());
  ASSERT_EQ(quorvane_mesh_write_mesh(mesh, "own.mesh"), 0);
  quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  std::remove("own-link.mesh");
  ASSERT_EQ(symlink("own.mesh", "own-link.mesh"), 0);
  const std::string before = qv_test::read_file("own.mesh");
  for (const char *out : {"./own.mesh", "own-link.mesh"}) {
    const demo_test::Outcome o = demo_test::run_program(
        {"--in", "own.mesh", "--out", out, "--verbose", "0", "--hide_banner", "yes", "--global_physical_size", "0.2",
         "--overwrite_existing_files", "yes"},
        120);
    EXPECT_EQ(o.status, 1) << out << o.out << o.err;
    EXPECT_NE(o.err.find(std::string("ERROR : the output ") + out + " is the input file"), std::string::npos) << o.err;
    EXPECT_EQ(qv_test::read_file("own.mesh"), before) << out;
  }
}

// Real closed surfaces of the tetra bench set (tetra/bench/surfaces/fetch.sh)
// from the folder QV_M2C_SURFACES names; skipped without it. Their
// single-precision coordinates make faces coplanar only to about 1e-8 of the
// diagonal, the accuracy asked of the output here.
TEST(DemoMeshInput, BenchSurfaceFilesAreRemeshedOnThemselves) {
  const char *folder = std::getenv("QV_M2C_SURFACES");
  if (!folder) GTEST_SKIP() << "QV_M2C_SURFACES is not set";
  for (const char *name : {"hex_nut", "bunny_low"}) {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, (std::string(folder) + "/" + name + ".mesh").c_str());
    ASSERT_NE(mesh, nullptr) << name;
    const surface input = demo_test::read_surface(mesh);
    quorvane_mesh_delete(mesh);
    quorvane_context_delete(context);
    remesh_and_check(name, input, 0.03 * demo_test::diagonal(input), 1e-7);
  }
}

}  // namespace
