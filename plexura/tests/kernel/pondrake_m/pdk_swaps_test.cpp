// The decimation tool's edge swaps.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

struct Tool {
  pondrake_mesh mesh{};
  pondrake_work work{};
  Tool() {
    pdk_set_defaults(&work);
    work.file_mode = 0;
    work.verb = 0;
    pdk_prepare(&mesh, &work);
  }
  ~Tool() { pdk_free(&mesh); }
  Tool(const Tool &) = delete;
  Tool &operator=(const Tool &) = delete;
  // Through the stages before the decimation, in the topology mode.
  void build(const std::vector<std::array<double, 3>> &xyz, const std::vector<std::array<int, 3>> &triangles) {
    mesh.nv = static_cast<int>(xyz.size());
    mesh.ns = static_cast<int>(triangles.size());
    mesh.vx = qv::alloc_array<pdk_vertex>(mesh.nv + 1);
    mesh.sx = qv::alloc_array<pdk_simplex>(mesh.ns + 1);
    for (int i = 0; i < mesh.nv; ++i)
      for (int d = 0; d < 3; ++d) mesh.vx[i + 1].c[d] = xyz[static_cast<size_t>(i)][static_cast<size_t>(d)];
    for (int j = 0; j < mesh.ns; ++j)
      for (int k = 0; k < 3; ++k) mesh.sx[j + 1].v[k] = triangles[static_cast<size_t>(j)][static_cast<size_t>(k)];
    pdk_init_mesh(&mesh, &work);
    pdk_set_adjacency(&mesh, &work);
    pdk_set_topology(&mesh, &work);
    pdk_surface_computation(&mesh, &work);
    pdk_quality_computation(&mesh, &work, 0);
    pdk_ridges_corners(&mesh, &work);
    pdk_compute_vertex_normals(&mesh, &work);
    ASSERT_EQ(work.status, 0);
  }
};

// Two flat triangles on the long diagonal of a rhombus, tilted by `lift`
// out of each other's plane at the far vertex.
std::vector<std::array<double, 3>> rhombus(double lift) {
  return {{0, 0, 0}, {3, 0, 0}, {1.5, 0.4, 0}, {1.5, -0.4, lift}};
}
const std::vector<std::array<int, 3>> kPair = {{1, 2, 3}, {2, 1, 4}};

TEST(PdkSwaps, ThePassTakesTheShorterDiagonal) {
  Tool tool;
  tool.build(rhombus(0), kPair);
  EXPECT_EQ(pdk_swap_pass(&tool.mesh, &tool.work, nullptr, 1.0), 1);
  EXPECT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 3, 4), 1) << "the new diagonal";
  for (int s = 1; s <= 2; ++s) {
    EXPECT_GT(tool.mesh.sx[s].area, 0.2) << "quality ratio 0.087 before";
    EXPECT_NEAR(tool.mesh.sx[s].n[2], 1, 1e-12);
  }
  // Nothing left to swap: one pass, none made.
  EXPECT_EQ(pdk_swap_pass(&tool.mesh, &tool.work, nullptr, 1.0), 0);
}

TEST(PdkSwaps, RefusedWhenNotCoplanarOrBeyondTheTolerance) {
  {
    Tool tool;
    tool.build(rhombus(0.05), kPair);  // about 7 degrees apart
    EXPECT_EQ(pdk_swap_pass(&tool.mesh, &tool.work, nullptr, 1.0), 0);
  }
  {
    // Within half a degree, but the tolerance is smaller than the step out of plane.
    Tool tool;
    tool.build(rhombus(0.002), kPair);
    EXPECT_EQ(pdk_swap_pass(&tool.mesh, &tool.work, nullptr, 1e-6), 0);
    EXPECT_EQ(pdk_swap_pass(&tool.mesh, &tool.work, nullptr, 1.0), 1);
  }
}

TEST(PdkSwaps, AroundTheStack) {
  Tool tool;
  tool.build(rhombus(0), kPair);
  EXPECT_EQ(tool.mesh.top, -1);
  EXPECT_EQ(pdk_swap_around(&tool.mesh, &tool.work, 1001, nullptr, 1.0), 0) << "an empty stack";
  ASSERT_TRUE(pdk_stack_push(&tool.mesh, &tool.work, 1));
  tool.mesh.sx[1].state = 1001;
  EXPECT_EQ(pdk_swap_around(&tool.mesh, &tool.work, 1001, nullptr, 1.0), 1);
  EXPECT_EQ(tool.mesh.top, 1) << "the other simplex pushed";
  EXPECT_EQ(tool.mesh.sx[2].state, 1001);
}

TEST(PdkSwaps, ExactlyTheRequiredGainIsEnoughButNotForANullSwap) {
  // A flat rhombus, obtuse at P0 = 1: the swap to (1, 2, 4), (1, 4, 3)
  // gives two congruent simplices of quality q; the old ones are given
  // qualities a with 1.01 a == q exactly.
  pdk_test::Tool tool;
  tool.build({{0, 0.5, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -0.5, 0}}, {{1, 2, 3}, {3, 2, 4}});
  pondrake_mesh &m = tool.mesh;
  double ns[3], nt[3], qs = 0, qt = 0, ds = 0, dt = 0;
  m.sx[1].area = m.sx[2].area = 0;
  ASSERT_EQ(pdk_swap_criterion(&m, &tool.work, 1, 0, ns, nt, 1, &qs, &qt, &ds, &dt, nullptr), 1);
  ASSERT_EQ(qs, qt);
  double a = qs / 1.01;
  while (1.01 * a > qs) a = std::nextafter(a, 0.0);
  while (1.01 * a < qs) a = std::nextafter(a, 1.0);
  ASSERT_EQ(1.01 * a, qs);
  m.sx[1].area = m.sx[2].area = a;
  EXPECT_EQ(pdk_swap_criterion(&m, &tool.work, 1, 0, ns, nt, 1, &qs, &qt, &ds, &dt, nullptr), 1);
  EXPECT_EQ(pdk_null_swap_criterion(&m, &tool.work, 1, 0, ns, nt, &qs, &qt), 0);
  m.sx[1].area = m.sx[2].area = std::nextafter(a, 0.0);
  EXPECT_EQ(pdk_null_swap_criterion(&m, &tool.work, 1, 0, ns, nt, &qs, &qt), 1);
}

}  // namespace
