// Step 5 on recovered icosphere kernels, and a whole run of the threads
// build on one subdomain through the C API: tetrahedra per second, and for
// the whole run the process's peak bytes per tetrahedron (the sizes run in
// increasing order, so the peak is the largest run's).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include <sys/resource.h>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/skarven.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_constraints.h"
#include "skarven/kernel/skv_frontal.h"
#include "testing/surface_io.h"

namespace {

// Each vertex moved radially by up to 1e-3: exactly cospherical points
// make every cavity the whole ball.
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

void BM_VolumeStep(benchmark::State &state) {
  const qv_surfaces::Surface sphere = perturbed_sphere(static_cast<int>(state.range(0)));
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
    state.ResumeTiming();
    skv_kernel_run_step(kernel, 6);
    state.PauseTiming();
    tetrahedra = 0;
    for (int t = 1; t <= kernel->nt; ++t) tetrahedra += skv_tetra_of(kernel, t)[0] != 0 && !kernel->tetra_flags[t - 1];
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak bytes/tetrahedron"] =
      tetrahedra > 0 ? static_cast<double>(usage.ru_maxrss) * 1024.0 / static_cast<double>(tetrahedra) : 0.0;
}
BENCHMARK(BM_VolumeStep)->DenseRange(3, 6)->Unit(benchmark::kMillisecond);

void BM_MeshOneSubdomain(benchmark::State &state) {
  const qv_surfaces::Surface sphere = perturbed_sphere(static_cast<int>(state.range(0)));
  int tetrahedra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_mesh_t *input = qv_surfaces::surface_in_memory(context, sphere);
    quorvane_skarven_session_t *session = quorvane_skarven_session_new(context);
    quorvane_skarven_set_param(session, "verbose", "0");
    quorvane_skarven_set_param(session, "optimisation", "no");
    quorvane_skarven_set_input_mesh(session, input);
    state.ResumeTiming();
    quorvane_skarven_mesh(session);
    state.PauseTiming();
    quorvane_mesh_t *merged = nullptr;
    quorvane_skarven_get_mesh(session, &merged);
    tetrahedra = 0;
    if (merged) quorvane_mesh_get_tetrahedron_count(merged, &tetrahedra);
    quorvane_skarven_session_delete(session);
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  state.counters["tetrahedra"] = tetrahedra;
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra) * state.iterations(), benchmark::Counter::kIsRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak bytes/tetrahedron"] =
      tetrahedra > 0 ? static_cast<double>(usage.ru_maxrss) * 1024.0 / tetrahedra : 0.0;
}
// The run happens on a worker thread: rates are taken over wall time.
BENCHMARK(BM_MeshOneSubdomain)->DenseRange(3, 6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
