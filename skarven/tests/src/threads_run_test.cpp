// The threads build end to end through the C API: closed surfaces in, a
// tetrahedral mesh out, checked by the tetra test kit's own checker; and
// the failures a run must report.

#include <algorithm>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/mesh_file.h"
#include "quorvane/message.h"
#include "quorvane/skarven.h"
#include "skarven/kernel/skv_frontal.h"
#include "skarven/src/skv_fallback.h"
#include "skarven/src/skv_phases.h"
#include "skarven/src/skv_threads.h"
#include "skarven/tests/skv_fixture.h"
#include "testing/alloc_hook.h"
#include "testing/full_tests.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"
#include "tetra/tests/kit/volume_quality.h"

namespace {

using qv_surfaces::Surface;

struct Input {
  std::string name;
  Surface surface;
  std::vector<int> triangle_tags;                // empty: tags 0
  std::vector<std::array<int, 4>> quadrangles;  // replace the triangles
  std::vector<std::array<int, 2>> edges;         // required edges
};

Input shape(const std::string &name) {
  Input in;
  in.name = name;
  EXPECT_TRUE(qv_surfaces::generate_surface(name, in.surface)) << name;
  return in;
}

// A generated shape one size coarser: a sphere or a hollow ball one level
// down, a torus or a plate with half the cells each way. The long runs mesh
// these in the CI (the same roads at a quarter of the triangles) and the
// named sizes under QUORVANE_FULL_TESTS=1.
std::string coarser(const std::string &name) {
  for (const char *kind : {"sphere-", "nested-"}) {
    const std::string prefix = kind;
    if (name.rfind(prefix, 0) == 0) {
      const int level = std::stoi(name.substr(prefix.size()));
      return level > 1 ? prefix + std::to_string(level - 1) : name;
    }
  }
  if (name.rfind("plate-", 0) == 0) {
    const int n = std::stoi(name.substr(6));
    return n >= 8 ? "plate-" + std::to_string(n / 2) : name;
  }
  if (name.rfind("torus-", 0) == 0) {
    const std::size_t x = name.find('x');
    const int u = std::stoi(name.substr(6, x - 6)), v = std::stoi(name.substr(x + 1));
    return u >= 16 && v >= 8 ? "torus-" + std::to_string(u / 2) + "x" + std::to_string(v / 2) : name;
  }
  return name;
}

std::string ci_size(const std::string &name) { return qv_test::full_or(name, coarser(name)); }

// The unit cube in n x n quadrangles a face, outward.
Input quadrangle_box(int n) {
  Input in;
  in.name = "quadrangle box";
  std::vector<int> refs;
  const Surface tri = qv_surfaces::six_reference_box(n, refs);
  in.surface.xyz = tri.xyz;
  // The box's triangles come in pairs cut from one square: (a, b, c) and
  // (a, c, d) or (a, b, d) and (b, c, d); take the four corners in turn.
  for (std::size_t t = 0; t + 1 < tri.triangles.size(); t += 2) {
    const auto &p = tri.triangles[t], &q = tri.triangles[t + 1];
    std::array<int, 4> quad{};
    for (int s = 0; s < 3; ++s) {
      // the vertex of q that p lacks goes after p's vertex that precedes
      // it in q's cyclic order
      const int missing = q[s];
      if (missing == p[0] || missing == p[1] || missing == p[2]) continue;
      const int before = q[(s + 2) % 3];
      int k = 0;
      while (p[k] != before) ++k;
      quad = {p[k], missing, p[(k + 1) % 3], p[(k + 2) % 3]};
    }
    in.quadrangles.push_back(quad);
  }
  in.surface.triangles.clear();
  for (const auto &q : in.quadrangles) {
    in.surface.triangles.push_back({q[0], q[1], q[2]});
    in.surface.triangles.push_back({q[0], q[2], q[3]});
  }
  return in;
}

quorvane_mesh_t *make_mesh(quorvane_context_t *context, const Input &in) {
  quorvane_mesh_t *mesh = quorvane_mesh_new_in_memory(context);
  const int nv = static_cast<int>(in.surface.xyz.size());
  EXPECT_EQ(quorvane_mesh_set_vertex_count(mesh, nv), 0);
  for (int i = 1; i <= nv; ++i) {
    EXPECT_EQ(quorvane_mesh_set_vertex_coordinates(mesh, i, in.surface.xyz[i - 1].data()), 0);
    const int tag = i % 7;
    EXPECT_EQ(quorvane_mesh_set_vertex_tag(mesh, i, &tag), 0);
  }
  if (!in.quadrangles.empty()) {
    EXPECT_EQ(quorvane_mesh_set_quadrangle_count(mesh, static_cast<int>(in.quadrangles.size())), 0);
    for (std::size_t q = 0; q < in.quadrangles.size(); ++q) {
      int v[4];
      for (int k = 0; k < 4; ++k) v[k] = in.quadrangles[q][k] + 1;
      const int tag = 10 + static_cast<int>(q % 3);
      EXPECT_EQ(quorvane_mesh_set_quadrangle_vertices(mesh, static_cast<int>(q) + 1, v), 0);
      EXPECT_EQ(quorvane_mesh_set_quadrangle_tag(mesh, static_cast<int>(q) + 1, &tag), 0);
    }
  } else {
    const int nt = static_cast<int>(in.surface.triangles.size());
    EXPECT_EQ(quorvane_mesh_set_triangle_count(mesh, nt), 0);
    for (int t = 1; t <= nt; ++t) {
      int v[3];
      for (int k = 0; k < 3; ++k) v[k] = in.surface.triangles[t - 1][k] + 1;
      EXPECT_EQ(quorvane_mesh_set_triangle_vertices(mesh, t, v), 0);
      const int tag = in.triangle_tags.empty() ? 0 : in.triangle_tags[t - 1];
      EXPECT_EQ(quorvane_mesh_set_triangle_tag(mesh, t, &tag), 0);
    }
  }
  if (!in.edges.empty()) {
    EXPECT_EQ(quorvane_mesh_set_edge_count(mesh, static_cast<int>(in.edges.size())), 0);
    for (std::size_t e = 0; e < in.edges.size(); ++e) {
      int v[2] = {in.edges[e][0] + 1, in.edges[e][1] + 1};
      const int tag = 20 + static_cast<int>(e);
      EXPECT_EQ(quorvane_mesh_set_edge_vertices(mesh, static_cast<int>(e) + 1, v), 0);
      EXPECT_EQ(quorvane_mesh_set_edge_tag(mesh, static_cast<int>(e) + 1, &tag), 0);
    }
  }
  return mesh;
}

// Input vertices whose coordinates in `result` (at their own numbers, or
// at the numbers `global` gives a mesh's vertices) are not the input's bit
// for bit.
int inexact_vertices(quorvane_mesh_t *result, const Surface &surface, const std::vector<int> &global = {}) {
  const int n = global.empty() ? static_cast<int>(surface.xyz.size()) : static_cast<int>(global.size());
  int differing = 0;
  for (int i = 1; i <= n; ++i) {
    const int g = global.empty() ? i : global[i - 1];
    if (g < 1 || g > static_cast<int>(surface.xyz.size())) continue;
    double xyz[3];
    if (quorvane_mesh_get_vertex_coordinates(result, i, xyz) != 0) return -1;
    for (int k = 0; k < 3; ++k)
      if (std::bit_cast<std::uint64_t>(xyz[k]) != std::bit_cast<std::uint64_t>(surface.xyz[g - 1][k])) {
        ++differing;
        break;
      }
  }
  return differing;
}

struct RunTest : ::testing::Test {
  quorvane_context_t *context = nullptr;
  quorvane_skarven_session_t *session = nullptr;
  qv_test::MessageRecorder recorder;

  void SetUp() override {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    recorder.install(context);
    session = quorvane_skarven_session_new(context);
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", "no"), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "3"), 0);
  }
  void TearDown() override {
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
  }
  bool said(const std::string &text) const {
    for (const auto &m : recorder.messages)
      if (m.description == text) return true;
    return false;
  }
  bool said_line_starting(const std::string &text) const {
    for (const auto &m : recorder.messages)
      if (m.description.rfind(text, 0) == 0) return true;
    return false;
  }
};

// The merged mesh against its input: the kit's checker, the enclosed
// volume, the input entities with their numbers, coordinates and tags.
void check_result(quorvane_mesh_t *result, quorvane_mesh_t *input, const Input &in) {
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
  ASSERT_GT(volume.tets.size(), 0u);
  std::vector<std::array<int, 3>> skin;
  for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  const tetra_kit::SkinCheck check = tetra_kit::check_volume_skin(volume, skin, true);
  EXPECT_EQ(check.fault, "") << in.name;
  const double expected = qv_surfaces::surface_topology(in.surface).volume;
  EXPECT_NEAR(check.volume, expected, 1e-6 * std::fabs(expected)) << in.name;
  if (in.quadrangles.empty()) {
    EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, input), "") << in.name;
  }

  const int nv = static_cast<int>(in.surface.xyz.size());
  EXPECT_EQ(inexact_vertices(result, in.surface), 0) << in.name;
  for (int i = 1; i <= nv; ++i) {
    int tag = -1;
    ASSERT_EQ(quorvane_mesh_get_vertex_tag(result, i, &tag), 0);
    EXPECT_EQ(tag, i % 7) << in.name << " vertex " << i;
  }
  // Vertices the mesher made come after the input's, with tag 0.
  int all = 0;
  ASSERT_EQ(quorvane_mesh_get_vertex_count(result, &all), 0);
  for (int i = nv + 1; i <= all; ++i) {
    int tag = -1;
    ASSERT_EQ(quorvane_mesh_get_vertex_tag(result, i, &tag), 0);
    ASSERT_EQ(tag, 0) << in.name << " vertex " << i;
  }
  int nt = 0;
  ASSERT_EQ(quorvane_mesh_get_triangle_count(result, &nt), 0);
  ASSERT_EQ(nt, static_cast<int>(in.surface.triangles.size()));
  for (int t = 1; t <= nt; ++t) {
    int v[3], tag = -1;
    ASSERT_EQ(quorvane_mesh_get_triangle_vertices(result, t, v), 0);
    ASSERT_EQ(quorvane_mesh_get_triangle_tag(result, t, &tag), 0);
    const auto &w = in.surface.triangles[t - 1];
    EXPECT_TRUE(v[0] == w[0] + 1 && v[1] == w[1] + 1 && v[2] == w[2] + 1) << in.name << " triangle " << t;
    const int expected_tag = !in.quadrangles.empty()    ? 10 + ((t - 1) / 2) % 3
                             : in.triangle_tags.empty() ? 0
                                                        : in.triangle_tags[t - 1];
    EXPECT_EQ(tag, expected_tag) << in.name << " triangle " << t;
  }
  int ne = 0;
  ASSERT_EQ(quorvane_mesh_get_edge_count(result, &ne), 0);
  EXPECT_EQ(ne, static_cast<int>(in.edges.size()));
  for (int e = 1; e <= ne; ++e) {
    int v[2], tag = -1;
    ASSERT_EQ(quorvane_mesh_get_edge_vertices(result, e, v), 0);
    ASSERT_EQ(quorvane_mesh_get_edge_tag(result, e, &tag), 0);
    EXPECT_EQ(v[0], in.edges[e - 1][0] + 1);
    EXPECT_EQ(v[1], in.edges[e - 1][1] + 1);
    EXPECT_EQ(tag, 20 + e - 1);
  }
  // One volume, one class (the hole of a hollow ball took a number too).
  int ntet = 0, first_tag = 0;
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(result, &ntet), 0);
  ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(result, 1, &first_tag), 0);
  EXPECT_GT(first_tag, 0);
  for (int t = 1; t <= ntet; ++t) {
    int tag = 0;
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(result, t, &tag), 0);
    ASSERT_EQ(tag, first_tag) << in.name << " tetrahedron " << t;
  }
}

