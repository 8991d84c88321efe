// The geometry rectification and the global subdivision.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// Each edge gets one new vertex, recorded by both simplices that share it,
// with a negative ball naming the simplex that made it.
TEST(PdkSubdivide, EachEdgeGetsOneVertexRecordedOnBothSides) {
  struct Case {
    const char *name;
    std::vector<std::array<int, 3>> triangles;
    int added;
  } cases[] = {{"one triangle", {{1, 2, 3}}, 3}, {"two sharing an edge", {{1, 2, 3}, {1, 3, 4}}, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    tool.build({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, c.triangles);
    const int nv = tool.mesh.nv;
    pdk_subdivide(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.work.status, 0);
    EXPECT_EQ(tool.mesh.nv, nv + c.added);
    EXPECT_NE(tool.text().find("     insertion --> "), std::string::npos);
    for (int s = 1; s <= tool.mesh.ns; ++s) {
      const pdk_simplex &x = tool.mesh.sx[s];
      for (int k = 0; k < 3; ++k) {
        const int n = x.mid[k];
        ASSERT_GT(n, nv);
        ASSERT_LE(n, tool.mesh.nv);
        EXPECT_LT(tool.mesh.vx[n].ball, 0);
        if (x.adj[k] != 0) {
          EXPECT_EQ(tool.mesh.sx[x.adj[k]].mid[x.adjloc[k]], n);
        }
      }
    }
    // Simplex 1 makes its three, simplex 2 the two it does not share.
    int by_second = 0;
    for (int v = nv + 1; v <= tool.mesh.nv; ++v) by_second += tool.mesh.vx[v].ball == -2;
    EXPECT_EQ(by_second, c.added - 3);
  }
}

// A flat grid whose normals are the plane's: inside, no rectification mark
// and every new vertex of a smooth edge at its chord's middle.
TEST(PdkSubdivide, AFlatGridSubdividesAlongItsChords) {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tri;
  const int n = 5;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) xyz.push_back({double(i), double(j), 0});
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i + 1;
      tri.push_back({a, a + 1, a + n + 1});
      tri.push_back({a, a + n + 1, a + n});
    }
  Tool tool;
  tool.build(xyz, tri);
  const int nv = tool.mesh.nv;
  pdk_rectify_geometry(&tool.mesh, &tool.work);
  for (int v = 1; v <= nv; ++v) {
    const double *p = tool.mesh.vx[v].c;
    if (p[0] > 0 && p[0] < n - 1 && p[1] > 0 && p[1] < n - 1) {
      EXPECT_NE(tool.mesh.vx[v].type, 252) << v;
    }
  }
  pdk_subdivide(&tool.mesh, &tool.work);
  ASSERT_EQ(tool.work.status, 0);
  int smooth = 0;
  for (int s = 1; s <= tool.mesh.ns; ++s) {
    const pdk_simplex &x = tool.mesh.sx[s];
    for (int k = 0; k < 3; ++k) {
      if (x.etag[k] != 0) continue;
      ++smooth;
      const pdk_vertex &p = tool.mesh.vx[x.v[(k + 1) % 3]], &q = tool.mesh.vx[x.v[(k + 2) % 3]];
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(tool.mesh.vx[x.mid[k]].c[d], (p.c[d] + q.c[d]) / 2, 1e-12);
    }
  }
  EXPECT_GT(smooth, 40);
}

// A corner whose normal points against its triangle folds: the vertex is
// marked; a second pass marks nothing new and the stage ends.
TEST(PdkRectify, AReversedCornerNormalMarksItsVertex) {
  Tool tool;
  tool.build({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{1, 2, 3}, {1, 3, 4}});
  // Corner 1 of simplex 1 gets a normal of its own, turned downwards.
  const int s = tool.simplex_with(2, 3);
  const int c = s != 0 ? (tool.mesh.sx[s].v[0] == 2 ? 0 : tool.mesh.sx[s].v[1] == 2 ? 1 : 2) : 0;
  ASSERT_NE(s, 0);
  const int r = tool.mesh.sx[s].nrm[c];
  ASSERT_GT(r, 0);
  tool.mesh.gy[r].n[2] = -tool.mesh.gy[r].n[2];
  pdk_rectify_geometry(&tool.mesh, &tool.work);
  EXPECT_EQ(tool.mesh.vx[2].type, 252);
  const std::string log = tool.text();
  EXPECT_NE(log.find("     rectification -->     0       0\n"), std::string::npos) << log;
}

}  // namespace
