// The anisotropic mesher end to end through the exported functions: a
// closed surface and a metric map (type 8) on a background box grid become
// a tetrahedral mesh stretched by the metric, checked by the test kit
// (elements positive and linked, the input triangles its boundary, the
// input vertices unchanged, every vertex seeded).

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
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

}  // namespace
