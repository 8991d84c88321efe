// The overlap-zone extraction on two stacked sheets of n x n squares each
// (2 n² triangles a sheet), every triangle of one sheet a candidate pair with
// the one above it: zones grown over both sheets, vertices classified and
// boundary edges listed (triangles per second).

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/overlap_zone.h"

namespace {

void BM_ExtractOverlapZones(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  const double ratio = 0.2 / n, gap = 0.5 * ratio;
  long triangles = 0;
  int zones = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto *b = new Stl_Bool(ratio, 10, 1e-3 / n);
    Stl_Maillage &m = *b->mesh;
    int id = 0;
    for (int s = 0; s < 2; ++s)
      for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
          const double p[3] = {double(i) / n, double(j) / n, s * gap};
          m.addNumberedPoint(++id, p);
        }
    for (int s = 0; s < 2; ++s) {
      const int base = s * (n + 1) * (n + 1);
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
          const int a = base + j * (n + 1) + i + 1, c = a + n + 1;
          const int t1[3] = {a, a + 1, c + 1}, t2[3] = {a, c + 1, c};
          m.addNumberedTriangleInDomain(t1);
          m.addNumberedTriangleInDomain(t2);
        }
    }
    // Neighbour links by an edge map; the second sheet in domain 2.
    std::vector<Stl_Triangle *> tris;
    for (void *slot = cln_pool_first(&m.triangles); slot; slot = cln_pool_next(&m.triangles))
      tris.push_back(static_cast<Stl_Triangle *>(slot));
    std::unordered_map<std::uint64_t, std::uintptr_t> edges;
    const auto key = [](const Stl_Point *p, const Stl_Point *q) {
      return (std::uint64_t(p->number()) << 32) | q->number();
    };
    for (Stl_Triangle *t : tris)
      for (int e = 0; e < 3; ++e) edges[key(t->vertex[kNext[e]], t->vertex[kPrev[e]])] = cln_make_link(t, e);
    for (std::size_t k = 0; k < tris.size(); ++k) {
      Stl_Triangle *t = tris[k];
      if (k >= tris.size() / 2) t->flags = (t->flags & 0x7f) | (2 << 7);
      cln_tri_update_normal(Stl_Triedge(t, 0));
      for (int e = 0; e < 3; ++e) {
        const auto it = edges.find(key(t->vertex[kPrev[e]], t->vertex[kNext[e]]));
        if (it != edges.end()) t->neighbour[e] = it->second;
      }
    }
    cln_pool candidates{};
    for (std::size_t k = 0; k < tris.size() / 2; ++k)
      cln_pair_record_append(&candidates, 1, tris[k], tris[k + tris.size() / 2]);
    m.pPoolTriTest = &candidates;
    triangles = static_cast<long>(tris.size());
    state.ResumeTiming();
    zones = b->extractOverlapZones(1);
    state.PauseTiming();
    m.pPoolTriTest = nullptr;
    cln_pool_free(&candidates);
    delete b;
    state.ResumeTiming();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["zones"] = zones;
}

}  // namespace

BENCHMARK(BM_ExtractOverlapZones)->Arg(50)->Arg(224)->Unit(benchmark::kMillisecond)->Iterations(1);
