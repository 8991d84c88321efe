// Arrays of the 2D patch mesher: sizes, failures naming the array, the
// resize that keeps the cavity and metric arrays, boundary arrays by their
// counts, release in any state.

#include "plexura/tests/kernel/xotms_m/xotms_fixture.h"
#include "testing/alloc_hook.h"

namespace xotms_test {
namespace {

using Arrays = PatchMesher;

TEST_F(Arrays, SizesFollowTheSettings) {
  small_settings(0);
  xotms_alloc_mesh_arrays(w);
  ASSERT_EQ(status(), 0);
  const xoqms_msh &m = w->msh;
  EXPECT_EQ(m.vertex_capacity, 4);
  EXPECT_EQ(m.vx.capacity, 10);
  EXPECT_EQ(m.sx.capacity, 50);
  EXPECT_EQ(m.gl.capacity, 66);
  EXPECT_EQ(m.cl.capacity, 51);
  EXPECT_EQ(m.tabm.capacity, 51);
  EXPECT_EQ(m.ncells, 64);
  static_assert(sizeof(xotms_vertex) == 120 && sizeof(xotms_simplex) == 112 && sizeof(xotms_edge) == 24);
  static_assert(sizeof(xotms_bg_vertex) == 72 && sizeof(xotms_bg_simplex) == 56 && sizeof(xotms_ball_entry) == 32);
  static_assert(sizeof(xotms_metric_sample) == 160 && sizeof(xotms_edge_point) == 40);
  // The quad mesher reads the vertices at int 8 and the reference at int 26.
  static_assert(offsetof(xotms_simplex, vertices) == 32 && offsetof(xotms_simplex, ref) == 104);

  w->xo2d.verb = 50;
  xotms_alloc_mesh_arrays(w);  // again: what was held is released first (ASan checks)
  EXPECT_TRUE(said("      1200 bytes allocated for 9 vertices (vx)\n")) << text();
  EXPECT_TRUE(said("      5600 bytes allocated for 49 simplices (sx)\n"));
}

TEST_F(Arrays, FailureNamesTheArrayAndLeavesLaterFieldsNull) {
  small_settings(10);
  qv_test::fail_allocation_after(2);  // vx and alea succeed, sx fails
  xotms_alloc_mesh_arrays(w);
  qv_test::fail_allocation_after(-1);
  EXPECT_EQ(status(), 2);
  EXPECT_STREQ(w->error.text, "     error --> not enough memory for simplices (sx) (7840 bytes)\n");
  EXPECT_NE(w->msh.vx.data, nullptr);
  EXPECT_EQ(w->msh.sx.data, nullptr);
  EXPECT_EQ(w->msh.tabg.data, nullptr);
  xotms_free_mesh_arrays(w);
  xotms_free_mesh_arrays(w);  // twice is harmless

  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        clear();
        xotms_alloc_mesh_arrays(w);
        if (status()) {
          EXPECT_EQ(status(), 2);
        }
      },
      [&] { xotms_free_mesh_arrays(w); });
  EXPECT_EQ(runs, 12);  // the eleven arrays and the ball stack
}

TEST_F(Arrays, ResizeZeroesVerticesAndKeepsTheRest) {
  small_settings(10);
  xotms_alloc_mesh_arrays(w);
  xoqms_msh &m = w->msh;
  m.vx[3].u = 7;
  m.sx[2].ref = 4;
  m.cl[1].words[0] = 9;
  xotms_ball_entry *cl = m.cl.data;
  w->xo2d.memory = 40;
  w->xo2d.maxc = 500;  // the ball array keeps its first allocation
  xotms_resize_vertex_arrays(w);
  ASSERT_EQ(status(), 0);
  EXPECT_EQ(m.vertex_capacity, 44);
  EXPECT_EQ(m.vx.capacity, 50);
  EXPECT_EQ(m.vx[3].u, 0);
  EXPECT_EQ(m.sx[2].ref, 0);
  EXPECT_EQ(m.cl.data, cl);
  EXPECT_EQ(m.cl.capacity, 51);
  EXPECT_EQ(m.cl_allocated, 51);
  EXPECT_EQ(m.cl[1].words[0], 9);
}

TEST_F(Arrays, BoundaryArraysByTheirCounts) {
  small_settings();
  const std::int32_t counts[4] = {5, -1, 3, 2};
  xotms_alloc_boundary_arrays(w, counts);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(w->msh.ee.data, nullptr);  // a negative count: no array, no error
  EXPECT_EQ(w->msh.sd.capacity, 9);
  EXPECT_EQ(w->msh.bound.capacity, 11);
  EXPECT_EQ(w->msh.bvx.data, nullptr);  // background 0
  w->xos.background = 1;
  w->xos_glo.ns = 0;
  xotms_alloc_boundary_arrays(w, counts);
  EXPECT_EQ(status(), 4);
  EXPECT_STREQ(w->error.text, "number of patches <= 0\n");
  clear();
  w->xos_glo.ns = 1;
  std::snprintf(w->xos.element, sizeof w->xos.element, "q1.0");
  xotms_alloc_boundary_arrays(w, counts);
  EXPECT_EQ(status(), 0);
  EXPECT_EQ(w->msh.bsx.capacity, 5);  // two sub-triangles per quadrangle
  EXPECT_EQ(w->msh.tabh.capacity, 16);
  EXPECT_EQ(w->msh.bqvx.capacity, 4);
  qv_test::fail_allocation_after(0);
  xotms_alloc_boundary_arrays(w, counts);
  qv_test::fail_allocation_after(-1);
  EXPECT_STREQ(w->error.text, "malloc failed: xow->msh.sd[9]\n");
  xotms_free_boundary_arrays(w);
  xotms_free_boundary_arrays(w);
}

TEST_F(Arrays, BackgroundEdgeLinks) {
  small_settings();
  w->xos.background = 1;
  w->xos_glo.ns = 1;
  const std::int32_t counts[4] = {0, 0, 4, 2};
  xotms_alloc_boundary_arrays(w, counts);
  xoqms_msh &m = w->msh;
  m.tabh_free = 10;  // entries 10.. make the free list
  for (int e = 10; e < 20; ++e) m.tabh[e].next = e + 1;
  m.tabh[20].next = 0;
  xotms_link_background_edge(w, 1, 1, 3, 1);
  xotms_link_background_edge(w, 1, 2, 2, 0);  // same bucket 4, another key: chained
  xotms_link_background_edge(w, 2, 3, 1, 2);
  EXPECT_EQ(m.bsx[1].neighbours[1], 2);
  EXPECT_EQ(m.bsx[1].neighbour_sides[1], 2);
  EXPECT_EQ(m.bsx[2].neighbours[2], 1);
  EXPECT_EQ(m.tabh[4].next, 10);
  EXPECT_EQ(m.tabh_free, 11);

  const double at[5][2] = {{0, 0}, {0, 0}, {1, -1}, {2, 0}, {1, 1}};
  for (int i = 1; i <= 4; ++i) m.bvx[i].u = at[i][0], m.bvx[i].v = at[i][1];
  EXPECT_EQ(xotms_background_separates(w, 1, 2, 3, 4), 1);
  EXPECT_EQ(xotms_background_separates(w, 1, 4, 3, 2), 0);
}

}  // namespace
}  // namespace xotms_test
