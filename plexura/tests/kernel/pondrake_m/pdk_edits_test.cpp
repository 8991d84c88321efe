// The decimation tool's shared geometry and local edits.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// Links mutual, shared edges run both ways, every used vertex's ball holding it.
bool consistent(const Tool &tool) {
  // Simplices and vertices count from 1, which leaves 0 free to mean "no neighbour" in adj and
  // "not in use" in state. Dead simplices are skipped, but a live one that refers to a dead one
  // fails.
  for (int j = 1; j <= tool.mesh.ns; ++j) {
    const pdk_simplex &s = tool.mesh.sx[j];
    if (s.state == 0) continue;
    for (int k = 0; k < 3; ++k) {
      // A vertex's ball is the index of one simplex that holds it. It must name a live simplex
      // with this vertex among its corners, or a walk round the vertex would start in the wrong
      // place.
      const pdk_simplex &b = tool.mesh.sx[tool.mesh.vx[s.v[k]].ball];
      if (b.state == 0 || (b.v[0] != s.v[k] && b.v[1] != s.v[k] && b.v[2] != s.v[k])) return false;
      const int n = s.adj[k];
      if (n == 0) continue;
      const pdk_simplex &o = tool.mesh.sx[n];
      const int e = s.adjloc[k];
      if (o.state == 0 || o.adj[e] != j || o.adjloc[e] != k) return false;
      // Edge k lies opposite corner k and runs from v[k + 1] to v[k + 2], so the neighbour must
      // list the same two ends in reverse. With s = (1, 2, 3) and o = (1, 3, 4), edge k = 1 runs 3
      // to 1 in s, and edge e = 2 runs 1 to 3 in o.
      if (o.v[(e + 1) % 3] != s.v[(k + 2) % 3] || o.v[(e + 2) % 3] != s.v[(k + 1) % 3]) return false;
    }
  }
  return true;
}

TEST(PdkGeometry, NormalsAndQualities) {
  // The s column is twice the area, and the quality is s over the sum of the squared edge lengths.
  // The right triangle gives 1 / (1 + 1 + 2) = 0.25, the equilateral one (sqrt(3) / 2) / 3 =
  // sqrt(3) / 6.
  struct Case {
    const char *name;
    bool planar;
    std::array<double, 3> a, b, c;
    int valid;
    double s, quality;
  } cases[] = {
      {"collinear", false, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, 0, 0, 0},
      {"planar, counter-clockwise", true, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1, 1, 0.25},
      {"planar, clockwise", true, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 0, -1, -0.25},
      {"equilateral", false, {0, 0, 0}, {1, 0, 0}, {0.5, std::sqrt(3.0) / 2, 0}, 1, std::sqrt(3.0) / 2,
       std::sqrt(3.0) / 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    // With interpol at 1 the orientation in the plane counts, so the clockwise case comes out
    // negative and invalid.
    tool.work.interpol = c.planar ? 1 : 0;
    // The 7 is a marker: the collinear case expects 0, which can then come only from the call
    // itself.
    double n[3], s = 7;
    EXPECT_EQ(pdk_triangle_normal(&tool.mesh, &tool.work, c.a.data(), c.b.data(), c.c.data(), n, &s), c.valid);
    EXPECT_NEAR(s, c.s, 1e-12);
    EXPECT_NEAR(pdk_shape_quality(&tool.mesh, &tool.work, c.a.data(), c.b.data(), c.c.data(), s), c.quality, 1e-12);
  }
}

TEST(PdkGeometry, SymmetricSolve) {
  // The twelve slots are the upper triangle of the matrix row by row (a00, a01, a02, a11, a12,
  // a22), then the right-hand side, then the solution at index 9.
  double identity[12] = {1, 0, 0, 1, 0, 1, 3, -2, 5, 0, 0, 0};
  ASSERT_EQ(pdk_solve_sym3(identity), 1);
  EXPECT_DOUBLE_EQ(identity[9], 3);
  EXPECT_DOUBLE_EQ(identity[10], -2);
  EXPECT_DOUBLE_EQ(identity[11], 5);
  double general[12] = {4, 1, 2, 3, 0, 5, 1, 2, 3, 0, 0, 0};  // x solves A x = b
  ASSERT_EQ(pdk_solve_sym3(general), 1);
  const double *x = general + 9;
  EXPECT_NEAR(4 * x[0] + 1 * x[1] + 2 * x[2], 1, 1e-12);
  EXPECT_NEAR(1 * x[0] + 3 * x[1] + 0 * x[2], 2, 1e-12);
  EXPECT_NEAR(2 * x[0] + 0 * x[1] + 5 * x[2], 3, 1e-12);
  // After scaling by the largest entry the last pivot is exactly 1e-12: singular.
  double tiny[12] = {1, 0, 0, 1, 0, 1e-12, 1, 1, 1, 9, 9, 9};
  EXPECT_EQ(pdk_solve_sym3(tiny), 0);
  EXPECT_EQ(tiny[9], 9) << "the solution slots untouched";
  // The largest entry is 0 here, so there is nothing to scale by and the solver has to refuse.
  double zero[12] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 9, 9, 9};
  EXPECT_EQ(pdk_solve_sym3(zero), 0);
}

