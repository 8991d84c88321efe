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

#include "tetra/src/kernel_table.h"
#include "tetra/tests/kit/mesh_checker.h"
#include "tetra/tests/kit/test_meshes.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/tests/road_surfaces.h"
#include "testing/surface_io.h"
#include "tetra/src/tetra_session.h"

namespace {

using road::cube;
using road::Edge;
using road::in_memory;
using road::nested_spheres;
using road::sphere;
using road::Surface;
using road::torus;
using road::Triangle;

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
      for (int a = 0; a < 3; ++a) { EXPECT_EQ(x[a], s.xyz[v - 1][a]) << "input vertex " << v << " moved"; }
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
  for (const Edge &e : s.edges) { EXPECT_TRUE(edges.count({std::min(e[0], e[1]), std::max(e[0], e[1])})) << e[0] << "-" << e[1]; }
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

// Six times the volume of each element tag of OUT.
std::map<int, double> volume6_by_tag(quorvane_mesh_t *out) {
  std::map<int, double> volume6;
  int nt = 0;
  quorvane_mesh_get_tetrahedron_count(out, &nt);
  for (int t = 1; t <= nt; ++t) {
    int c[4], tag = 0;
    double x[4][3];
    quorvane_mesh_get_tetrahedron_vertices(out, t, c);
    quorvane_mesh_get_tetrahedron_tag(out, t, &tag);
    for (int k = 0; k < 4; ++k) quorvane_mesh_get_vertex_coordinates(out, c[k], x[k]);
    double u[3], w[3], z[3];
    for (int i = 0; i < 3; ++i) u[i] = x[1][i] - x[0][i], w[i] = x[2][i] - x[0][i], z[i] = x[3][i] - x[0][i];
    volume6[tag] += u[0] * (w[1] * z[2] - w[2] * z[1]) - u[1] * (w[0] * z[2] - w[2] * z[0]) +
                    u[2] * (w[0] * z[1] - w[1] * z[0]);
  }
  return volume6;
}

// A ball inside a spherical shell, both spheres facing out, each solid
// seeded by a subdomain record of the surface: the volume keeps the two
// regions apart, numbered by the records' tags whatever order the regions
// are found in, each of its solid's volume. (The default components mode
// drops what the outside cannot reach, the ball with it.)
TEST(MeshRoadRegions, SeededShellsAreNumberedByTheirTags) {
  Surface s = sphere(8, 2);
  const int outer_triangles = static_cast<int>(s.triangles.size());
  const Surface inner = sphere(5, 0.8);
  s.add(inner);
  const double ball = inner.volume6(), shell = s.volume6() - 2 * ball;
  for (const int ball_tag : {1, 2}) {
    SCOPED_TRACE(ball_tag);
    const int shell_tag = 3 - ball_tag;
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *input = in_memory(context, s);
    // Both solids lie against their seed's back (-1).
    ASSERT_EQ(quorvane_mesh_set_subdomain_count(input, 2), 0);
    ASSERT_EQ(quorvane_mesh_set_subdomain_description(input, 1, ball_tag, 2000, outer_triangles + 1, -1), 0);
    ASSERT_EQ(quorvane_mesh_set_subdomain_description(input, 2, shell_tag, 2000, 1, -1), 0);
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
    ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", "0"), 0);
    ASSERT_EQ(quorvane_tetra_set_param(session, "components", "all"), 0);
    const int status = quorvane_tetra_mesh(session, 0);
    ASSERT_TRUE(status == 0 || status == 1) << status;
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_tetra_get_mesh(session, &out), 0);
    std::map<int, double> volume6 = volume6_by_tag(out);
    EXPECT_EQ(volume6.size(), 2u);
    EXPECT_NEAR(volume6[ball_tag], ball, 1e-9 * ball);
    EXPECT_NEAR(volume6[shell_tag], shell, 1e-9 * shell);
    int count = 0;
    EXPECT_EQ(quorvane_tetra_get_subdomain_count(session, &count), 0);
    EXPECT_EQ(count, 2);
    quorvane_tetra_regain_mesh(session, out);
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
}

// INPUT (the surface S) meshed without optimisation in a new session of
// CONTEXT, its output checked against S.
void mesh_unoptimised(quorvane_context_t *context, quorvane_mesh_t *input, const Surface &s,
                      quorvane_tetra_session_t *&session, quorvane_mesh_t *&out) {
  session = quorvane_tetra_session_new(context);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(quorvane_tetra_set_surface_mesh(session, input), 0);
  ASSERT_EQ(quorvane_tetra_set_param(session, "verbose", "0"), 0);
  const int status = quorvane_tetra_mesh(session, 0);
  ASSERT_TRUE(status == 0 || status == 1) << status;
  ASSERT_EQ(quorvane_tetra_get_mesh(session, &out), 0);
  EXPECT_EQ(output_fault(out, s), "");
}

// A ball in the cavity of a hollow ball (skin facing out, cavity wall
// facing in), both solids named by records, the default components: the
// ball is a solid, not an inner void to drop, and the gap between the two
// stays empty.
TEST(MeshRoadRegions, NamedBallInACavityIsKept) {
  Surface s = sphere(10, 3);
  const int skin = static_cast<int>(s.triangles.size());
  Surface wall = sphere(8, 2);
  wall.flip();
  const int walls = static_cast<int>(wall.triangles.size());
  s.add(wall);
  const Surface ball = sphere(6, 1);
  s.add(ball);
  const double ball6 = ball.volume6(), hollow6 = sphere(10, 3).volume6() + wall.volume6();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *input = in_memory(context, s);
  ASSERT_EQ(quorvane_mesh_set_subdomain_count(input, 2), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(input, 1, 1, 2000, 1, -1), 0);
  ASSERT_EQ(quorvane_mesh_set_subdomain_description(input, 2, 2, 2000, skin + walls + 1, -1), 0);
  quorvane_tetra_session_t *session = nullptr;
  quorvane_mesh_t *out = nullptr;
  mesh_unoptimised(context, input, s, session, out);
  ASSERT_NE(out, nullptr);
  std::map<int, double> volume6 = volume6_by_tag(out);
  EXPECT_EQ(volume6.size(), 2u);
  EXPECT_NEAR(volume6[1], hollow6, 1e-9 * hollow6);
  EXPECT_NEAR(volume6[2], ball6, 1e-9 * ball6);
  int count = 0;
  EXPECT_EQ(quorvane_tetra_get_subdomain_count(session, &count), 0);
  EXPECT_EQ(count, 2);
  quorvane_tetra_regain_mesh(session, out);
  quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
}

}  // namespace

