// Evaluating a generated size map on a million random points, on one thread
// and on every hardware thread at once (sizes per second).

#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <thread>
#include <vector>

#include "quorvane.h"

namespace {

constexpr int kPoints = 1000000;

// A box of side 10 with a default size 1, a gradation 2 and 3000 constraints of
// every kind scattered through it.
struct Setup {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_sizemap_t *map = nullptr;
  quorvane_sizemap_3d_fn fn = nullptr;
  void *field = nullptr;
  std::vector<std::array<double, 3>> points;

  Setup() {
    const double min[3] = {0, 0, 0}, max[3] = {10, 10, 10};
    quorvane_sizemap_creator_t *creator = quorvane_sizemap_creator_new(context, 1, min, max);
    quorvane_sizemap_creator_add_constraint_default(creator, 1.0);
    quorvane_sizemap_creator_add_constraint_default_gradation(creator, 2.0);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> coordinate(0, 10), size(0.01, 0.3), offset(-0.3, 0.3);
    auto point = [&] { return std::array<double, 3>{coordinate(random), coordinate(random), coordinate(random)}; };
    for (int s = 0; s < 1000; ++s) {
      auto p = point();
      quorvane_sizemap_creator_add_constraint_on_point(creator, p.data(), size(random));
      p = point();
      quorvane_sizemap_creator_add_constraint_on_sphere(creator, p.data(), 0.1, size(random));
      auto q = p;
      for (double &c : q) c += offset(random);
      quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p.data(), q.data(), 0.05, size(random));
    }
    map = quorvane_sizemap_creator_generate_sizemap(creator);
    quorvane_sizemap_creator_delete(creator);
    quorvane_sizemap_fn generic = nullptr;
    quorvane_sizemap_get_function(map, &generic);
    quorvane_sizemap_get_user_data(map, &field);
    fn = reinterpret_cast<quorvane_sizemap_3d_fn>(generic);
    points.resize(kPoints);
    for (auto &p : points) p = point();
  }
  ~Setup() { quorvane_context_delete(context); }
};

Setup &setup() {
  static Setup instance;
  return instance;
}

// Every thread evaluates the whole set of points once per iteration.
void BM_CreatorEvaluation(benchmark::State &state) {
  Setup &s = setup();
  for (auto _ : state) {
    double sum = 0;
    for (const auto &p : s.points) {
      double h;
      s.fn(p.data(), &h, s.field);
      sum += h;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

const int kAllThreads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
BENCHMARK(BM_CreatorEvaluation)->Threads(1)->Threads(kAllThreads)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
