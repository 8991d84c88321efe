// The patch mesher's triangulations: the insertion kernel on random points
// in a box (points per second), the shape sweeps on a perturbed grid
// (triangles per second) and whole patches through the entry on discs
// (triangles, or the quadrangle route's elements, per second; words of work
// memory per element).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_patch.h"
#include "cleaner/tavrel/srcMesh/insertion.h"
#include "cleaner/tavrel/srcMesh/patch_geometry.h"
#include "cleaner/tavrel/srcMesh/zone_mesher.h"
#include "cleaner/tavrel/srcMesh/swaps.h"
#include "cleaner/tavrel/srcMesh/tables.h"

namespace {

using tavrel::word;

void BM_trian2_random_points(benchmark::State &state) {
  const word n = state.range(0);
  word np = n + 12, nt = 2 * np + 5;
  std::vector<double> uv(2 * np), cen(2 * nt), ray(nt);
  std::vector<word> tri(3 * nt), voi(3 * nt), mark(nt);
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> points(2 * n);
  for (auto &x : points) x = unit(rng);
  // Inserted along a snake over a grid of about one point a cell, as the
  // drivers insert each point near the one before: every walk is short.
  word side = std::max<word>(1, static_cast<word>(std::sqrt(static_cast<double>(n))));
  auto cell = [&](word i) {
    word cx = std::min<word>(side - 1, static_cast<word>(points[2 * i] * side));
    word cy = std::min<word>(side - 1, static_cast<word>(points[2 * i + 1] * side));
    return cy * side + (cy % 2 == 0 ? cx : side - 1 - cx);
  };
  std::vector<word> order(static_cast<std::size_t>(n));
  for (word i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
  std::sort(order.begin(), order.end(), [&](word a, word b) { return cell(a) < cell(b); });
  std::vector<double> sorted(2 * n);
  for (word i = 0; i < n; ++i) {
    sorted[2 * i] = points[2 * order[static_cast<std::size_t>(i)]];
    sorted[2 * i + 1] = points[2 * order[static_cast<std::size_t>(i)] + 1];
  }
  points.swap(sorted);
  for (auto _ : state) {
    tavrel::pm_triangulation T;
    T.uv = uv.data(), T.npmax = np, T.tri = tri.data(), T.voi = voi.data(), T.ntmax = nt;
    T.cen = cen.data(), T.ray = ray.data(), T.mark = mark.data();
    std::fill(mark.begin(), mark.end(), 0);
    T.np = 4;
    double centre[2] = {0.5, 0.5};
    tavrel::pm_box_triangulation(T.np, T.nt, T.uv, T.tri, T.voi, T.cen, T.ray, centre, 2.0, 0.5);
    word done = 0;
    for (word k = 5; k <= T.np; ++k) tavrel::trian2(T, k, T.nt, done, 0);
    const double *s = tavrel::pm_state().scale_2d;
    for (word i = 0; i < n; ++i) {
      word ip = ++T.np;
      uv[2 * (ip - 1)] = points[2 * i] * s[4] + s[5];
      uv[2 * (ip - 1) + 1] = points[2 * i + 1] * s[6] + s[7];
      tavrel::trian2(T, ip, T.last_new > 0 ? T.last_new : 1, done, 0);
    }
    benchmark::DoNotOptimize(T.nt);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_trian2_random_points)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond);


// swat25 over a grid of n x n points, each moved by up to a third of the
// spacing, its squares split along one diagonal (about 2 (n - 1)^2
// triangles); the plane as the surface.
void BM_swat25_perturbed_grid(benchmark::State &state) {
  const word n = state.range(0);
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> jitter(-1.0 / 3, 1.0 / 3);
  std::vector<double> uv, x;
  for (word j = 0; j < n; ++j)
    for (word i = 0; i < n; ++i) {
      double u = (static_cast<double>(i) + jitter(rng)) * 1000.0, v = (static_cast<double>(j) + jitter(rng)) * 1000.0;
      uv.insert(uv.end(), {u, v});
      x.insert(x.end(), {u, v, 0.0});
    }
  std::vector<word> grid;
  for (word j = 0; j + 1 < n; ++j)
    for (word i = 0; i + 1 < n; ++i) {
      word a = j * n + i + 1, b = a + 1, c = a + n + 1, d = a + n;
      grid.insert(grid.end(), {a, b, c, a, c, d});
    }
  word nt = static_cast<word>(grid.size() / 3), np = n * n;
  std::vector<word> heads(static_cast<std::size_t>(3 * np)), links(grid.size()), neighbours(grid.size());
  tavrel::tabvoi(nt, grid.data(), 3 * np, heads.data(), links.data(), neighbours.data());
  std::lock_guard<std::mutex> hold(tavrel::pm_patch_mesher_lock());
  tavrel::pm_set_surface_callback(tavrel::pm_flat_surface);
  tavrel::pm_sticky_value(1);
  std::vector<double> cen(static_cast<std::size_t>(2 * nt)), ray(static_cast<std::size_t>(nt));
  std::vector<word> tri, voi, mar(static_cast<std::size_t>(nt));
  for (auto _ : state) {
    state.PauseTiming();
    tri = grid;
    voi = neighbours;
    tavrel::pm_triangulation T;
    T.uv = uv.data(), T.np = T.npmax = np, T.tri = tri.data(), T.voi = voi.data(), T.nt = T.ntmax = nt;
    T.cen = cen.data(), T.ray = ray.data();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tavrel::swat25(tavrel::pm_memory{nullptr}, T, x.data(), mar.data(), 5.0));
  }
  state.SetItemsProcessed(state.iterations() * nt);
  state.counters["triangles"] = static_cast<double>(nt);
}
BENCHMARK(BM_swat25_perturbed_grid)->Arg(225)->Unit(benchmark::kMillisecond);

// A disc of n boundary points meshed with interior points by `algorithm`;
// range(1) is the caller's user data (0: the planar code, 1: the code on a
// plane surface). With `zone`, the rim's first half is a zone of four rows
// at the rim spacing, growing by 10 % a row (the zone layers, code 6).
// With TAVREL_BENCH_DUMP set to a directory, the first run's mesh (counts,
// coordinates, elements) is written there under the algorithm and ranges, so
// two builds' meshes can be compared byte for byte.
void dump_mesh(const benchmark::State &state, word algorithm, const tavrel::pm_patch_mesh &m) {
  const char *dir = std::getenv("TAVREL_BENCH_DUMP");
  if (dir == nullptr || dir[0] == '\0') return;
  const std::string name = "disc-" + std::to_string(algorithm) + "-" + std::to_string(state.range(0)) + "-" +
                           std::to_string(state.range(1));
  std::FILE *f = std::fopen((std::string(dir) + "/" + name + ".bin").c_str(), "wb");
  if (f == nullptr) return;
  const word counts[3] = {m.vertex_count, m.element_count, m.nodes_per_element};
  std::fwrite(counts, sizeof counts, 1, f);
  std::fwrite(m.uv, sizeof(double), static_cast<std::size_t>(2 * m.vertex_count), f);
  std::fwrite(m.xyz, sizeof(double), static_cast<std::size_t>(3 * m.vertex_count), f);
  std::fwrite(m.elements, sizeof(word), static_cast<std::size_t>(m.nodes_per_element * m.element_count), f);
  std::fclose(f);
}

void run_disc(benchmark::State &state, word algorithm, bool zone = false) {
  const word n = state.range(0), user_data = state.range(1);
  std::vector<double> uv, xyz;
  std::vector<word> edges;
  for (word i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    // A slightly wavy rim, so that the points are not all on one circle.
    double r = 1 + 0.05 * std::sin(5 * a);
    uv.insert(uv.end(), {r * std::cos(a), r * std::sin(a)});
    xyz.insert(xyz.end(), {r * std::cos(a), r * std::sin(a), 0.0});
    edges.insert(edges.end(), {i + 1, (i + 1) % n + 1});
  }
  // Mode 1 fills the disc at the rim spacing: at most 300,000 vertices.
  // The plane paving has a partial result neither: room for the whole disc.
  const bool paving = algorithm == 2 && user_data == 0;
  word capacity = std::min<word>(n * n / 8 + 4 * n, paving ? 13000000 : 300000);
  std::lock_guard<std::mutex> hold(tavrel::pm_patch_mesher_lock());
  cln_pm_set_triangle_patch_mode(1);
  tavrel::pm_release_work_memory();
  // The smoothing's mesh structure and lists come on top of the kernel's arrays.
  // The zone layers' closing holds a copy of the free result arrays for the
  // paving of the rest.
  tavrel::pm_set_work_words(std::max<word>(5000000, (zone ? 90 : 60) * capacity));
  word triangles = 0, words = 0, dumped = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<double> puv = uv, pxyz = xyz;
    std::vector<word> pedges = edges, counts = {n};
    tavrel::pm_patch p;
    p.vertex_count = n, p.uv = puv.data(), p.xyz = pxyz.data(), p.component_count = 1;
    p.component_edge_counts = counts.data(), p.edge_count = n, p.edges = pedges.data();
    std::vector<word> lines(pedges.begin(), pedges.begin() + n), line_counts = {n / 2}, layers = {4};
    std::vector<double> size = {2 * std::numbers::pi / static_cast<double>(n)}, growth = {1.1};
    if (zone) {
      p.line_count = 1, p.line_edge_counts = line_counts.data(), p.line_edges = lines.data();
      tavrel::pm_set_zone_words(p, nullptr, layers.data(), size.data(), growth.data());
    }
    tavrel::pm_patch_mesh m;
    tavrel::pm_patch_mesh_init(m, capacity, 2 * capacity + 5);
    state.ResumeTiming();
    word result = DozaDidud_OnePatch(&p, algorithm, 0, tavrel::pm_flat_surface, user_data, &m);
    triangles = m.element_count;
    if (result != 1) {
      tavrel::pm_patch_mesh_free(m);
      std::string why = "the patch was not meshed, code " + std::to_string(cln_pm_get_error_code());
      state.SkipWithError(why.c_str());
      break;
    }
    words = tavrel::pm_state().work != nullptr ? tavrel::pm_state().work[1] : 0;
    state.PauseTiming();
    if (dumped++ == 0) dump_mesh(state, algorithm, m);
    tavrel::pm_patch_mesh_free(m);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * triangles);
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["work_words_per_triangle"] = triangles > 0 ? static_cast<double>(words) / static_cast<double>(triangles) : 0;
}

