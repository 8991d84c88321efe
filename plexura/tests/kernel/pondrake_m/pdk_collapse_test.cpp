// The decimation tool's edge collapse and removal passes.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "plexura/kernel/pondrake_m/pdk_internal.h"
#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"
#include "testing/alloc_hook.h"

namespace {

using pdk_test::Tool;

void hexagon(Tool *tool, double apex = 0) {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tri;
  pdk_test::fan(6, apex, &xyz, &tri);
  tool->build(xyz, tri);
}

// Every live neighbour link runs both ways over the same edge.
void expect_links(const pondrake_mesh &m) {
  for (int s = 1; s <= m.ns; ++s) {
    const pdk_simplex &x = m.sx[s];
    if (x.state == 0) continue;
    for (int k = 0; k < 3; ++k) {
      if (x.adj[k] == 0) continue;
      const pdk_simplex &y = m.sx[x.adj[k]];
      const int j = x.adjloc[k];
      EXPECT_NE(y.state, 0);
      EXPECT_EQ(y.adj[j], s);
      EXPECT_EQ(y.v[(j + 1) % 3], x.v[(k + 2) % 3]);
      EXPECT_EQ(y.v[(j + 2) % 3], x.v[(k + 1) % 3]);
    }
  }
}

TEST(PdkCollapse, StructuralAndLengthRefusals) {
  struct Case {
    const char *name;
    int mode;
    double hmax2;
    bool target_barred;
    int removed;
  } cases[] = {
      {"all checks", 1, 100, false, 1},
      {"a barred target, checked", 1, 100, true, 0},
      {"a barred target, forced", 0, 100, true, 0},
      {"new edges longer than hmax", 1, 0.5, false, 0},
      {"forced past the length", 0, 0.5, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    hexagon(&tool);
    if (c.target_barred) tool.mesh.vx[1].type = 255;
    const int t = tool.simplex_with(7, 1);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, t, 7, c.mode, nullptr, 0.01, c.hmax2), c.removed);
    EXPECT_EQ(tool.live(), c.removed ? 4 : 6);
    EXPECT_EQ(tool.mesh.vx[7].ball == 0, c.removed == 1);
    expect_links(tool.mesh);
    if (c.removed) {
      EXPECT_EQ(pdk_edge_claim(&tool.mesh, &tool.work, 1, 4), 1) << "the fan closes over 1";
      EXPECT_NE(tool.mesh.sx[tool.mesh.vx[1].ball].state, 0);
    }
  }
}

TEST(PdkCollapse, CoincidentVerticesCollapseWhenForced) {
  Tool tool;
  std::vector<std::array<double, 3>> p;
  for (int i = 0; i < 6; ++i) p.push_back({std::cos(M_PI * i / 3), std::sin(M_PI * i / 3), 0});
  p.push_back({0, 0, 0});
  p.push_back({0, 0, 0});
  tool.build(p, {{7, 1, 2}, {7, 2, 3}, {7, 3, 4}, {7, 4, 8}, {8, 4, 5}, {8, 5, 6}, {8, 6, 1}, {8, 1, 7}});
  const int t = tool.simplex_with(7, 8);
  ASSERT_NE(t, 0);
  EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, t, 7, 0, nullptr, 0.01, 100), 1);
  EXPECT_EQ(tool.live(), 6);
  expect_links(tool.mesh);
}

TEST(PdkCollapse, ATetrahedronCornerIsNotFoldedAway) {
  Tool tool;
  tool.build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 3, 2}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}});
  for (int mode : {1, 2, 0}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, tool.simplex_with(4, 1), 4, mode, nullptr, 1, 100), 0);
    EXPECT_EQ(tool.live(), 4);
  }
}

TEST(PdkCollapse, AFanBeyondTheBuffersIsRefusedWithoutOverrun) {
  for (int n : {300, 600}) {
    SCOPED_TRACE(n);
    Tool tool;
    std::vector<std::array<double, 3>> xyz;
    std::vector<std::array<int, 3>> tri;
    pdk_test::fan(n, 0, &xyz, &tri);
    tool.build(xyz, tri);
    const int t = tool.simplex_with(n + 1, 1);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, t, n + 1, 0, nullptr, 1, 100), n < 499 ? 1 : 0);
    EXPECT_EQ(tool.live(), n < 499 ? n - 2 : n);
  }
}