TEST(PdkGeometry, CurvedMidpoint) {
  Tool tool;
  // The build stops at the topology, so no vertex normals exist yet and the test supplies its own
  // table.
  tool.build({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}, {{1, 2, 3}}, {}, pdk_test::Upto::topology);
  tool.mesh.ngy = 2;
  // Three slots for ngy = 2, since entry 0 stays unused. All three corners of the simplex then
  // refer to normal 1.
  tool.mesh.gy = qv::alloc_array<pdk_normal>(3);
  for (int k = 0; k < 3; ++k) tool.mesh.sx[1].nrm[k] = 1;
  tool.mesh.gy[1].n[2] = 1;  // perpendicular to the plane, so to every edge
  double p[3], n[3];
  // Edge 2 joins vertices 1 and 2.
  ASSERT_EQ(pdk_curved_midpoint(&tool.mesh, 1, 2, 1, p, n), 1);
  EXPECT_NEAR(p[0], 1.5, 1e-12);
  EXPECT_NEAR(p[1], 0, 1e-12);
  EXPECT_NEAR(p[2], 0, 1e-12);
  // The sign of the normal is left open; its direction alone is checked.
  EXPECT_NEAR(std::fabs(n[2]), 1, 1e-12);
  // Normals leaning along the edge put a control point behind its end.
  tool.mesh.gy[1].n[0] = 3;
  tool.mesh.gy[1].n[2] = 0.1;
  EXPECT_EQ(pdk_curved_midpoint(&tool.mesh, 1, 2, 0, p, n), 0);
}

TEST(PdkEdits, TableChainRemoval) {
  Tool tool;
  tool.build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 0, 0}}, {{1, 2, 3}}, {}, pdk_test::Upto::topology);
  // (1, 4) and (2, 3) share the bucket (1 + 4) mod 5 + 1; (2, 3) is an edge already.
  pdk_edge_remove(&tool.mesh, 2, 3);
  // A claim returns 0 when it enters the edge and 1 when it finds it. Taking (2, 3) out and
  // claiming it again before (1, 4) puts it at the head of the bucket, with (1, 4) chained behind.
  ASSERT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 2, 3), 0);
  ASSERT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 1, 4), 0);
  ASSERT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 4, 1), 1) << "present either way round";
  const int head = 1;  // (1 + 4) mod 5 + 1
  ASSERT_EQ(tool.mesh.hcode[head].key, 2);
  const int second = tool.mesh.hcode[head].next;
  ASSERT_NE(second, 0);
  // The mark on the chained entry shows that its data, and not just its key, moves when the head
  // is removed.
  pdk_edge_set_tge(&tool.mesh, 1, 4, 6);
  pdk_edge_remove(&tool.mesh, 2, 3);
  EXPECT_EQ(tool.mesh.hcode[head].key, 1) << "the successor moved into the head";
  EXPECT_EQ(tool.mesh.hcode[head].tge, 6);
  EXPECT_EQ(tool.mesh.hcode[head].next, 0);
  EXPECT_EQ(tool.mesh.hfree, second) << "its entry back at the front of the free list";
  // Now the head has no successor to pull in, so it is emptied in place, with key 0.
  pdk_edge_remove(&tool.mesh, 1, 4);
  EXPECT_EQ(tool.mesh.hcode[head].key, 0);
}

