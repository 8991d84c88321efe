// The anisotropic mesher end to end through the exported functions: a
// closed surface and a metric map (type 8) on a background box grid become
// a tetrahedral mesh stretched by the metric, checked by the test kit
// (elements positive and linked, the input triangles its boundary, the
// input vertices unchanged, every vertex seeded).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <thread>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
#include "testing/full_tests.h"
#include "testing/message_recorder.h"
#include "tetra/tests/kit/volume_quality.h"
#include "tetra/tests/road_surfaces.h"

namespace {

struct Metric {
  double hx, hy, hz;
};

quorvane_status_t constant(int, double *m, void *user) {
  const auto *h = static_cast<const Metric *>(user);
  const double v[6] = {1 / (h->hx * h->hx), 0, 1 / (h->hy * h->hy), 0, 0, 1 / (h->hz * h->hz)};
  for (int i = 0; i < 6; ++i) m[i] = v[i];
  return 0;
}

struct Outcome {
  int status = -1;
  std::string fault;
  tetra_kit::VolumeMesh mesh;
  bool seeded = true;
};

Outcome mesh_sphere(const Metric &h) {
  Outcome out;
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  const double lo[3] = {-2, -2, -2}, hi[3] = {2, 2, 2};
  quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, lo, hi, 4, 4, 4);
  Metric copy = h;
  quorvane_sizemap_t *metric =
      quorvane_sizemap_new(background, 8, reinterpret_cast<quorvane_sizemap_fn>(constant), &copy);
  road::Surface surface;
  const qv_surfaces::Surface s = qv_surfaces::icosphere(2);
  for (const auto &p : s.xyz) surface.vertex(p[0], p[1], p[2]);
  for (const auto &t : s.triangles) surface.triangles.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  if (surface.volume6() < 0) surface.flip();
  quorvane_mesh_t *skin = road::in_memory(context, surface);
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  quorvane_tetra_set_surface_mesh(t, skin);
  quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
  quorvane_vortel_set_surface_mesh(v, t);
  quorvane_vortel_set_backgrd_sizemap(v, metric);
  out.status = quorvane_tetra_mesh_vortel3d(v);
  quorvane_mesh_t *mesh = nullptr;
  if (out.status == 0 && quorvane_vortel_get_mesh(v, &mesh) == 0 && mesh) {
    out.fault = road::output_fault(mesh, surface);
    out.mesh = tetra_kit::read_volume(mesh);
    const int nv = static_cast<int>(out.mesh.xyz.size() / 3);
    for (int i = 1; i <= nv; ++i) {
      int seed = 0;
      out.seeded = out.seeded && quorvane_vortel_get_vertex_seed(v, i, &seed) == 0 && seed > 0;
    }
  } else {
    out.fault = recorder.text();
  }
  quorvane_vortel_session_delete(v);
  quorvane_tetra_session_delete(t);
  quorvane_context_delete(context);
  return out;
}

// Mean extent along each axis of the inner edges.
std::array<double, 3> mean_extent(const tetra_kit::VolumeMesh &m) {
  std::set<std::pair<int, int>> edges;
  for (const auto &t : m.tets)
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) edges.insert({std::min(t[i], t[j]), std::max(t[i], t[j])});
  std::array<double, 3> sum{};
  for (const auto &[a, b] : edges)
    for (int c = 0; c < 3; ++c) sum[c] += std::fabs(m.xyz[3 * (b - 1) + c] - m.xyz[3 * (a - 1) + c]);
  for (double &x : sum) x /= static_cast<double>(edges.size());
  return sum;
}

