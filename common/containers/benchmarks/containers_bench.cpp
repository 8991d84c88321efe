// Hot paths of the meshers: filling and probing the hash tables.
// Sizes are element counts; bucket counts are chosen by the owner from the
// expected size (here the element count), as the meshers do.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "common/containers/qv_containers.h"

using namespace qv;

namespace {

// Deterministic scattered keys (ids are positive in the owners).
std::vector<int> make_keys(int n) {
  // The fixed starting value gives the same keys on every run, so timings can be compared.
  std::vector<int> keys(static_cast<size_t>(n));
  std::uint32_t x = 12345u;
  for (int i = 0; i < n; ++i) {
    // The unsigned arithmetic wraps at 2^32, which is well defined. Shifting by 2 leaves values
    // below 2^30 and adding 1 makes them positive, from 1 to 2^30. Different states may give the
    // same key.
    x = x * 1664525u + 1013904223u;
    keys[static_cast<size_t>(i)] = static_cast<int>(x >> 2) + 1;
  }
  return keys;
}

void BM_IntMapFill(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = make_keys(n);
  for (auto _ : state) {
    // Creating and freeing the map are inside the timed loop, so their cost is part of the result.
    int_map *map = int_map_new(n, 1024);
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(int_map_set(map, keys[static_cast<size_t>(i)], i));
    int_map_free(map);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_IntMapFind(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = make_keys(n);
  // The map is filled before the timed loop, so only lookups are measured, and each of them finds
  // its key.
  int_map *map = int_map_new(n, n);
  for (int i = 0; i < n; ++i) int_map_set(map, keys[static_cast<size_t>(i)], i);
  for (auto _ : state) {
    long long sum = 0;
    for (int i = 0; i < n; ++i) {
      int value = 0;
      int_map_find(map, keys[static_cast<size_t>(i)], &value);
      sum += value;
    }
    // Using the sum keeps the compiler from dropping the lookups.
    benchmark::DoNotOptimize(sum);
  }
  int_map_free(map);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_KeySetInsert(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = make_keys(n);
  for (auto _ : state) {
    int_key_set *set = key_set_new<int_key>(n, 1024);
    for (int i = 0; i < n; ++i) benchmark::DoNotOptimize(key_set_insert(set, keys[static_cast<size_t>(i)]));
    key_set_free(set);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_KeySetFind(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = make_keys(n);
  // As with the map, the set is filled outside the timing and is probed only for keys it holds.
  int_key_set *set = key_set_new<int_key>(n, n);
  for (int i = 0; i < n; ++i) key_set_insert(set, keys[static_cast<size_t>(i)]);
  for (auto _ : state) {
    long long sum = 0;
    for (int i = 0; i < n; ++i) sum += key_set_find(set, keys[static_cast<size_t>(i)]);
    benchmark::DoNotOptimize(sum);
  }
  key_set_free(set);
  state.SetItemsProcessed(state.iterations() * n);
}

// Edges of a structured triangulation as unordered vertex pairs: every edge
// is met twice, as in the meshers' edge tables.
void BM_PairKeySetEdges(benchmark::State &state) {
  const int side = static_cast<int>(state.range(0));
  const int triangles = 2 * (side - 1) * (side - 1);
  for (auto _ : state) {
    // Sized as three edges per triangle, each shared by two: side 100 gives 2 * 99 * 99 = 19602
    // triangles and 29404 expected pairs.
    pair_key_set *set = key_set_new<pair_key>(3 * triangles / 2 + 1, 3 * triangles / 2 + 1);
    for (int j = 0; j + 1 < side; ++j)
      for (int i = 0; i + 1 < side; ++i) {
        // Vertex numbers start at 1. With side 100 the first square is 1, 2, 101, 102; its
        // triangles (1,2,102) and (1,102,101) meet the diagonal as 102-1 and then 1-102, so the
        // set must treat both orders as one pair.
        const int a = j * side + i + 1, b = a + 1, c = a + side, d = c + 1;
        const int tri[2][3] = {{a, b, d}, {a, d, c}};
        for (const auto &t : tri)
          for (int e = 0; e < 3; ++e) benchmark::DoNotOptimize(key_set_insert(set, int_pair{t[e], t[(e + 1) % 3]}));
      }
    key_set_free(set);
  }
  // An item is one insertion, three for each triangle, repeated pairs included.
  state.SetItemsProcessed(state.iterations() * triangles * 3);
}

void BM_KeyMultimapInsert(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const auto keys = make_keys(n);
  for (auto _ : state) {
    key_multimap *map = key_multimap_new(n / 4 + 1, 16, 16, 1, 2);
    for (int i = 0; i < n; ++i) {
      // Reducing the keys forces repeats: 1000 insertions share at most 251 keys, about four
      // values each, so the cost of several values under one key is measured.
      const int key = keys[static_cast<size_t>(i)] % (n / 4 + 1);
      benchmark::DoNotOptimize(key_multimap_insert(map, &key, &i));
    }
    key_multimap_free(map);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

}  // namespace

// The sizes go from 1000 to 1000000 in steps of ten.
BENCHMARK(BM_IntMapFill)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_IntMapFind)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_KeySetInsert)->RangeMultiplier(10)->Range(1000, 1000000);
BENCHMARK(BM_KeySetFind)->RangeMultiplier(10)->Range(1000, 1000000);
// The argument is the number of points along a side, not an element count: 1000 means 1996002
// triangles.
BENCHMARK(BM_PairKeySetEdges)->Arg(100)->Arg(1000);
BENCHMARK(BM_KeyMultimapInsert)->RangeMultiplier(10)->Range(1000, 1000000);
