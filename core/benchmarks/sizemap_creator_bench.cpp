// The size-map creator with 10,000 constraints of every kind in a box of
// side 10 (default size 1) at the gradations users choose: generating the
// map (time, and the bytes its field holds), and evaluating it on random
// points on one thread and on 8 threads at once, through the index and, for
// comparison, by evaluating every constraint.

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "quorvane.h"
#include "core/src/sizemap/sizemap_internal.h"

namespace {

// Setup fills a creator with random constraints and draws the evaluation points; its generate()
// turns the creator into a map and fetches the function and data behind it. The generation
// benchmark makes its own Setup and times only the creation of maps. The two evaluation benchmarks
// share one Setup per gradation through setup(), one going through the map's function and the
// other through every constraint. Fixed seeds give all gradations the same constraints and points,
// so only the gradation differs between results.
constexpr int kConstraints = 10000;
constexpr int kPoints = 100000;

// The constructor leaves map, fn and field null. They become usable after generate(), which
// setup() calls and BM_CreatorGenerate does not need. The destructor deletes only the context.
struct Setup {
  quorvane_context_t *context = quorvane_context_new();
  quorvane_sizemap_creator_t *creator = nullptr;
  quorvane_sizemap_t *map = nullptr;
  quorvane_sizemap_3d_fn fn = nullptr;
  void *field = nullptr;
  std::vector<std::array<double, 3>> points;

  explicit Setup(double gradation) {
    const double min[3] = {0, 0, 0}, max[3] = {10, 10, 10};
    creator = quorvane_sizemap_creator_new(context, 1, min, max);
    quorvane_sizemap_creator_add_constraint_default(creator, 1.0);
    quorvane_sizemap_creator_add_constraint_default_gradation(creator, gradation);
    std::mt19937 random(42);
    std::uniform_real_distribution<double> coordinate(0, 10), size(0.01, 0.3), offset(-0.3, 0.3);
    // Values in a braced list are evaluated from left to right, so x, y and z are drawn in a fixed
    // order and the sequence is repeatable.
    auto point = [&] { return std::array<double, 3>{coordinate(random), coordinate(random), coordinate(random)}; };
    // Each pass adds one constraint of each of the four kinds, so 2,500 passes give 10,000.
    for (int s = 0; s < kConstraints / 4; ++s) {
      auto p = point();
      quorvane_sizemap_creator_add_constraint_on_point(creator, p.data(), size(random));
      p = point();
      quorvane_sizemap_creator_add_constraint_on_sphere(creator, p.data(), 0.1, size(random));
      // The cylinder starts at the sphere's centre and ends at most 0.3 away along each axis, so
      // it is no longer than about 0.52.
      auto q = p;
      for (double &c : q) c += offset(random);
      quorvane_sizemap_creator_add_constraint_on_cylinder(creator, p.data(), q.data(), 0.05, size(random));
      p = point();
      double corners[8][3];
      for (int k = 0; k < 8; ++k) {
        // Corners 0 to 3 go around the lower face in order, (0, 0), (0.2, 0), (0.2, 0.2), (0,
        // 0.2), and corners 4 to 7 repeat them 0.2 higher. The constraint takes the corners in
        // this order.
        corners[k][0] = p[0] + ((k == 1 || k == 2 || k == 5 || k == 6) ? 0.2 : 0);
        corners[k][1] = p[1] + ((k == 2 || k == 3 || k == 6 || k == 7) ? 0.2 : 0);
        corners[k][2] = p[2] + (k >= 4 ? 0.2 : 0);
      }
      quorvane_sizemap_creator_add_constraint_on_hexahedron(creator, corners[0], corners[1], corners[2], corners[3],
                                                            corners[4], corners[5], corners[6], corners[7],
                                                            size(random));
    }
    points.resize(kPoints);
    for (auto &p : points) p = point();
  }
  void generate() {
    map = quorvane_sizemap_creator_generate_sizemap(creator);
    quorvane_sizemap_fn generic = nullptr;
    quorvane_sizemap_get_function(map, &generic);
    quorvane_sizemap_get_user_data(map, &field);
    // The map hands out its function under a generic type. It has to be cast back to the
    // three-dimensional type before it can be called.
    fn = reinterpret_cast<quorvane_sizemap_3d_fn>(generic);
  }
  ~Setup() { quorvane_context_delete(context); }
};

// One setup per gradation, with its map generated.
Setup &setup(double gradation) {
  static std::map<double, std::unique_ptr<Setup>> setups;
  auto &s = setups[gradation];
  if (!s) {
    s = std::make_unique<Setup>(gradation);
    s->generate();
  }
  return *s;
}

// Benchmark arguments are integers, so gradations are passed in hundredths: 105 means 1.05. The
// same argument gives exactly the same double, which setup() relies on to find its entry.
double gradation_of(const benchmark::State &state) { return static_cast<double>(state.range(0)) / 100; }

void BM_CreatorGenerate(benchmark::State &state) {
  Setup s(gradation_of(state));
  long long bytes = 0;
  for (auto _ : state) {
    quorvane_sizemap_t *map = quorvane_sizemap_creator_generate_sizemap(s.creator);
    if (!map) state.SkipWithError("no map");
    state.PauseTiming();
    // The field's size is read while the clock is stopped and before the map is deleted. The
    // counter reports the last iteration's value in units of 10^6 bytes.
    bytes = map ? qv::sizemap_creator_index(map).bytes : 0;
    quorvane_sizemap_delete(map);
    state.ResumeTiming();
  }
  state.counters["field_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_CreatorGenerate)->Arg(105)->Arg(120)->Arg(150)->Arg(200)->Unit(benchmark::kMillisecond);

// Each thread evaluates its share of the points once per iteration.
void BM_CreatorEvaluation(benchmark::State &state) {
  Setup &s = setup(gradation_of(state));
  // With 8 threads each takes 12,500 points, and thread 3 starts at point 37,500. The points are
  // only read, so the threads share them without copying.
  const int share = kPoints / state.threads();
  const int first = share * state.thread_index();
  for (auto _ : state) {
    double sum = 0;
    for (int i = first; i < first + share; ++i) {
      double h;
      s.fn(s.points[i].data(), &h, s.field);
      sum += h;
    }
    // Using the sum keeps the compiler from dropping the evaluations.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * share);
}
// Rates are taken from elapsed time, which is what shows the gain from evaluating on several
// threads at once.
BENCHMARK(BM_CreatorEvaluation)
    ->Arg(105)->Arg(120)->Arg(150)->Arg(200)
    ->Threads(1)->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The same sizes by evaluating every constraint (a tenth of the points).
void BM_CreatorEvaluationOfEveryConstraint(benchmark::State &state) {
  Setup &s = setup(gradation_of(state));
  // With 8 threads this leaves 1,250 points each, the first ones of the same list. Throughput is
  // counted per point, so it still compares with the benchmark above.
  const int share = kPoints / 10 / state.threads();
  const int first = share * state.thread_index();
  for (auto _ : state) {
    double sum = 0;
    for (int i = first; i < first + share; ++i) {
      double h;
      qv::sizemap_creator_eval_all(s.map, s.points[i].data(), &h);
      sum += h;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * share);
}
BENCHMARK(BM_CreatorEvaluationOfEveryConstraint)
    ->Arg(105)->Arg(200)
    ->Threads(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
