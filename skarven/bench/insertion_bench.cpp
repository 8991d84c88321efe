// Delaunay insertion: random points into the armoured box (points per
// second) and the required-vertex step on spherical shells of points.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "quorvane/context.h"
#include "skarven/kernel/skv_armor.h"
#include "skarven/kernel/skv_cavity.h"
#include "skarven/kernel/skv_required.h"

namespace {

// Times Delaunay insertion twice: one vertex at a time through the cavity code, and as the whole
// required-vertex step. Both benchmarks build a new kernel in each iteration, insert the armour
// box first, and load points through the kernel's scale and shift. The struct ties the kernel to
// one iteration: the context is declared first because the kernel is made in it, and the
// destructor deletes the context alone.
struct BoxKernel {
  quorvane_context_t *context = quorvane_context_new();
  skv_kernel *kernel = skv_kernel_new(context);
  ~BoxKernel() { quorvane_context_delete(context); }
};

// n points (user units), sorted along a coarse grid so that consecutive
// points are near each other and the walks stay short.
std::vector<double> points_in_cube(int n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> coordinate(0.0, 1.0);
  std::vector<std::array<double, 3>> p(static_cast<std::size_t>(n));
  for (auto &x : p) x = {coordinate(random), coordinate(random), coordinate(random)};
  auto cell = [](const std::array<double, 3> &x) {
    // The grid has 32 cells a side and is walked as a snake: j runs backwards in odd i layers, k
    // in odd columns, so consecutive keys are adjacent cells. With i = 0, the cell j = 0, k = 31
    // has key 31, and j = 1, k = 31 gives kk = 0 and key 32, right beside it.
    const int i = static_cast<int>(x[0] * 32), j = static_cast<int>(x[1] * 32), k = static_cast<int>(x[2] * 32);
    const int jj = i % 2 ? 31 - j : j, kk = (i * 32 + jj) % 2 ? 31 - k : k;
    return (i * 32 + jj) * 32 + kk;
  };
  std::sort(p.begin(), p.end(), [&](const auto &a, const auto &b) { return cell(a) < cell(b); });
  std::vector<double> flat;
  for (const auto &x : p) flat.insert(flat.end(), x.begin(), x.end());
  return flat;
}

void BM_InsertRandomPoints(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const std::vector<double> points = points_in_cube(n, 5);
  for (auto _ : state) {
    state.PauseTiming();
    BoxKernel box;
    skv_kernel *kernel = box.kernel;
    const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    skv_insert_armor_vertices(kernel, lo, hi, n, 0);
    skv_reserve_vertices(kernel, n);
    // A Delaunay mesh of uniformly random points has a little under 7 tetrahedra per point, so
    // this room is set aside before the clock starts.
    skv_reserve_tetrahedra(kernel, 7 * n);
    skv_cavity cavity;
    skv_cavity_init(&cavity, 333);
    skv_insertion_params params{};
    params.tolerance = 1e-12;
    params.max_negative_removals = params.max_flat_removals = 1 << 30;
    params.flags = SKV_LOCATE_BEST;
    state.ResumeTiming();
    // Each search starts from a tetrahedron of the last vertex that went in, which the sorted
    // order keeps close. A point that is not inserted leaves the hint unchanged.
    int last = 0;
    for (int i = 0; i < n; ++i) {
      const int v = ++kernel->nv;
      // Vertices are numbered from 1, so v has its coordinates at 3 (v - 1). coef holds a scale
      // and a shift for each axis, taking user units to kernel units.
      for (int k = 0; k < 3; ++k)
        kernel->coords[3L * (v - 1) + k] = kernel->coef[2 * k] * points[3L * i + k] + kernel->coef[2 * k + 1];
      kernel->vertex_tetra[v - 1] = 0;
      // One cavity serves all the points, so it is reset before the vertex and start of the next
      // one are set.
      skv_cavity_reset(&cavity);
      cavity.vertex = v;
      cavity.start_tetra = last;
      int inserted = 0;
      skv_insert_vertex(kernel, &cavity, &params, &inserted);
      if (inserted) last = kernel->vertex_tetra[v - 1];
    }
    state.PauseTiming();
    skv_cavity_free(&cavity);
    state.ResumeTiming();
  }
  state.counters["points/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InsertRandomPoints)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Step 3 on n points of a sphere shell of relative thickness 1e-3 (exactly
// cospherical points would make every cavity the whole ball).
void BM_RequiredVerticesSphere(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937 random(9);
  std::normal_distribution<double> gauss;
  std::uniform_real_distribution<double> shell(1.0, 1.001);
  std::vector<double> points;
  for (int i = 0; i < n; ++i) {
    // Dividing a Gaussian vector by its length gives a uniformly spread direction. For (3, 4, 0)
    // and a shell radius of 1.0005 the factor is 0.2001, giving (0.6003, 0.8004, 0).
    double x[3] = {gauss(random), gauss(random), gauss(random)};
    const double r = shell(random) / std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    for (double c : x) points.push_back(c * r);
  }
  for (auto _ : state) {
    state.PauseTiming();
    BoxKernel box;
    skv_kernel *kernel = box.kernel;
    const double lo[3] = {-1, -1, -1}, hi[3] = {1, 1, 1};
    skv_insert_armor_vertices(kernel, lo, hi, n, 0);
    skv_reserve_vertices(kernel, n);
    // Taken after the armour and before the points, so point i (from 0) becomes vertex voffset + i
    // + 1.
    kernel->voffset = kernel->nv;
    for (int i = 0; i < n; ++i) {
      const int v = ++kernel->nv;
      for (int k = 0; k < 3; ++k)
        kernel->coords[3L * (v - 1) + k] = kernel->coef[2 * k] * points[3L * i + k] + kernel->coef[2 * k + 1];
      kernel->vertex_tetra[v - 1] = 0;
    }
    kernel->nv_fix = kernel->nv;
    state.ResumeTiming();
    benchmark::DoNotOptimize(skv_insert_required_vertices(kernel));
  }
  state.counters["vertices/s"] = benchmark::Counter(static_cast<double>(n) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RequiredVerticesSphere)->Arg(10000)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