// The stack or the edge table failing to grow for a large fan refuses the
// collapse before anything is written: the fan stays whole and linked.
TEST(PdkCollapse, RoomThatCannotBeHadLeavesTheFanWhole) {
  const int n = 300;
  for (bool table : {false, true}) {
    SCOPED_TRACE(table ? "edge table" : "stack");
    Tool tool;
    std::vector<std::array<double, 3>> xyz;
    std::vector<std::array<int, 3>> tri;
    pdk_test::fan(n, 0, &xyz, &tri);
    tool.build(xyz, tri);
    if (table) {
      ASSERT_TRUE(pdk_stack_push(&tool.mesh, &tool.work, 1));
      ASSERT_TRUE(pdk_stack_reserve(&tool.mesh, &tool.work, 2 * n));
      tool.mesh.hfree = 0;  // the overflow entries all taken
    }
    tool.mesh.top = -1;
    const int t = tool.simplex_with(n + 1, 1);
    qv_test::fail_allocation_after(0);
    const int removed = pdk_collapse_vertex(&tool.mesh, &tool.work, t, n + 1, 0, nullptr, 1, 100);
    qv_test::fail_allocation_after(-1);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(tool.work.status, 2);
    EXPECT_EQ(tool.live(), n);
    EXPECT_NE(tool.mesh.vx[n + 1].ball, 0);
    for (int s = 1; s <= n; ++s) EXPECT_EQ(tool.mesh.sx[s].v[0], n + 1) << s;
    expect_links(tool.mesh);
    // With the room back the same collapse goes through.
    tool.work.status = 0;
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, t, n + 1, 0, nullptr, 1, 100), 1);
    EXPECT_EQ(tool.live(), n - 2);
    expect_links(tool.mesh);
  }
}

TEST(PdkCollapse, ABoundaryVertexGoesOnlyAlongTheBoundary) {
  // A strip of two unit squares; vertex 2 is the middle of the bottom side.
  const std::vector<std::array<double, 3>> xyz = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  const std::vector<std::array<int, 3>> tri = {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}};
  {
    Tool tool;
    tool.build(xyz, tri);
    ASSERT_EQ(tool.mesh.vx[2].type, 2);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, tool.simplex_with(2, 5), 2, 1, nullptr, 1, 100), 0)
        << "across the strip";
    EXPECT_EQ(tool.live(), 4);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, tool.simplex_with(2, 3), 2, 1, nullptr, 1, 100), 1);
    EXPECT_EQ(tool.live(), 3);
    expect_links(tool.mesh);
    EXPECT_NE(tool.simplex_with(1, 3), 0) << "the bottom side runs 1 -> 3";
  }
  for (bool wide : {false, true}) {
    // A slightly bent bottom side: vertex 2 off the line by 0.01 leaves a
    // deviation the boundary's tolerance min(0.5 HDF NDEV, b) refuses
    // unless HDF is wide, whatever the caller's b.
    SCOPED_TRACE(wide);
    std::vector<std::array<double, 3>> bent = xyz;
    bent[1][1] = -0.01;
    Tool tool;
    tool.build(bent, tri);
    ASSERT_EQ(tool.mesh.vx[2].type, 2);
    if (wide) tool.work.HDF = 1;
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, tool.simplex_with(2, 3), 2, 1, nullptr, 1, 100), wide);
  }
}

TEST(PdkCollapse, ARidgeVertexGoesAlongItsRidgeNotAcrossIt) {
  // A roof of two 45-degree slopes (tags 1 and 2) over the ridge 1-2-3.
  const std::vector<std::array<double, 3>> xyz = {{-1, 0, 0},  {0, 0, 0},   {1, 0, 0},  {-1, 1, -1}, {0, 1, -1},
                                                  {1, 1, -1},  {-1, -1, -1}, {0, -1, -1}, {1, -1, -1}};
  const std::vector<std::array<int, 3>> tri = {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5},
                                               {1, 8, 2}, {1, 7, 8}, {2, 9, 3}, {2, 8, 9}};
  const std::vector<int> refs = {1, 1, 1, 1, 2, 2, 2, 2};
  for (int target : {5, 3, -5}) {
    // -5: across again, with every normal cone open (gaps 0): the ridge
    // direction alone refuses.
    SCOPED_TRACE(target);
    Tool tool;
    tool.build(xyz, tri, refs);
    ASSERT_EQ(tool.mesh.vx[2].type, 2);
    if (target < 0)
      for (int g = 1; g <= tool.mesh.ngy; ++g) tool.mesh.gy[g].gap = 0;
    target = std::abs(target);
    const int t = tool.simplex_with(2, target);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, t, 2, 1, nullptr, 1, 100), target == 3);
    expect_links(tool.mesh);
  }
}