void BM_patch_disc(benchmark::State &state) { run_disc(state, 1); }
// The quadrangle route on the same discs (elements per second).
void BM_patch_disc_quads(benchmark::State &state) { run_disc(state, 3); }
// On a surface the point creation has no partial result: a disc of 10^4
// rim points wants about 10^7 triangles, beyond the 300,000 vertices here.
BENCHMARK(BM_patch_disc)
    ->ArgsProduct({{100, 1000, 10000}, {0}})
    ->ArgsProduct({{100, 300, 1000}, {1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_patch_disc_quads)->ArgsProduct({{100, 300, 1000}, {0}})->Unit(benchmark::kMillisecond);
// The plane paving (code 2 with no surface) on the same discs, up to 10^4
// rim points (8.84 M elements, 6.7 GB at its peak, two minutes: run it
// alone). The crossing checks ask the front's segment index for what is
// near the candidate. Release, one run each, a loaded machine: 100 rim
// points 357k elements/s, 300 363k/s, 1000 123k/s, 3000 128k/s, 10^4
// 73.8k/s (walking the whole front: 120k, 84k, 34k/s up to 1000). At 10^4
// the distances of the point grid's searches (a fixed grid whose cells
// hold many front points on a large disc) take about a quarter of the
// time, the triangle pairing and its sorts about a fifth.
// With user data 1 the surface paving on the plane surface: lengths and
// sizes measured through the evaluator.
void BM_patch_disc_paving(benchmark::State &state) { run_disc(state, 2); }
BENCHMARK(BM_patch_disc_paving)
    ->ArgsProduct({{100, 300, 1000, 3000, 10000}, {0}})
    ->ArgsProduct({{100, 300}, {1}})
    ->Unit(benchmark::kMillisecond);
// The surface paving with triangles only (code 4).
void BM_patch_disc_paving_triangles(benchmark::State &state) { run_disc(state, 4); }
BENCHMARK(BM_patch_disc_paving_triangles)->ArgsProduct({{100, 300}, {1}})->Unit(benchmark::kMillisecond);
// The zone layers: four rows along half the rim, the rest paved.
void BM_patch_disc_zone_layers(benchmark::State &state) { run_disc(state, 6, true); }
BENCHMARK(BM_patch_disc_zone_layers)->ArgsProduct({{100, 300, 1000}, {0}})->Unit(benchmark::kMillisecond);

}  // namespace
