// The decimation tool run as the surface mesher runs it, on the holed box
// refined to about 2 x 10^4, 3 x 10^5 and 1.3 x 10^6 triangles, and in its
// standalone settings on the older path's own meshes of the CAD holed box
// and of a plain CAD box at about 10^4, 10^5 and 10^6 triangles: triangles
// removed per second and bytes its records hold per input triangle.

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/process_models.h"
#include "quorvane/plexura.h"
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

// The tool's records filled from a surface, each triangle tagged by `ref`.
template <class Ref>
void fill(pondrake_mesh &m, pondrake_work &w, const qv_surfaces::Surface &s, Ref ref) {
  pdk_prepare(&m, &w);
  m.nv = static_cast<int>(s.xyz.size());
  m.ns = static_cast<int>(s.triangles.size());
  m.vx = qv::alloc_array<pdk_vertex>(m.nv + 1);
  m.sx = qv::alloc_array<pdk_simplex>(m.ns + 1);
  for (int i = 0; i < m.nv; ++i)
    for (int d = 0; d < 3; ++d) m.vx[i + 1].c[d] = s.xyz[static_cast<size_t>(i)][static_cast<size_t>(d)];
  for (int j = 0; j < m.ns; ++j) {
    for (int k = 0; k < 3; ++k) m.sx[j + 1].v[k] = s.triangles[static_cast<size_t>(j)][static_cast<size_t>(k)] + 1;
    m.sx[j + 1].ref = ref(j);
  }
}

long long record_bytes(const pondrake_mesh &m) {
  return static_cast<long long>(sizeof(pdk_vertex)) * (m.nv + 1) +
         static_cast<long long>(sizeof(pdk_simplex)) * (m.ns + 1) +
         static_cast<long long>(sizeof(pdk_hash_entry)) * m.hcode_size +
         static_cast<long long>(sizeof(pdk_normal)) * (m.ngy + 1) + 2LL * kPdkGridCells * 4 + 4LL * m.stack_capacity;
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
    fill(m, w, s, [&](int j) { return refs[static_cast<size_t>(j) / per_parent]; });
    state.ResumeTiming();
    pondrake_s(&m, &w, nullptr);
    state.PauseTiming();
    if (w.status != 0) state.SkipWithError(w.msg);
    removed += m.ns - m.ns_out;
    bytes = record_bytes(m);
    pdk_free(&m);
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(s.triangles.size());
  state.counters["removed/s"] = benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kIsRate);
  state.counters["bytes/triangle"] = static_cast<double>(bytes) / static_cast<double>(s.triangles.size());
}
BENCHMARK(BM_PondrakeDecimation)->Arg(3)->Arg(5)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

quorvane_status_t quiet(quorvane_message_t *, void *) { return QUORVANE_STATUS_OK; }

// The older path's own mesh of a core-API model at `size` (the deprecated
// size management and curve mesher), its triangles tagged by face; empty
// when the run fails.
struct TaggedSurface {
  qv_surfaces::Surface surface;
  std::vector<int> tags;
};
template <class Model>
TaggedSurface older_path_mesh(const char *size) {
  TaggedSurface out;
  quorvane_context_t *context = quorvane_context_new();
  quorvane_context_set_banner(context, 0);
  quorvane_context_set_message_callback(context, quiet, nullptr);
  quorvane_cad_t *cad = quorvane_cad_new(context);
  Model model;
  model.build(cad);
  quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
  quorvane_plexura_set_param(session, "verbose", "0");
  quorvane_plexura_set_param(session, "use_deprecated_size_management", "yes");
  quorvane_plexura_set_param(session, "use_deprecated_lineic_mesher", "yes");
  quorvane_plexura_set_param(session, "max_number_of_points_per_patch", "10000000");
  quorvane_plexura_set_param(session, "global_physical_size", size);
  quorvane_plexura_set_cad(session, cad);
  const quorvane_status_t status = quorvane_plexura_compute_mesh(session);
  quorvane_mesh_t *mesh = nullptr;
  if ((status == 0 || status == 1) && quorvane_plexura_get_mesh(session, &mesh) == 0 && mesh) {
    int nv = 0, nt = 0;
    quorvane_mesh_get_vertex_count(mesh, &nv);
    quorvane_mesh_get_triangle_count(mesh, &nt);
    out.surface.xyz.resize(static_cast<size_t>(nv));
    for (int i = 1; i <= nv; ++i) quorvane_mesh_get_vertex_coordinates(mesh, i, out.surface.xyz[static_cast<size_t>(i - 1)].data());
    for (int t = 1; t <= nt; ++t) {
      int v[3] = {0, 0, 0}, tag = 0;
      quorvane_mesh_get_triangle_vertices(mesh, t, v);
      quorvane_mesh_get_triangle_tag(mesh, t, &tag);
      out.surface.triangles.push_back({v[0] - 1, v[1] - 1, v[2] - 1});
      out.tags.push_back(tag);
    }
  }
  quorvane_plexura_session_delete(session);
  quorvane_context_delete(context);
  return out;
}

// The standalone settings of the comparison script (hmax 50 % of the
// diagonal, HDF 1) on the older path's mesh of `Model` at sizes[arg], made
// once and checked closed.
template <class Model>
void run_older_path(benchmark::State &state, const char *const (&sizes)[3]) {
  static std::map<int, TaggedSurface> made;
  const int arg = static_cast<int>(state.range(0));
  if (!made.count(arg)) made[arg] = older_path_mesh<Model>(sizes[arg]);
  const TaggedSurface &in = made[arg];
  if (in.surface.triangles.empty()) {
    state.SkipWithError("the older path made no mesh");
    return;
  }
  if (!qv_surfaces::surface_topology(in.surface).closed()) {
    state.SkipWithError("the older path's mesh is not closed");
    return;
  }
  long long removed = 0, bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    pondrake_mesh m{};
    pondrake_work w{};
    pdk_set_defaults(&w);
    w.file_mode = 0;
    w.verb = 0;
    w.hmax = 50;
    w.HDF = 1;
    fill(m, w, in.surface, [&](int j) { return in.tags[static_cast<size_t>(j)]; });
    state.ResumeTiming();
    pondrake_s(&m, &w, nullptr);
    state.PauseTiming();
    if (w.status != 0) state.SkipWithError(w.msg);
    removed += m.ns - m.ns_out;
    bytes = record_bytes(m);
    pdk_free(&m);
    state.ResumeTiming();
  }
  state.counters["triangles"] = static_cast<double>(in.surface.triangles.size());
  state.counters["removed/s"] = benchmark::Counter(static_cast<double>(removed), benchmark::Counter::kIsRate);
  state.counters["bytes/triangle"] = static_cast<double>(bytes) / static_cast<double>(in.surface.triangles.size());
}

// The holed box [-1,1]^2 x [0,1] with its hole of radius 0.5, and the box
// [0,2] x [0,3] x [0,6]: sizes for about 10^4, 10^5 and 10^6 triangles.
void BM_PondrakeOlderPathHoledBox(benchmark::State &state) {
  static const char *const kSizes[] = {"0.064", "0.02", "0.0064"};
  run_older_path<process_test::HoledBox>(state, kSizes);
}
void BM_PondrakeOlderPathBox(benchmark::State &state) {
  static const char *const kSizes[] = {"0.13", "0.04", "0.0128"};
  run_older_path<process_test::Box>(state, kSizes);
}
BENCHMARK(BM_PondrakeOlderPathHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PondrakeOlderPathBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