TEST(PdkCollapse, AReferenceGapOfZeroExemptsTheTolerance) {
  for (double gap : {0.5, 0.0}) {
    SCOPED_TRACE(gap);
    Tool tool;
    hexagon(&tool, 0.2);
    for (int g = 1; g <= tool.mesh.ngy; ++g) tool.mesh.gy[g].gap = gap;
    const int t = tool.simplex_with(7, 1);
    const int removed = pdk_collapse_vertex(&tool.mesh, &tool.work, t, 7, 1, nullptr, 0, 100);
    EXPECT_EQ(removed, gap > 0 ? 0 : 1);
    for (int s = 1; s <= tool.mesh.ns; ++s)
      if (tool.mesh.sx[s].state != 0) {
        EXPECT_EQ(tool.mesh.sx[s].dev, 0);
      }
  }
}

// With ondrel above 1 the edge records follow a ridge collapse: the record
// of the edge that goes (V, J) is no longer handed back, the record of
// (V, A) becomes that of the new edge (J, A). Along a tag line between two
// faces (interior) and along a free side.
TEST(PdkCollapse, RidgeEdgeRecordsAreCarriedAboveOndrelOne) {
  struct Case {
    const char *name;
    bool interior;
    int v, a, j;
  } cases[] = {{"tag line", true, 5, 8, 2}, {"free side", false, 2, 3, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::array<double, 3>> xyz;
    std::vector<std::array<int, 3>> tri;
    std::vector<int> refs;
    if (c.interior) {
      // 2 x 2 rectangles 3 x 1, the left column tagged 1 and the right one 2:
      // the tag line x = 3 runs 2 - 5 - 8.
      for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) xyz.push_back({3.0 * i, double(j), 0});
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          const int a = j * 3 + i + 1, b = a + 1, cc = a + 4, d = a + 3;
          tri.push_back({a, b, cc});
          tri.push_back({a, cc, d});
          refs.insert(refs.end(), {i + 1, i + 1});
        }
    } else {
      xyz = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
      tri = {{1, 2, 5}, {1, 5, 4}, {2, 3, 6}, {2, 6, 5}};
    }
    Tool tool;
    tool.work.ondrel = 2;
    tool.build(xyz, tri, refs);
    for (int i = 1; i <= tool.mesh.nv; ++i) tool.mesh.vx[i].h = 10;
    pdk_edge_tag records[3] = {{}, {c.j, c.v, 7, 1, 0}, {c.v, c.a, 8, 1, 0}};
    tool.mesh.tg.ne = 2;
    tool.mesh.tg.e = records;
    pdk_encode_edge_tags(&tool.mesh, &tool.work);
    ASSERT_EQ(tool.mesh.vx[c.v].type, 2);
    const int t = tool.simplex_with(c.v, c.a);
    ASSERT_NE(t, 0);
    EXPECT_EQ(pdk_collapse_vertex(&tool.mesh, &tool.work, t, c.v, 1, nullptr, 1, 100), 1);
    expect_links(tool.mesh);
    EXPECT_EQ(records[1].keep, 0);
    EXPECT_EQ(records[2].keep, 1);
    EXPECT_EQ(std::min(records[2].v1, records[2].v2), std::min(c.j, c.a));
    EXPECT_EQ(std::max(records[2].v1, records[2].v2), std::max(c.j, c.a));
    int s = 0, e = 0, tge = 0;
    pdk_edge_lookup(&tool.mesh, c.j, c.a, &s, &e, &tge);
    EXPECT_EQ(tge, 2);
    tool.mesh.tg = pdk_tags{};
  }
}

// A pass takes each vertex as a target once: a target stamped with the
// pass's number is not tried again in that pass (the next simplex of the
// fan is), but is in the next one. A forced collapse of coincident
// vertices ignores the stamp and leaves none.
TEST(PdkRemoval, APassCollapsesOntoEachTargetOnce) {
  const auto run = [](int pass, int stamped, bool coincident, int *target) {
    Tool tool;
    hexagon(&tool);
    tool.work.hmax = 10;
    if (coincident) {
      const int a = tool.mesh.sx[tool.mesh.vx[7].ball].v[(pdk_corner_of(&tool.mesh, tool.mesh.vx[7].ball, 7) + 1) % 3];
      for (int d = 0; d < 3; ++d) tool.mesh.vx[7].c[d] = tool.mesh.vx[a].c[d];
    }
    for (int i = 1; i <= 7; ++i) tool.mesh.vx[i].num = 0;
    if (stamped) tool.mesh.vx[stamped].num = 1;
    const int removed = pdk_removal_pass(&tool.mesh, &tool.work, pass, nullptr, 0.01);
    *target = 0;
    for (int i = 1; i <= 6; ++i)
      if (i != stamped && tool.mesh.vx[i].num == pass) *target = i;
    expect_links(tool.mesh);
    return removed;
  };
  int first = 0, target = 0;
  ASSERT_EQ(run(1, 0, false, &first), 1);
  ASSERT_NE(first, 0);
  EXPECT_EQ(run(1, first, false, &target), 1);
  EXPECT_NE(target, 0) << "the next simplex's vertex took it";
  EXPECT_EQ(run(2, first, false, &target), 1);
  EXPECT_EQ(target, 0) << "stamped by an earlier pass: taken again";
  EXPECT_EQ(run(1, first, true, &target), 1);
  EXPECT_EQ(target, 0) << "forced: no stamp";
}