// The surface qv-demo makes of the bundled holed_box.step (one tag per CAD
// face), kept as test data.
Input holed_box() {
  Input in;
  in.name = "holed box from qv-demo";
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_mesh_t *mesh = quorvane_mesh_new_read_mesh(context, SKV_TEST_DATA "/holed_box.mesh");
  EXPECT_NE(mesh, nullptr);
  int nv = 0, nt = 0;
  if (mesh) {
    quorvane_mesh_get_vertex_count(mesh, &nv);
    quorvane_mesh_get_triangle_count(mesh, &nt);
  }
  for (int i = 1; i <= nv; ++i) {
    std::array<double, 3> p{};
    quorvane_mesh_get_vertex_coordinates(mesh, i, p.data());
    in.surface.xyz.push_back(p);
  }
  for (int t = 1; t <= nt; ++t) {
    int v[3], tag = 0;
    quorvane_mesh_get_triangle_vertices(mesh, t, v);
    quorvane_mesh_get_triangle_tag(mesh, t, &tag);
    in.surface.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    in.triangle_tags.push_back(tag);
  }
  if (mesh) quorvane_mesh_delete(mesh);
  quorvane_context_delete(context);
  return in;
}

// A 10 mm box split into two triangles a side around a closed cylindrical
// cavity (radius 1, 24 sides, 8 rings turned 0.3 rad each) whose wall
// passes 1.3 mm from the side x = 0: the box's long diagonals face the
// cavity's fine triangles, as a machined part's flat sides face its holes.
// The boundary recovery once failed on it after 80 s (two piercing edges of
// a side triangle re-creating each other, its Steiner pair never tried) and
// then took 51 s (edges crossing faces that carried a Steiner vertex
// between two fixed apexes, nothing to clear them).
Input box_around_cylinder() {
  Input in;
  in.name = "box around a cylindrical cavity";
  Surface &s = in.surface;
  const double size = 10, gap = 1.3, radius = 1, pi = 3.14159265358979323846;
  for (int z = 0; z < 2; ++z)
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) s.xyz.push_back({x * size, y * size, z * size});
  auto corner = [](int x, int y, int z) { return x + 2 * y + 4 * z; };
  auto quad = [&](int a, int b, int c, int d) {
    s.triangles.push_back({a, b, c});
    s.triangles.push_back({a, c, d});
  };
  quad(corner(0, 0, 0), corner(0, 1, 0), corner(1, 1, 0), corner(1, 0, 0));
  quad(corner(0, 0, 1), corner(1, 0, 1), corner(1, 1, 1), corner(0, 1, 1));
  quad(corner(0, 0, 0), corner(1, 0, 0), corner(1, 0, 1), corner(0, 0, 1));
  quad(corner(0, 1, 0), corner(0, 1, 1), corner(1, 1, 1), corner(1, 1, 0));
  quad(corner(0, 0, 0), corner(0, 0, 1), corner(0, 1, 1), corner(0, 1, 0));
  quad(corner(1, 0, 0), corner(1, 1, 0), corner(1, 1, 1), corner(1, 0, 1));
  const int sides = 24, rings = 8;
  const double cx = gap + radius, cy = size / 2, z0 = 0.2 * size, z1 = 0.8 * size;
  const int first = static_cast<int>(s.xyz.size());
  for (int l = 0; l <= rings; ++l)
    for (int i = 0; i < sides; ++i) {
      const double angle = 2 * pi * i / sides + 0.3 * l;
      s.xyz.push_back({cx + radius * std::cos(angle), cy + radius * std::sin(angle), z0 + (z1 - z0) * l / rings});
    }
  auto ring = [&](int l, int i) { return first + l * sides + (i % sides); };
  for (int l = 0; l < rings; ++l)
    for (int i = 0; i < sides; ++i) {
      s.triangles.push_back({ring(l, i), ring(l + 1, i), ring(l, i + 1)});
      s.triangles.push_back({ring(l, i + 1), ring(l + 1, i), ring(l + 1, i + 1)});
    }
  const int axis = static_cast<int>(s.xyz.size());
  s.xyz.push_back({cx, cy, z0});
  s.xyz.push_back({cx, cy, z1});
  for (int i = 0; i < sides; ++i) {
    s.triangles.push_back({ring(0, i), ring(0, i + 1), axis});
    s.triangles.push_back({ring(rings, i + 1), ring(rings, i), axis + 1});
  }
  return in;
}

Input closed_input(const std::string &name) {
  if (name == "quadrangles") return quadrangle_box(4);
  if (name == "holed_box") return holed_box();
  if (name != "tagged") return shape(name);
  Input tagged = shape("sphere-2");
  tagged.name = "tagged sphere with required edges";
  for (std::size_t t = 0; t < tagged.surface.triangles.size(); ++t) tagged.triangle_tags.push_back(1 + t % 5);
  for (std::size_t t = 0; t < 6; ++t) {
    const auto &tri = tagged.surface.triangles[7 * t];
    tagged.edges.push_back({tri[0], tri[1]});
  }
  return tagged;
}

struct ClosedSurfaceTest : RunTest, ::testing::WithParamInterface<const char *> {};

TEST_P(ClosedSurfaceTest, GivesAValidMesh) {
  const Input in = closed_input(ci_size(GetParam()));
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
  ASSERT_NE(result, nullptr);
  check_result(result, input, in);
  quorvane_mesh_delete(input);
}

// The sphere of 5,120 triangles, the torus 64 x 32, a hollow ball, a thin
// plate (each a size coarser outside QUORVANE_FULL_TESTS=1), a box of
// quadrangles, tagged triangles with required edges, and the surface qv-demo
// makes of the holed box.
INSTANTIATE_TEST_SUITE_P(Shapes, ClosedSurfaceTest,
                         ::testing::Values("sphere-4", "torus-64x32", "nested-2", "plate-8", "quadrangles", "tagged",
                                           "holed_box"));

// A subdomain whose own recovery fails (forced here) is meshed by the
// sequential road: the run succeeds with one warning naming it and what was
// missing, no error said, and the mesh is valid, keeps every input triangle
// and vertex and encloses the input's volume. A decomposed run whose
// recovery fails meshes the whole surface by the road as one subdomain,
// without running the kernel's recovery again, the failed subdomain named
// in that one line.
TEST_F(RunTest, FailedRecoveryFallsBackToTheSequentialRoad) {
  auto errors = [&] {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.code < 0;
    return n;
  };
  struct forced {
    forced() { skv_force_failed_recovery_for_testing(true); }
    ~forced() { skv_force_failed_recovery_for_testing(false); }
  } hook;
  for (const char *name : {"holed_box", "nested-2"}) {
    const Input in = closed_input(ci_size(name));
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    recorder.messages.clear();
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << name << recorder.text();
    int warnings = 0;
    for (const auto &m : recorder.messages) warnings += m.description.find("meshed by the sequential road") != std::string::npos;
    EXPECT_EQ(warnings, 1) << name;
    EXPECT_TRUE(said_line_starting("WARNING : Subdomain 1-1 meshed by the sequential road: its own boundary "
                                   "recovery failed (1 edge and 0 triangles of the surface"))
        << name << recorder.text();
    EXPECT_EQ(errors(), 0) << name << recorder.text();
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    check_result(result, input, in);
    int nt = 0;
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(result, &nt), 0);
    for (int t = 1; t <= nt; ++t) {
      int tag = 0;
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(result, t, &tag), 0);
      ASSERT_GT(tag, 0) << name << " tetrahedron " << t;
    }
    quorvane_mesh_delete(input);
  }
  const Input in = shape(ci_size("sphere-3"));
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "2"), 0);
  recorder.messages.clear();
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  EXPECT_TRUE(said_line_starting("WARNING : the boundary recovery failed with 2 subdomains (subdomain 1-1: 1 edge and "
                                 "0 triangles"))
      << recorder.text();
  EXPECT_EQ(recorder.text().find("cannot be meshed"), std::string::npos) << recorder.text();
  EXPECT_EQ(recorder.text().find("meshed by the sequential road: its own"), std::string::npos) << recorder.text();
  EXPECT_EQ(errors(), 0) << recorder.text();
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
  ASSERT_NE(result, nullptr);
  check_result(result, input, in);
  // The parameter stays the user's for the next run.
  skv_force_failed_recovery_for_testing(false);
  ASSERT_EQ(quorvane_skarven_set_param(session, "discard_subdomains", "no"), 0);
  recorder.messages.clear();
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  EXPECT_EQ(recorder.text().find("sequential road"), std::string::npos) << recorder.text();
  int subdomains = 0;
  ASSERT_EQ(quorvane_skarven_get_subdomain_count(session, &subdomains), 0);
  EXPECT_EQ(subdomains, 2);
  quorvane_mesh_delete(input);
}

// Two unit cubes of 6 x 6 squares a face, the second moved by (1, 1, 0):
// the 6 edges along x = y = 1 lie in four triangles each.
Input cubes_sharing_an_edge() {
  Input in;
  in.name = "two cubes sharing an edge";
  std::vector<int> refs;
  Surface &s = in.surface;
  s = qv_surfaces::six_reference_box(6, refs);
  const Surface second = qv_surfaces::six_reference_box(6, refs);
  const int offset = static_cast<int>(s.xyz.size());
  for (auto p : second.xyz) s.xyz.push_back({p[0] + 1, p[1] + 1, p[2]});
  for (const auto &t : second.triangles) s.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
  EXPECT_EQ(qv_surfaces::weld(s), 0);
  return in;
}

