// The decimation tool run as the surface mesher runs it, on the holed box
// refined to about 2 x 10^4, 3 x 10^5 and 1.3 x 10^6 triangles: triangles
// removed per second and bytes its records hold per input triangle.

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/pondrake_m/pondrake.h"
#include "testing/surface_io.h"

namespace {

// Each triangle cut into four at its side midpoints, `times` times.
qv_surfaces::Surface refined(qv_surfaces::Surface s, int times) {
  for (int r = 0; r < times; ++r) {
    std::map<std::pair<int, int>, int> middle;
    const auto mid = [&](int a, int b) {
      const auto key = std::minmax(a, b);
      auto [it, fresh] = middle.try_emplace(key, static_cast<int>(s.xyz.size()));
      if (fresh) {
        const auto &p = s.xyz[static_cast<size_t>(a)], &q = s.xyz[static_cast<size_t>(b)];
        s.xyz.push_back({(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2});
      }
      return it->second;
    };
    std::vector<std::array<int, 3>> next;
    next.reserve(s.triangles.size() * 4);
    for (const auto &t : s.triangles) {
      const int ab = mid(t[0], t[1]), bc = mid(t[1], t[2]), ca = mid(t[2], t[0]);
      next.push_back({t[0], ab, ca});
      next.push_back({ab, t[1], bc});
      next.push_back({ca, bc, t[2]});
      next.push_back({ab, bc, ca});
    }
    s.triangles = std::move(next);
  }
  return s;
}

void BM_PondrakeDecimation(benchmark::State &state) {
  std::vector<int> refs;
  const qv_surfaces::Surface box = qv_surfaces::box_with_hole(16, refs);
  const int times = static_cast<int>(state.range(0));
  const qv_surfaces::Surface s = refined(box, times);
  const size_t per_parent = size_t{1} << (2 * times);
  long long removed = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pondrake_mesh m{};
    pondrake_work w{};
    pdk_set_defaults(&w);
    w.file_mode = 0;
    w.verb = 0;
    w.hmax = 50;
    pdk_prepare(&m, &w);
    m.nv = static_cast<int>(s.xyz.size());
    m.ns = static_cast<int>(s.triangles.size());
    m.vx = qv::alloc_array<pdk_vertex>(m.nv + 1);
    m.sx = qv::alloc_array<pdk_simplex>(m.ns + 1);
    for (int i = 0; i < m.nv; ++i)
      for (int d = 0; d < 3; ++d) m.vx[i + 1].c[d] = s.xyz[static_cast<size_t>(i)][static_cast<size_t>(d)];
    for (int j = 0; j < m.ns; ++j) {
      for (int k = 0; k < 3; ++k) m.sx[j + 1].v[k] = s.triangles[static_cast<size_t>(j)][static_cast<size_t>(k)] + 1;
      m.sx[j + 1].ref = refs[static_cast<size_t>(j) / per_parent];
    }
    state.ResumeTiming();
    pondrake_s(&m, &w, nullptr);
    state.PauseTiming();
    if (w.status != 0) state.SkipWithError(w.msg);
    removed += m.ns - m.ns_out;
    bytes = static_cast<long long>(sizeof(pdk_vertex)) * (m.nv + 1) +
            static_cast<long long>(sizeof(pdk_simplex)) * (m.ns + 1) +
            static_cast<long long>(sizeof(pdk_hash_entry)) * m.hcode_size +
            static_cast<long long>(sizeof(pdk_normal)) * (m.ngy + 1) + 2LL * kPdkGridCells * 4 +
            4LL * m.stack_capacity;
    pdk_free(&m);
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(s.triangles.size());
  state.counters["removed/s"] = benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kIsRate);
  state.counters["bytes/triangle"] = static_cast<double>(bytes) / static_cast<double>(s.triangles.size());
}
BENCHMARK(BM_PondrakeDecimation)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
