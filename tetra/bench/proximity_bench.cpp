// Proximity sizing on thin slabs of growing size: the whole compute (the
// internal tetra session meshes the skin and recovers it, then the gaps are
// measured) and the measuring step alone on the volume that compute left.
// Counters: surface vertices per second, tetrahedra measured.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "tetra/src/proximity.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/proximity.h"

namespace {

int quiet(quorvane_message_t *, void *) { return 0; }

// The skin of [0,1] x [0,1] x [0,0.02]: both plates cut into n x n squares
// of two triangles, the rim into n strips a side; outward triangles.
quorvane_mesh_t *slab(quorvane_context_t *context, int n) {
  constexpr double h = 0.02;
  const int side = n + 1, plate = side * side;
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(context);
  quorvane_mesh_set_vertex_count(m, 2 * plate);
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < side; ++i)
      for (int j = 0; j < side; ++j) {
        const double xyz[3] = {static_cast<double>(i) / n, static_cast<double>(j) / n, k * h};
        quorvane_mesh_set_vertex_coordinates(m, 1 + k * plate + i * side + j, xyz);
      }
  std::vector<int> t;
  const auto add = [&](int a, int b, int c) { t.insert(t.end(), {a + 1, b + 1, c + 1}); };
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const int v00 = i * side + j, v10 = v00 + side, v11 = v10 + 1, v01 = v00 + 1;
      add(v00, v11, v10);  // bottom, facing -z
      add(v00, v01, v11);
      add(plate + v00, plate + v10, plate + v11);  // top, facing +z
      add(plate + v00, plate + v11, plate + v01);
    }
  // The rim counter-clockwise seen from +z.
  std::vector<int> rim;
  for (int i = 0; i < n; ++i) rim.push_back(i * side);
  for (int j = 0; j < n; ++j) rim.push_back(n * side + j);
  for (int i = n; i > 0; --i) rim.push_back(i * side + n);
  for (int j = n; j > 0; --j) rim.push_back(j);
  for (std::size_t r = 0; r < rim.size(); ++r) {
    const int a = rim[r], b = rim[(r + 1) % rim.size()];
    add(a, b, plate + b);
    add(a, plate + b, plate + a);
  }
  const int nt = static_cast<int>(t.size() / 3);
  quorvane_mesh_set_triangle_count(m, nt);
  for (int e = 0; e < nt; ++e) quorvane_mesh_set_triangle_vertices(m, e + 1, &t[3 * e]);
  return m;
}

struct Run {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_mesh_t *surface = nullptr;
  quorvane_proximity_session_t *session = nullptr;
  int vertices = 0;

  explicit Run(int n) {
    quorvane_context_set_message_callback(context, quiet, nullptr);
    surface = slab(context, n);
    quorvane_mesh_get_vertex_count(surface, &vertices);
  }
  ~Run() { quorvane_context_delete(context); }
  int compute() {
    quorvane_proximity_session_delete(session);
    session = quorvane_proximity_session_new(context);
    quorvane_proximity_set_param(session, "nb_layers", "3");
    quorvane_proximity_set_surface_mesh(session, surface);
    return quorvane_proximity_compute(session);
  }
  int tetrahedra() const {
    int nt = 0;
    quorvane_mesh_get_tetrahedron_count(session->state->volume_mesh, &nt);
    return nt;
  }
};

void report(benchmark::State &state, const Run &run) {
  state.counters["vertices"] = run.vertices;
  state.counters["tetrahedra"] = run.tetrahedra();
  state.counters["vertices/s"] =
      benchmark::Counter(static_cast<double>(run.vertices), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ProximityComputeSlab(benchmark::State &state) {
  Run run(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (run.compute() != 0) state.SkipWithError("compute failed");
  if (run.session && run.session->state->volume_mesh) report(state, run);
}
BENCHMARK(BM_ProximityComputeSlab)->RangeMultiplier(2)->Range(16, 128)->Unit(benchmark::kMillisecond);

void BM_ProximityMeasureSlab(benchmark::State &state) {
  Run run(static_cast<int>(state.range(0)));
  if (run.compute() != 0) {
    state.SkipWithError("compute failed");
    return;
  }
  prox_state &st = *run.session->state;
  for (auto _ : state) {
    std::fill_n(st.vertex_size, st.nsurf + 1, st.unset_size);
    if (prox_measure_volume(run.session, st.volume_mesh, 0) != 0) state.SkipWithError("measure failed");
  }
  report(state, run);
}
BENCHMARK(BM_ProximityMeasureSlab)->RangeMultiplier(2)->Range(16, 256)->Unit(benchmark::kMillisecond);

}  // namespace
