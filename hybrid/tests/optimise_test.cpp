// The smoother through the exported functions: a volume mesh given to the
// session and optimised, and the final optimisation of a layered run.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "hybrid/tests/hyb_fixture.h"
#include "hybrid/tests/mixed_grid.h"
#include "quorvane/hybrid.h"
#include "testing/alloc_hook.h"
#include "testing/surface_io.h"

namespace {

using HybridOptimise = HybridSessionTest;

TEST_F(HybridOptimise, AJitteredMixedVolumeGetsBetterWithItsBoundaryKept) {
  hyb_test::Mixed grid(4);
  grid.jitter(0.2, 11);
  quorvane_mesh_t *in = grid.in_memory(context);
  const auto old = hyb_test::coordinates(in);
  const double before = hyb_test::worst(in);
  EXPECT_EQ(quorvane_hybrid_optimise_volume(session), -1);  // nothing given yet
  ASSERT_EQ(quorvane_hybrid_set_volume_mesh(session, in), 0);
  ASSERT_EQ(quorvane_hybrid_optimise_volume(session), 0);
  quorvane_mesh_t *out = nullptr;
  ASSERT_EQ(quorvane_hybrid_get_mesh(session, &out), 0);
  EXPECT_GT(hyb_test::worst(out), before);
  const auto now = hyb_test::coordinates(out);
  ASSERT_EQ(now.size(), old.size());
  int moved = 0;
  for (std::size_t v = 0; v < old.size(); ++v) {
    if (grid.required[v]) {
      EXPECT_EQ(now[v], old[v]) << v;
    }
    moved += now[v] != old[v];
  }
  EXPECT_GT(moved, 0);
  quorvane_mesh_delete(in);
}

// Smoothing is all the call does: a smoother that cannot run (an allocation
// failing) fails with -5 and its message, the mesh left as it was.
TEST_F(HybridOptimise, ASmootherThatCannotRunFailsAndLeavesTheMesh) {
  hyb_test::Mixed grid(3);
  grid.jitter(0.2, 11);
  quorvane_mesh_t *in = grid.in_memory(context);
  const auto old = hyb_test::coordinates(in);
  quorvane_hybrid_session_t *h = nullptr;
  int smoothed = 0, refused = 0;
  qv_test::for_each_allocation_failure(
      [&] {
        {
          qv_test::allocation_failures_held held;
          h = quorvane_hybrid_session_new(context);
          ASSERT_EQ(quorvane_hybrid_set_volume_mesh(h, in), 0);
          recorder.messages.clear();
        }
        const int status = quorvane_hybrid_optimise_volume(h);
        qv_test::allocation_failures_held held;
        ASSERT_TRUE(status == 0 || status == -5) << status;
        bool said = false;
        for (const auto &m : recorder.messages) said = said || m.code == -8003010;
        quorvane_mesh_t *out = nullptr;
        if (quorvane_hybrid_get_mesh(h, &out) != 0) {  // the working mesh was never built
          EXPECT_EQ(status, -5);
          return;
        }
        const bool moved = hyb_test::coordinates(out) != old;
        if (status == 0) {
          EXPECT_FALSE(said);
          smoothed += moved;
        } else if (said) {  // the smoother could not run (not the mesh's build before it)
          EXPECT_FALSE(moved);
          ++refused;
        }
      },
      [&] {
        qv_test::allocation_failures_held held;
        quorvane_hybrid_session_delete(h);
      });
  EXPECT_GT(refused, 0);
  EXPECT_GT(smoothed, 0);
  quorvane_mesh_delete(in);
}

// The layer and boundary vertices of a layered run keep their positions
// bit for bit through the final smoothing; without it every position is
// the filling's.
TEST_F(HybridOptimise, TheFinalSmoothingLeavesTheLayers) {
  qv_surfaces::Surface s = qv_surfaces::icosphere(2);
  for (auto &t : s.triangles) std::swap(t[1], t[2]);
  std::vector<std::array<double, 3>> result[2];
  double worst[2] = {0, 0};
  for (int smooth = 0; smooth < 2; ++smooth) {
    quorvane_hybrid_session_t *h = quorvane_hybrid_session_new(context);
    quorvane_mesh_t *in = qv_surfaces::surface_in_memory(context, s);
    ASSERT_EQ(quorvane_hybrid_set_surface_mesh(h, in), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(h, "number_of_boundary_layers", "3"), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(h, "height_of_the_first_layer", "0.03"), 0);
    ASSERT_EQ(quorvane_hybrid_set_param(h, "optimisation", smooth ? "yes" : "no"), 0);
    ASSERT_EQ(quorvane_hybrid_compute_mesh(h), 0);
    quorvane_mesh_t *out = nullptr;
    ASSERT_EQ(quorvane_hybrid_get_mesh(h, &out), 0);
    result[smooth] = hyb_test::coordinates(out);
    worst[smooth] = hyb_test::worst(out);
    // Which vertices are in the layers: those of the prisms.
    if (smooth) {
      int n = 0;
      quorvane_mesh_get_prism_count(out, &n);
      std::vector<bool> layer(result[1].size(), false);
      for (int p = 1; p <= n; ++p) {
        int c[6];
        quorvane_mesh_get_prism_vertices(out, p, c);
        for (int v : c) layer[v - 1] = true;
      }
      ASSERT_EQ(result[0].size(), result[1].size());
      int moved = 0;
      for (std::size_t v = 0; v < layer.size(); ++v) {
        if (layer[v]) {
          EXPECT_EQ(result[1][v], result[0][v]) << v;
        }
        moved += result[1][v] != result[0][v];
      }
      EXPECT_GT(moved, 0);
    }
    quorvane_hybrid_session_delete(h);
    quorvane_mesh_delete(in);
  }
  EXPECT_GE(worst[1], worst[0]);
}

}  // namespace
