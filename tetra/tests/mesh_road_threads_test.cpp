// The default road with several threads: the threaded optimiser runs before
// and after the sequential passes, which changes the mesh against one
// thread, but a thread count must give the same mesh on every run, and a
// sound one (checked by the kit, not by the mesher's code).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorvane/context.h"
#include "quorvane/mesh.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "tetra/tests/road_surfaces.h"

namespace {

struct RoadRun {
  int status = -1;
  int vertices = 0;
  std::vector<double> coords;
  std::vector<int> elements;
  std::string fault = "not run";
};

// A sphere fine enough that its field points pass the threaded optimiser's
// 10,000 free vertices.
const road::Surface &surface() {
  static const road::Surface s = road::sphere(48);
  return s;
}

RoadRun mesh(const char *threads) {
  RoadRun r;
  const road::Surface &s = surface();
  quorvane_context_t *context = quorvane_context_new();
  quorvane_tetra_session_t *session = quorvane_tetra_session_new(context);
  quorvane_mesh_t *input = road::in_memory(context, s);
  if (session && quorvane_tetra_set_surface_mesh(session, input) == 0 &&
      quorvane_tetra_set_param(session, "verbose", "0") == 0 &&
      (!threads || quorvane_tetra_set_param(session, "max_number_of_threads", threads) == 0)) {
    r.status = quorvane_tetra_compute_mesh(session);
    quorvane_mesh_t *out = nullptr;
    if (r.status == 0 && quorvane_tetra_get_mesh(session, &out) == 0 && out) {
      int nt = 0;
      quorvane_mesh_get_vertex_count(out, &r.vertices);
      quorvane_mesh_get_tetrahedron_count(out, &nt);
      r.coords.resize(3 * static_cast<std::size_t>(r.vertices));
      for (int v = 1; v <= r.vertices; ++v) quorvane_mesh_get_vertex_coordinates(out, v, &r.coords[3 * (v - 1)]);
      r.elements.resize(4 * static_cast<std::size_t>(nt));
      for (int t = 1; t <= nt; ++t) quorvane_mesh_get_tetrahedron_vertices(out, t, &r.elements[4 * (t - 1)]);
      r.fault = road::output_fault(out, s);
      quorvane_tetra_regain_mesh(session, out);
    }
  }
  if (session) quorvane_tetra_session_delete(session);
  quorvane_mesh_delete(input);
  quorvane_context_delete(context);
  return r;
}

TEST(MeshRoadThreads, EightThreadsGiveOneSoundMeshOnEveryRun) {
  const RoadRun first = mesh("8"), again = mesh("8");
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.fault, "");
  EXPECT_GT(first.vertices - static_cast<int>(surface().xyz.size()), 10000) << "the threaded passes did not run";
  EXPECT_EQ(again.coords, first.coords);
  EXPECT_EQ(again.elements, first.elements);
}

}  // namespace