// Closed shells of a surface without records, read as every volume mesher
// reads them (testing/surface_io.h): a region inside an odd number of
// shells is solid, whichever way the faces look, and two or more solids
// are regions 1, 2, ... in the order of their first triangles. A ball in
// the cavity of a hollow ball was dropped as an inner component, two balls
// apart were one region.
TEST(MeshRoadRegions, ShellsWithoutRecordsAreSolidsByTheirNesting) {
  const qv_surfaces::Surface ball = qv_surfaces::icosphere(1);
  for (const qv_surfaces::ShellCase &c : qv_surfaces::shell_cases()) {
    SCOPED_TRACE(c.name);
    const qv_surfaces::Surface shells = qv_surfaces::shell_surface(c, ball);
    Surface s;
    for (const auto &p : shells.xyz) s.vertex(p[0], p[1], p[2]);
    for (const auto &t : shells.triangles) s.triangles.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    quorvane_context_t *context = quorvane_context_new();
    quorvane_mesh_t *input = in_memory(context, s);
    quorvane_tetra_session_t *session = nullptr;
    quorvane_mesh_t *out = nullptr;
    mesh_unoptimised(context, input, s, session, out);
    ASSERT_NE(out, nullptr);
    const std::map<int, double> by_tag = volume6_by_tag(out);
    const std::vector<double> volumes = qv_surfaces::shell_region_volumes(c, ball);
    ASSERT_EQ(by_tag.size(), volumes.size());
    for (std::size_t r = 0; r < volumes.size(); ++r) {
      const int tag = volumes.size() == 1 ? by_tag.begin()->first : static_cast<int>(r) + 1;
      ASSERT_EQ(by_tag.count(tag), 1u) << "region " << tag;
      EXPECT_NEAR(by_tag.at(tag) / 6, volumes[r], 1e-9 * volumes[r]) << "region " << tag;
    }
    quorvane_tetra_regain_mesh(session, out);
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
}