// Above ondrel 1 a pass tries edges shorter than 0.707 of the vertex size
// and a collapse keeps its new edges within 1.414 of their end's size; a
// vertex without a size (a run without size map, or the older path's
// unset mark) is judged by its fan's mean length as at level 1.
TEST(PdkRemoval, AVertexWithoutSizeIsJudgedByItsFan) {
  struct Case {
    const char *name;
    double h;
    int removed;
  } cases[] = {{"no size, a short edge", 0, 1},
               {"the older path's unset mark, a short edge", 1e38, 1},
               {"a size the edge exceeds", 0.1, 0},
               {"a size the fan keeps within", 3, 1},
               // The edge of 0.2 is short for both; the collapse's new sides
               // reach 2.0, above 1.414 x 1.2 and within 1.414 x 1.5 (0.707 x
               // 1.5 would refuse them).
               {"a size whose new sides would exceed sqrt 2 of it", 1.2, 0},
               {"a size whose new sides stay within sqrt 2 of it", 1.5, 1}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    tool.work.ondrel = 2;
    std::vector<std::array<double, 3>> xyz;
    std::vector<std::array<int, 3>> tri;
    pdk_test::fan(6, 0, &xyz, &tri);
    xyz.back() = {0.8, 0, 0};  // the centre close to rim vertex 1
    tool.build(xyz, tri);
    for (int i = 1; i <= 7; ++i) tool.mesh.vx[i].h = c.h;
    EXPECT_EQ(pdk_removal_pass(&tool.mesh, &tool.work, 1, nullptr, 0.01), c.removed);
    expect_links(tool.mesh);
  }
}

TEST(PdkRemoval, PassesSkipFixedUntouchedAndTaggedVertices) {
  struct Case {
    const char *name;
    int fix, mod, tag;
    int removed;
  } cases[] = {
      {"free", 0, 1, 0, 1},
      {"fixed", 1, 1, 0, 0},
      {"untouched since the last pass", 0, 0, 0, 0},
      {"a negative tag", 0, 1, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    hexagon(&tool);
    tool.work.hmax = 10;
    tool.mesh.vx[7].fix = c.fix;
    tool.mesh.vx[7].mod = static_cast<std::uint8_t>(c.mod);
    pdk_vertex_tag tags[8] = {};
    if (c.tag != 0) {
      tags[7].tag = c.tag;
      tool.mesh.tg.nv = 7;
      tool.mesh.tg.v = tags;
    }
    EXPECT_EQ(pdk_removal_passes(&tool.mesh, &tool.work, nullptr, 0.01), c.removed);
    EXPECT_EQ(tool.mesh.vx[7].ball == 0, c.removed == 1);
    tool.mesh.tg = pdk_tags{};
  }
}

TEST(PdkRemoval, ValenceThreeSweepIgnoresGeometryButNotFix) {
  for (int fix : {0, 1}) {
    SCOPED_TRACE(fix);
    Tool tool;
    // A tetrahedron with one face split at a point well off its plane.
    tool.build({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, 0.3, -0.5}},
               {{1, 3, 5}, {3, 2, 5}, {2, 1, 5}, {1, 2, 4}, {2, 3, 4}, {3, 1, 4}});
    tool.mesh.vx[5].fix = fix;
    tool.mesh.vx[4].fix = 1;
    // Without 5 the tetrahedron's corners have valence 3 too, but taking
    // one would fold it flat: they stay.
    EXPECT_EQ(pdk_remove_3_vertices(&tool.mesh, &tool.work), fix ? 0 : 1);
    EXPECT_EQ(tool.live(), fix ? 6 : 4);
  }
}

}  // namespace
