// The gradation of a surface mesh of 10^6 vertices (one face, a 1000 x 1000
// grid of points split into triangles, sizes with sharp drops), and point
// location in a face background mesh, walked from the previous answer as
// the face mesher's fronts do.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "plexura/kernel/pipeline/pxr_process.h"
#include "common/support/qv_memory.h"
#include "plexura/kernel/sizing/pxr_gradation.h"

namespace {

// A model of one face meshed as an n x n grid of the unit square.
struct GridModel {
  quorvane_context_t *context = nullptr;
  plexura_process *process = nullptr;
  std::vector<float> raw;

  explicit GridModel(int n) {
    context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    process = plexura_process_new(context);
    pxr_settings &s = *process->settings;
    s.gradation = 1.2;
    s.log_gradation = std::log(1.2);
    s.max_size = 1;
    s.min_size = 1e-6;
    pxr_process_cad &m = *process->cad_state;
    pxr_vertices_reserve(&m, n * n);
    m.vertex_used = n * n;
    m.faces = qv::alloc_array<pxr_face>(1);
    m.face_count = 1;
    pxr_face &f = m.faces[0];
    f.cad_state = &m;
    f.uvmesh = qv::alloc_array<pxr_uvmesh>(1);
    pxr_uvmesh &uv = *f.uvmesh;
    const int triangles = 2 * (n - 1) * (n - 1);
    uv.points = qv::alloc_array<double>(2LL * (n * n + 4));
    uv.elements = qv::alloc_array<int>(6LL * triangles);
    uv.point_count = uv.point_capacity = n * n;
    uv.element_count = uv.element_capacity = uv.inside_count = triangles;
    f.local_map = qv::alloc_array<int>(n * n);
    f.local_map_used = f.local_map_capacity = n * n;
    raw.resize(9LL * n * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        const int v = i * n + j;
        const double x = static_cast<double>(i) / (n - 1), y = static_cast<double>(j) / (n - 1);
        m.vertex_xyz[3 * v] = x, m.vertex_xyz[3 * v + 1] = y;
        uv.points[2 * v] = x, uv.points[2 * v + 1] = y;
        f.local_map[v] = v;
        // Coarse everywhere, fine along a few lines: long graded fans.
        raw[9LL * v] = (i % 97 == 0 || j % 131 == 0) ? 1e-3f : 0.2f;
      }
    int t = 0;
    for (int i = 0; i + 1 < n; ++i)
      for (int j = 0; j + 1 < n; ++j) {
        const int a = i * n + j + 1, b = a + n, c = b + 1, d = a + 1;
        const int tri[2][3] = {{a, b, c}, {a, c, d}};
        for (const auto &p : tri) {
          int *e = uv.elements + 6LL * t++;
          e[0] = 3, e[1] = p[0], e[2] = p[1], e[3] = p[2], e[5] = 1;
        }
      }
  }
  void reset() const {
    std::memcpy(process->cad_state->vertex_metrics, raw.data(), sizeof(float) * raw.size());
  }
  ~GridModel() {
    plexura_process_delete(process);
    quorvane_context_delete(context);
  }
};

void BM_Gradation(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  GridModel model(n);
  for (auto _ : state) {
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
    if (pxr_gradation(model.process->cad_state) != 0) state.SkipWithError("gradation failed");
  }
  state.counters["vertices"] = n * n;
}
BENCHMARK(BM_Gradation)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Location of a stream of nearby points, each walk starting from the last
// triangle found, and from the grid every 64 points.
void BM_BackgroundLocate(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  GridModel model(n);
  pxr_face &f = model.process->cad_state->faces[0];
  f.flags |= kPxrFaceToMesh;
  model.reset();
  // The box of the previous mesh follows its points.
  pxr_uvmesh &uv = *f.uvmesh;
  const double corners[4][2] = {{-0.1, -0.1}, {1.1, -0.1}, {1.1, 1.1}, {-0.1, 1.1}};
  std::memcpy(uv.points + 2LL * uv.point_count, corners, sizeof corners);
  if (pxr_face_keep_background(&f) != 0) return state.SkipWithError("background failed");
  double lo[2], hi[2];
  if (pxr_background_prepare(f.background, lo, hi) != 0) return state.SkipWithError("prepare failed");
  int hint = 0, located = 0;
  long long k = 0, steps = 0;
  for (auto _ : state) {
    const double u = 0.5 + 0.45 * std::sin(1e-3 * k), v = 0.5 + 0.45 * std::cos(1.3e-3 * k);
    const double uv_point[2] = {u, v};
    int triangle = 0, walked = 0;
    pxr_background_locate(f.background, uv_point, (k++ & 63) ? hint : 0, &triangle, &walked);
    steps += walked;
    located += triangle != 0;
    if (triangle) hint = triangle;
    benchmark::DoNotOptimize(triangle);
  }
  state.counters["steps"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
  state.counters["located"] = benchmark::Counter(located, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BackgroundLocate)->Arg(300)->Arg(1000);

}  // namespace