TEST(AnisoRoad, ASphereBecomesAMeshStretchedByTheMetric) {
  const Outcome iso = mesh_sphere({0.2, 0.2, 0.2});
  ASSERT_EQ(iso.status, 0) << iso.fault;
  EXPECT_EQ(iso.fault, "");
  EXPECT_TRUE(iso.seeded);
  const Outcome flat = mesh_sphere({0.2, 0.2, 0.05});
  ASSERT_EQ(flat.status, 0) << flat.fault;
  EXPECT_EQ(flat.fault, "");
  EXPECT_TRUE(flat.seeded);
  // Four times finer along z: more elements, and edges shorter along z than
  // across it.
  EXPECT_GT(flat.mesh.tets.size(), iso.mesh.tets.size());
  const auto e = mean_extent(flat.mesh);
  EXPECT_LT(e[2], 0.8 * e[0]) << e[0] << " " << e[2];
}

// The table of surfaces by metrics: each vertex of the background grid gets
// the analytic metric at its place; the test measures the mesh in that same
// analytic metric, not in the mesher's interpolation of it.
using MetricField = std::function<std::array<double, 3>(const double *)>;  // h along x, y, z

struct Field {
  quorvane_mesh_t *background = nullptr;
  MetricField h;
  bool isotropic = false;  // type 4: the size h along x
};

quorvane_status_t field_metric(int vertex, double *m, void *user) {
  const auto *f = static_cast<const Field *>(user);
  double x[3];
  if (quorvane_mesh_get_vertex_coordinates(f->background, vertex, x) != 0) return -1;
  const std::array<double, 3> h = f->h(x);
  if (f->isotropic) {
    *m = h[0];
    return 0;
  }
  const double v[6] = {1 / (h[0] * h[0]), 0, 1 / (h[1] * h[1]), 0, 0, 1 / (h[2] * h[2])};
  for (int i = 0; i < 6; ++i) m[i] = v[i];
  return 0;
}

using road::icosphere;
using road::mean_edge;

// Length of a -> b in the diagonal metric h: composite Simpson rule.
double metric_length(const double *a, const double *b, const MetricField &h) {
  constexpr int n = 16;
  double sum = 0;
  for (int i = 0; i <= n; ++i) {
    const double t = static_cast<double>(i) / n;
    double x[3], d2 = 0;
    for (int c = 0; c < 3; ++c) x[c] = a[c] + t * (b[c] - a[c]);
    const std::array<double, 3> hx = h(x);
    for (int c = 0; c < 3; ++c) d2 += (b[c] - a[c]) * (b[c] - a[c]) / (hx[c] * hx[c]);
    sum += (i == 0 || i == n ? 1 : i % 2 ? 4 : 2) * std::sqrt(d2);
  }
  return sum / (3.0 * n);
}

struct Meshed {
  int status = -1;
  std::string fault, skin_fault, messages;
  tetra_kit::VolumeMesh mesh;
  bool seeded = true;
  double smallest_volume = 0;
  double good_share = 0;             // non-boundary edges of metric length in [1/sqrt 2, sqrt 2]
  double mean_length = 0;            // their mean metric length
  std::array<double, 3> extent{};    // their mean extent along each axis
};

