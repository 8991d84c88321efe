// Step 6, the optimisation, at the light (1), standard (3) and strong (4)
// levels on filled icosphere kernels (outside dropped, as phase 2 hands
// them over): tetrahedra per second.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "testing/surface_io.h"

namespace {

qv_surfaces::Surface perturbed_sphere(int levels) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(levels);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> radial(1.0, 1.001);
  for (auto &p : sphere.xyz) {
    const double r = radial(random);
    for (double &x : p) x *= r;
  }
  return sphere;
}

void BM_OptimisationStep(benchmark::State &state) {
  const qv_surfaces::Surface sphere = perturbed_sphere(static_cast<int>(state.range(0)));
  const int level = static_cast<int>(state.range(1));
  const int n = static_cast<int>(sphere.xyz.size()), m = static_cast<int>(sphere.triangles.size());
  std::int64_t tetrahedra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    skv_kernel *kernel = skv_kernel_new(context);
    kernel->verbose = 0;
    const double lo[3] = {-1.001, -1.001, -1.001}, hi[3] = {1.001, 1.001, 1.001};
    skv_insert_armor_vertices(kernel, lo, hi, n, 0);
    skv_reserve_vertices(kernel, n);
    skv_reallocate(kernel, 0, 0, 0, m, 0);
    kernel->voffset = kernel->nv;
    skv_ensure_metric(kernel);
    for (const auto &p : sphere.xyz) {
      const int v = ++kernel->nv;
      for (int k = 0; k < 3; ++k) kernel->coords[3L * (v - 1) + k] = kernel->coef[2 * k] * p[k] + kernel->coef[2 * k + 1];
      kernel->vertex_tetra[v - 1] = 0;
      kernel->metric[v - 1] = static_cast<float>(kernel->coef[0] * 1.1 / (1 << state.range(0)));
    }
    for (const auto &t : sphere.triangles) {
      int *f = skv_face_of(kernel, ++kernel->nf);
      for (int k = 0; k < 3; ++k) f[k] = t[k] + kernel->voffset + 1;
    }
    kernel->nv_fix = kernel->nv;
    kernel->step = 2;
    skv_kernel_run_step(kernel, 5);
    // Outside: what the box corners reach without crossing the surface.
    skv_clear_tetra_flags(kernel);
    skv_int_list *list = skv_int_list_new(kernel->nt + 1);
    for (int t = 1; t <= kernel->nt; ++t) {
      const int *tv = skv_tetra_of(kernel, t);
      bool corner = false;
      for (int k = 0; k < 4; ++k) corner = corner || (tv[0] != 0 && skv_abs(tv[k]) <= 8);
      if (corner) skv_int_list_push(list, t);
    }
    skv_flood_within_required_faces(kernel, list);
    for (int i = 0; i < list->count; ++i) kernel->tetra_flags[list->items[i] - 1] = 1;
    skv_int_list_free(list);
    skv_kernel_run_step(kernel, 6);
    skv_ensure_neighbours(kernel);
    skv_drop_flagged_tetrahedra(kernel);
    skv_compress_tetrahedra_now(kernel);
    kernel->optimisation_level = level;
    state.ResumeTiming();
    skv_kernel_run_step(kernel, 7);
    state.PauseTiming();
    tetrahedra = 0;
    for (int t = 1; t <= kernel->nt; ++t) tetrahedra += skv_tetra_of(kernel, t)[0] != 0;
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OptimisationStep)
    ->ArgsProduct({{4, 5}, {1, 3, 4}})
    ->ArgNames({"sphere", "level"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
