// The decimation tool's null-surface elimination.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/support/qv_memory.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// Six ring points round a centre split into two coincident vertices 7 and 8:
// the edge (7, 8) carries two null simplices.
std::vector<std::array<double, 3>> split_centre() {
  std::vector<std::array<double, 3>> p;
  for (int i = 0; i < 6; ++i) p.push_back({std::cos(M_PI * i / 3), std::sin(M_PI * i / 3), 0});
  p.push_back({0, 0, 0});
  p.push_back({0, 0, 0});
  return p;
}
const std::vector<std::array<int, 3>> kSplitFan = {{7, 1, 2}, {7, 2, 3}, {7, 3, 4}, {7, 4, 8},
                                                   {8, 4, 5}, {8, 5, 6}, {8, 6, 1}, {8, 1, 7}};

TEST(PdkNullSurfaces, CoincidentVerticesOnAnInteriorEdgeMerge) {
  Tool tool;
  tool.build(split_centre(), kSplitFan);
  EXPECT_EQ(pdk_collapse_null_edges(&tool.mesh, &tool.work), 1);
  EXPECT_EQ(tool.live(), 6);
  const int kept = tool.mesh.vx[7].ball != 0 ? 7 : 8, gone = 15 - kept;
  EXPECT_EQ(tool.mesh.vx[gone].ball, 0);
  for (int s = 1; s <= tool.mesh.ns; ++s) {
    const pdk_simplex &x = tool.mesh.sx[s];
    if (x.state == 0) continue;
    EXPECT_TRUE(x.v[0] == kept || x.v[1] == kept || x.v[2] == kept);
    EXPECT_NE(x.v[0], gone);
    EXPECT_NE(x.v[1], gone);
    EXPECT_NE(x.v[2], gone);
    EXPECT_NEAR(x.n[2], 1, 1e-12);
    for (int k = 0; k < 3; ++k) {
      const int n = x.adj[k];
      if (n == 0) continue;
      EXPECT_NE(tool.mesh.sx[n].state, 0);
      EXPECT_EQ(tool.mesh.sx[n].adj[x.adjloc[k]], s);
    }
  }
  // The kept vertex's ball is live and every rim edge still free.
  EXPECT_NE(tool.mesh.sx[tool.mesh.vx[kept].ball].state, 0);
  int free_edges = 0;
  for (int s = 1; s <= tool.mesh.ns; ++s)
    for (int k = 0; k < 3; ++k) free_edges += tool.mesh.sx[s].state != 0 && tool.mesh.sx[s].adj[k] == 0;
  EXPECT_EQ(free_edges, 6);
}

TEST(PdkNullSurfaces, ASoundMeshPassesUnchanged) {
  Tool tool;
  std::vector<std::array<double, 3>> p = split_centre();
  p.pop_back();
  tool.build(p, {{7, 1, 2}, {7, 2, 3}, {7, 3, 4}, {7, 4, 5}, {7, 5, 6}, {7, 6, 1}});
  pdk_eliminate_null_surfaces(&tool.mesh, &tool.work);
  const std::string text = tool.text();
  EXPECT_NE(text.find("<<<<<<<<<< NULL SURFACES ELIMINATION >>>>>>>>>>\n"), std::string::npos);
  EXPECT_NE(text.find("           0 3-vertices remove\n"), std::string::npos) << text;
  EXPECT_NE(text.find("           0 collapses\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("collapses", text.find("collapses") + 1), std::string::npos) << "one cycle";
  EXPECT_EQ(tool.live(), 6);
}

TEST(PdkNullSurfaces, SwapOnlyAcrossAnObtuseAngle) {
  struct Case {
    const char *name;
    double apex;  // height of P0 over the edge (P1, P2)
    int accepted;
  } cases[] = {{"flat: obtuse", 0.01, 1}, {"right angle", 1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    tool.build({{0, c.apex, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}}, {{1, 2, 3}, {3, 2, 4}});
    double ns[3], nt[3], qs = 0, qt = 0;
    EXPECT_EQ(pdk_null_swap_criterion(&tool.mesh, &tool.work, 1, 0, ns, nt, &qs, &qt), c.accepted);
  }
  // In the pass the null simplex unfolds; its neighbour follows.
  Tool tool;
  tool.build({{0, 0.01, 0}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}}, {{1, 2, 3}, {3, 2, 4}});
  EXPECT_EQ(pdk_swap_null_simplices(&tool.mesh, &tool.work), 1);
  EXPECT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 1, 4), 1);
}

TEST(PdkNullSurfaces, ValenceThreeVertexBesideAZeroEdgeGoes) {
  // Vertex 4 inside the triangle (1, 2, 3) whose corners 2 and 3 coincide.
  Tool tool;
  tool.build({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {1, 0.5, 0}, {1, -3, 0}},
             {{4, 1, 2}, {4, 2, 3}, {4, 3, 1}, {1, 5, 2}});
  tool.mesh.vx[4].type = 0;
  pdk_remove_null_3_vertices(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.mesh.vx[4].ball, 0);
  EXPECT_NE(tool.text().find("           1 3-vertices remove\n"), std::string::npos) << tool.text();
}

}  // namespace

namespace {

TEST(PdkNullSurfaces, ACollapseThatWouldDoubleASimplexIsRefused) {
  // A tetrahedron's surface whose apex w (4) coincides with corner E (1):
  // collapsing w onto E would leave (E, X, Fp) twice, one on the other.
  Tool tool;
  tool.build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, {{4, 1, 2}, {4, 2, 3}, {4, 3, 1}, {1, 3, 2}});
  EXPECT_EQ(pdk_collapse_null_edges(&tool.mesh, &tool.work), 0);
  EXPECT_EQ(tool.live(), 4);
}

}  // namespace
