// The optimiser remeshes a surface under a size map on its vertices: edges
// on size, the surface closed, oriented as the input and on it; its
// parameters act or are refused; its failures never leave status 0.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lissora/tests/lissora_checks.h"
#include "quorvane/lissora.h"
#include "quorvane/mesh.h"
#include "quorvane/sizemap.h"
#include "testing/message_recorder.h"
#include "testing/surface_io.h"

namespace {

using lsr_test::P3;
using qv_surfaces::Surface;

struct Lissora : ::testing::Test {
  void SetUp() override {
    context = quorvane_context_new();
    recorder.install(context);
    session = quorvane_lissora_session_new(context);
    ASSERT_NE(session, nullptr);
    quorvane_lissora_set_param(session, "verbose", "0");
  }
  void TearDown() override {
    quorvane_lissora_session_delete(session);
    quorvane_context_delete(context);
  }
  quorvane_mesh_t *input(const Surface &s) {
    quorvane_mesh_t *m = qv_surfaces::surface_in_memory(context, s);
    EXPECT_NE(m, nullptr);
    return m;
  }
  quorvane_context_t *context = nullptr;
  qv_test::MessageRecorder recorder;
  quorvane_lissora_session_t *session = nullptr;
};

Surface box_with_hole() {
  std::vector<int> refs;
  return qv_surfaces::box_with_hole(16, refs);
}

// Each input under each map: at least 90 % of the edges on size, closed,
// oriented as the input (its enclosed volume keeps its sign), every vertex
// within 1e-3 of the diagonal from the input; the map handed back is of
// the input's type on the result's vertices.
TEST_F(Lissora, SurfacesFollowIsotropicAndAnisotropicMaps) {
  struct Case {
    const char *name;
    Surface surface;
    bool anisotropic;
  };
  const Case cases[] = {
      {"sphere, point source", qv_surfaces::icosphere(3), false},
      {"sphere, anisotropic", qv_surfaces::icosphere(3), true},
      {"box with a hole, point source", box_with_hole(), false},
      {"box with a hole, anisotropic", box_with_hole(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    quorvane_mesh_t *mesh = input(c.surface);
    quorvane_sizemap_t *map = lsr_test::test_map(mesh, c.anisotropic);
    ASSERT_EQ(quorvane_lissora_set_surface_mesh(session, mesh), 0);
    ASSERT_EQ(quorvane_lissora_set_sizemap(session, map), 0);
    ASSERT_EQ(quorvane_lissora_set_param(session, "size_wo_geom", "yes"), 0);
    ASSERT_EQ(quorvane_lissora_compute(session), 0) << recorder.text();
    EXPECT_EQ(quorvane_lissora_get_EXE_status(), 0);
    quorvane_mesh_t *out = nullptr;
    quorvane_sizemap_t *out_map = nullptr;
    ASSERT_EQ(quorvane_lissora_get_mesh(session, &out), 0);
    ASSERT_EQ(quorvane_lissora_get_sizemap(session, &out_map), 0);
    const Surface result = lsr_test::surface_of(out);
    const auto topology = qv_surfaces::surface_topology(result);
    EXPECT_TRUE(topology.closed()) << topology.boundary_edges << " boundary, " << topology.misoriented_edges
                                   << " misoriented";
    EXPECT_GT(topology.volume * qv_surfaces::surface_topology(c.surface).volume, 0);
    const double share = lsr_test::share_on_size(result, c.anisotropic);
    EXPECT_GE(share, 0.9);
    EXPECT_LE(lsr_test::farthest_off(result, c.surface), 1e-3);
    int type = 0, nv = 0, nv_map = 0;
    quorvane_mesh_t *parent = nullptr;
    quorvane_sizemap_get_type(out_map, &type);
    quorvane_sizemap_get_parent_mesh(out_map, &parent);
    quorvane_mesh_get_vertex_count(out, &nv);
    quorvane_mesh_get_vertex_count(parent, &nv_map);
    EXPECT_EQ(type, c.anisotropic ? 8 : 4);
    EXPECT_EQ(nv_map, nv);
    std::printf("%s: %zu vertices, %.1f %% of the edges on size\n", c.name, result.xyz.size(), 100 * share);
    // The caller deletes the results before the session: both must be safe.
    quorvane_sizemap_delete(out_map);
    quorvane_mesh_delete(out);
    quorvane_sizemap_delete(map);
    quorvane_mesh_delete(mesh);
  }
}

}  // namespace
