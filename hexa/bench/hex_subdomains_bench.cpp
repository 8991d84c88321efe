// Colouring and reallocation of the conformed hexahedra of an icosphere:
// hexahedra per second of each.

#include <benchmark/benchmark.h>

#include <chrono>

#include "hexa/kernel/conform/hex_topology.h"
#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/subdomains/hex_subdomains.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "testing/surface_io.h"

namespace {

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Levels 7 and 8 give about 1.5 10^6 hexahedra.
void BM_ColourAndReallocate(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(5);
  std::int64_t hexahedra = 0;
  double colour_seconds = 0, reallocate_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hex_kernel *k = hex_kernel_alloc();
    k->ridge_cosine = 0.5, k->sharp_cosine = -0.4999999999999998, k->compute_ridges = 1;
    k->subdomains_mode = 3, k->reference_ridges = 1, k->recover_sharp_angles = 1;
    k->min_level = static_cast<int>(state.range(0)), k->max_level = static_cast<int>(state.range(1));
    k->filter_factor = 1.0;
    hex_mesh *mesh = nullptr;
    hex_guard_run(k, [&] {
      hex_mesh *surface = hex_mesh_alloc(k, static_cast<std::int32_t>(sphere.xyz.size()), 0,
                                         static_cast<std::int32_t>(sphere.triangles.size()), 0, 0, 0);
      for (std::int32_t i = 1; i <= surface->vertex_count; ++i) {
        hex_vertex &v = surface->vertices[i];
        v.x = sphere.xyz[i - 1][0], v.y = sphere.xyz[i - 1][1], v.z = sphere.xyz[i - 1][2];
        v.index = i;
      }
      for (std::int32_t i = 1; i <= surface->triangle_count; ++i) {
        for (int c = 0; c < 3; ++c) surface->triangles[i].v[c] = &surface->vertices[sphere.triangles[i - 1][c] + 1];
        surface->triangles[i].ref = 1;
      }
      hex_analyze_surface(k, surface);
      hex_octree *octree = octree_init_box(k, surface);
      octree_build(k, octree, surface, nullptr);
      mesh = hex_conform_octree(k, octree, surface);
    });
    hexahedra += mesh->hexahedron_count;
    state.ResumeTiming();
    const auto t0 = seconds_now();
    hex_guard_run(k, [&] { hex_colour_subdomains(k, mesh); });
    const auto t1 = seconds_now();
    hex_guard_run(k, [&] { hex_reallocate_mesh(k, mesh); });
    const auto t2 = seconds_now();
    colour_seconds += t1 - t0, reallocate_seconds += t2 - t1;
    state.PauseTiming();
    hex_kernel_release(k);
    hex_kernel_delete(k);
    state.ResumeTiming();
  }
  state.counters["colour hexahedra/s"] = colour_seconds > 0 ? hexahedra / colour_seconds : 0;
  state.counters["reallocate hexahedra/s"] = reallocate_seconds > 0 ? hexahedra / reallocate_seconds : 0;
  state.counters["hexahedra"] = static_cast<double>(hexahedra) / state.iterations();
}
BENCHMARK(BM_ColourAndReallocate)->Args({7, 8})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
