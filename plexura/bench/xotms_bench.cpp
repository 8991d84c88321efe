// The 2D Delaunay patch mesher: its boundary road (reading, boundary vertex
// insertion, edge recovery, domain identification) on a square with 1,000
// square holes of 100 vertices each, about 10^5 boundary vertices; and its
// default road (field points by the front, optimisation) on a unit square
// of constant size at about 10^4, 10^5 and 10^6 triangles, beside the face
// mesher core on the same square and size.

#include <benchmark/benchmark.h>

#include <cmath>

#include "plexura/kernel/pipeline/plexura_session.h"
#include "plexura/bench/fmc_bench_run.h"
#include "plexura/tests/fmc_faces.h"
#include "plexura/kernel/xotms_m/xotms.h"
#include "quorvane/context.h"
#include "quorvane/plexura.h"

namespace {

constexpr int kHoles = 32;          // per side: 1,024 holes
constexpr int kHoleVertices = 100;  // 25 per side of a hole
constexpr int kOuter = 400;

// The arrays are allocated once, in the constructor, and load() refills the boundary before each
// run. They hang on the session's work record, so they are freed before the session is deleted.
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
    // Closed loops have as many edges as vertices, so both counts are 400 + 32 x 32 x 100 =
    // 102,800.
    const std::int32_t counts[4] = {vertices, vertices, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
  }
  ~Patch() {
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
  }
  // The destructor frees the arrays, the session and the context, so a copy would free them twice.
  Patch(const Patch &) = delete;
  Patch &operator=(const Patch &) = delete;

  // Points along the square [lo, hi]^2, n per side, counter-clockwise or not.
  void loop(int &v, double lo_u, double lo_v, double side, int per_side, bool ccw) {
    xoqms_msh &m = w->msh;
    // v is the last number in use, on entry and on return, so consecutive calls fill consecutive
    // ranges.
    const int first = v + 1, n = 4 * per_side;
    for (int k = 0; k < n; ++k) {
      // f stays below 1, so a corner belongs to the side it starts and is made once. With 25 per
      // side, k = 30 gives s = 1, f = 0.2 and the point (1, 0.2).
      const int s = k / per_side;
      const double f = static_cast<double>(k % per_side) / per_side;
      double x = 0, y = 0;
      if (s == 0) x = f, y = 0;
      if (s == 1) x = 1, y = f;
      if (s == 2) x = 1 - f, y = 1;
      if (s == 3) x = 0, y = 1 - f;
      // Swapping the coordinates mirrors the walk in the diagonal: same start, same square,
      // opposite turn. The holes use it, so the domain lies to the left of outer and hole edges
      // alike.
      if (!ccw) std::swap(x, y);
      ++v;
      m.vx[v] = {};
      // The size equals the spacing along the loop: 0.01 on the outer square, 0.5 / 32 / 25 =
      // 0.000625 on a hole.
      m.vx[v].u = lo_u + side * x, m.vx[v].v = lo_v + side * y, m.vx[v].h = side / per_side;
      // Edge v starts at vertex v; the last edge goes back to first and closes the loop.
      m.ee[v] = {v, k + 1 < n ? v + 1 : first, 0, 0, 0, 1};
    }
  }

