// The analysis of the input surface on icospheres of about 0.3 M and 1.3 M
// triangles, and the triangle-segment proximity test.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "hexa/kernel/messages/hex_errors.h"
#include "hexa/kernel/records/hex_kernel.h"
#include "hexa/kernel/memory/hex_memory.h"
#include "hexa/kernel/geometry/hex_proximity.h"
#include "hexa/kernel/surface/hex_surface.h"
#include "testing/surface_io.h"

namespace {

// Times the surface analysis and the triangle-segment proximity test, each on an icosphere copied
// into a kernel's mesh. Both benchmarks hold one Kernel for their whole run and put the measured
// loop inside a single guard run. The analysis gets a new copy in each iteration, made and freed
// with the timer paused, while the proximity test keeps one mesh and one set of segments
// throughout.
struct Kernel {
  hex_kernel *k = hex_kernel_alloc();
  Kernel() {
    k->ridge_cosine = 0.5;  // 60 degrees
    k->sharp_cosine = -0.4999999999999998;
    k->compute_ridges = 1;
    k->subdomains_mode = 3;
  }
  ~Kernel() {
    hex_kernel_release(k);
    hex_kernel_delete(k);
  }
};

// Records are filled from slot 1 while the Surface counts from 0, so corner 0 becomes
// &vertices[1].
hex_mesh *kernel_copy(hex_kernel *k, const qv_surfaces::Surface &s) {
  const auto nv = static_cast<std::int32_t>(s.xyz.size()), nt = static_cast<std::int32_t>(s.triangles.size());
  hex_mesh *mesh = hex_mesh_alloc(k, nv, 0, nt, 0, 0, 0);
  for (std::int32_t i = 1; i <= nv; ++i) {
    hex_vertex &v = mesh->vertices[i];
    v.x = s.xyz[i - 1][0], v.y = s.xyz[i - 1][1], v.z = s.xyz[i - 1][2];
    v.index = i;
  }
  for (std::int32_t i = 1; i <= nt; ++i) {
    for (int c = 0; c < 3; ++c) mesh->triangles[i].v[c] = &mesh->vertices[s.triangles[i - 1][c] + 1];
    mesh->triangles[i].ref = 1;
  }
  return mesh;
}

void BM_AnalyzeSurface(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(static_cast<int>(state.range(0)));
  Kernel kernel;
  hex_kernel *k = kernel.k;
  hex_guard_run(k, [&] {
    for (auto _ : state) {
      state.PauseTiming();
      hex_mesh *mesh = kernel_copy(k, sphere);
      // Set again although the constructor did so, so that each analysis starts from the same
      // mode.
      k->subdomains_mode = 3;
      state.ResumeTiming();
      hex_analyze_surface(k, mesh);
      state.PauseTiming();
      // The kernel outlives the iteration, so the copy and lists 3 and 4 are freed here, off the
      // clock.
      hex_mesh_free(k, mesh);
      hex_free_list(k, 3);
      hex_free_list(k, 4);
      state.ResumeTiming();
    }
  });
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sphere.triangles.size()));
  state.SetLabel("triangles");
}
BENCHMARK(BM_AnalyzeSurface)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);

// Random short segments against the triangles of a sphere: crossings,
// near misses and box rejections mixed.
void BM_TriangleSegmentNear(benchmark::State &state) {
  const qv_surfaces::Surface sphere = qv_surfaces::icosphere(4);
  Kernel kernel;
  hex_kernel *k = kernel.k;
  // Sized once for two ends per segment: the segments keep pointers into this vector, which
  // growing it would invalidate.
  std::vector<hex_vertex> ends(2048);
  std::vector<hex_segment> segments(1024);
  std::mt19937 random(3);
  std::uniform_real_distribution<double> coordinate(-1.2, 1.2), step(-0.2, 0.2);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    hex_vertex &a = ends[2 * i], &b = ends[2 * i + 1];
    a.x = coordinate(random), a.y = coordinate(random), a.z = coordinate(random);
    b.x = a.x + step(random), b.y = a.y + step(random), b.z = a.z + step(random);
    segments[i].a = &a, segments[i].b = &b;
    hex_vec_sub_points(hex_xyz(&b), hex_xyz(&a), segments[i].direction);
    hex_vec_normalize(segments[i].direction);
  }
  hex_guard_run(k, [&] {
    hex_mesh *mesh = kernel_copy(k, sphere);
    // kernel_copy leaves the normals unset, so they are computed before the timed loop.
    for (std::int32_t i = 1; i <= mesh->triangle_count; ++i) hex_triangle_unit_normal(mesh->triangles[i]);
    std::int64_t tests = 0, hits = 0;
    double witness[3];
    for (auto _ : state) {
      for (const hex_segment &s : segments)
        for (std::int32_t i = 1; i <= mesh->triangle_count; i += 7) {
          hits += hex_triangle_segment_near(mesh->triangles[i], s, witness, 1e-3);
          ++tests;
        }
    }
    // Keeps the compiler from dropping the tests as unused work.
    benchmark::DoNotOptimize(hits);
    // Already summed over the iterations, so it isn't multiplied by their number.
    state.SetItemsProcessed(tests);
    hex_mesh_free(k, mesh);
  });
  state.SetLabel("tests");
}
BENCHMARK(BM_TriangleSegmentNear);

}  // namespace
