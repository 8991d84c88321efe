// The decimation tool run as the surface mesher runs it, on real surfaces:
// the result is checked by the test surfaces' own topology count and by
// distances to the input, not by the tool's code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/numerics/distance.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "testing/alloc_hook.h"
#include "testing/surface_io.h"

namespace {

using qv::vec3;

struct ToolRun {
  pondrake_mesh mesh{};
  pondrake_work work{};
  std::FILE *log = std::tmpfile();
  ToolRun() {
    pdk_set_defaults(&work);
    work.file_mode = 0;
    work.verb = 0.6;
    work.hmax = 50;  // percent of the diagonal: the faces may coarsen
  }
  ~ToolRun() {
    pdk_free(&mesh);
    std::fclose(log);
  }
  ToolRun(const ToolRun &) = delete;
  ToolRun &operator=(const ToolRun &) = delete;
  // Prepares the records (after the caller's settings) and loads the surface.
  void load(const qv_surfaces::Surface &s, const std::vector<int> &refs = {}) {
    pdk_prepare(&mesh, &work);
    work.log = log;
    mesh.nv = static_cast<int>(s.xyz.size());
    mesh.ns = static_cast<int>(s.triangles.size());
    mesh.vx = qv::alloc_array<pdk_vertex>(mesh.nv + 1);
    mesh.sx = qv::alloc_array<pdk_simplex>(mesh.ns + 1);
    if (!mesh.vx || !mesh.sx) {
      mesh.nv = mesh.ns = 0;
      return;
    }
    for (int i = 0; i < mesh.nv; ++i)
      for (int d = 0; d < 3; ++d) mesh.vx[i + 1].c[d] = s.xyz[static_cast<size_t>(i)][static_cast<size_t>(d)];
    for (int j = 0; j < mesh.ns; ++j)
      for (int k = 0; k < 3; ++k) mesh.sx[j + 1].v[k] = s.triangles[static_cast<size_t>(j)][static_cast<size_t>(k)] + 1;
    for (size_t j = 0; j < refs.size() && j < s.triangles.size(); ++j) mesh.sx[j + 1].ref = refs[j];
  }
  void run() { pondrake_s(&mesh, &work, nullptr); }
  // The neighbour links of the live simplices: both ways, over the same edge.
  void expect_links() const {
    int bad = 0;
    for (int s = 1; s <= mesh.ns; ++s) {
      const pdk_simplex &x = mesh.sx[s];
      if (x.state == 0) continue;
      for (int k = 0; k < 3; ++k) {
        const int n = x.adj[k];
        if (n == 0) continue;
        const pdk_simplex &y = mesh.sx[n];
        const int j = x.adjloc[k];
        const bool ok = y.state != 0 && y.adj[j] == s && y.adjloc[j] == k &&
                        y.v[(j + 1) % 3] == x.v[(k + 2) % 3] && y.v[(j + 2) % 3] == x.v[(k + 1) % 3];
        bad += !ok;
      }
    }
    EXPECT_EQ(bad, 0);
    // The edge table holds each live edge once and nothing else: a chain
    // holds an edge by its smaller end, its bucket by the sum of both.
    std::map<std::pair<int, int>, int> edges;
    for (int s = 1; s <= mesh.ns; ++s)
      if (mesh.sx[s].state != 0)
        for (int k = 0; k < 3; ++k) {
          const int a = mesh.sx[s].v[k], b = mesh.sx[s].v[(k + 1) % 3];
          edges[{std::min(a, b), (a + b) % mesh.nv + 1}] = 1;
        }
    int held = 0, duplicates = 0, stray = 0;
    for (int head = 1; head <= mesh.nv; ++head) {
      if (mesh.hcode[head].key == 0) continue;
      std::map<int, int> keys;
      for (int e = head; e != 0; e = mesh.hcode[e].next) {
        ++held;
        duplicates += ++keys[mesh.hcode[e].key] > 1;
        stray += edges.count({mesh.hcode[e].key, head}) == 0;
      }
    }
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(held, static_cast<int>(edges.size()));
    for (int v = 1; v <= mesh.nv; ++v) {
      const int b = mesh.vx[v].ball;
      if (b == 0) continue;
      EXPECT_NE(mesh.sx[b].state, 0) << v;
      EXPECT_TRUE(mesh.sx[b].v[0] == v || mesh.sx[b].v[1] == v || mesh.sx[b].v[2] == v) << v;
    }
  }
  std::string text() {
    std::fflush(log);
    std::rewind(log);
    std::string t;
    for (int c; (c = std::fgetc(log)) != EOF;) t.push_back(static_cast<char>(c));
    return t;
  }
  // The numbered result as a surface (0-based).
  qv_surfaces::Surface result() const {
    qv_surfaces::Surface out;
    out.xyz.resize(static_cast<size_t>(mesh.nv_out));
    for (int i = 1; i <= mesh.nv; ++i)
      if (mesh.vx[i].ball != 0) out.xyz[static_cast<size_t>(mesh.vx[i].num - 1)] = {mesh.vx[i].c[0], mesh.vx[i].c[1], mesh.vx[i].c[2]};
    for (int j = 1; j <= mesh.ns; ++j) {
      const pdk_simplex &s = mesh.sx[j];
      if (s.num == 0) continue;
      out.triangles.push_back({mesh.vx[s.v[0]].num - 1, mesh.vx[s.v[1]].num - 1, mesh.vx[s.v[2]].num - 1});
    }
    return out;
  }
};

vec3 point(const qv_surfaces::Surface &s, int i) {
  const auto &p = s.xyz[static_cast<size_t>(i)];
  return {p[0], p[1], p[2]};
}

// The largest distance from the vertices of `from` to the surface `to`.
double one_sided_distance(const qv_surfaces::Surface &from, const qv_surfaces::Surface &to) {
  double worst = 0;
  for (size_t i = 0; i < from.xyz.size(); ++i) {
    const vec3 p = point(from, static_cast<int>(i));
    double best = 1e300;
    for (const auto &t : to.triangles)
      best = std::min(best, qv::point_triangle_dist2(p, point(to, t[0]), point(to, t[1]), point(to, t[2])));
    worst = std::max(worst, std::sqrt(best));
  }
  return worst;
}

double diagonal(const qv_surfaces::Surface &s) {
  vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (const auto &p : s.xyz) {
    lo = {std::min(lo.x, p[0]), std::min(lo.y, p[1]), std::min(lo.z, p[2])};
    hi = {std::max(hi.x, p[0]), std::max(hi.y, p[1]), std::max(hi.z, p[2])};
  }
  return qv::norm(hi - lo);
}

// Closed, oriented like the input (same sign of volume), fewer triangles,
// each vertex of either surface within the bound of the other.
void expect_faithful(const qv_surfaces::Surface &in, const qv_surfaces::Surface &out, double bound) {
  const qv_surfaces::SurfaceTopology ti = qv_surfaces::surface_topology(in);
  const qv_surfaces::SurfaceTopology to = qv_surfaces::surface_topology(out);
  EXPECT_TRUE(to.closed()) << to.boundary_edges << " free, " << to.nonmanifold_edges << " non-manifold, "
                           << to.misoriented_edges << " misoriented";
  EXPECT_EQ(to.nonmanifold_vertices, 0);
  EXPECT_GT(to.volume * ti.volume, 0);
  EXPECT_LT(out.triangles.size(), in.triangles.size());
  EXPECT_LE(one_sided_distance(out, in), bound);
  EXPECT_LE(one_sided_distance(in, out), bound);
  // No two triangles on the same three vertices, no repeated vertex.
  std::map<std::array<int, 3>, int> seen;
  for (auto t : out.triangles) {
    EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[2] != t[0]);
    std::sort(t.begin(), t.end());
    EXPECT_EQ(++seen[t], 1);
  }
}