// Edges in three or more triangles are counted before any worker starts,
// and such a surface goes to the sequential road at once whatever the
// subdomain count: two solids sharing an edge are meshed, not refused.
TEST_F(RunTest, EdgesInFourTrianglesGoToTheSequentialRoadAtOnce) {
  const Input in = cubes_sharing_an_edge();
  ASSERT_EQ(qv_surfaces::surface_topology(in.surface).nonmanifold_edges, 6);
  quorvane_mesh_t *input = make_mesh(context, in);
  EXPECT_EQ(skv_edges_in_three_or_more_triangles(input), 6);
  const Input sphere = shape("sphere-2");
  quorvane_mesh_t *closed = make_mesh(context, sphere);
  EXPECT_EQ(skv_edges_in_three_or_more_triangles(closed), 0);
  quorvane_mesh_delete(closed);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  for (const char *subdomains : {"1", "4"}) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", subdomains), 0);
    recorder.messages.clear();
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << subdomains << recorder.text();
    EXPECT_TRUE(said_line_starting("WARNING : 6 edges of the surface are shared by three or more triangles"))
        << recorder.text();
    // No recovery ran to fail: that line alone says why.
    EXPECT_EQ(recorder.text().find("boundary recovery failed"), std::string::npos) << recorder.text();
    EXPECT_EQ(recorder.text().find("cannot be meshed"), std::string::npos) << recorder.text();
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    ASSERT_NE(result, nullptr);
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
    EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, input), "") << subdomains;
    std::vector<std::array<int, 3>> skin;
    for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    EXPECT_NEAR(tetra_kit::check_volume_skin(volume, skin, true).volume, 2.0, 1e-9) << subdomains;
  }
  quorvane_mesh_delete(input);
}

// A half of a split whose recovery fails (forced here, on the first try
// only) is taken again from what the split handed it, with other random
// draws: the run succeeds with one warning naming the half and the mesh is
// valid. When every try fails, the sequential road meshes the whole
// surface, its one line naming the subdomain.
TEST_F(RunTest, FailedRecoveryOfAHalfIsTakenAgain) {
  struct forced {
    ~forced() { skv_force_failed_recoveries_for_testing(0); }
  } hook;
  const Input in = shape(ci_size("sphere-3"));
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "2"), 0);
  // One worker: the first half runs all its tries before the second starts.
  ASSERT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", "1"), 0);
  auto count = [&](const char *text) {
    int n = 0;
    for (const auto &m : recorder.messages) n += m.description.find(text) != std::string::npos;
    return n;
  };
  const char *again = "taken again from the split's hand-over";
  skv_force_failed_recoveries_for_testing(1);
  recorder.messages.clear();
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  EXPECT_EQ(count(again), 1) << recorder.text();
  EXPECT_TRUE(said_line_starting("WARNING : Subdomain 1-1: 1 edge and 0 triangles of the surface is still missing"))
      << recorder.text();
  EXPECT_EQ(count("cannot be meshed"), 0);
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
  ASSERT_NE(result, nullptr);
  check_result(result, input, in);

  skv_force_failed_recoveries_for_testing(2);
  recorder.messages.clear();
  EXPECT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  EXPECT_EQ(count(again), 1) << recorder.text();
  EXPECT_EQ(count("cannot be meshed"), 0) << recorder.text();
  EXPECT_EQ(count("failed with 2 subdomains (subdomain 1-1: 1 edge and 0 triangles"), 1) << recorder.text();
  EXPECT_EQ(count("sequential road"), 1) << recorder.text();
  quorvane_mesh_delete(input);
}

// 3.4 s in an optimised build, 139 s in the sanitizer's debug build: there
// only under QUORVANE_FULL_TESTS=1.
TEST_F(RunTest, FlatSidesFacingAFineCavityComeBack) {
#ifndef NDEBUG
  if (!qv_test::full_tests()) GTEST_SKIP() << "optimised builds or QUORVANE_FULL_TESTS=1";
#endif
  const Input in = box_around_cylinder();
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
  ASSERT_NE(result, nullptr);
  check_result(result, input, in);
  quorvane_mesh_delete(input);
}

struct OrthogonalTest : RunTest, ::testing::WithParamInterface<const char *> {};

// Orthogonal placement (prisms of three tetrahedra over the front) meshes
// each shape validly, on one subdomain and on three, and inserts volume
// vertices; with the optimisation on, no element is near flat.
TEST_P(OrthogonalTest, GivesAValidMesh) {
  // A hollow ball a level down has no room for volume vertices: it keeps
  // its size.
  const std::string name = GetParam();
  const Input in = closed_input(name.rfind("nested-", 0) == 0 ? name : ci_size(name));
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_param(session, "element_generation", "orthogonal"), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "10"), 0);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  // Outside QUORVANE_FULL_TESTS=1 three subdomains run optimised only: the
  // split, the dearest part, is unoptimised either way.
  std::vector<std::pair<const char *, const char *>> runs = {{"1", "no"}, {"1", "yes"}, {"3", "yes"}};
  if (qv_test::full_tests()) runs.insert(runs.begin() + 2, {"3", "no"});
  for (const auto &[subdomains, optimise] : runs) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", subdomains), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", optimise), 0);
    recorder.messages.clear();
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
    // On the sphere and the torus most prisms stall at first: the
    // front's long edges are removed.
    if (in.name.rfind("sphere", 0) == 0 || in.name.rfind("torus", 0) == 0) {
      EXPECT_TRUE(said("   Front optimization\n")) << in.name;
      EXPECT_TRUE(said_line_starting("     optimizations : ")) << in.name;
    }
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    ASSERT_NE(result, nullptr);
    check_result(result, input, in);
    int nv = 0;
    ASSERT_EQ(quorvane_mesh_get_vertex_count(result, &nv), 0);
    // A thin plate has no room for a layer.
    if (in.name.rfind("plate", 0) != 0) {
      EXPECT_GT(nv, static_cast<int>(in.surface.xyz.size())) << in.name;
    }
    if (std::string(optimise) == "yes") {
      const tetra_kit::VolumeQuality q = tetra_kit::measure_volume(tetra_kit::read_volume(result));
      EXPECT_GT(q.min_dihedral, 3.0) << in.name << " on " << subdomains;
    }
  }
  quorvane_mesh_delete(input);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrthogonalTest, ::testing::Values("sphere-2", "torus-16x8", "nested-2", "plate-8"));

// A boundary layer of height 0.01 on the sphere, on the default road
// (optimised): a valid mesh, no front optimisation, and each
// input vertex's nearest new vertex stands 0.01 (within 10 %) from it along
// the surface's inward normal there.
TEST_F(RunTest, OrthogonalBoundaryLayerStandsAtItsHeight) {
  const Input in = shape(ci_size("sphere-3"));
  quorvane_mesh_t *input = make_mesh(context, in);
  for (const auto &[name, value] :
       {std::pair{"element_generation", "orthogonal"}, {"generate_boundary_layer", "yes"},
        {"boundary_layer_height", "0.01"}, {"boundary_layer_progression", "1.2"},
        {"boundary_layer_size_mode", "global"}, {"number_of_subdomains", "1"}, {"optimisation", "yes"},
        {"verbose", "10"}})
    ASSERT_EQ(quorvane_skarven_set_param(session, name, value), 0) << name;
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  // The driver speaks at this level, and never of a front optimisation.
  EXPECT_TRUE(said_line_starting("   Front structure propagation : "));
  EXPECT_FALSE(said("   Front optimization\n"));
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
  ASSERT_NE(result, nullptr);
  check_result(result, input, in);
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
  const std::size_t inputs = in.surface.xyz.size();
  // Inward vertex normals: the sum of the outward face normals, negated.
  std::vector<std::array<double, 3>> normal(inputs, {0, 0, 0});
  for (const auto &t : in.surface.triangles) {
    const auto &a = in.surface.xyz[t[0]], &b = in.surface.xyz[t[1]], &c = in.surface.xyz[t[2]];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int s = 0; s < 3; ++s)
      for (int a2 = 0; a2 < 3; ++a2) normal[t[s]][a2] -= n[a2];
  }
  const std::size_t all = volume.xyz.size() / 3;
  ASSERT_GT(all, inputs);
  int off = 0;
  for (std::size_t f = 0; f < inputs; ++f) {
    double best = 1e30, along = 0;
    const double len = std::sqrt(normal[f][0] * normal[f][0] + normal[f][1] * normal[f][1] + normal[f][2] * normal[f][2]);
    for (std::size_t w = inputs; w < all; ++w) {
      double d[3], dd = 0, dn = 0;
      for (int a = 0; a < 3; ++a) {
        d[a] = volume.xyz[3 * w + a] - in.surface.xyz[f][a];
        dd += d[a] * d[a];
        dn += d[a] * normal[f][a] / len;
      }
      if (dd < best) best = dd, along = dn;
    }
    if (std::fabs(std::sqrt(best) - 0.01) > 0.001 || std::fabs(along - 0.01) > 0.001) {
      if (off < 5) ADD_FAILURE() << "vertex " << f + 1 << ": nearest at " << std::sqrt(best) << ", " << along << " along";
      ++off;
    }
  }
  EXPECT_EQ(off, 0) << "of " << inputs;
  quorvane_mesh_delete(input);
}

struct RoadQualityTest : RunTest, ::testing::WithParamInterface<const char *> {};

// The default road optimises: through the API, the standard level gives a
// better worst element and 1st-percentile dihedral angle than no
// optimisation (a thin plate's holds), the strong level at least standard's
// 1st percentile, each mesh still valid against its input.
TEST_P(RoadQualityTest, OptimisationLevelsImproveTheMesh) {
  const Input in = shape(ci_size(GetParam()));
  quorvane_mesh_t *input = make_mesh(context, in);
  tetra_kit::VolumeQuality quality[3];
  const char *levels[3][2] = {{"no", "standard"}, {"yes", "standard"}, {"yes", "strong"}};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", levels[i][0]), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation_level", levels[i][1]), 0);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    ASSERT_NE(result, nullptr);
    check_result(result, input, in);
    quality[i] = tetra_kit::measure_volume(tetra_kit::read_volume(result));
  }
  EXPECT_LT(quality[1].worst, quality[0].worst) << in.name;
  // A thin plate's 1st percentile sits on tetrahedra of four fixed vertices,
  // which nothing may move: it can only hold.
  if (in.name.rfind("plate", 0) == 0) {
    EXPECT_GE(quality[1].dihedral_p1, quality[0].dihedral_p1) << in.name;
  } else {
    EXPECT_GT(quality[1].dihedral_p1, quality[0].dihedral_p1) << in.name;
  }
  EXPECT_GE(quality[2].dihedral_p1, quality[1].dihedral_p1) << in.name;
  quorvane_mesh_delete(input);
}

INSTANTIATE_TEST_SUITE_P(Road, RoadQualityTest, ::testing::Values("sphere-4", "torus-64x32", "nested-2", "plate-8"));

