// The face parameter-domain check on a face bounded by a star-shaped loop of
// straight edges: building the domain (with the edges' ends numbered, or
// all without id and joined by position), and queries at random points of
// the face's box (most of the surface mesher's calls).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "quorvane.h"

namespace {

// StarFace lays out corners around the origin and joins them with two-point edges into one closed
// loop on a flat face. The query benchmark makes a first call before its loop, so the timed calls
// find the domain already built. The build benchmark does the reverse: it makes a new face for
// each iteration and times the first query on it.
int flat_surface(const double uv[2], double xyz[3], double *, double *, double *, double *, double *, void *) {
  xyz[0] = uv[0];
  xyz[1] = uv[1];
  xyz[2] = 0;
  return 0;
}

struct StarFace {
  explicit StarFace(int segments, bool without_ids = false) {
    context = quorvane_context_new();
    cad = quorvane_cad_new(context);
    face = quorvane_cad_face_new(cad, 1, flat_surface, nullptr);
    std::vector<double> corners;
    for (int i = 0; i < segments; ++i) {
      // The radius swings between 0.7 and 1.3 in eleven waves, so the loop is far from convex but
      // does not cross itself, and it surrounds the origin.
      const double a = 2 * M_PI * i / segments, r = 1.0 + 0.3 * std::cos(11 * a);
      corners.insert(corners.end(), {r * std::cos(a), r * std::sin(a)});
    }
    for (int i = 0; i < segments; ++i) {
      // The modulo closes the loop: with 1000 segments the last edge runs from corner 999 back to
      // corner 0.
      const int j = (i + 1) % segments;
      const double uv[4] = {corners[2 * i], corners[2 * i + 1], corners[2 * j], corners[2 * j + 1]};
      quorvane_cad_edge_t *edge = quorvane_cad_edge_new_newton1(face, i + 1, 2, uv, nullptr);
      // An edge's second number equals the next edge's first, which ties neighbours together by
      // number. When this is skipped, neighbours still share exactly equal end coordinates, since
      // both copy them from corners.
      if (!without_ids) quorvane_cad_edge_set_extremities(edge, i + 1, j + 1);
    }
  }
  ~StarFace() { quorvane_context_delete(context); }
  quorvane_context_t *context;
  quorvane_cad_t *cad;
  quorvane_cad_face_t *face;
};

void BM_FaceCheckQuery(benchmark::State &state) {
  StarFace star(static_cast<int>(state.range(0)));
  std::mt19937 rng(1);
  // The box reaches 0.1 beyond the star's largest radius, so the points fall on both sides of the
  // loop, about 42% of them inside.
  std::uniform_real_distribution<double> coordinate(-1.4, 1.4);
  std::vector<double> points(2 * 4096);
  for (double &x : points) x = coordinate(rng);
  int inside = 0;
  if (quorvane_cad_face_check_uv(star.face, points.data(), 0.0, &inside) != 0) state.SkipWithError("no domain");
  size_t k = 0;
  long hits = 0;
  for (auto _ : state) {
    quorvane_cad_face_check_uv(star.face, &points[k], 0.0, &inside);
    hits += inside;
    // Stepping by 2 over an even number of values keeps k on a first coordinate: after 8190 it
    // returns to 0.
    k = (k + 2) % points.size();
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FaceCheckQuery)->Arg(1000)->Arg(10000);

void BM_FaceDomainBuild(benchmark::State &state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto star = std::make_unique<StarFace>(static_cast<int>(state.range(0)), state.range(1) != 0);
    state.ResumeTiming();
    int inside = 0;
    const double uv[2] = {0, 0};
    if (quorvane_cad_face_check_uv(star->face, uv, 0.0, &inside) != 0) state.SkipWithError("no domain");
    // The clock is stopped again so that freeing the face, like building it, stays out of the
    // measured time.
    state.PauseTiming();
    star.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FaceDomainBuild)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}})
    ->ArgNames({"segments", "without_ids"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
