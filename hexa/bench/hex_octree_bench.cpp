// The octree over icospheres and its conforming into hexahedra: octants
// and hexahedra per second, tracked peak bytes per hexahedron.

#include <benchmark/benchmark.h>

#include <chrono>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/octree/hex_octree_ops.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "hexa/kernel/conform/hex_topology.h"
#include "testing/surface_io.h"

namespace {

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Minimum and maximum levels 6 and 7 give about 2 10^5 hexahedra, 7 and 8
// about 1.5 10^6.
void BM_OctreeAndConforming(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(5);
  std::int64_t octants = 0, hexahedra = 0, peak = 0;
  double octree_seconds = 0, conform_seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    hex_kernel *k = hex_kernel_alloc();
    k->ridge_cosine = 0.5, k->sharp_cosine = -0.4999999999999998, k->compute_ridges = 1;
    k->subdomains_mode = 3, k->reference_ridges = 1, k->check_coarse_hexahedra = 1;
    k->min_level = static_cast<int>(state.range(0)), k->max_level = static_cast<int>(state.range(1));
    k->filter_factor = 1.0;
    hex_mesh *surface = nullptr;
    hex_octree *octree = nullptr;
    hex_guard_run(k, [&] {
      surface = hex_mesh_alloc(k, static_cast<std::int32_t>(sphere.xyz.size()), 0,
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
      octree = octree_init_box(k, surface);
    });
    state.ResumeTiming();
    const auto t0 = seconds_now();
    hex_guard_run(k, [&] { octree_build(k, octree, surface, nullptr); });
    octants += octree->octant_count;
    const auto t1 = seconds_now();
    hex_mesh *mesh = nullptr;
    hex_guard_run(k, [&] { mesh = hex_conform_octree(k, octree, surface); });
    const auto t2 = seconds_now();
    octree_seconds += t1 - t0, conform_seconds += t2 - t1;
    hexahedra += mesh->hexahedron_count;
    peak = k->bytes_peak / (mesh->hexahedron_count > 0 ? mesh->hexahedron_count : 1);
    state.PauseTiming();
    hex_kernel_release(k);
    hex_kernel_delete(k);
    state.ResumeTiming();
  }
  state.counters["octants/s"] = octree_seconds > 0 ? octants / octree_seconds : 0;
  state.counters["hexahedra/s"] = conform_seconds > 0 ? hexahedra / conform_seconds : 0;
  state.counters["hexahedra"] = static_cast<double>(hexahedra) / state.iterations();
  state.counters["peak bytes/hexahedron"] = static_cast<double>(peak);
}
BENCHMARK(BM_OctreeAndConforming)->Args({6, 7})->Args({7, 8})->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