Meshed run(const road::Surface &surface, const MetricField &h, bool isotropic, const double lo[3], const double hi[3],
        const int cells[3]) {
  Meshed out;
  quorvane_context_t *context = quorvane_context_new();
  qv_test::MessageRecorder recorder;
  recorder.install(context);
  Field field;
  field.h = h;
  field.isotropic = isotropic;
  field.background = quorvane_mesh_new_tetra_grid(context, lo, hi, cells[0], cells[1], cells[2]);
  quorvane_sizemap_t *map = quorvane_sizemap_new(field.background, isotropic ? 4 : 8,
                                                 reinterpret_cast<quorvane_sizemap_fn>(field_metric), &field);
  quorvane_mesh_t *skin = road::in_memory(context, surface);
  quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
  quorvane_tetra_set_surface_mesh(t, skin);
  quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
  quorvane_vortel_set_surface_mesh(v, t);
  quorvane_vortel_set_backgrd_sizemap(v, map);
  out.status = quorvane_tetra_mesh_vortel3d(v);
  quorvane_mesh_t *mesh = nullptr;
  if (out.status == 0 && quorvane_vortel_get_mesh(v, &mesh) == 0 && mesh) {
    out.fault = road::output_fault(mesh, surface);
    out.mesh = tetra_kit::read_volume(mesh);
    out.skin_fault = tetra_kit::check_volume_against_skin(out.mesh, skin);
    const int nv = static_cast<int>(out.mesh.xyz.size() / 3);
    for (int i = 1; i <= nv; ++i) {
      int seed = 0;
      out.seeded = out.seeded && quorvane_vortel_get_vertex_seed(v, i, &seed) == 0 && seed > 0;
    }
    const double *x = out.mesh.xyz.data();
    out.smallest_volume = 1e300;
    std::set<std::array<int, 2>> edges, boundary;
    for (const auto &tri : surface.triangles)
      for (int i = 0; i < 3; ++i)
        boundary.insert({std::min(tri[i], tri[(i + 1) % 3]), std::max(tri[i], tri[(i + 1) % 3])});
    for (const auto &e : out.mesh.tets) {
      const double *p[4];
      for (int i = 0; i < 4; ++i) p[i] = x + 3 * (e[i] - 1);
      double a[3], b[3], c[3];
      for (int d = 0; d < 3; ++d) a[d] = p[1][d] - p[0][d], b[d] = p[2][d] - p[0][d], c[d] = p[3][d] - p[0][d];
      const double v6 = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                        a[2] * (b[0] * c[1] - b[1] * c[0]);
      out.smallest_volume = std::min(out.smallest_volume, v6 / 6);
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) edges.insert({std::min(e[i], e[j]), std::max(e[i], e[j])});
    }
    int good = 0, inner = 0;
    for (const auto &e : edges) {
      if (boundary.count(e)) continue;
      const double *a = x + 3 * (e[0] - 1), *b = x + 3 * (e[1] - 1);
      const double l = metric_length(a, b, h);
      ++inner;
      out.mean_length += l;
      if (l >= 1 / std::sqrt(2.0) && l <= std::sqrt(2.0)) ++good;
      for (int c = 0; c < 3; ++c) out.extent[c] += std::fabs(b[c] - a[c]);
    }
    for (double &s : out.extent) s /= std::max(inner, 1);
    out.mean_length /= std::max(inner, 1);
    out.good_share = inner > 0 ? static_cast<double>(good) / inner : 0;
  }
  out.messages = recorder.text();
  quorvane_vortel_session_delete(v);
  quorvane_tetra_session_delete(t);
  quorvane_context_delete(context);
  return out;
}