TEST(PdkDecimation, SphereGetsLighterAndStaysOnItself) {
  const qv_surfaces::Surface in = qv_surfaces::icosphere(4);
  ToolRun run;
  run.load(in);
  for (int v = 7; v <= run.mesh.nv; v += 7) run.mesh.vx[v].fix = 1;
  run.run();
  // Fixed vertices neither go nor move.
  for (int v = 7; v <= run.mesh.nv; v += 7) {
    EXPECT_NE(run.mesh.vx[v].ball, 0) << v;
    EXPECT_EQ(qv::dist(qv::vec3::of(run.mesh.vx[v].c), point(in, v - 1)), 0) << v;
  }
  ASSERT_EQ(run.work.status, 0) << run.work.msg;
  const qv_surfaces::Surface out = run.result();
  run.expect_links();
  const double bound = run.work.NDEV * run.work.HDF * diagonal(in);
  expect_faithful(in, out, bound);
  EXPECT_LT(out.xyz.size(), in.xyz.size() * 3 / 4) << run.text();
  for (int j = 1; j <= run.mesh.ns; ++j)
    if (run.mesh.sx[j].state != 0) {
      EXPECT_LE(run.mesh.sx[j].dev, run.work.NDEV * run.work.HDF + 1e-12);
    }
}

TEST(PdkDecimation, TorusGetsLighterAndStaysOnItself) {
  const qv_surfaces::Surface in = qv_surfaces::torus(64, 24);
  ToolRun run;
  run.work.HDF = 0.5;  // a coarse tube: a wider deviation
  run.load(in);
  run.run();
  ASSERT_EQ(run.work.status, 0) << run.work.msg;
  const qv_surfaces::Surface out = run.result();
  run.expect_links();
  expect_faithful(in, out, run.work.NDEV * run.work.HDF * diagonal(in));
}

