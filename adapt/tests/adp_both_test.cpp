// "both" on a sphere and on a box with a hole, under a point-source map
// (type 4) and a stretched metric (type 8) on the vertices of a background
// volume: the surface and the volume follow the map, the surface stays
// closed, oriented as the input and on it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "adapt/tests/adp_test_edges.h"
#include "lissora/tests/lissora_checks.h"
#include "quorvane/adapt.h"
#include "quorvane/mesh_copy.h"
#include "quorvane/tetra.h"
#include "quorvane/tetra_lifecycle.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

using qv_surfaces::Surface;

// The tetra mesher fills the surface: the background the maps live on.
quorvane_mesh_t *filled(quorvane_context_t *context, const Surface &s) {
  quorvane_mesh_t *skin = qv_surfaces::surface_in_memory(context, s);
  quorvane_mesh_t *copy = adp_test::filled_volume(context, skin);
  quorvane_mesh_delete(skin);
  return copy;
}

// Share of the tetrahedra's edges (each once) whose map length lies in
// [1/sqrt2, sqrt2].
double volume_share(quorvane_mesh_t *mesh, bool anisotropic) {
  const std::vector<std::array<int, 2>> edges = adp_test::tetrahedron_edges(mesh);
  int good = 0;
  for (const auto &e : edges) {
    lsr_test::P3 p, q;
    quorvane_mesh_get_vertex_coordinates(mesh, e[0], p.data());
    quorvane_mesh_get_vertex_coordinates(mesh, e[1], q.data());
    const double l = lsr_test::map_length(anisotropic, p, q);
    good += l >= 1 / std::sqrt(2.0) && l <= std::sqrt(2.0);
  }
  return edges.empty() ? 0 : static_cast<double>(good) / static_cast<double>(edges.size());
}

TEST(AdaptBoth, SurfaceAndVolumeFollowMeshVertexMaps) {
  std::vector<int> refs;
  const struct {
    const char *name;
    Surface surface;
  } shapes[] = {{"sphere", qv_surfaces::icosphere(3)}, {"box with a hole", qv_surfaces::box_with_hole(16, refs)}};
  for (const auto &shape : shapes)
    for (const bool anisotropic : {false, true}) {
      SCOPED_TRACE(testing::Message() << shape.name << (anisotropic ? ", type 8" : ", type 4"));
      quorvane_context_t *context = quorvane_context_new();
      qv_test::MessageRecorder recorder;
      recorder.install(context);
      quorvane_mesh_t *background = filled(context, shape.surface);
      ASSERT_NE(background, nullptr);
      quorvane_sizemap_t *map = lsr_test::test_map(background, anisotropic);
      quorvane_adapt_session_t *session = quorvane_adapt_session_new(context);
      ASSERT_NE(session, nullptr);
      ASSERT_EQ(quorvane_adapt_set_param(session, "verbose", "0"), 0);
      ASSERT_EQ(quorvane_adapt_set_surface_mesh(session, background), 0);
      ASSERT_EQ(quorvane_adapt_set_sizemap(session, map), 0);
      ASSERT_EQ(quorvane_adapt_set_param(session, "adaptation", "both"), 0);
      ASSERT_EQ(quorvane_adapt_compute(session), 0) << recorder.text();
      quorvane_mesh_t *mesh = nullptr;
      ASSERT_EQ(quorvane_adapt_get_mesh(session, &mesh), 0);
      ASSERT_NE(mesh, nullptr);
      const Surface surface = lsr_test::surface_of(mesh);
      const auto topology = qv_surfaces::surface_topology(surface);
      EXPECT_TRUE(topology.closed()) << topology.boundary_edges << " boundary, " << topology.misoriented_edges
                                     << " misoriented";
      EXPECT_GT(topology.volume * qv_surfaces::surface_topology(shape.surface).volume, 0);
      EXPECT_LE(lsr_test::farthest_off(surface, shape.surface), 1e-3);
      const double on_surface = lsr_test::share_on_size(surface, anisotropic);
      const double in_volume = volume_share(mesh, anisotropic);
      EXPECT_GE(on_surface, 0.9);
      EXPECT_GE(in_volume, 0.9);
      std::printf("%s, type %d: %zu surface vertices, %.1f %% of the surface edges and %.1f %% of the volume edges on size\n",
                  shape.name, anisotropic ? 8 : 4, surface.xyz.size(), 100 * on_surface, 100 * in_volume);
      EXPECT_EQ(quorvane_adapt_regain_mesh(session, mesh), 0);
      quorvane_adapt_session_delete(session);
      quorvane_context_delete(context);
    }
}

}  // namespace