TEST(AnisoRoad, SurfacesByMetricsAreMeshedValidAndStretched) {
  struct Shape {
    const char *name;
    road::Surface surface;
    double lo[3], hi[3];
    double reach;  // from the origin to the surface, for the point source
    // Unless QUORVANE_FULL_TESTS=1: the shape at half the size, its
    // triangles as long (an eighth of the elements), for the metrics that
    // keep their figures there (the cube under the point source and the
    // nested spheres fall below them; under the point source the half
    // sphere's source lies between the background's vertices, which carry
    // twice its size: both meshers leave half the edges too long there).
    road::Surface half;
    bool half_for_point = false;
  };
  // Sizes kept small for the run time: the metric of (a) alone asks some
  // 4 x 10^4 elements per unit volume.
  road::Surface nested = icosphere(2, 0.6);
  {
    road::Surface inner = icosphere(1, 0.25);
    inner.flip();
    nested.add(inner);
  }
  road::Surface cube = road::cube(10), half_cube = road::cube(5);  // triangles of edge 0.1
  for (auto &p : cube.xyz)
    for (double &c : p) c -= 0.5;  // centred: the boundary layer crosses its middle
  for (auto &p : half_cube.xyz)
    for (double &c : p) c = 0.5 * (c - 0.5);
  const Shape shapes[] = {
      {"cube", cube, {-1, -1, -1}, {1, 1, 1}, 0.5, half_cube},
      {"icosphere", icosphere(3, 0.6), {-1, -1, -1}, {1, 1, 1}, 0.6, icosphere(2, 0.3)},
      {"nested spheres", nested, {-1, -1, -1}, {1, 1, 1}, 0.6, {}},
  };
  const bool full = qv_test::full_tests();
  enum Kind { flat, layer, point };
  for (const Shape &s : shapes)
    for (Kind kind : {flat, layer, point}) {
      const std::string name = std::string(s.name) + (kind == flat ? " constant" : kind == layer ? " layer" : " point");
      SCOPED_TRACE(name);
      const bool half = !full && !s.half.triangles.empty() && (kind != point || s.half_for_point);
      const road::Surface &surface = half ? s.half : s.surface;
      const double reach = half ? 0.5 * s.reach : s.reach;
      MetricField h;
      const double e = mean_edge(surface);
      if (kind == flat) h = [](const double *) { return std::array<double, 3>{0.1, 0.1, 0.025}; };
      if (kind == layer)
        h = [](const double *x) { return std::array<double, 3>{0.1, 0.1, std::min(0.1, 0.01 + 0.3 * std::fabs(x[2]))}; };
      if (kind == point) {
        const double h0 = 0.5 * e, g = 0.5 * e / reach;
        h = [h0, g](const double *x) {
          const double r = h0 + g * std::hypot(x[0], x[1], x[2]);
          return std::array<double, 3>{r, r, r};
        };
      }
      // Fine along z for the layer: the map is linear between grid vertices.
      const int cells[3] = {6, 6, kind == layer ? 40 : 6};
      const auto t0 = std::chrono::steady_clock::now();
      const Meshed r = run(surface, h, false, s.lo, s.hi, cells);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      ASSERT_EQ(r.status, 0) << r.messages;
      EXPECT_EQ(r.fault, "");
      EXPECT_EQ(r.skin_fault, "");
      EXPECT_GT(r.smallest_volume, 0);
      EXPECT_TRUE(r.seeded);
      // Some 76 to 91 % of the inner edges within [1/sqrt 2, sqrt 2].
      EXPECT_GE(r.good_share, 0.65);
      std::cerr << name << ": tets " << r.mesh.tets.size() << " good " << r.good_share << " mean length "
                << r.mean_length << " extent " << r.extent[0]
                << " " << r.extent[1] << " " << r.extent[2] << " (" << seconds << " s)\n";
      if (kind == flat) {
        EXPECT_LT(r.extent[2], 0.6 * r.extent[0]);
      }
      if (kind == point) {
        const Meshed iso = run(surface, h, true, s.lo, s.hi, cells);
        ASSERT_EQ(iso.status, 0) << iso.messages;
        const double n = static_cast<double>(r.mesh.tets.size()), m = static_cast<double>(iso.mesh.tets.size());
        std::cerr << "  isotropic mesher: tets " << m << " good " << iso.good_share << " mean length "
                  << iso.mean_length << "\n";
        // Within 20 % of the isotropic mesher's count (26 to 35 % more when
        // the candidate filter missed its neighbours).
        EXPECT_GT(n, 0.75 * m);
        EXPECT_LT(n, 1.25 * m);
      }
    }
}

