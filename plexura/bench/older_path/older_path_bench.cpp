// The deprecated pipeline (the older core's own curve road, and the legacy
// edge mesher's road) and the current pipeline with the older patch meshers
// beside the current pipeline on the same models: a box, a holed box and a
// 10 x 10 grid of square faces, at three sizes each; faces and triangles per
// second and peak bytes per triangle, every output counted from the mesh
// handed out.
// The graded runs (gradation 1.2 and volume gradation 1.5 over geometric
// sizes of 8, 4 and 2 degrees: three passes on the deprecated pipeline,
// each later one on the previous as background) on the holed box, both
// pipelines.

#include <benchmark/benchmark.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "plexura/tests/process_models.h"
#include "quorvane/plexura.h"
#include "testing/alloc_meter.h"

namespace {

// Unit squares (i, j) of the plane z = 0, sharing their sides.
struct Grid {
  static constexpr int kSide = 10;
  std::vector<cad_test::Plane> planes = std::vector<cad_test::Plane>(kSide * kSide);

  void build(quorvane_cad_t *cad) {
    auto vertex = [](int i, int j) { return 1 + i + j * (kSide + 1); };
    std::map<std::pair<int, int>, int> edge_ids;
    for (int j = 0; j < kSide; ++j)
      for (int i = 0; i < kSide; ++i) {
        cad_test::Plane &p = planes[i + j * kSide];
        p.o[0] = i, p.o[1] = j, p.o[2] = 0;
        p.a[0] = 1, p.a[1] = 0, p.a[2] = 0;
        p.b[0] = 0, p.b[1] = 1, p.b[2] = 0;
        quorvane_cad_face_t *face = quorvane_cad_face_new(cad, 1 + i + j * kSide, cad_test::plane_surface, &p);
        const int corners[4] = {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1)};
        static constexpr double kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int s = 0; s < 4; ++s) {
          const int a = corners[s], b = corners[(s + 1) % 4];
          auto found = edge_ids.find({b, a});
          const int id = found != edge_ids.end() ? found->second : static_cast<int>(edge_ids.size()) + 1;
          if (found == edge_ids.end()) edge_ids[{a, b}] = id;
          process_test::add_edge(face, id, a, b, {{kUv[s][0], kUv[s][1]}, {kUv[(s + 1) % 4][0], kUv[(s + 1) % 4][1]}},
                                 found != edge_ids.end() ? -1 : 1);
        }
      }
  }
};

quorvane_status_t quiet(quorvane_message_t *, void *) { return QUORVANE_STATUS_OK; }

// The deprecated pipeline on its own curve road and on the edge mesher's,
// the current one with its face mesher, and the current one with the older
// patch meshers; graded runs on the deprecated and on the current pipeline.
enum class Road { older, legacy_edges, current, patch_meshers, graded_older, graded_current };

template <class Model>
void run(benchmark::State &state, Road road) {
  static const char *const kSizes[] = {"0.2", "0.1", "0.05"};
  const char *size = kSizes[state.range(0)];
  long long triangles = 0, peak = 0;
  int faces = 0;
  for (auto _ : state) {
    state.PauseTiming();
    quorvane_context_t *context = quorvane_context_new();
    quorvane_context_set_banner(context, 0);
    quorvane_context_set_message_callback(context, quiet, nullptr);
    quorvane_cad_t *cad = quorvane_cad_new(context);
    Model model;
    model.build(cad);
    quorvane_cad_get_face_count(cad, &faces);
    // The edge mesher's road reads the curves' (u,v) extremity points, which
    // the CAD pre-processor gives otherwise.
    if (road == Road::legacy_edges) process_test::set_uv_ends(cad);
    qv_bench::reset_peak();
    const long long base = qv_bench::bytes_held();
    state.ResumeTiming();
    quorvane_plexura_session_t *session = quorvane_plexura_session_new(context);
    quorvane_plexura_set_param(session, "verbose", "0");
    quorvane_plexura_set_param(session, "global_physical_size", size);
    if (road == Road::graded_older || road == Road::graded_current) {
      quorvane_plexura_set_param(session, "physical_size_mode", "local");
      quorvane_plexura_set_param(session, "geometric_size_mode", "global");
      // Local physical sizes leave the geometric ones: finer by the angle.
      static const char *const kAngles[] = {"8", "4", "2"};
      quorvane_plexura_set_param(session, "geometric_approximation", kAngles[state.range(0)]);
      quorvane_plexura_set_param(session, "gradation", "1.2");
      quorvane_plexura_set_param(session, "volume_gradation", "1.5");
    }
    if (road == Road::older || road == Road::graded_older) {
      quorvane_plexura_set_param(session, "use_deprecated_size_management", "yes");
      quorvane_plexura_set_param(session, "use_deprecated_lineic_mesher", "yes");
    }
    if (road == Road::legacy_edges) {
      quorvane_plexura_set_param(session, "use_dravik", "no");
      quorvane_plexura_set_param(session, "use_deprecated_size_management", "yes");
    }
    if (road == Road::patch_meshers) quorvane_plexura_set_param(session, "use_deprecated_patch_mesher", "yes");
    quorvane_plexura_set_cad(session, cad);
    const quorvane_status_t status = quorvane_plexura_compute_mesh(session);
    quorvane_mesh_t *mesh = nullptr;
    int nt = 0;
    if ((status == 0 || status == 1) && quorvane_plexura_get_mesh(session, &mesh) == 0 && mesh)
      quorvane_mesh_get_triangle_count(mesh, &nt);
    state.PauseTiming();
    triangles = nt;
    peak = qv_bench::peak_bytes() - base;
    quorvane_plexura_session_delete(session);
    quorvane_context_delete(context);
    state.ResumeTiming();
    if (nt == 0) state.SkipWithError(("nothing meshed: status " + std::to_string(status)).c_str());
  }
  state.counters["triangles"] = static_cast<double>(triangles);
  state.counters["faces/s"] =
      benchmark::Counter(static_cast<double>(faces), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["peak bytes/triangle"] = triangles > 0 ? static_cast<double>(peak) / triangles : 0;
}

void BM_OlderPathBox(benchmark::State &state) { run<process_test::Box>(state, Road::older); }
void BM_CurrentPathBox(benchmark::State &state) { run<process_test::Box>(state, Road::current); }
void BM_PatchMeshersBox(benchmark::State &state) { run<process_test::Box>(state, Road::patch_meshers); }
void BM_LegacyEdgesBox(benchmark::State &state) { run<process_test::Box>(state, Road::legacy_edges); }
void BM_OlderPathHoledBox(benchmark::State &state) { run<process_test::HoledBox>(state, Road::older); }
void BM_LegacyEdgesHoledBox(benchmark::State &state) {
  run<process_test::HoledBox>(state, Road::legacy_edges);
}
void BM_CurrentPathHoledBox(benchmark::State &state) { run<process_test::HoledBox>(state, Road::current); }
void BM_PatchMeshersHoledBox(benchmark::State &state) {
  run<process_test::HoledBox>(state, Road::patch_meshers);
}
void BM_GradedOlderPathHoledBox(benchmark::State &state) {
  run<process_test::HoledBox>(state, Road::graded_older);
}
void BM_GradedCurrentPathHoledBox(benchmark::State &state) {
  run<process_test::HoledBox>(state, Road::graded_current);
}
void BM_OlderPathGrid(benchmark::State &state) { run<Grid>(state, Road::older); }
void BM_LegacyEdgesGrid(benchmark::State &state) { run<Grid>(state, Road::legacy_edges); }
void BM_CurrentPathGrid(benchmark::State &state) { run<Grid>(state, Road::current); }
void BM_PatchMeshersGrid(benchmark::State &state) { run<Grid>(state, Road::patch_meshers); }

BENCHMARK(BM_OlderPathBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrentPathBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchMeshersBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyEdgesBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OlderPathHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyEdgesHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrentPathHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchMeshersHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradedOlderPathHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradedCurrentPathHoledBox)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OlderPathGrid)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LegacyEdgesGrid)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurrentPathGrid)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PatchMeshersGrid)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
