// The whole road of a tetra session on closed surfaces, through the exported
// functions: at optimisation level "none" on spheres, and the default road
// (quorvane_tetra_compute_mesh with the default parameters) on spheres and a
// torus. Counters: tetrahedra per second, the peak of the bytes held through
// the allocation wrappers per tetrahedron, the peak resident memory the run
// added per tetrahedron, and the page faults of the run. And the default road
// on finer tori with the mesh checked, the smallest run as a smoke test.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "quorvane/alloc.h"
#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/alloc_meter.h"
#include "testing/surface_io.h"
#include "tetra/src/kernel_table.h"
#include "tetra/src/tetra_session.h"
#include "tetra/tests/kit/volume_quality.h"


namespace {

// The generated surfaces of the kit: icospheres and tori.
using Sphere = qv_surfaces::Surface;
using qv_surfaces::icosphere;
using qv_surfaces::torus;

// The process's resident peak (VmHWM) and current size (VmRSS), in bytes.
long long status_bytes(const char *field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::string(field).size()) * 1024;
  return 0;
}

// Resets the resident peak to the current size (Linux 4.0 and later).
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

quorvane_mesh_t *surface_mesh(quorvane_context_t *context, const Sphere &s) {
  return qv_surfaces::surface_in_memory(context, s);
}

int quiet(quorvane_message_t *, void *) { return 0; }

// The overconstrained and sliver stages are not built yet: they do
// nothing here.
template <class Fn>
struct Quiet;
template <class R, class... A>
struct Quiet<R (*)(A...)> {
  static R call(A...) { return R(); }
};