TEST_F(RunTest, ProgressAndKeptSubdomainMatchTheMergedMesh) {
  const Input in = shape("sphere-2");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "discard_subdomains", "no"), 0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0);
  std::vector<double> progress;
  for (const auto &m : recorder.messages)
    if (m.code == 9009001) progress.push_back(m.reals.at(0));
  EXPECT_EQ(progress, (std::vector<double>{35, 95, 100}));

  quorvane_mesh_t *merged = nullptr, *slot = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &merged), 0);
  int count = 0, index = 0;
  ASSERT_EQ(quorvane_skarven_get_subdomain_count(session, &count), 0);
  ASSERT_EQ(count, 1);
  ASSERT_EQ(quorvane_skarven_get_subdomain_index(session, 1, &index), 0);
  EXPECT_EQ(index, 1);
  ASSERT_EQ(quorvane_skarven_get_subdomain_mesh(session, 1, &slot), 0);
  int nv = 0, merged_nv = 0, nt = 0, merged_nt = 0, n = 0;
  quorvane_mesh_get_vertex_count(slot, &nv);
  quorvane_mesh_get_vertex_count(merged, &merged_nv);
  quorvane_mesh_get_tetrahedron_count(slot, &nt);
  quorvane_mesh_get_tetrahedron_count(merged, &merged_nt);
  ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index_count(session, 1, &n), 0);
  ASSERT_EQ(n, nv);
  EXPECT_EQ(nv, merged_nv);
  for (int i = 1; i <= nv; ++i) {
    int g = 0;
    double a[3], b[3];
    ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, 1, i, &g), 0);
    ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(slot, i, a), 0);
    ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(merged, g, b), 0);
    for (int k = 0; k < 3; ++k) { ASSERT_EQ(a[k], b[k]); }
  }
  ASSERT_EQ(quorvane_skarven_get_subdomain_tetrahedra_global_index_count(session, 1, &n), 0);
  ASSERT_EQ(n, nt);
  EXPECT_EQ(nt, merged_nt);
  for (int i = 1; i <= nt; ++i) {
    int g = 0, local[4], global[4], vg = 0;
    ASSERT_EQ(quorvane_skarven_get_subdomain_tetrahedra_global_index(session, 1, i, &g), 0);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(slot, i, local), 0);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(merged, g, global), 0);
    for (int k = 0; k < 4; ++k) {
      ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, 1, local[k], &vg), 0);
      ASSERT_EQ(vg, global[k]);
    }
  }
  ASSERT_EQ(quorvane_skarven_get_subdomain_triangles_global_index_count(session, 1, &n), 0);
  EXPECT_EQ(n, static_cast<int>(in.surface.triangles.size()));
  for (int i = 1; i <= n; ++i) {
    int g = 0;
    ASSERT_EQ(quorvane_skarven_get_subdomain_triangles_global_index(session, 1, i, &g), 0);
    EXPECT_EQ(g, i);
  }
  quorvane_mesh_delete(input);
}

// Closed shells of a surface without records, read as every volume mesher
// reads them (testing/surface_io.h): a class is a solid's region when an
// odd number of shells enclose it, whichever way the faces look, on one
// subdomain (the first case across two as well). Nested spheres looking
// out gave the inner ball a region of its own, and a ball looking in was
// refused ("No closed volume to mesh").
TEST_F(RunTest, ShellsWithoutRecordsAreSolidsByTheirNesting) {
  const Surface ball = qv_surfaces::icosphere(1);
  for (const qv_surfaces::ShellCase &c : qv_surfaces::shell_cases())
    for (const char *subdomains : {"1", "2"}) {
      if (*subdomains == '2' && &c != &qv_surfaces::shell_cases().front()) continue;
      SCOPED_TRACE(std::string(c.name) + ", subdomains " + subdomains);
      Input in;
      in.name = c.name;
      in.surface = qv_surfaces::shell_surface(c, ball);
      quorvane_mesh_t *input = make_mesh(context, in);
      quorvane_skarven_session_t *s = quorvane_skarven_session_new(context);
      ASSERT_EQ(quorvane_skarven_set_param(s, "optimisation", "no"), 0);
      ASSERT_EQ(quorvane_skarven_set_param(s, "number_of_subdomains", subdomains), 0);
      ASSERT_EQ(quorvane_skarven_set_input_mesh(s, input), 0);
      ASSERT_EQ(quorvane_skarven_mesh(s), 0);
      quorvane_mesh_t *result = nullptr;
      ASSERT_EQ(quorvane_skarven_get_mesh(s, &result), 0);
      ASSERT_NE(result, nullptr);
      // The kit's checker with each shell turned to look out of its solid:
      // the elements fill exactly what the solids enclose.
      std::vector<std::array<int, 3>> skin;
      for (const auto &t : qv_surfaces::shell_surface(c, ball, true).triangles)
        skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
      const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
      const tetra_kit::SkinCheck check = tetra_kit::check_volume_skin(volume, skin, true);
      EXPECT_EQ(check.fault, "");
      std::map<int, double> by_tag;
      int nt = 0;
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(result, &nt), 0);
      for (int t = 1; t <= nt; ++t) {
        int tag = 0;
        ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(result, t, &tag), 0);
        const auto &e = volume.tets[static_cast<std::size_t>(t - 1)];
        double p[4][3];
        for (int k = 0; k < 4; ++k)
          for (int d = 0; d < 3; ++d) p[k][d] = volume.xyz[3 * static_cast<std::size_t>(e[k] - 1) + d];
        double a[3], b[3], w[3];
        for (int d = 0; d < 3; ++d) a[d] = p[1][d] - p[0][d], b[d] = p[2][d] - p[0][d], w[d] = p[3][d] - p[0][d];
        by_tag[tag] += (a[0] * (b[1] * w[2] - b[2] * w[1]) - a[1] * (b[0] * w[2] - b[2] * w[0]) +
                        a[2] * (b[0] * w[1] - b[1] * w[0])) / 6;
      }
      const std::vector<double> expected = qv_surfaces::shell_region_volumes(c, ball);
      ASSERT_EQ(by_tag.size(), expected.size());
      for (std::size_t r = 0; r < expected.size(); ++r) {
        const int tag = static_cast<int>(r) + 1;
        ASSERT_EQ(by_tag.count(tag), 1u) << "region " << tag;
        EXPECT_NEAR(by_tag[tag], expected[r], 1e-9 * expected[r]) << "region " << tag;
      }
      quorvane_skarven_session_delete(s);
      quorvane_mesh_delete(input);
    }
}

TEST_F(RunTest, BadInputsAndStopsGiveTheirStatus) {
  // An open surface: refused as such before the run, its open edges
  // named (the run found only that every region touches the box).
  {
    const Input in = shape("open-2");
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    EXPECT_EQ(quorvane_skarven_mesh(session), -1);
    EXPECT_TRUE(said_line_starting("The input surface is open: ")) << recorder.text();
    EXPECT_FALSE(said(kSkvNoClosedVolume));
    quorvane_mesh_t *result = reinterpret_cast<quorvane_mesh_t *>(1);
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    EXPECT_EQ(result, nullptr);
    quorvane_mesh_delete(input);
  }
  // Surfaces that cross themselves or turn inside out: never a success
  // with an invalid mesh.
  for (const char *name : {"crossing-2", "needles-1"}) {
    const Input in = shape(name);
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    const int status = quorvane_skarven_mesh(session);
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    if (status == 0) {
      ASSERT_NE(result, nullptr) << name;
      std::vector<std::array<int, 3>> skin;
      for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
      EXPECT_EQ(tetra_kit::check_volume_skin(tetra_kit::read_volume(result), skin, true).fault, "") << name;
    } else {
      EXPECT_EQ(status, -1) << name;
      EXPECT_EQ(result, nullptr) << name;
    }
    quorvane_mesh_delete(input);
  }
  // A cube of twelve triangles on four subdomains: too few vertices to cut
  // around (a leaf between two cuts with no vertex of the input would miss
  // its volume). The run is refused and says why.
  {
    std::vector<int> refs;
    Input in;
    in.name = "cube";
    in.surface = qv_surfaces::six_reference_box(1, refs);
    ASSERT_EQ(in.surface.triangles.size(), 12u);
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "4"), 0);
    EXPECT_EQ(quorvane_skarven_mesh(session), -1);
    bool named = false;
    for (const auto &m : recorder.messages)
      named = named || (m.code < 0 && m.description.find("Invalid value 4 for parameter number_of_subdomains: a "
                                                         "surface of 8 vertices") != std::string::npos);
    EXPECT_TRUE(named);
    quorvane_mesh_t *result = reinterpret_cast<quorvane_mesh_t *>(1);
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    EXPECT_EQ(result, nullptr);
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "0"), 0);
    quorvane_mesh_delete(input);
  }
  // Neither the merged mesh nor the subdomains' kept: a run that would
  // hand nothing out is refused, naming both parameters.
  {
    const Input in = shape("sphere-2");
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "merge_subdomains", "no"), 0);
    EXPECT_EQ(quorvane_skarven_mesh(session), -1);
    EXPECT_NE(recorder.text().find("Invalid value no for parameter merge_subdomains: with discard_subdomains yes no "
                                   "mesh is kept"),
              std::string::npos)
        << recorder.text();
    ASSERT_EQ(quorvane_skarven_set_param(session, "merge_subdomains", "yes"), 0);
    quorvane_mesh_delete(input);
  }
  // A triangle on a vertex the input lacks, and no input at all.
  {
    quorvane_mesh_t *input = quorvane_mesh_new_in_memory(context);
    const double p[3] = {0, 0, 0};
    const int v[3] = {1, 2, 3};
    quorvane_mesh_set_vertex_count(input, 2);
    quorvane_mesh_set_vertex_coordinates(input, 1, p);
    quorvane_mesh_set_triangle_count(input, 1);
    quorvane_mesh_set_triangle_vertices(input, 1, v);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    EXPECT_EQ(quorvane_skarven_mesh(session), -1);
    // Named, never a failure without a word.
    EXPECT_NE(recorder.text().find("Incorrect input data: triangle 1 has vertex 3, outside 1..2\n"), std::string::npos)
        << recorder.text();
    quorvane_mesh_delete(input);
  }
  // An interrupt from the callback: -1, no mesh, nothing left behind.
  {
    const Input in = shape("sphere-3");
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    std::atomic<int> polls{0};
    auto stop_on_third = [](int *stop, void *user) {
      *stop = ++*static_cast<std::atomic<int> *>(user) >= 3;
      return 0;
    };
    ASSERT_EQ(quorvane_skarven_set_interrupt_callback(session, stop_on_third, &polls), 0);
    const long blocks = qv_test::live_blocks();
    EXPECT_EQ(quorvane_skarven_mesh(session), -1);
    EXPECT_EQ(qv_test::live_blocks(), blocks);
    quorvane_mesh_t *result = reinterpret_cast<quorvane_mesh_t *>(1);
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    EXPECT_EQ(result, nullptr);
    quorvane_mesh_delete(input);
  }
}

