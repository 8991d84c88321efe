// Steps 3 and 4 on icospheres of 20 k to 330 k triangles, each vertex moved
// radially by up to 1e-3 (exactly cospherical points make every cavity the
// whole ball): triangles recovered per second, Steiner vertices left.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_recovery.h"
#include "skarven/kernel/skv_required.h"
#include "testing/surface_io.h"

namespace {

// Times the insertion of a sphere's vertices and the recovery of its triangles as one stretch. The
// perturbed sphere is made once; each iteration loads it into a new kernel with the clock stopped,
// armour first, then vertices, then faces. The counters for Steiner vertices and status come from
// the last iteration.
void BM_RecoverSphere(benchmark::State &state) {
  qv_surfaces::Surface sphere = qv_surfaces::icosphere(static_cast<int>(state.range(0)));
  std::mt19937 random(3);
  std::uniform_real_distribution<double> radial(1.0, 1.001);
  for (auto &p : sphere.xyz) {
    const double r = radial(random);
    for (double &x : p) x *= r;
  }
  const int n = static_cast<int>(sphere.xyz.size()), m = static_cast<int>(sphere.triangles.size());
  long steiner = 0;
  int status = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    skv_kernel *kernel = skv_kernel_new(context);
    kernel->verbose = 0;
    // The half side equals the largest radius the perturbation can give, so the box holds every
    // vertex.
    const double lo[3] = {-1.001, -1.001, -1.001}, hi[3] = {1.001, 1.001, 1.001};
    skv_insert_armor_vertices(kernel, lo, hi, n, 0);
    skv_reserve_vertices(kernel, n);
    skv_reallocate(kernel, 0, 0, 0, m, 0);
    kernel->voffset = kernel->nv;
    for (const auto &p : sphere.xyz) {
      const int v = ++kernel->nv;
      for (int k = 0; k < 3; ++k) kernel->coords[3L * (v - 1) + k] = kernel->coef[2 * k] * p[k] + kernel->coef[2 * k + 1];
      kernel->vertex_tetra[v - 1] = 0;
    }
    for (const auto &t : sphere.triangles) {
      int *f = skv_face_of(kernel, ++kernel->nf);
      // The surface counts vertices from 0, the kernel from 1 and after the armour: with a voffset
      // of 8, surface vertex 0 is kernel vertex 9.
      for (int k = 0; k < 3; ++k) f[k] = t[k] + kernel->voffset + 1;
    }
    kernel->nv_fix = kernel->nv;
    state.ResumeTiming();
    status = skv_insert_required_vertices(kernel);
    const int before = kernel->nv;  // the gravity centre of step 3 is no Steiner vertex
    // Recovery needs the vertices in the mesh, so it is skipped when their insertion fails;
    // steiner is then 0 and status keeps the failure.
    if (status == 0) status = skv_recover_boundary(kernel);
    state.PauseTiming();
    steiner = kernel->nv - before;
    quorvane_context_delete(context);
    state.ResumeTiming();
  }
  // The rate counts all the input triangles whatever the outcome, so read it together with the
  // status counter.
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(m) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["triangles"] = m;
  state.counters["steiner"] = static_cast<double>(steiner);
  state.counters["status"] = status;
}
// Levels 5 to 7 give 20 x 4^5 = 20,480 up to 20 x 4^7 = 327,680 triangles.
BENCHMARK(BM_RecoverSphere)->DenseRange(5, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