// Distance of p from the nearest of the unit cube's 12 edges.
double to_cube_edges(const vec3 &p) {
  double best = 1e300;
  for (int axis = 0; axis < 3; ++axis) {
    const double u = p[(axis + 1) % 3], v = p[(axis + 2) % 3];
    for (double a : {0.0, 1.0})
      for (double b : {0.0, 1.0}) best = std::min(best, std::hypot(u - a, v - b));
  }
  return best;
}

TEST(PdkDecimation, BoxKeepsItsCornersAndEdges) {
  std::vector<int> refs;
  const qv_surfaces::Surface in = qv_surfaces::six_reference_box(12, refs);
  ToolRun run;
  run.load(in, refs);
  run.run();
  ASSERT_EQ(run.work.status, 0) << run.work.msg;
  const qv_surfaces::Surface out = run.result();
  run.expect_links();
  expect_faithful(in, out, 1e-9);
  EXPECT_LT(out.triangles.size() * 4, in.triangles.size()) << run.text();
  // Every corner is still a vertex.
  for (int c = 0; c < 8; ++c) {
    const vec3 corner{double(c & 1), double((c >> 1) & 1), double((c >> 2) & 1)};
    bool found = false;
    for (size_t i = 0; i < out.xyz.size(); ++i) found = found || qv::dist(point(out, int(i)), corner) < 1e-12;
    EXPECT_TRUE(found) << c;
  }
  // Sharp edges run along the cube's edges and cover them: 12 units long.
  std::map<std::pair<int, int>, std::vector<vec3>> normals;
  for (const auto &t : out.triangles) {
    const vec3 n = qv::normalized(qv::triangle_normal(point(out, t[0]), point(out, t[1]), point(out, t[2])));
    for (int k = 0; k < 3; ++k) normals[std::minmax(t[k], t[(k + 1) % 3])].push_back(n);
  }
  double sharp = 0;
  for (const auto &[e, n] : normals) {
    ASSERT_EQ(n.size(), 2u);
    if (qv::dot(n[0], n[1]) > 0.5) continue;
    const vec3 a = point(out, e.first), b = point(out, e.second);
    EXPECT_LT(to_cube_edges(a), 1e-12);
    EXPECT_LT(to_cube_edges((a + b) / 2), 1e-12);
    sharp += qv::dist(a, b);
  }
  EXPECT_NEAR(sharp, 12, 1e-9);
}

}  // namespace

namespace {

// Awkward input: open, one-sided, non-manifold, needle-ridden, crossing,
// nested and thin surfaces. The run ends (an error or a result), the links
// stay sound and a closed oriented input stays so.
TEST(PdkDecimation, AwkwardSurfacesEndSoundly) {
  const char *names[] = {"open-2", "needles-2", "crossing-2", "nested-2", "plate-8", "cone-16", "slab-6",
                         "schonhardt-30", "holebox-16", "cylinder-24"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    qv_surfaces::Surface in;
    ASSERT_TRUE(qv_surfaces::generate_surface(name, in));
    ToolRun run;
    run.work.HDF = 1;
    run.load(in);
    run.run();
    if (run.work.status != 0) continue;
    run.expect_links();
    const qv_surfaces::Surface out = run.result();
    const qv_surfaces::SurfaceTopology ti = qv_surfaces::surface_topology(in);
    const qv_surfaces::SurfaceTopology to = qv_surfaces::surface_topology(out);
    if (ti.closed() && ti.nonmanifold_vertices == 0) {
      EXPECT_TRUE(to.closed());
      EXPECT_GT(to.volume * ti.volume, 0);
    }
    EXPECT_LE(to.boundary_edges, ti.boundary_edges);
  }
  for (bool one_sided : {false, true}) {
    std::vector<int> refs;
    const qv_surfaces::Surface in = one_sided ? qv_surfaces::mobius(40) : qv_surfaces::two_boxes(4, refs);
    ToolRun run;
    run.load(in, refs);
    run.run();
    if (run.work.status == 0) run.expect_links();
  }
}

}  // namespace

namespace {

TEST(PdkDecimation, EachAllocationFailingEndsCleanly) {
  const qv_surfaces::Surface in = qv_surfaces::icosphere(2);
  ToolRun *run = nullptr;
  const int failures = qv_test::for_each_allocation_failure(
      [&] {
        run = new ToolRun;
        run->work.HDF = 1;
        run->load(in);
        run->run();
        if (run->work.status == 0) return;
        EXPECT_TRUE(run->work.status == 2 || (run->mesh.nv == 0 && run->work.status == 4)) << run->work.status;
      },
      [&] {
        delete run;
        run = nullptr;
      });
  EXPECT_GT(failures, 3);
}

}  // namespace
