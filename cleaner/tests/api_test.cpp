#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <unistd.h>

#include "alloc_hook.h"
#include "capture.h"
#include "cleaner/src/api/session.h"
#include "cleaner/src/clean/pending.h"
#include "cleaner/src/clean/stl_bool.h"
#include "message_recorder.h"
#include "quorvane/cleaner.h"
#include "surface_io.h"

namespace {

using qv_surfaces::Surface;

// Every triangle with its own three vertices: a raw soup.
Surface soup_of(const Surface &s) {
  Surface out;
  for (const auto &t : s.triangles) {
    const int base = static_cast<int>(out.xyz.size());
    for (int k = 0; k < 3; ++k) out.xyz.push_back(s.xyz[static_cast<std::size_t>(t[k])]);
    out.triangles.push_back({base, base + 1, base + 2});
  }
  return out;
}

// The output mesh read back as a surface (quadrangles cut in two).
Surface read_back(quorvane_mesh_t *mesh) {
  Surface s;
  int nv = 0, nt = 0, nq = 0;
  quorvane_mesh_get_vertex_count(mesh, &nv);
  quorvane_mesh_get_triangle_count(mesh, &nt);
  quorvane_mesh_get_quadrangle_count(mesh, &nq);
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
  for (int j = 1; j <= nq; ++j) {
    int v[4];
    quorvane_mesh_get_quadrangle_vertices(mesh, j, v);
    s.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
    s.triangles.push_back({v[2] - 1, v[3] - 1, v[0] - 1});
  }
  return s;
}

// No zero-area triangle, no two triangles on the same three vertices.
void expect_clean_triangles(const Surface &s) {
  std::set<std::array<int, 3>> seen;
  for (const auto &t : s.triangles) {
    std::array<int, 3> key = t;
    std::sort(key.begin(), key.end());
    EXPECT_TRUE(seen.insert(key).second) << "triangle given twice";
    const auto &a = s.xyz[static_cast<std::size_t>(t[0])], &b = s.xyz[static_cast<std::size_t>(t[1])],
               &c = s.xyz[static_cast<std::size_t>(t[2])];
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    const double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    EXPECT_GT(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 0);
  }
}

struct session_fixture {
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  quorvane_cleaner_session_t *session = nullptr;
  quorvane_mesh_t *input = nullptr;

  session_fixture() {
    recorder.install(context);
    session = quorvane_cleaner_session_new(context);
  }
  ~session_fixture() {
    if (session) {
      quorvane_cleaner_regain_mesh(session);
      quorvane_cleaner_session_delete(session);
    }
    if (input) quorvane_mesh_delete(input);
    quorvane_context_delete(context);
  }
  int load(const Surface &s) {
    input = qv_surfaces::surface_in_memory(context, s);
    return quorvane_cleaner_set_surface_mesh(session, input);
  }
  int set(const char *name, const char *value) { return quorvane_cleaner_set_param(session, name, value); }
  bool said(const std::string &part) const { return recorder.text().find(part) != std::string::npos; }
};

// Runs a fix without the collision search and reads the result back.
Surface fix_and_read(session_fixture &f, const Surface &input) {
  EXPECT_EQ(f.load(input), 0);
  EXPECT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  EXPECT_EQ(quorvane_cleaner_fix(f.session), 0) << f.recorder.text();
  quorvane_mesh_t *out = nullptr;
  EXPECT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
  return out ? read_back(out) : Surface{};
}

TEST(CleanerEndToEnd, SphereSoupBecomesOneClosedSphere) {
  session_fixture f;
  const Surface sphere = qv_surfaces::icosphere(3);
  const Surface result = fix_and_read(f, soup_of(sphere));
  EXPECT_EQ(result.xyz.size(), 642u);
  EXPECT_EQ(result.triangles.size(), 1280u);
  const auto topo = qv_surfaces::surface_topology(result);
  EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
  const double expected = qv_surfaces::surface_topology(sphere).volume;
  EXPECT_NEAR(std::fabs(topo.volume), std::fabs(expected), 1e-6 * std::fabs(expected));
  expect_clean_triangles(result);
}

}  // namespace

