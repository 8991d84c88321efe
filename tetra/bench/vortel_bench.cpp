// The size-map meshers through the vortel session. The isotropic one on spheres under
// a point-source size map h = h0 + g |x| (h at the surface equal to its
// mean edge, half that at the centre), from about 2 x 10^4 to 10^6
// tetrahedra. Counters: tetrahedra per second and the peak resident memory
// the run added per tetrahedron; the optimisation phase alone
// (tet_sizemap_optimise or tet_aniso_optimise, from its CPU timer):
// tetrahedra per CPU second.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "quorvane/context.h"
#include "quorvane/grid.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "quorvane/tetra.h"
#include "quorvane/vortel.h"
#include "testing/surface_io.h"
#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/src/tetra_session.h"

namespace {

struct PointSource {
  quorvane_mesh_t *background = nullptr;
  double h0 = 0, g = 0;
};

quorvane_status_t point_source(int vertex, double *size, void *user) {
  const auto *p = static_cast<const PointSource *>(user);
  double x[3];
  if (quorvane_mesh_get_vertex_coordinates(p->background, vertex, x) != 0) return -1;
  *size = p->h0 + p->g * std::hypot(x[0], x[1], x[2]);
  return 0;
}

int quiet(quorvane_message_t *, void *) { return 0; }

long long status_bytes(const char *field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(std::string(field).size())) * 1024;
  return 0;
}
void reset_resident_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One measured run of a vortel session on `sphere` under the map that
// `make_map` builds on a background grid of `cells` (set-up and clean-up out
// of the timing). The counters of the last iteration.
struct Measured {
  long long tetrahedra = 0, resident = 0;
  double optimise_seconds = 0;
};

template <class MakeMap>
Measured run_vortel(benchmark::State &state, const qv_surfaces::Surface &sphere, const int cells[3],
                    MakeMap make_map) {
  Measured out;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_message_callback(context, quiet, nullptr);
    quorvane_mesh_t *surface = qv_surfaces::surface_in_memory(context, sphere);
    const double lo[3] = {-1.5, -1.5, -1.5}, hi[3] = {1.5, 1.5, 1.5};
    quorvane_mesh_t *background = quorvane_mesh_new_tetra_grid(context, lo, hi, cells[0], cells[1], cells[2]);
    quorvane_sizemap_t *map = make_map(background);
    malloc_trim(0);
    reset_resident_peak();
    const long long rss = status_bytes("VmRSS:");
    state.ResumeTiming();
    quorvane_tetra_session_t *t = quorvane_tetra_session_new(context);
    quorvane_tetra_set_surface_mesh(t, surface);
    quorvane_vortel_session_t *v = quorvane_vortel_session_new(context);
    quorvane_vortel_set_surface_mesh(v, t);
    quorvane_vortel_set_backgrd_sizemap(v, map);
    const int status = quorvane_tetra_mesh_vortel3d(v);
    quorvane_mesh_t *volume = nullptr;
    int nt = 0;
    if (status == 0 && quorvane_vortel_get_mesh(v, &volume) == 0 && volume)
      quorvane_mesh_get_tetrahedron_count(volume, &nt);
    state.PauseTiming();
    out.tetrahedra = nt;
    out.resident = status_bytes("VmHWM:") - rss;
    if (const qv::tetra::KernelRecord *r = qv::tetra::tet_sd_find(t->num_sd))
      out.optimise_seconds = r->m_chrono1.CPU_FOSIP2.data[0];
    quorvane_vortel_session_delete(v);
    quorvane_context_delete(context);
    state.ResumeTiming();
    if (nt == 0) state.SkipWithError(("the sphere was not meshed: status " + std::to_string(status)).c_str());
  }
  state.counters["tetrahedra"] = static_cast<double>(out.tetrahedra);
  state.counters["tetrahedra/s"] =
      benchmark::Counter(static_cast<double>(out.tetrahedra), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak bytes/tetrahedron"] =
      out.tetrahedra > 0 ? static_cast<double>(out.resident) / static_cast<double>(out.tetrahedra) : 0;
  return out;
}

// The optimisation phase alone, from its CPU timer.
void optimisation_rate(benchmark::State &state, const Measured &m) {
  state.counters["optimisation tetrahedra/s"] =
      m.optimise_seconds > 0 ? static_cast<double>(m.tetrahedra) / m.optimise_seconds : 0;
}

void BM_VortelPointSourceSphere(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(static_cast<int>(state.range(0)));
  double edge = 0;
  for (const auto &t : sphere.triangles) {
    const auto &a = sphere.xyz[t[0]], &b = sphere.xyz[t[1]];
    edge += std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
  }
  edge /= static_cast<double>(sphere.triangles.size());
  PointSource source;
  source.h0 = 0.5 * edge, source.g = 0.5 * edge;
  const int cells[3] = {10, 10, 10};
  const Measured m = run_vortel(state, sphere, cells, [&](quorvane_mesh_t *background) {
    source.background = background;
    return quorvane_sizemap_new(background, 4, reinterpret_cast<quorvane_sizemap_fn>(point_source), &source);
  });
  optimisation_rate(state, m);
}
// Icospheres refined 3 to 5 times: about 2 x 10^4 to 10^6 tetrahedra.
BENCHMARK(BM_VortelPointSourceSphere)->DenseRange(3, 5)->Unit(benchmark::kMillisecond)->Iterations(1);

// The anisotropic road on the unit icosphere under a boundary-layer metric
// h_x = h_y = s h, h_z = s min(h, 0.01 + 0.3 |z|), h = 0.1, the scale s
// chosen with the refinement for about 10^5 and 10^6 tetrahedra.
struct Layer {
  quorvane_mesh_t *background = nullptr;
  double scale = 1;
};

quorvane_status_t layer_metric(int vertex, double *m, void *user) {
  const auto *l = static_cast<const Layer *>(user);
  double x[3];
  if (quorvane_mesh_get_vertex_coordinates(l->background, vertex, x) != 0) return -1;
  const double h = 0.1 * l->scale, hz = l->scale * std::min(0.1, 0.01 + 0.3 * std::fabs(x[2]));
  const double v[6] = {1 / (h * h), 0, 1 / (h * h), 0, 0, 1 / (hz * hz)};
  for (int i = 0; i < 6; ++i) m[i] = v[i];
  return 0;
}

void BM_VortelAnisoLayerSphere(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(static_cast<int>(state.range(0)));
  Layer layer;
  layer.scale = static_cast<double>(state.range(1)) / 100;
  // Fine along z: the metric is linear between the grid's vertices.
  const int cells[3] = {8, 8, 60};
  const Measured m = run_vortel(state, sphere, cells, [&](quorvane_mesh_t *background) {
    layer.background = background;
    return quorvane_sizemap_new(background, 8, reinterpret_cast<quorvane_sizemap_fn>(layer_metric), &layer);
  });
  optimisation_rate(state, m);
}
// {icosphere refinements, scale in %}: about 10^5 and 10^6 tetrahedra.
BENCHMARK(BM_VortelAnisoLayerSphere)->Args({3, 90})->Args({4, 40})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
