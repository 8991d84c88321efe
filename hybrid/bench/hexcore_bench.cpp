// The hexahedral core's peeling and rejection: a grid of n^3 hexahedra
// (handed over by a stand-in of the hexa library) inside a box of about
// 10^5 triangles, tested through the 99-a-side grid: hexahedra tested per
// second.

#include <benchmark/benchmark.h>

#include <vector>

#include "hybrid/src/hyb_hexcore.h"
#include "quorvane/context.h"
#include "quorvane/hybrid.h"
#include "testing/surface_io.h"

namespace {

quorvane_mesh_t *grid_result = nullptr;
int fake_session;
quorvane_hexa_session_t *fake_new(quorvane_context_t *) { return reinterpret_cast<quorvane_hexa_session_t *>(&fake_session); }
quorvane_status_t fake_int(quorvane_hexa_session_t *, int) { return 0; }
quorvane_status_t fake_callback(quorvane_hexa_session_t *, quorvane_message_callback_t, void *) { return 0; }
quorvane_status_t fake_mesh(quorvane_hexa_session_t *, quorvane_mesh_t *) { return 0; }
quorvane_status_t fake_sizemap(quorvane_hexa_session_t *, quorvane_sizemap_t *) { return 0; }
quorvane_status_t fake_param(quorvane_hexa_session_t *, const char *, const char *) { return 0; }
quorvane_status_t fake_compute(quorvane_hexa_session_t *) { return 0; }
quorvane_status_t fake_get(quorvane_hexa_session_t *, quorvane_mesh_t **m) {
  *m = grid_result;
  return 0;
}
void fake_delete(quorvane_hexa_session_t *) {}
const hyb_hexa_entries kFake = {fake_new,   fake_int,     fake_callback, fake_mesh, fake_sizemap,
                                fake_param, fake_compute, fake_get,      fake_mesh, fake_delete};

// n^3 cubes filling [0.02, 0.98]^3, with the quadrangles of its boundary.
quorvane_mesh_t *cube_grid(quorvane_context_t *ctx, int n) {
  quorvane_mesh_t *m = quorvane_mesh_new_in_memory(ctx);
  const int s = n + 1;
  auto id = [&](int i, int j, int k) { return (k * s + j) * s + i + 1; };
  quorvane_mesh_set_vertex_count(m, s * s * s);
  for (int k = 0; k < s; ++k)
    for (int j = 0; j < s; ++j)
      for (int i = 0; i < s; ++i) {
        const double xyz[3] = {0.02 + 0.96 * i / n, 0.02 + 0.96 * j / n, 0.02 + 0.96 * k / n};
        quorvane_mesh_set_vertex_coordinates(m, id(i, j, k), xyz);
      }
  quorvane_mesh_set_hexahedron_count(m, n * n * n);
  std::vector<std::array<int, 4>> quads;
  int h = 0;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) {
        const int c[8] = {id(i, j, k),         id(i + 1, j, k),         id(i + 1, j + 1, k),     id(i, j + 1, k),
                          id(i, j, k + 1),     id(i + 1, j, k + 1),     id(i + 1, j + 1, k + 1), id(i, j + 1, k + 1)};
        quorvane_mesh_set_hexahedron_vertices(m, ++h, c);
        if (k == 0) quads.push_back({c[0], c[1], c[2], c[3]});
        if (k == n - 1) quads.push_back({c[4], c[5], c[6], c[7]});
        if (i == 0) quads.push_back({c[0], c[3], c[7], c[4]});
        if (i == n - 1) quads.push_back({c[1], c[2], c[6], c[5]});
        if (j == 0) quads.push_back({c[0], c[1], c[5], c[4]});
        if (j == n - 1) quads.push_back({c[3], c[2], c[6], c[7]});
      }
  quorvane_mesh_set_quadrangle_count(m, static_cast<int>(quads.size()));
  for (std::size_t q = 0; q < quads.size(); ++q) quorvane_mesh_set_quadrangle_vertices(m, static_cast<int>(q) + 1, quads[q].data());
  return m;
}

void BM_HybridHexcorePeeling(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  quorvane_context_t *ctx = quorvane_context_new();
  quorvane_hybrid_session_t *session = quorvane_hybrid_session_new(ctx);
  quorvane_hybrid_set_param(session, "verbose", "0");
  std::vector<int> refs;
  const qv_surfaces::Surface box = qv_surfaces::six_reference_box(91, refs);  // 99,372 triangles
  quorvane_mesh_t *in = qv_surfaces::surface_in_memory(ctx, box);
  grid_result = cube_grid(ctx, n);
  hyb_hexa_entries_set(&kFake);
  double tested = 0;
  for (auto _ : state) {
    state.PauseTiming();
    kmesh *k = kmesh_new_from_mesh(ctx, in, 0, 0);
    state.ResumeTiming();
    if (hyb_hexcore_fill(session, k) != 0) state.SkipWithError("core failed");
    tested += static_cast<double>(n) * n * n;
    state.PauseTiming();
    state.counters["kept"] = k->hexahedron_count;
    kmesh_free(k);
    state.ResumeTiming();
  }
  hyb_hexa_entries_set(nullptr);
  state.counters["hexahedra"] = static_cast<double>(n) * n * n;
  state.counters["items"] = static_cast<double>(box.triangles.size());
  state.counters["hexahedra_tested_per_s"] = benchmark::Counter(tested, benchmark::Counter::kIsRate);
  quorvane_mesh_delete(grid_result);
  quorvane_mesh_delete(in);
  quorvane_hybrid_session_delete(session);
  quorvane_context_delete(ctx);
}

BENCHMARK(BM_HybridHexcorePeeling)->Arg(30)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace
