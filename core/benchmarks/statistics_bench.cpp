// The full statistics report and one measure report over a tetrahedralised
// cube of about a million tetrahedra, messages discarded.

#include <benchmark/benchmark.h>

#include "../tests/kuhn_cube.h"
#include "quorvane.h"

namespace {

struct BigMesh {
  quorvane_context_t *context;
  quorvane_mesh_t *mesh;
  size_t bytes = 0;  // text the reports produced

  explicit BigMesh(int n) {
    context = quorvane_context_new();
    quorvane_context_set_message_callback(context, count_bytes, &bytes);
    mesh = quorvane_mesh_new_in_memory(context);
    const qv_test::KuhnCube cube = qv_test::kuhn_cube(n);
    quorvane_mesh_set_vertex_count(mesh, static_cast<int>(cube.points.size()));
    for (size_t i = 0; i < cube.points.size(); ++i)
      quorvane_mesh_set_vertex_coordinates(mesh, static_cast<int>(i + 1), cube.points[i].data());
    quorvane_mesh_set_tetrahedron_count(mesh, static_cast<int>(cube.tetrahedra.size()));
    for (size_t i = 0; i < cube.tetrahedra.size(); ++i)
      quorvane_mesh_set_tetrahedron_vertices(mesh, static_cast<int>(i + 1), cube.tetrahedra[i].data());
  }
  ~BigMesh() { quorvane_context_delete(context); }

  static int count_bytes(quorvane_message_t *message, void *user_data) {
    const char *text = nullptr;
    quorvane_message_get_description(message, &text);
    if (text) *static_cast<size_t *>(user_data) += std::char_traits<char>::length(text);
    return 0;
  }
};

BigMesh &million() {
  static BigMesh mesh(55);  // 6 * 55^3 = 998,250 tetrahedra
  return mesh;
}

void BM_FullStatistics(benchmark::State &state) {
  BigMesh &m = million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_valid(m.mesh, "bench"));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_FullStatistics)->Unit(benchmark::kMillisecond);

void BM_TetrahedronAngles(benchmark::State &state) {
  BigMesh &m = million();
  for (auto _ : state) benchmark::DoNotOptimize(quorvane_mesh_compute_statistics_tetrahedron_angles(m.mesh));
  state.SetItemsProcessed(state.iterations() * 998250);
}
BENCHMARK(BM_TetrahedronAngles)->Unit(benchmark::kMillisecond);

}  // namespace