TEST_F(RunTest, FailingTasksEndTheRunWithTheirStatus) {
  const Input in = shape("sphere-1");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(skv_normalise_parameters(session), 0);
  skv_task_bodies bodies = skv_default_task_bodies;
  bodies.final = [](void *task) {
    static_cast<skv_task *>(task)->result = -200;
    return 0;
  };
  EXPECT_EQ(skv_threads_mesh_driver_with(session, &bodies), -200);
  bodies.final = [](void *task) {
    static_cast<skv_task *>(task)->result = -5;
    return 0;
  };
  EXPECT_EQ(skv_threads_mesh_driver_with(session, &bodies), -5);
  // No worker asked for (the parameter refuses it; the field may still
  // hold it): the run takes one and completes.
  EXPECT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", "0"), -1);
  session->max_number_of_threads = 0;
  EXPECT_EQ(quorvane_skarven_mesh(session), 0);
  quorvane_mesh_delete(input);
}

// A split that halves the id range into two empty subdomains, and phases
// that do nothing: the driver's own bookkeeping and progress.
int halve(void *argument) {
  auto *task = static_cast<skv_task *>(argument);
  const skv_subdomain *parent = task->subdomain;
  const int mid = (parent->first + parent->last) / 2;
  task->first_half = skv_subdomain_new(parent->session);
  task->second_half = skv_subdomain_new(parent->session);
  task->first_half->first = parent->first;
  task->first_half->last = mid;
  task->second_half->first = mid + 1;
  task->second_half->last = parent->last;
  task->result = 0;
  return 0;
}
int nothing(void *argument) {
  static_cast<skv_task *>(argument)->result = 0;
  return 0;
}
// The driver tells the tasks apart by their bodies: phase 2 has its own.
int nothing_final(void *argument) { return nothing(argument); }

TEST_F(RunTest, ProgressOfFourSubdomainsAndWithoutInputEntities) {
  const Input in = shape("sphere-1");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "4"), 0);
  ASSERT_EQ(skv_normalise_parameters(session), 0);
  const skv_task_bodies bodies = {halve, nothing, nothing_final};
  recorder.messages.clear();
  ASSERT_EQ(skv_threads_mesh_driver_with(session, &bodies), 0);
  std::vector<double> progress;
  for (const auto &m : recorder.messages)
    if (m.code == 9009001) progress.push_back(m.reals.at(0));
  // Splits and leaves finish on the workers in any order, and a value below
  // the last one sent is dropped: every run sends an increasing part of the
  // full sequence, with the phase marks always there.
  const std::vector<double> full{5, 7, 10, 16, 22, 28, 35, 50, 65, 80, 95, 100};
  EXPECT_TRUE(std::includes(full.begin(), full.end(), progress.begin(), progress.end()));
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  for (double mark : {35.0, 50.0, 65.0, 80.0, 95.0, 100.0})
    EXPECT_NE(std::find(progress.begin(), progress.end(), mark), progress.end()) << mark;
  // With the bisection a run of four subdomains meshes.
  EXPECT_EQ(quorvane_skarven_mesh(session), 0);

  // Phase 1 of a subdomain without input entities.
  ASSERT_EQ(quorvane_skarven_set_param(session, "verbose", "10"), 0);
  skv_subdomain *empty = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &empty), 0);  // its box and armour
  ASSERT_EQ(skv_resize_input_records(empty, 0, 0, 0), 0);
  recorder.messages.clear();
  EXPECT_EQ(skv_mesh_required_entities(empty), 0);
  std::vector<std::string> said;
  for (const auto &m : recorder.messages)
    if (m.description.rfind("final mesh", 0) == 0 || m.description.rfind("finnalize", 0) == 0 ||
        m.description.rfind("mesh!", 0) == 0)
      said.push_back(m.description);
  EXPECT_EQ(said, (std::vector<std::string>{"final mesh 1 : 0 0 0 \n", "mesh! 1 \n"}));
  EXPECT_EQ(empty->kernel->step, 5u);
  skv_subdomain_delete(empty);
  quorvane_mesh_delete(input);
}

// Runs of several subdomains: the merged mesh is valid, has exactly the
// input triangles as its boundary (interfaces conforming, no face inside
// twice) and encloses the input's volume.
TEST_F(RunTest, SeveralSubdomainsMergeIntoOneConformingMesh) {
  // One run a shape: 2, 3, 4 and 5 subdomains, on one and on several
  // workers; small shapes, the cuts being what is checked (the cylinder's
  // axis, along z, is the cut's normal). The floor of the smallest dihedral
  // angle: what one subdomain reaches on the shape, less a margin (the
  // plate's thickness bounds its own).
  struct Case {
    const char *shape, *subdomains, *threads;
    double min_dihedral;
  };
  for (const Case &c :
       {Case{"sphere-2", "2", "1", 12}, Case{"sphere-3", "4", "4", 12}, Case{"torus-32x16", "3", "4", 12},
        Case{"nested-2", "5", "4", 12}, Case{"plate-8", "2", "2", 5}, Case{"cylinder-24", "4", "2", 12}}) {
    // The plate keeps its size: its floor is its own.
    const std::string name = c.shape;
    const Input in = shape(name.rfind("plate-", 0) == 0 ? name : ci_size(name));
    const std::string what = in.name + " on " + c.subdomains + " subdomains";
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    std::vector<std::array<int, 3>> skin;
    for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    const double expected = qv_surfaces::surface_topology(in.surface).volume;
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", c.subdomains), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", c.threads), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", "yes"), 0);
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << what << recorder.text();
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
    ASSERT_GT(volume.tets.size(), 0u);
    const tetra_kit::SkinCheck check = tetra_kit::check_volume_skin(volume, skin, true);
    EXPECT_EQ(check.fault, "") << what;
    EXPECT_NEAR(check.volume, expected, 1e-6 * std::fabs(expected)) << what;
    EXPECT_EQ(tetra_kit::check_volume_against_skin(volume, input), "") << what;
    EXPECT_EQ(inexact_vertices(result, in.surface), 0) << what;
    // The interfaces are cut through a meshed and optimised band: no
    // near-flat element along them (cut from the coarse faces of the
    // recovered parent, the sphere on 4 subdomains had one of 0.11 degrees).
    const tetra_kit::VolumeQuality quality = tetra_kit::measure_volume(volume);
    EXPECT_GT(quality.min_dihedral, c.min_dihedral) << what;
    // The regions of every subdomain join across the cuts: one class
    // for the volume, as with one subdomain.
    int ntet = 0, first_tag = 0;
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_count(result, &ntet), 0);
    ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(result, 1, &first_tag), 0);
    EXPECT_GT(first_tag, 0);
    int other = 0;
    for (int t = 1; t <= ntet; ++t) {
      int tag = 0;
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_tag(result, t, &tag), 0);
      if (tag != first_tag) ++other;
    }
    EXPECT_EQ(other, 0) << what;
    quorvane_mesh_delete(input);
  }
}

// The input's vertices come back as read, in the merged mesh and in every
// kept subdomain, on one subdomain and on several: the kernel works in a
// frame of its own, whose way back rounded most of them (150 of the 162 of
// a small sphere), and rounds most where the surface lies far from the
// origin. The mesh stays valid on the input's coordinates.
TEST_F(RunTest, InputVerticesComeBackBitForBit) {
  const double far[3] = {1000000.123456789, -2345678.875, 3e6 / 7};
  for (const char *name : {"sphere-3", "torus-32x16", "holed_box"})
    for (const bool moved : {false, true})
      for (const char *subdomains : {"1", "4"}) {
        Input in = closed_input(name);
        if (moved)
          for (auto &p : in.surface.xyz)
            for (int k = 0; k < 3; ++k) p[k] += far[k];
        const std::string what = in.name + (moved ? " far from the origin" : "") + " on " + subdomains + " subdomains";
        quorvane_mesh_t *input = make_mesh(context, in);
        ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
        ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", subdomains), 0);
        ASSERT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", subdomains), 0);
        ASSERT_EQ(quorvane_skarven_set_param(session, "discard_subdomains", "no"), 0);
        // As users run it: the far torus's quadrangles, flat before the move,
        // are folded by its rounding, and only the optimisation takes the
        // sliver across such a fold away.
        ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", "yes"), 0);
        ASSERT_EQ(quorvane_skarven_mesh(session), 0) << what << recorder.text();
        quorvane_mesh_t *result = nullptr;
        ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
        EXPECT_EQ(inexact_vertices(result, in.surface), 0) << what;
        const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
        std::vector<std::array<int, 3>> skin;
        for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
        const tetra_kit::SkinCheck check = tetra_kit::check_volume_skin(volume, skin, true);
        EXPECT_EQ(check.fault, "") << what;
        int count = 0;
        ASSERT_EQ(quorvane_skarven_get_subdomain_count(session, &count), 0);
        EXPECT_EQ(count, std::stoi(subdomains)) << what;
        for (int slot = 1; slot <= count; ++slot) {
          quorvane_mesh_t *part = nullptr;
          int n = 0;
          ASSERT_EQ(quorvane_skarven_get_subdomain_mesh(session, slot, &part), 0);
          ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index_count(session, slot, &n), 0);
          std::vector<int> global(static_cast<std::size_t>(n));
          for (int i = 1; i <= n; ++i)
            ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, slot, i, &global[i - 1]), 0);
          EXPECT_EQ(inexact_vertices(part, in.surface, global), 0) << what << ", subdomain " << slot;
        }
        quorvane_mesh_delete(input);
      }
}

// The automatic count: one subdomain on one thread and for surfaces that
// enclose few cubes of their edges (a small sphere, a thin plate, where a
// split costs more than it saves), one a thread above, two a thread for
// large volumes, at most 32.
TEST_F(RunTest, AutomaticSubdomainCountFollowsTheThreadsAndTheVolume) {
  struct Case {
    const char *shape;
    int threads, count;
  };
  for (const Case &c : {Case{"sphere-4", 4, 1}, Case{"plate-120", 4, 1}, Case{"sphere-5", 1, 1}, Case{"sphere-5", 2, 2},
                        Case{"sphere-5", 4, 4}, Case{"sphere-6", 4, 8}, Case{"sphere-6", 32, 32}}) {
    const Input in = shape(c.shape);
    quorvane_mesh_t *input = make_mesh(context, in);
    EXPECT_EQ(skv_automatic_subdomain_count(input, c.threads), c.count) << c.shape << " on " << c.threads;
    quorvane_mesh_delete(input);
  }
}

