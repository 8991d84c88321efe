// The plane triangulation of the flat-class unfolder: inserting random
// points into the working box (vertices per second), then enforcing short
// segments between near points, as laid uv edges are.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "plexura/dravik/kernel/mesh2cad/drv_m2c_dt2d.h"

namespace {

std::vector<double> random_points(int n) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> d(0, 1);
  std::vector<double> p(2 * static_cast<size_t>(n));
  for (double &x : p) x = d(rng);
  return p;
}

drv_m2c_dt2d *filled(const std::vector<double> &p, int n) {
  drv_m2c_dt2d *t = drv_m2c_dt2d_new(n, 16, 2 * n + 2);
  const double lo[2] = {0, 0}, hi[2] = {1, 1};
  int first = 0;
  if (!t || drv_m2c_dt2d_set_box(t, lo, hi) != 0 || drv_m2c_dt2d_reserve_vertices(t, n, &first) != 0) return t;
  for (int i = 0; i < n; ++i) drv_m2c_dt2d_set_vertex(t, first + i, &p[2 * static_cast<size_t>(i)], nullptr);
  return t;
}

void BM_Dt2dInsert(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> p = random_points(n);
  for (auto _ : state) {
    state.PauseTiming();
    drv_m2c_dt2d *t = filled(p, n);
    state.ResumeTiming();
    benchmark::DoNotOptimize(drv_m2c_dt2d_insert_vertices(t));
    state.PauseTiming();
    if (t->nb_left_out != 0) state.SkipWithError("vertices left out");
    drv_m2c_dt2d_free(t);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Dt2dInsert)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every edge of a triangulation released and required again is found at once:
// the cost of the search around an end.
void BM_Dt2dEnforceExisting(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> p = random_points(n);
  drv_m2c_dt2d *t = filled(p, n);
  drv_m2c_dt2d_insert_vertices(t);
  std::vector<int> pairs;
  for (int k = 1; k <= t->nb_triangles; ++k) {
    const drv_m2c_dt2d_triangle &tr = t->triangles[k];
    if (tr.v[0] == 0 || tr.v[0] <= 4 || tr.v[1] <= 4) continue;
    if (tr.v[0] < tr.v[1]) pairs.push_back(tr.v[0]), pairs.push_back(tr.v[1]);
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < pairs.size(); i += 2) drv_m2c_dt2d_require_edge(t, &pairs[i]);
    t->nb_edges_done = 0;
    state.ResumeTiming();
    benchmark::DoNotOptimize(drv_m2c_dt2d_enforce_edges(t));
    state.PauseTiming();
    if (t->nb_unenforced != 0) state.SkipWithError("edges unenforced");
    for (size_t i = 0; i < pairs.size(); i += 2) drv_m2c_dt2d_release_edge(t, &pairs[i]);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(pairs.size() / 2));
  drv_m2c_dt2d_free(t);
}
BENCHMARK(BM_Dt2dEnforceExisting)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
