// Pool allocation and iteration over a million triangles, and nearest-point
// lookups in the point grid over a million points.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "cleaner/kernel/mesh/grid.h"
#include "cleaner/kernel/base/pool.h"
#include "cleaner/kernel/mesh/records.h"

namespace {

constexpr int kTriangles = 1000000;

void BM_PoolAllocateTriangles(benchmark::State &state) {
  cln_pool pool{};
  cln_pool_init(&pool, sizeof(Stl_Triangle), 50000);
  for (auto _ : state) {
    cln_pool_reset(&pool);
    for (int i = 0; i < kTriangles; ++i) benchmark::DoNotOptimize(cln_pool_alloc(&pool));
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  cln_pool_free(&pool);
}
BENCHMARK(BM_PoolAllocateTriangles)->Unit(benchmark::kMillisecond);

void BM_PoolIterateTriangles(benchmark::State &state) {
  cln_pool pool{};
  cln_pool_init(&pool, sizeof(Stl_Triangle), 50000);
  for (int i = 0; i < kTriangles; ++i) cln_pool_new<Stl_Triangle>(&pool)->number = i;
  for (auto _ : state) {
    long sum = 0;
    cln_pool_first(&pool);
    while (auto *t = static_cast<Stl_Triangle *>(cln_pool_next(&pool))) sum += t->number;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kTriangles);
  cln_pool_free(&pool);
}
BENCHMARK(BM_PoolIterateTriangles)->Unit(benchmark::kMillisecond);

void BM_GridFindNearest(benchmark::State &state) {
  constexpr int side = 1000;  // 10^6 points on a slightly wavy sheet
  std::vector<Stl_Point> points(static_cast<std::size_t>(side) * side);
  const cln_box_count box = {0, side - 1.0, 0, side - 1.0, -1, 1, side * side};
  Stl_PointGrid grid(box, 0.1);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      Stl_Point &p = points[static_cast<std::size_t>(j) * side + i];
      p.x = static_cast<float>(i), p.y = static_cast<float>(j), p.z = static_cast<float>(0.5 * std::sin(i * 0.01));
      p.numberWord = 7;
      const double at[3] = {p.x, p.y, p.z};
      grid.insertPoint(&p, at);
    }
  std::size_t k = 0, found = 0;
  for (auto _ : state) {
    const Stl_Point &target = points[(k * 7919) % points.size()];
    ++k;
    cln_point_copy q;
    cln_point_copy_init(&q, &target);
    q.point.x += 0.01f;
    found += grid.findNearest(q, 3) == &target;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.counters["found"] = static_cast<double>(found) / static_cast<double>(k ? k : 1);
}
BENCHMARK(BM_GridFindNearest);

}  // namespace