// The element count a boundary-layer metric asks for: its volume in unit
// regular elements, the metric taken at each element's centroid. The
// candidate filter once searched only the grid cells next to a candidate
// (cells sized for the surface, a fraction of the metric's sizes) and a
// background grid finer than the metric set the density: 1.57 times that
// count on this sphere, 1.26 since.
TEST(AnisoRoad, ABoundaryLayerMetricGetsTheElementsItAsksFor) {
  const road::Surface sphere = icosphere(3);
  const double e = mean_edge(sphere), h0 = 0.5 * e, hmax = 1.5 * e;
  const MetricField h = [h0, hmax](const double *x) {
    return std::array<double, 3>{hmax, hmax, std::min(hmax, h0 + 0.3 * std::fabs(x[2]))};
  };
  const double lo[3] = {-1.18, -1.18, -1.18}, hi[3] = {1.18, 1.18, 1.18};
  const int cells[3] = {25, 25, 25};
  const Meshed r = run(sphere, h, false, lo, hi, cells);
  ASSERT_EQ(r.status, 0) << r.messages;
  EXPECT_EQ(r.fault, "");
  EXPECT_EQ(r.skin_fault, "");
  EXPECT_GT(r.smallest_volume, 0);
  double asked = 0;
  const double *x = r.mesh.xyz.data();
  for (const auto &t : r.mesh.tets) {
    const double *p[4];
    for (int i = 0; i < 4; ++i) p[i] = x + 3 * (t[i] - 1);
    double a[3], b[3], c[3], centroid[3];
    for (int d = 0; d < 3; ++d) {
      a[d] = p[1][d] - p[0][d], b[d] = p[2][d] - p[0][d], c[d] = p[3][d] - p[0][d];
      centroid[d] = 0.25 * (p[0][d] + p[1][d] + p[2][d] + p[3][d]);
    }
    const double v = (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                      a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
    const std::array<double, 3> hc = h(centroid);
    asked += v / (hc[0] * hc[1] * hc[2]) * (6 * std::sqrt(2.0));
  }
  const double ratio = static_cast<double>(r.mesh.tets.size()) / asked;
  EXPECT_GT(ratio, 0.85) << r.mesh.tets.size() << " elements for " << asked;
  EXPECT_LT(ratio, 1.35) << r.mesh.tets.size() << " elements for " << asked;
  EXPECT_GE(r.good_share, 0.8);
}

// A plate thinner than the background's cells: no background vertex lies
// within the surface's box, which the bucket grid spans. The background
// vertices outside it stand in its border cells, so every surface vertex
// finds a start for its walk (before, every one was "not located" on the
// anisotropic road, and the isotropic road's seeds were missing).
TEST(AnisoRoad, AThinPlateInACoarserBackgroundIsLocatedAndSeeded) {
  const road::Surface plate = road::box(4, 1, 1, 0.05);
  const double lo[3] = {-0.5, -0.5, -1.0}, hi[3] = {1.5, 1.5, 1.25};  // z vertices at -1, 0.125, 1.25
  const int cells[3] = {2, 2, 2};
  const MetricField h = [](const double *) { return std::array<double, 3>{0.25, 0.25, 0.25}; };
  for (bool isotropic : {false, true}) {
    SCOPED_TRACE(isotropic ? "isotropic" : "anisotropic");
    const Meshed r = run(plate, h, isotropic, lo, hi, cells);
    ASSERT_EQ(r.status, 0) << r.messages;
    EXPECT_EQ(r.fault, "");
    EXPECT_EQ(r.skin_fault, "");
    EXPECT_GT(r.smallest_volume, 0);
    EXPECT_TRUE(r.seeded);
  }
}

// The optimisation's scratch is per call: two sessions at once give the
// meshes they give one after the other.
TEST(AnisoRoadThreads, TwoSessionsOnTwoThreadsMeshAsInSequence) {
  int slots = 4;
  quorvane_tetra_init_num_threads(&slots);
  const road::Surface s = icosphere(2, 0.6);
  const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
  const int cells[3] = {4, 4, 4};
  const MetricField flat = [](const double *) { return std::array<double, 3>{0.15, 0.15, 0.05}; };
  const MetricField layer = [](const double *x) {
    return std::array<double, 3>{0.15, 0.15, std::min(0.15, 0.03 + 0.3 * std::fabs(x[2]))};
  };
  auto tets = [&](const MetricField &h) { return run(s, h, false, lo, hi, cells).mesh.tets; };
  const auto first = tets(flat), second = tets(layer);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  decltype(tets(flat)) a, b;
  std::thread one([&] { a = tets(flat); });
  std::thread two([&] { b = tets(layer); });
  one.join();
  two.join();
  EXPECT_TRUE(a == first);
  EXPECT_TRUE(b == second);
}

}  // namespace