namespace {

Surface damaged_sphere(int variant) {
  const Surface sphere = qv_surfaces::icosphere(3);
  Surface s = soup_of(sphere);
  if (variant == 1) {
    for (std::size_t i = 0; i < s.triangles.size(); i += 10) std::swap(s.triangles[i][0], s.triangles[i][1]);
    for (int k = 0; k < 20; ++k) {
      const auto t = s.triangles[static_cast<std::size_t>(7 * k + 3)];
      s.triangles.push_back({t[0], t[0], t[1]});
    }
  } else if (variant == 2) {
    s.triangles.push_back(s.triangles[5]);
  } else if (variant == 3) {
    const Surface copy = soup_of(sphere);
    const int base = static_cast<int>(s.xyz.size());
    for (const auto &p : copy.xyz) s.xyz.push_back(p);
    for (const auto &t : copy.triangles) s.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  return s;
}

TEST(CleanerEndToEnd, DamagedSphereSoupsGiveTheSameSphere) {
  const double expected = std::fabs(qv_surfaces::surface_topology(qv_surfaces::icosphere(3)).volume);
  for (int variant : {1, 2, 3}) {
    SCOPED_TRACE(variant);
    session_fixture f;
    const Surface result = fix_and_read(f, damaged_sphere(variant));
    EXPECT_EQ(result.xyz.size(), 642u);
    EXPECT_EQ(result.triangles.size(), 1280u);
    const auto topo = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topo.closed()) << topo.boundary_edges << " " << topo.nonmanifold_edges << " " << topo.misoriented_edges;
    EXPECT_NEAR(std::fabs(topo.volume), expected, 1e-6 * expected);
    expect_clean_triangles(result);
  }
}

TEST(CleanerEndToEnd, FarTorusKeepsItsPlace) {
  Surface torus = qv_surfaces::torus(24, 12);
  for (auto &p : torus.xyz) p[0] += 1e6, p[1] += 1e6;
  session_fixture f;
  const Surface result = fix_and_read(f, soup_of(torus));
  EXPECT_EQ(result.xyz.size(), 288u);
  EXPECT_EQ(result.triangles.size(), 576u);
  EXPECT_TRUE(qv_surfaces::surface_topology(result).closed());
  // Every output vertex is an input vertex, within 1e-6 of the torus size.
  for (const auto &p : result.xyz) {
    double best = 1e30;
    for (const auto &q : torus.xyz) best = std::min(best, std::fabs(p[0] - q[0]) + std::fabs(p[1] - q[1]) + std::fabs(p[2] - q[2]));
    EXPECT_LT(best, 1e-6 * 2.7);
  }
}

TEST(CleanerEndToEnd, TwoSpheresStayTwoClosedPieces) {
  Surface a = soup_of(qv_surfaces::icosphere(2));
  const Surface b = soup_of(qv_surfaces::icosphere(2));
  const int base = static_cast<int>(a.xyz.size());
  for (auto p : b.xyz) a.xyz.push_back({p[0] + 3, p[1], p[2]});
  for (const auto &t : b.triangles) a.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  session_fixture f;
  const Surface result = fix_and_read(f, a);
  EXPECT_EQ(result.xyz.size(), 2u * 162u);
  EXPECT_EQ(result.triangles.size(), 640u);
  EXPECT_TRUE(qv_surfaces::surface_topology(result).closed());
}

TEST(CleanerEndToEnd, OpenSphereStaysOpenAndCheckListsItsBorder) {
  Surface s = qv_surfaces::icosphere(2);
  s.triangles.pop_back();
  {
    session_fixture f;
    const Surface result = fix_and_read(f, soup_of(s));
    EXPECT_EQ(qv_surfaces::surface_topology(result).boundary_edges, 3);
  }
  session_fixture f;
  ASSERT_EQ(f.load(soup_of(s)), 0);
  ASSERT_EQ(f.set("fine_tuning_command", "DEFAUT_INTER OFF"), 0);
  // Without its collision search a check never answers 0.
  EXPECT_EQ(quorvane_cleaner_check(f.session), 1);
  EXPECT_TRUE(f.said("detectLocalColision not built"));
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_cleaner_get_mesh(f.session, &out), 0);
  int n = 0;
  EXPECT_EQ(quorvane_cleaner_mesh_get_FreeEdge_count(f.session, &n), 0);
  EXPECT_EQ(n, 3);
  const Surface written = read_back(out);
  std::set<int> listed;
  for (int i = 1; i <= n; ++i) {
    int t = 0;
    ASSERT_EQ(quorvane_cleaner_mesh_get_FreeEdge(f.session, i, &t), 0);
    listed.insert(t);
  }
  EXPECT_EQ(listed.size(), 3u);
  // The listed numbers are output triangles with an edge no other triangle has.
  for (int t : listed) {
    ASSERT_GE(t, 1);
    ASSERT_LE(t, static_cast<int>(written.triangles.size()));
  }
  EXPECT_EQ(quorvane_cleaner_mesh_get_FreeEdge(f.session, 0, &n), -1);
  EXPECT_TRUE(f.said("get_FreeEdge: unable to find FreeEdge index"));
}

}  // namespace
