// The edge mesher's hot predicates and its bucket grid: 2D and 3D segment
// intersection over many chord pairs, and filling a grid with segment boxes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "plexura/kernel/edges/dcm.h"

namespace {

// Times two segment intersection tests and the filling of a grid, on the same kind of random
// chords. Each benchmark builds its own Chords before the timed loop, and its destructor deletes
// the dcm afterwards. The intersection runs test each chord against the next one in the table.
constexpr int kChords = 4096;

// Random chords in the unit cube, as a point table with one segment per chord.
struct Chords {
  dcm *d = dcm_create(nullptr, nullptr);
  std::vector<dcm_segment> segments = std::vector<dcm_segment>(kChords);
  Chords() {
    // The fixed seed gives the three benchmarks the same chords, so runs can be compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0, 1);
    dcm_points_reserve(d, 2 * kChords);
    for (int i = 0; i < 2 * kChords; ++i) {
      dcm_point &p = d->points[i];
      // uv copies x and y, so the 2D test sees the 3D chords projected along z.
      p.x = p.u = unit(random);
      p.y = p.v = unit(random);
      p.z = unit(random);
    }
    d->point_count = 2 * kChords;
    for (int i = 0; i < kChords; ++i) {
      // Chord i owns two consecutive points, counted from 0: chord 3 joins points 6 and 7.
      segments[i].start = 2 * i;
      segments[i].end = 2 * i + 1;
    }
  }
  ~Chords() { dcm_delete(d); }
};

void BM_SegmentsIntersect2d(benchmark::State &state) {
  Chords c;
  int hits = 0;
  for (auto _ : state) {
    // Stops one short because the last chord has no successor: 4096 chords make 4095 pairs, the
    // number the item count uses.
    for (int i = 0; i + 1 < kChords; ++i) {
      const dcm_point &a = c.d->points[2 * i], &b = c.d->points[2 * i + 1], &e = c.d->points[2 * i + 2],
                      &f = c.d->points[2 * i + 3];
      const double p[2] = {a.u, a.v}, q[2] = {b.u, b.v}, r[2] = {e.u, e.v}, w[2] = {f.u, f.v};
      hits += dcm_segments_intersect_2d(1e-12, p, q, r, w);
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * (kChords - 1));
}
BENCHMARK(BM_SegmentsIntersect2d);

void BM_SegmentsIntersect3d(benchmark::State &state) {
  Chords c;
  int hits = 0;
  for (auto _ : state) {
    for (int i = 0; i + 1 < kChords; ++i) hits += dcm_segments_intersect_3d(c.d, &c.segments[i], &c.segments[i + 1]);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * (kChords - 1));
}
BENCHMARK(BM_SegmentsIntersect3d);

void BM_GridInsertBoxes(benchmark::State &state) {
  Chords c;
  const double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
  for (auto _ : state) {
    // A new grid per iteration keeps boxes from piling up across iterations; creating and freeing
    // it is part of the measured time.
    dcm_grid *g = dcm_grid_create(lo, hi, kChords, 4 * kChords);
    for (int i = 0; i < kChords; ++i) {
      const dcm_point &a = c.d->points[2 * i], &b = c.d->points[2 * i + 1];
      // A chord's ends come in random order, so each axis needs its own min and max to form a
      // valid box.
      const double mn[3] = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
      const double mx[3] = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
      dcm_grid_insert_box(g, mn, mx, i + 1);
    }
    benchmark::DoNotOptimize(g->cells.entry_count());
    dcm_grid_free(g);
  }
  state.SetItemsProcessed(state.iterations() * kChords);
}
BENCHMARK(BM_GridInsertBoxes);

}  // namespace