// Sizes whose weights vary along the surface (the needles' fine tips on a
// coarse base): the split's band follows what the surface's interpolation
// gives, as one subdomain does. Bounded by the least of w + ln(g) |p - v|
// over the whole surface, the band was finer than one subdomain (+7 to +8 %
// on 2 and 4 subdomains).
TEST_F(RunTest, SubdomainsKeepOneSubdomainsElementsWhereTheWeightsVary) {
  const Input in = shape("needles-3");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", "4"), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", "yes"), 0);
  std::vector<std::array<int, 3>> skin;
  for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  double one = 0;
  for (const char *subdomains : {"1", "2", "4"}) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", subdomains), 0);
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << subdomains << recorder.text();
    quorvane_mesh_t *result = nullptr;
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
    EXPECT_EQ(tetra_kit::check_volume_skin(volume, skin, true).fault, "") << subdomains;
    const double n = static_cast<double>(volume.tets.size());
    if (one == 0) one = n;
    EXPECT_NEAR(n, one, 0.05 * one) << subdomains;
    EXPECT_GT(tetra_kit::measure_volume(volume).min_dihedral, 0.1) << subdomains;
  }
  quorvane_mesh_delete(input);
}

// Every slot's tables against the merged mesh: its vertices at the
// coordinates of their global numbers, its tetrahedra on the global
// vertices, its triangles numbered as the input's. The subdomain numbers
// 1..n come once each.
void check_slots(quorvane_skarven_session_t *session, quorvane_mesh_t *merged, int subdomains) {
  int slots = 0;
  ASSERT_EQ(quorvane_skarven_get_subdomain_count(session, &slots), 0);
  ASSERT_EQ(slots, subdomains);
  std::vector<int> seen(subdomains + 1, 0);
  long tetrahedra = 0;
  for (int s = 1; s <= slots; ++s) {
    int index = 0, nv = 0, nt = 0, n = 0;
    ASSERT_EQ(quorvane_skarven_get_subdomain_index(session, s, &index), 0);
    ASSERT_TRUE(index >= 1 && index <= subdomains) << index;
    ++seen[index];
    quorvane_mesh_t *slot = nullptr;
    ASSERT_EQ(quorvane_skarven_get_subdomain_mesh(session, s, &slot), 0);
    quorvane_mesh_get_vertex_count(slot, &nv);
    quorvane_mesh_get_tetrahedron_count(slot, &nt);
    tetrahedra += nt;
    ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index_count(session, s, &n), 0);
    ASSERT_EQ(n, nv);
    std::vector<int> global(nv + 1);
    for (int i = 1; i <= nv; ++i) {
      double a[3], b[3];
      ASSERT_EQ(quorvane_skarven_get_subdomain_vertices_global_index(session, s, i, &global[i]), 0);
      ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(slot, i, a), 0);
      ASSERT_EQ(quorvane_mesh_get_vertex_coordinates(merged, global[i], b), 0);
      // Each subdomain converts from its own frame: the last bits may differ.
      for (int k = 0; k < 3; ++k) { ASSERT_NEAR(a[k], b[k], 1e-12) << "slot " << s << " vertex " << i; }
    }
    ASSERT_EQ(quorvane_skarven_get_subdomain_tetrahedra_global_index_count(session, s, &n), 0);
    ASSERT_EQ(n, nt);
    for (int i = 1; i <= nt; ++i) {
      int g = 0, local[4], merged_vertices[4];
      ASSERT_EQ(quorvane_skarven_get_subdomain_tetrahedra_global_index(session, s, i, &g), 0);
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(slot, i, local), 0);
      ASSERT_EQ(quorvane_mesh_get_tetrahedron_vertices(merged, g, merged_vertices), 0);
      for (int k = 0; k < 4; ++k) { ASSERT_EQ(global[local[k]], merged_vertices[k]) << "slot " << s << " tetrahedron " << i; }
    }
    int ntri = 0;
    quorvane_mesh_get_triangle_count(slot, &ntri);
    ASSERT_EQ(quorvane_skarven_get_subdomain_triangles_global_index_count(session, s, &n), 0);
    ASSERT_EQ(n, ntri);
    for (int i = 1; i <= ntri; ++i) {
      int g = 0, local[3], input[3];
      ASSERT_EQ(quorvane_skarven_get_subdomain_triangles_global_index(session, s, i, &g), 0);
      if (g == 0) continue;  // an interface triangle: not in the merged mesh
      ASSERT_EQ(quorvane_mesh_get_triangle_vertices(slot, i, local), 0);
      ASSERT_EQ(quorvane_mesh_get_triangle_vertices(merged, g, input), 0);
      std::array<int, 3> a{global[local[0]], global[local[1]], global[local[2]]}, b{input[0], input[1], input[2]};
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b) << "slot " << s << " triangle " << i;
    }
  }
  for (int i = 1; i <= subdomains; ++i) { EXPECT_EQ(seen[i], 1) << i; }
  int merged_nt = 0;
  quorvane_mesh_get_tetrahedron_count(merged, &merged_nt);
  EXPECT_EQ(tetrahedra, merged_nt);
}

// The tetrahedra of a mesh by the coordinates of their corners (to 1e-9,
// the frames of the subdomains differing in the last bits), each corner
// list sorted: comparable across numberings.
std::vector<std::array<double, 12>> tetrahedra_by_coordinates(quorvane_mesh_t *mesh) {
  const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(mesh);
  std::vector<std::array<double, 12>> out;
  for (const auto &t : volume.tets) {
    std::array<std::array<double, 3>, 4> corners;
    for (int k = 0; k < 4; ++k)
      for (int c = 0; c < 3; ++c) corners[k][c] = std::round(volume.xyz[3 * (t[k] - 1) + c] * 1e9);
    std::sort(corners.begin(), corners.end());
    std::array<double, 12> flat;
    for (int k = 0; k < 12; ++k) flat[k] = corners[k / 3][k % 3];
    out.push_back(flat);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A size given relative ("0.05r") is that share of the input's diagonal:
// the mesh is the one of the absolute size it stands for, and not the one
// without the size.
TEST_F(RunTest, RelativeSizesAreSharesOfTheDiagonal) {
  const Input in = shape(ci_size("sphere-3"));
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  std::array<double, 3> low = in.surface.xyz.at(0), high = low;
  for (const auto &x : in.surface.xyz)
    for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], x[a]), high[a] = std::max(high[a], x[a]);
  const double diagonal = std::hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]);
  const auto mesh_with = [&](const char *name, const std::string &value) {
    EXPECT_EQ(quorvane_skarven_set_param(session, name, value.c_str()), 0) << name << " " << value;
    EXPECT_EQ(quorvane_skarven_mesh(session), 0) << name << " " << value << recorder.text();
    quorvane_mesh_t *result = nullptr;
    EXPECT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    return result ? tetrahedra_by_coordinates(result) : std::vector<std::array<double, 12>>{};
  };
  const auto plain = mesh_with("max_size", "0");
  for (const auto &[name, share] : {std::pair<const char *, double>{"max_size", 0.05}, {"min_size", 0.2}}) {
    char absolute[64];
    std::snprintf(absolute, sizeof absolute, "%.17g", share * diagonal);
    const auto relative = mesh_with(name, std::to_string(share) + "r");
    EXPECT_EQ(relative, mesh_with(name, absolute)) << name;
    EXPECT_NE(relative, plain) << name;
    EXPECT_EQ(quorvane_skarven_set_param(session, name, "0"), 0);
  }
  quorvane_mesh_delete(input);
}

// Eight subdomains: the same mesh, numbered the same, on one worker and on
// eight, every slot mapped onto the merged mesh, the tetrahedron count near
// one subdomain's;
// an interrupt at half the progress ends the run with -1 and nothing left.
// Eight workers poll at once: the application's interrupt callback, which
// need not be re-entrant, is entered by one of them at a time.
TEST_F(RunTest, TheInterruptCallbackIsNeverEnteredTwiceAtOnce) {
  static std::atomic<int> inside{0}, most{0}, calls{0};
  inside = most = calls = 0;
  quorvane_mesh_t *input = make_mesh(context, shape(ci_size("sphere-3")));
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "8"), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", "8"), 0);
  ASSERT_EQ(quorvane_skarven_set_interrupt_callback(
                session,
                [](int *stop, void *) {
                  const int now = ++inside;
                  int seen = most.load();
                  while (now > seen && !most.compare_exchange_weak(seen, now)) {
                  }
                  ++calls;
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
                  --inside;
                  *stop = 0;
                  return 0;
                },
                nullptr),
            0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0) << recorder.text();
  EXPECT_GT(calls.load(), 8);
  EXPECT_EQ(most.load(), 1);
}

TEST_F(RunTest, EightSubdomainsGiveOneMeshWhateverTheWorkers) {
  const Input in = shape(ci_size("sphere-3"));
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "optimisation", "yes"), 0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0);
  quorvane_mesh_t *result = nullptr;
  ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
  const double one = static_cast<double>(tetrahedra_by_coordinates(result).size());

  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "8"), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "discard_subdomains", "no"), 0);
  std::vector<std::array<double, 12>> first;
  tetra_kit::VolumeMesh first_volume;
  for (const char *threads : {"1", "8"}) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "max_number_of_threads", threads), 0);
    ASSERT_EQ(quorvane_skarven_mesh(session), 0) << threads << recorder.text();
    ASSERT_EQ(quorvane_skarven_get_mesh(session, &result), 0);
    check_slots(session, result, 8);
    const std::vector<std::array<double, 12>> tetrahedra = tetrahedra_by_coordinates(result);
    EXPECT_NEAR(tetrahedra.size(), one, 0.05 * one) << threads;
    // The numbering follows the subdomain ids, never the order in which
    // the workers finish.
    const tetra_kit::VolumeMesh volume = tetra_kit::read_volume(result);
    if (first.empty()) {
      first = tetrahedra;
      first_volume = volume;
    } else {
      EXPECT_TRUE(tetrahedra == first) << "8 workers differ from 1";
      EXPECT_TRUE(volume.xyz == first_volume.xyz && volume.tets == first_volume.tets)
          << "8 workers number the mesh otherwise than 1";
    }
  }
  std::vector<std::array<int, 3>> skin;
  for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  EXPECT_EQ(tetra_kit::check_volume_skin(tetra_kit::read_volume(result), skin, true).fault, "");

  // Progress reaches the interrupt through an atomic: the emitter calls
  // back from the workers. A session of its own, so that nothing of the
  // runs before is counted.
  static std::atomic<double> progress{0};
  progress = 0;
  quorvane_skarven_session_t *run = quorvane_skarven_session_new(context);
  ASSERT_NE(run, nullptr);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(run, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(run, "number_of_subdomains", "8"), 0);
  ASSERT_EQ(quorvane_skarven_set_param(run, "discard_subdomains", "no"), 0);
  // One worker, stopped once the progress reaches 35: the main thread
  // reports 35 when every leaf's boundary is done, before it queues the
  // final steps, and each of those polls before it starts, so the stop
  // comes whatever the timing. (A later mark raced: the main thread reports
  // a final step only once it collects it, and on a loaded machine the
  // worker could finish them all first.)
  ASSERT_EQ(quorvane_skarven_set_param(run, "max_number_of_threads", "1"), 0);
  ASSERT_EQ(quorvane_skarven_set_message_callback(
                run,
                [](quorvane_message_t *message, void *) {
                  int code = 0;
                  quorvane_message_get_code(message, &code);
                  double value = 0;
                  if (code == 9009001 && quorvane_message_get_real_data(message, 1, 1, &value) == 0)
                    progress = value;
                  return 0;
                },
                nullptr),
            0);
  ASSERT_EQ(quorvane_skarven_set_interrupt_callback(
                run,
                [](int *stop, void *) {
                  *stop = progress >= 35;
                  return 0;
                },
                nullptr),
            0);
  const long blocks = qv_test::live_blocks();
  EXPECT_EQ(quorvane_skarven_mesh(run), -1);
  EXPECT_GE(progress.load(), 35);
  EXPECT_LT(progress.load(), 100);
  EXPECT_EQ(qv_test::live_blocks(), blocks);
  int slots = -1;
  ASSERT_EQ(quorvane_skarven_get_mesh(run, &result), 0);
  EXPECT_EQ(result, nullptr);
  ASSERT_EQ(quorvane_skarven_get_subdomain_count(run, &slots), 0);
  EXPECT_EQ(slots, 0);
  quorvane_skarven_session_delete(run);
  quorvane_mesh_delete(input);
}