// One run per iteration of the whole road on s: level "none" through
// quorvane_tetra_mesh with the given kernels, or the default road
// (quorvane_tetra_compute_mesh with the default parameters and kernels, the
// mesh then taken, which runs the stages left) as an application does.
void run_road(benchmark::State &state, const Sphere &s, const tet_kernel_table *kernels,
              bool recovery = false) {
  long long tetrahedra = 0, peak = 0, resident = 0, faults = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, quiet, nullptr);
    quorvane_mesh_t *surface = surface_mesh(context, s);
    malloc_trim(0);
    reset_resident_peak();
    const long long rss = status_bytes("VmRSS:"), first_fault = minor_faults();
    qv_bench::reset_peak();
    const long long base = qv_bench::bytes_held();
    state.ResumeTiming();
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    if (kernels) session->kernels = kernels;
    quorvane_tetra_set_surface_mesh(session, surface);
    quorvane_tetra_set_param(session, "verbose", "0");
    if (recovery) quorvane_tetra_set_param(session, "boundary_regeneration", "recovery");
    const int status = kernels ? quorvane_tetra_mesh(session, 0) : quorvane_tetra_compute_mesh(session);
    quorvane_mesh_t *volume = nullptr;
    int nt = 0;
    if ((status == 0 || status == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
      quorvane_mesh_get_tetrahedron_count(volume, &nt);
      quorvane_tetra_regain_mesh(session, volume);
    }
    state.PauseTiming();
    tetrahedra = nt;
    peak = qv_bench::peak_bytes() - base;
    resident = status_bytes("VmHWM:") - rss;
    faults = minor_faults() - first_fault;
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(surface);
    quorvane_context_delete(context);
    // A skip is only allowed while the timer runs.
    state.ResumeTiming();
    if (nt == 0)
      state.SkipWithError(("the surface was not meshed: status " + std::to_string(status)).c_str());
  }
  state.counters["tetrahedra"] = static_cast<double>(tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(tetrahedra), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak bytes/tetrahedron"] = tetrahedra > 0 ? static_cast<double>(peak) / tetrahedra : 0;
  state.counters["resident bytes/tetrahedron"] =
      tetrahedra > 0 ? static_cast<double>(resident) / tetrahedra : 0;
  state.counters["page faults"] = static_cast<double>(faults);
  state.counters["s/1000 triangles"] =
      benchmark::Counter(static_cast<double>(s.triangles.size()) / 1000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_TetraRoadSphere(benchmark::State &state) {
  tet_kernel_table kernels = tet_default_kernels();
  kernels.optrac = Quiet<decltype(kernels.optrac)>::call;
  kernels.optsli = Quiet<decltype(kernels.optsli)>::call;
  run_road(state, icosphere(static_cast<int>(state.range(0))), &kernels);
}
// Icospheres refined 3 to 6 times: from about 10 k to about 1 M tetrahedra.
BENCHMARK(BM_TetraRoadSphere)->DenseRange(3, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

const Sphere &surface_of(int kind) {
  // Built once: icospheres 4, 5 and 6 (about 50 k, 270 k and 1.3 M
  // tetrahedra), a torus of 128 x 64 quadrangles (about 160 k).
  static const Sphere surfaces[] = {icosphere(4), icosphere(5), icosphere(6), torus(128, 64)};
  return surfaces[kind];
}

void BM_TetraComputeMeshSurface(benchmark::State &state) {
  run_road(state, surface_of(static_cast<int>(state.range(0))), nullptr);
}
BENCHMARK(BM_TetraComputeMeshSurface)
    ->ArgName("icosphere4,5,6|torus")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same surfaces through the recovery mode's whole run (default actions
// and level), beside the default road above.
void BM_TetraRecoveryModeSurface(benchmark::State &state) {
  run_road(state, surface_of(static_cast<int>(state.range(0))), nullptr, true);
}
BENCHMARK(BM_TetraRecoveryModeSurface)
    ->ArgName("icosphere4,5,6|torus")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The hard class of boundary recovery and the icosphere of level 5, each
// through the default road (second argument 0) and the recovery mode (1).
const char *const kHardClass[] = {"schonhardt-30", "ring-12", "chazelle-5", "slab-16", "sphere-5"};

void BM_TetraRecoveryHardClass(benchmark::State &state) {
  static std::vector<Sphere> surfaces;
  if (surfaces.empty())
    for (const char *name : kHardClass) {
      Sphere s;
      if (!qv_surfaces::generate_surface(name, s)) {
        state.SkipWithError("unknown surface");
        return;
      }
      surfaces.push_back(std::move(s));
    }
  const auto i = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kHardClass[i]);
  run_road(state, surfaces[i], nullptr, state.range(1) == 1);
}
BENCHMARK(BM_TetraRecoveryHardClass)
    ->ArgNames({"surface", "recovery"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// What is wrong with a volume mesh of s (a bad element, a face in three
// elements, a boundary that is not the input triangles, a volume that is
// not the enclosed one), or "".
std::string volume_fault(quorvane_mesh_t *volume, const Sphere &s) {
  std::vector<std::array<int, 3>> skin;
  skin.reserve(s.triangles.size());
  for (const auto &t : s.triangles) skin.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
  return tetra_kit::check_volume_skin(tetra_kit::read_volume(volume), skin, true).fault;
}

// The default road on tori whose recovery once ended with faces that flips
// alone could not bring back; the result checked, so that the smoke test
// of this benchmark fails on a bad mesh.
void BM_TetraComputeMeshTorusChecked(benchmark::State &state) {
  const Sphere s = torus(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, quiet, nullptr);
    quorvane_mesh_t *surface = surface_mesh(context, s);
    quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
    quorvane_tetra_set_surface_mesh(session, surface);
    quorvane_tetra_set_param(session, "verbose", "0");
    const int status = quorvane_tetra_compute_mesh(session);
    quorvane_mesh_t *volume = nullptr;
    std::string fault = "status " + std::to_string(status);
    if ((status == 0 || status == 1) && quorvane_tetra_get_mesh(session, &volume) == 0 && volume) {
      state.PauseTiming();
      fault = volume_fault(volume, s);
      int nt = 0;
      quorvane_mesh_get_tetrahedron_count(volume, &nt);
      state.counters["tetrahedra"] = nt;
      state.ResumeTiming();
      quorvane_tetra_regain_mesh(session, volume);
    }
    quorvane_tetra_session_delete(session);
    quorvane_mesh_delete(surface);
    quorvane_context_delete(context);
    if (!fault.empty()) state.SkipWithError(fault.c_str());
  }
}
BENCHMARK(BM_TetraComputeMeshTorusChecked)
    ->Args({64, 32})
    ->Args({144, 72})
    ->Args({256, 128})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
