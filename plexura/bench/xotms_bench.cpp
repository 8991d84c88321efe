// The 2D Delaunay patch mesher's boundary road (reading, boundary vertex
// insertion, edge recovery, domain identification) on a square with 1,000
// square holes of 100 vertices each: about 10^5 boundary vertices.

#include <benchmark/benchmark.h>

#include <cmath>

#include "plexura/src/plexura_session.h"
#include "plexura/xotms_m/xotms.h"
#include "quorvane/context.h"
#include "quorvane/plexura.h"

namespace {

constexpr int kHoles = 32;          // per side: 1,024 holes
constexpr int kHoleVertices = 100;  // 25 per side of a hole
constexpr int kOuter = 400;

struct Patch {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_plexura_session_t *session = nullptr;
  xow *w = nullptr;
  int vertices = 0;

  Patch() {
    quorvane_context_set_message_callback(context, nullptr, nullptr);
    session = quorvane_plexura_session_new(context);
    w = session->work;
    vertices = kOuter + kHoles * kHoles * kHoleVertices;
    w->xo2d.memory = vertices + 10;
    w->xo2d.maxc = 10000;
    w->xo2d.maxs = 100;
    w->xo2d.communication = 2, w->xo2d.insert = 0, w->xo2d.optim = 0;
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {vertices, vertices, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
  }
  ~Patch() {
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
  }
  Patch(const Patch &) = delete;
  Patch &operator=(const Patch &) = delete;

  // Points along the square [lo, hi]^2, n per side, counter-clockwise or not.
  void loop(int &v, double lo_u, double lo_v, double side, int per_side, bool ccw) {
    xoqms_msh &m = w->msh;
    const int first = v + 1, n = 4 * per_side;
    for (int k = 0; k < n; ++k) {
      const int s = k / per_side;
      const double f = static_cast<double>(k % per_side) / per_side;
      double x = 0, y = 0;
      if (s == 0) x = f, y = 0;
      if (s == 1) x = 1, y = f;
      if (s == 2) x = 1 - f, y = 1;
      if (s == 3) x = 0, y = 1 - f;
      if (!ccw) std::swap(x, y);
      ++v;
      m.vx[v] = {};
      m.vx[v].u = lo_u + side * x, m.vx[v].v = lo_v + side * y, m.vx[v].h = side / per_side;
      m.ee[v] = {v, k + 1 < n ? v + 1 : first, 0, 0, 0, 1};
    }
  }

  void load() {
    xoqms_msh &m = w->msh;
    int v = 0;
    loop(v, 0, 0, 1, kOuter / 4, true);
    const double cell = 1.0 / kHoles;
    for (int i = 0; i < kHoles; ++i)
      for (int j = 0; j < kHoles; ++j) loop(v, (i + 0.25) * cell, (j + 0.25) * cell, 0.5 * cell, kHoleVertices / 4, false);
    m.nv = m.ne = v, m.nsd = 0;
    m.umin = m.vmin = 0, m.umax = m.vmax = 1;
    m.mem_nsizes = v, m.mem_sizekind = 1;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
  }
};

void BM_XotmsBoundaryRoad(benchmark::State &state) {
  Patch p;
  for (auto _ : state) {
    state.PauseTiming();
    p.w->error = {};
    xo_seed_random(p.w, 1);
    p.load();
    state.ResumeTiming();
    xotms_mesh_patch(p.w);
    if (p.w->error.status) state.SkipWithError(p.w->error.text);
    benchmark::DoNotOptimize(p.w->msh.nt);
  }
  state.counters["vertices_per_second"] =
      benchmark::Counter(static_cast<double>(p.vertices) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["subdomains"] = p.w->msh.nsd;
}
BENCHMARK(BM_XotmsBoundaryRoad)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