// The halves of one split take the parent's local mesh: their id ranges
// and number ranges, the same interface (the open faces off the box) at the
// same coordinates and global numbers, each half a valid mesh, their
// volumes adding up to the parent's, every input triangle in a half.
TEST_F(RunTest, SplitGivesTwoHalvesOnOneInterface) {
  for (const char *name : {"sphere-2", "torus-32x16"}) {
    SCOPED_TRACE(name);
    const Input in = shape(name);
    quorvane_mesh_t *input = make_mesh(context, in);
    ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "3"), 0);
    ASSERT_EQ(skv_normalise_parameters(session), 0);
    skv_subdomain *parent = nullptr, *a = nullptr, *b = nullptr;
    ASSERT_EQ(skv_subdomain_from_input(session, &parent), 0);
    ASSERT_EQ(parent->mid, 2);
    const int next = parent->next_vertex_number;
    ASSERT_EQ(skv_split_subdomain(parent, &a, &b), 0);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(std::vector<int>({a->first, a->mid, a->last, b->first, b->mid, b->last}),
              std::vector<int>({1, 1, 2, 3, 3, 3}));
    // Interface vertices new to the numbering took numbers from the
    // parent's range before it was split in two.
    EXPECT_GT(parent->next_vertex_number, next);
    EXPECT_EQ(a->next_vertex_number, parent->next_vertex_number);
    EXPECT_EQ(a->last_vertex_number + 1, b->next_vertex_number);
    EXPECT_EQ(b->last_vertex_number, parent->last_vertex_number);
    // The open faces that are not on the box, by global number and
    // coordinates of their corners.
    auto interface = [](const skv_subdomain *h) {
      skv_kernel *k = h->kernel;
      EXPECT_EQ(skv_ensure_neighbours(k), 0);
      std::vector<std::array<double, 12>> out;
      static const int faces[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 1, 3}, {0, 2, 1}};
      for (int t = 1; t <= k->nt; ++t)
        for (int j = 0; j < 4; ++j) {
          if (skv_neighbours_of(k, t)[j] != 0) continue;
          std::array<std::array<double, 4>, 3> v{};
          bool box = true;
          for (int c = 0; c < 3; ++c) {
            const int n = skv_abs(skv_tetra_of(k, t)[faces[j][c]]);
            box = box && n <= k->voffset;
            double p[3];
            skv_to_user(k, skv_coords_of(k, n), p);
            v[c] = {static_cast<double>(n <= h->vertex_global.count ? h->vertex_global.items[n - 1] : 0), p[0], p[1],
                    p[2]};
          }
          if (box) continue;
          std::sort(v.begin(), v.end());
          out.push_back({v[0][0], v[1][0], v[2][0], v[0][1], v[0][2], v[0][3], v[1][1], v[1][2], v[1][3], v[2][1],
                         v[2][2], v[2][3]});
        }
      std::sort(out.begin(), out.end());
      return out;
    };
    const auto ia = interface(a), ib = interface(b);
    EXPECT_GT(ia.size(), 0u);
    EXPECT_EQ(ia, ib);
    for (const auto &f : ia) { EXPECT_TRUE(f[0] > 0 || f[1] > 0 || f[2] > 0); }
    for (const skv_subdomain *h : {a, b}) {
      EXPECT_EQ(skv_test::check_kernel(h->kernel), "");
      EXPECT_EQ(h->input_offset, h->kernel->nv);
    }
    const double whole = skv_test::total_volume(parent->kernel);
    EXPECT_NEAR(skv_test::total_volume(a->kernel) + skv_test::total_volume(b->kernel), whole, 1e-9 * whole);
    // Every input triangle in one half at least: as a kernel face or a
    // record.
    std::vector<int> seen(in.surface.triangles.size() + 1, 0);
    for (const skv_subdomain *h : {a, b}) {
      for (int i = 0; i < h->nf_in; ++i) ++seen[h->faces_in[i].global];
      for (int f = 1; f <= h->kernel->nf; ++f) ++seen[h->face_global.items[f - 1]];
    }
    for (std::size_t t = 1; t < seen.size(); ++t) { EXPECT_GE(seen[t], 1) << t; }
    // A range of one id is not split.
    skv_subdomain *c = nullptr, *d = nullptr;
    EXPECT_EQ(skv_split_subdomain(b, &c, &d), 0);
    EXPECT_TRUE(c == nullptr && d == nullptr);
    for (skv_subdomain *h : {parent, a, b}) skv_subdomain_delete(h);
    quorvane_mesh_delete(input);
  }
}

// A half meshes around the band its parent handed over: the band's finished
// tetrahedra (every edge within sqrt 2 sizes) stay through its volume step,
// and its front starts from its boundary only. A front that swept the band
// again met the boundary's front beside it and left the mesh there sparse.
TEST_F(RunTest, HalfKeepsTheFinishedBandThroughItsVolumeStep) {
  const Input in = shape("sphere-3");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", "2"), 0);
  ASSERT_EQ(skv_normalise_parameters(session), 0);
  skv_subdomain *parent = nullptr, *a = nullptr, *b = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &parent), 0);
  ASSERT_EQ(skv_split_subdomain(parent, &a, &b), 0);
  ASSERT_TRUE(a && b);
  for (skv_subdomain *h : {a, b}) {
    skv_kernel *k = h->kernel;
    EXPECT_EQ(k->inherited_mesh, 1);
    ASSERT_EQ(skv_mesh_required_entities(h), 0);
    auto finished = [k](int t) {
      const int *tv = skv_tetra_of(k, t);
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          const int u = skv_abs(tv[i]), v = skv_abs(tv[j]);
          float *mu = nullptr, *mv = nullptr, l = 0;
          skv_vertex_metric_ptr(k, u, &mu);
          skv_vertex_metric_ptr(k, v, &mv);
          if (mu[0] <= 0 || mv[0] <= 0) return false;
          if (skv_edge_length_in_size(k, skv_coords_of(k, u), mu, skv_coords_of(k, v), mv, &l) != 0) return false;
          if (l > 1.4142f) return false;
        }
      return true;
    };
    // A tetrahedron by the coordinates of its corners.
    auto key = [k](int t) {
      std::array<std::array<double, 3>, 4> v{};
      for (int i = 0; i < 4; ++i) {
        const double *p = skv_coords_of(k, skv_abs(skv_tetra_of(k, t)[i]));
        v[i] = {p[0], p[1], p[2]};
      }
      std::sort(v.begin(), v.end());
      return v;
    };
    std::vector<std::array<std::array<double, 3>, 4>> band;
    for (int t = 1; t <= k->nt; ++t)
      if (skv_tetra_of(k, t)[0] != 0 && finished(t)) band.push_back(key(t));
    ASSERT_GT(band.size(), 100u);
    const int before = k->nv;
    ASSERT_EQ(skv_kernel_run_step(k, 6), 0);
    EXPECT_GT(k->nv, before);  // the rest of the half got its vertices
    std::vector<std::array<std::array<double, 3>, 4>> after;
    for (int t = 1; t <= k->nt; ++t)
      if (skv_tetra_of(k, t)[0] != 0) after.push_back(key(t));
    std::sort(after.begin(), after.end());
    // The step smooths the sizes first, which takes a few past the finished
    // length (2-4 %); a front that sweeps the band again replaces 9-10 %.
    long lost = 0;
    for (const auto &t : band) lost += !std::binary_search(after.begin(), after.end(), t);
    EXPECT_LT(lost, 0.05 * static_cast<double>(band.size())) << "of " << band.size();
    EXPECT_EQ(skv_test::check_kernel(k), "");
  }
  for (skv_subdomain *h : {parent, a, b}) skv_subdomain_delete(h);
  quorvane_mesh_delete(input);
}

// The cut leaves each half its share of the ids in input vertices (those
// on the interface count in both; a half holds them as records or in its
// kernel), within 2 %.
TEST_F(RunTest, SplitSharesTheInputVerticesByTheIds) {
  const Input in = shape("sphere-3");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  const int nv = static_cast<int>(in.surface.xyz.size());
  for (const char *subdomains : {"2", "3", "5"}) {
    ASSERT_EQ(quorvane_skarven_set_param(session, "number_of_subdomains", subdomains), 0);
    ASSERT_EQ(skv_normalise_parameters(session), 0);
    skv_subdomain *parent = nullptr, *a = nullptr, *b = nullptr;
    ASSERT_EQ(skv_subdomain_from_input(session, &parent), 0);
    const double share = (parent->mid - parent->first + 1.0) / (parent->last - parent->first + 1.0);
    ASSERT_EQ(skv_split_subdomain(parent, &a, &b), 0);
    ASSERT_TRUE(a && b);
    int counts[2] = {0, 0};
    for (int h = 0; h < 2; ++h) {
      const skv_subdomain *half = h == 0 ? a : b;
      std::vector<char> has(static_cast<std::size_t>(nv) + 1, 0);
      for (int i = 0; i < half->nv_in; ++i)
        if (half->vertices_in[i].global <= nv) has[half->vertices_in[i].global] = 1;
      for (int v = 1; v <= half->kernel->nv && v <= half->vertex_global.count; ++v) {
        const int g = half->vertex_global.items[v - 1];
        if (g >= 1 && g <= nv) has[g] = 1;
      }
      for (int g = 1; g <= nv; ++g) counts[h] += has[g];
    }
    const int shared = counts[0] + counts[1] - nv;
    EXPECT_GE(shared, 0) << subdomains;
    EXPECT_NEAR(counts[0] - 0.5 * shared, share * nv, 0.02 * nv) << subdomains;
    EXPECT_NEAR(counts[1] - 0.5 * shared, (1 - share) * nv, 0.02 * nv) << subdomains;
    for (skv_subdomain *h : {parent, a, b}) skv_subdomain_delete(h);
  }
  quorvane_mesh_delete(input);
}