  void load() {
    xoqms_msh &m = w->msh;
    int v = 0;
    loop(v, 0, 0, 1, kOuter / 4, true);
    // Each hole takes the middle half of its cell, which leaves half a cell, 0.015625, between
    // neighbours and a quarter at the border.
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
    // Seeding anew starts each iteration from the same random state.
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

// A unit square with n boundary pieces per side of size 1 / n, meshed with
// the default settings; triangles per second and bytes per triangle held.
void BM_XotmsFieldPointsSquare(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_message_callback(context, nullptr, nullptr);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  xow *w = session->work;
  // Equilateral triangles of side 1 / n would number 4 / sqrt(3) n^2 = 2.31 n^2, and 2.4 is a
  // little above. A triangulation has about half as many vertices as triangles, so 0.6 leaves
  // room: n = 658 gives memory = 626,200.
  const double expected = 2.4 * n * n;
  w->xo2d.memory = static_cast<int>(0.6 * expected) + 4 * n + 100;
  w->xo2d.maxc = 10000;
  w->xo2d.maxs = 1000;
  w->xo2d.Ng = n < 128 ? 64 : 512;
  w->xo2d.communication = 2;
  long long triangles = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    w->error = {};
    // Allocated and freed in each iteration, untimed, so every run begins with arrays of the same
    // size.
    xotms_alloc_mesh_arrays(w);
    const std::int32_t counts[4] = {4 * n, 4 * n, 0, 0};
    xotms_alloc_boundary_arrays(w, counts);
    xoqms_msh &m = w->msh;
    for (int k = 0; k < 4 * n; ++k) {
      const int side = k / n;
      const double f = static_cast<double>(k % n) / n;
      const double x[4] = {f, 1, 1 - f, 0}, y[4] = {0, f, 1, 1 - f};
      m.vx[k + 1] = {};
      m.vx[k + 1].u = x[side], m.vx[k + 1].v = y[side], m.vx[k + 1].h = 1.0 / n;
      m.ee[k + 1] = {k + 1, k + 2 <= 4 * n ? k + 2 : 1, 0, 0, 0, 1};
    }
    m.nv = m.ne = 4 * n, m.nsd = 0;
    m.umin = m.vmin = 0, m.umax = m.vmax = 1;
    m.mem_nsizes = 4 * n, m.mem_sizekind = 1;
    std::snprintf(w->xo2d.element_mc, sizeof w->xo2d.element_mc, "p1");
    xo_seed_random(w, 1);
    state.ResumeTiming();
    xotms_mesh_patch(w);
    state.PauseTiming();
    if (w->error.status) state.SkipWithError(w->error.text);
    // Only triangles whose ref lies in 1 to nsd are counted.
    for (int t = 1; t <= m.nt; ++t) triangles += m.sx[t].ref >= 1 && m.sx[t].ref <= m.nsd;
    // Capacities, not used counts, so any growth during the run is included; they have to be read
    // before the arrays are freed.
    bytes = 1LL * m.vx.capacity * sizeof(xotms_vertex) + 1LL * m.sx.capacity * sizeof(xotms_simplex) +
            4LL * (m.sxr.capacity + m.gsx.capacity + m.alea.capacity + m.gl.capacity + m.gln.capacity) +
            1LL * m.cl.capacity * sizeof(xotms_ball_entry);
    xotms_free_mesh_arrays(w);
    xotms_free_boundary_arrays(w);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(triangles);
  // triangles adds up over the iterations while bytes is the last one's, so the sum is averaged
  // before the two are divided.
  const double per_run = static_cast<double>(triangles) / static_cast<double>(state.iterations());
  state.counters["triangles"] = per_run;
  state.counters["bytes_per_triangle"] = per_run > 0 ? static_cast<double>(bytes) / per_run : 0;
  quorvane_plexura_session_delete(session);
  quorvane_context_delete(context);
}
BENCHMARK(BM_XotmsFieldPointsSquare)->Arg(66)->Arg(208)->Arg(658)->Unit(benchmark::kMillisecond)->Iterations(1);

// The face mesher core on the same square and size.
void BM_FmcBesideXotmsSquare(benchmark::State &state) {
  cad_test::Plane plane = fmc_test::unit_plane();
  fmc_test::Face face{cad_test::plane_surface, &plane, {0, 0}, {1, 1}, {}};
  // 1 / n is also the boundary piece length and size in the benchmark above.
  face.size.h = 1.0 / static_cast<double>(state.range(0));
  const long triangles = fmc_bench_run(state, face);
  state.counters["triangles"] = static_cast<double>(triangles) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FmcBesideXotmsSquare)->Arg(66)->Arg(208)->Arg(658)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