TEST(PdkEdits, SwapMovesOnlyTheBallsThatPointedAtTheSwappedPair) {
  Tool tool;
  tool.build({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 3, 4}}, {}, pdk_test::Upto::topology);
  // Both ends of the diagonal point at simplex 2 before the swap. Vertex 3 is about to leave it
  // while vertex 1 stays, so exactly one of the two balls has to change.
  ASSERT_EQ(tool.mesh.vx[3].ball, 2);
  ASSERT_EQ(tool.mesh.vx[1].ball, 2);
  // In s = (1, 2, 3) the diagonal (3, 1) is local edge 1.
  const double up[3] = {0, 0, 1};
  pdk_swap_edge(&tool.mesh, &tool.work, 1, 1, up, up, 0.25, 0.25, 0.01, 0.02, 3);
  ASSERT_TRUE(consistent(tool));
  const pdk_simplex &s = tool.mesh.sx[1], &t = tool.mesh.sx[2];
  // (P0, P1, Q) and (Q, P2, P0) at the swapped positions.
  EXPECT_EQ(std::vector<int>(s.v, s.v + 3), (std::vector<int>{4, 2, 3}));
  EXPECT_EQ(std::vector<int>(t.v, t.v + 3), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(tool.mesh.vx[3].ball, 1) << "3 left t";
  EXPECT_EQ(tool.mesh.vx[1].ball, 2) << "1 is still in t";
  EXPECT_EQ(s.state, 3);
  EXPECT_DOUBLE_EQ(t.dev, 0.02);
  for (int k = 0; k < 3; ++k) {
    // An edge without a neighbour carries the tag 255 and a shared one 0. After the swap the new
    // diagonal (2, 4) is the one shared edge of s.
    EXPECT_EQ(s.etag[k], s.adj[k] == 0 ? 255 : 0);
  }
}

TEST(PdkEdits, RemovingAVertexOfValenceThreeInThePlane) {
  Tool tool;
  tool.build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25, 0.25, 0}}, {{4, 1, 2}, {4, 2, 3}, {4, 3, 1}}, {}, pdk_test::Upto::topology);
  // The three simplices round vertex 4 become the single triangle (1, 2, 3). Which of the three
  // slots survives is left open, so the loop below looks for the live one.
  pdk_remove_3_vertex(&tool.mesh, &tool.work, 4);
  int live = 0;
  for (int j = 1; j <= 3; ++j)
    if (tool.mesh.sx[j].state != 0) {
      ++live;
      const pdk_simplex &s = tool.mesh.sx[j];
      EXPECT_EQ(s.dev, 0);
      // The right triangle has quality 1 / (1 + 1 + 2) = 0.25; twice its surface would be 1, so
      // the value tells which of the two the area field holds.
      EXPECT_NEAR(s.area, 0.25, 1e-12) << "a quality again";
      EXPECT_NEAR(s.n[2], 1, 1e-12) << "the orientation kept";
      for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s.adj[k], 0);
      }
    }
  EXPECT_EQ(live, 1);
  // A ball of 0 marks a vertex that is no longer in the mesh.
  EXPECT_EQ(tool.mesh.vx[4].ball, 0);
  EXPECT_TRUE(consistent(tool));
  for (int u : {1, 2, 3}) {
    // A claim also enters the edge it asks about, so a 0 proves absence just once for each edge.
    EXPECT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 4, u), 0) << "edge (4, " << u << ") left the table";
  }
}

}  // namespace