// The cut's axis and centre on small records: a subdomain whose kernel
// holds no vertex, so vertex j is input record j.
struct CutCase {
  const char *name;
  std::vector<std::array<double, 4>> vertices;  // x, y, z, weight
  double ratio;
  double expected_x;  // the tuned centre's x
};

skv_subdomain *records_only(skv_session *session, const std::vector<std::array<double, 4>> &vertices,
                            const std::vector<std::array<int, 3>> &triangles) {
  skv_subdomain *record = skv_subdomain_new(session);
  EXPECT_NE(record, nullptr);
  const int nv = static_cast<int>(vertices.size()), nf = static_cast<int>(triangles.size());
  EXPECT_EQ(skv_resize_input_records(record, nv, 0, nf), 0);
  record->nv_in = nv;
  record->nf_in = nf;
  for (int i = 0; i < nv; ++i) {
    const auto &v = vertices[i];
    record->vertices_in[i] = skv_input_vertex{v[0], v[1], v[2], static_cast<float>(v[3]), i + 1};
  }
  for (int i = 0; i < nf; ++i)
    record->faces_in[i] = skv_input_triangle{{triangles[i][0], triangles[i][1], triangles[i][2]}, i + 1};
  return record;
}

TEST_F(RunTest, CutCentreTuningCountsOnlyWeightedVertices) {
  const CutCase cases[] = {
      {"symmetric about the centre keeps it", {{-2, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 1}}, 0.5, 0},
      {"a vertex on the plane counts positive", {{-2, 0, 0, 1}, {-1, 0, 0, 1}, {0, 0, 0, 1}, {1, 0, 0, 1}}, 0.5, 0},
      {"zero weight is not counted", {{-1, 0, 0, 1}, {1, 0, 0, 1}, {5, 0, 0, 0}, {7, 0, 0, 0}}, 0.5, 0},
      // all on the positive side: the centre moves to their centroid, then
      // halves them
      {"all positive at one half", {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1}}, 0.5, 2.5},
  };
  for (const CutCase &c : cases) {
    skv_subdomain *record = records_only(session, c.vertices, {});
    skv_cut_plane cut{{0, 0, 0}, {1, 0, 0}, 0, nullptr};
    EXPECT_EQ(skv_tune_cut_centre(record, &cut, cut.axis, c.ratio), 0) << c.name;
    EXPECT_DOUBLE_EQ(cut.centre[0], c.expected_x) << c.name;
    EXPECT_EQ(cut.axis[0], 1) << c.name;
    skv_subdomain_delete(record);
  }
  // Without boundary triangles the axis and centre stay 0, and succeed.
  skv_subdomain *record = records_only(session, {{1, 2, 3, 1}}, {});
  double centre[3] = {9, 9, 9}, axis[3] = {9, 9, 9};
  EXPECT_EQ(skv_compute_inertia_axis(record, centre, axis), 0);
  for (int k = 0; k < 3; ++k) { EXPECT_EQ(centre[k] + axis[k], 0); }
  skv_subdomain_delete(record);
}

TEST_F(RunTest, InertiaAxisFollowsTheLongestExtentOrFailsCleanly) {
  // A box long in z: the axis is +-z, the centre its middle.
  const Input in = shape("cylinder-16");
  std::vector<std::array<double, 4>> vertices;
  for (const auto &p : in.surface.xyz) vertices.push_back({p[0], p[1], 3 * p[2] + 1, 1});
  std::vector<std::array<int, 3>> triangles;
  for (const auto &t : in.surface.triangles) triangles.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  skv_subdomain *record = records_only(session, vertices, triangles);
  double centre[3], axis[3];
  ASSERT_EQ(skv_compute_inertia_axis(record, centre, axis), 0);
  EXPECT_NEAR(std::fabs(axis[2]), 1, 1e-9);
  skv_subdomain_delete(record);
  // Coordinates whose scatter overflows: the error, -1 from the split too.
  record = records_only(session, {{-1e200, 0, 0, 1}, {1e200, 0, 0, 1}, {0, 1e200, 0, 1}}, {{1, 2, 3}});
  record->first = 1;
  record->mid = 1;
  record->last = 2;
  EXPECT_EQ(skv_compute_inertia_axis(record, centre, axis), -1);
  EXPECT_TRUE(said("ERROR : Failed to compute inertia axis!\n"));
  skv_subdomain *a = nullptr, *b = nullptr;
  EXPECT_EQ(skv_split_subdomain(record, &a, &b), -1);
  EXPECT_TRUE(a == nullptr && b == nullptr);
  skv_subdomain_delete(record);
}

// On a prepared icosphere (box and armour in the kernel, never counted)
// the tuned centre leaves each side its share of the input vertices.
TEST_F(RunTest, TunedCentreSharesTheIcosphereByTheRatio) {
  const Input in = shape("sphere-3");
  quorvane_mesh_t *input = make_mesh(context, in);
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(skv_normalise_parameters(session), 0);
  skv_subdomain *record = nullptr;
  ASSERT_EQ(skv_subdomain_from_input(session, &record), 0);
  ASSERT_GT(record->kernel->nv_bli, 8);
  for (const double ratio : {1.0 / 2, 2.0 / 3, 3.0 / 5}) {
    skv_cut_plane cut{};
    ASSERT_EQ(skv_compute_inertia_axis(record, cut.centre, cut.axis), 0);
    ASSERT_EQ(skv_tune_cut_centre(record, &cut, cut.axis, ratio), 0);
    int positive = 0;
    for (int i = 0; i < record->nv_in; ++i) {
      const skv_input_vertex &v = record->vertices_in[i];
      const double d[3] = {v.x - cut.centre[0], v.y - cut.centre[1], v.z - cut.centre[2]};
      positive += d[0] * cut.axis[0] + d[1] * cut.axis[1] + d[2] * cut.axis[2] >= 0;
    }
    EXPECT_NEAR(positive, ratio * record->nv_in, 0.02 * record->nv_in) << ratio;
  }
  skv_subdomain_delete(record);
  quorvane_mesh_delete(input);
}

TEST_F(RunTest, RunsUnderAllocationFailures) {
  const Input in = shape("sphere-1");
  quorvane_mesh_t *input = make_mesh(context, in);
  // A first run builds what the library keeps for the process (the ring
  // table of the edge operators).
  ASSERT_EQ(quorvane_skarven_set_input_mesh(session, input), 0);
  ASSERT_EQ(quorvane_skarven_mesh(session), 0);
  std::vector<std::array<int, 3>> skin;
  for (const auto &t : in.surface.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  // One subdomain, then two on one worker (the split, its local mesh and
  // band optimisation fail in turn), every 7th and every 53rd allocation.
  for (const auto &[subdomains_text, stride_value] : {std::pair<const char *, int>{"1", 7}, {"2", 53}}) {
    const char *const subdomains = subdomains_text;  // lambdas capture these (clang 14 cannot capture bindings)
    const int stride = stride_value;
    quorvane_skarven_session_t *run = nullptr;
    int memory_messages = 0;
    const int failed = qv_test::for_each_allocation_failure(
        [&] {
          {
            qv_test::allocation_failures_held hold;
            recorder.messages.clear();
            run = quorvane_skarven_session_new(context);
            quorvane_skarven_set_param(run, "optimisation", "no");
            quorvane_skarven_set_param(run, "number_of_subdomains", subdomains);
            quorvane_skarven_set_param(run, "max_number_of_threads", "1");
            quorvane_skarven_set_input_mesh(run, input);
          }
          const int status = quorvane_skarven_mesh(run);
          qv_test::allocation_failures_held hold;
          quorvane_mesh_t *result = nullptr;
          quorvane_skarven_get_mesh(run, &result);
          if (status == 0) {
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(tetra_kit::check_volume_skin(tetra_kit::read_volume(result), skin, true).fault, "");
          } else {
            EXPECT_EQ(status, -1);
            EXPECT_EQ(result, nullptr);
            for (const auto &m : recorder.messages) memory_messages += m.code == -9003000;
          }
        },
        [&] {
          qv_test::allocation_failures_held hold;
          quorvane_skarven_session_delete(run);
          run = nullptr;
        },
        stride);
    EXPECT_GT(failed, 0);
    EXPECT_GT(memory_messages, 0);  // "Not enough Memory\n" with code -3000
  }
  quorvane_mesh_delete(input);
}

// The default road, optimisation included: the constant parameter sets and
// tables are shared by both runs.
TEST(SkarvenThreads, TwoSessionsMeshOnTwoThreads) {
  auto run = [] {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
    quorvane_skarven_set_param(session, "verbose", "10");
    const Input in = shape("sphere-2");
    quorvane_mesh_t *input = make_mesh(context, in);
    quorvane_skarven_set_input_mesh(session, input);
    EXPECT_EQ(quorvane_skarven_mesh(session), 0);
    quorvane_mesh_t *result = nullptr;
    quorvane_skarven_get_mesh(session, &result);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(tetra_kit::check_volume_against_skin(tetra_kit::read_volume(result), input), "");
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
  };
  std::thread a(run), b(run);
  a.join();
  b.join();
}

// Splits and both phases on four workers at once, verbose: the splits share
// only the session's emitter, and the caller's callback (a recorder that
// is not thread-safe) hears one message at a time.
TEST(SkarvenThreads, FourSubdomainsOnFourWorkers) {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
  quorvane_skarven_set_param(session, "verbose", "10");
  quorvane_skarven_set_param(session, "number_of_subdomains", "4");
  quorvane_skarven_set_param(session, "max_number_of_threads", "4");
  const Input in = shape("sphere-2");
  quorvane_mesh_t *input = make_mesh(context, in);
  quorvane_skarven_set_input_mesh(session, input);
  EXPECT_EQ(quorvane_skarven_mesh(session), 0);
  quorvane_mesh_t *result = nullptr;
  quorvane_skarven_get_mesh(session, &result);
  ASSERT_NE(result, nullptr);
  EXPECT_EQ(tetra_kit::check_volume_against_skin(tetra_kit::read_volume(result), input), "");
  int kernel_lines = 0;
  for (const auto &m : recorder.messages) kernel_lines += m.description.rfind("   Front structure propagation", 0) == 0;
  EXPECT_GE(kernel_lines, 4);  // each subdomain's driver spoke
  quorvane_skarven_session_delete(session);
  quorvane_context_delete(context);
}

}  // namespace
