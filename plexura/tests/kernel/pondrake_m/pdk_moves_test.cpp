// The decimation tool's point moves and relocation, and the schedules of
// the decimation and gap optimisation stages.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "plexura/kernel/pondrake_m/pondrake.h"
#include "plexura/tests/kernel/pondrake_m/pdk_fixture.h"

namespace {

using pdk_test::Tool;

// The flat hexagon with its centre (vertex 7) moved to (x, y, 0).
void hexagon(Tool *tool, double x, double y) {
  std::vector<std::array<double, 3>> xyz;
  std::vector<std::array<int, 3>> tri;
  pdk_test::fan(6, 0, &xyz, &tri);
  // The fan appends its centre last, so index 6 here is vertex 7 in the mesh, which counts from 1.
  xyz[6] = {x, y, 0};
  tool->build(xyz, tri);
}

int count_of(const std::string &text, const std::string &what) {
  int n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PdkMoves, AFlatFreeVertexMovesInItsPlaneTowardsTheMiddle) {
  struct Case {
    const char *name;
    double x, y;
    int fix;
    bool moves;
  } cases[] = {
      {"off the middle", 0.3, 0.1, 0, true},
      {"fixed", 0.3, 0.1, 1, false},
      {"closer than a hundredth of its edges", 0.001, 0, 0, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    hexagon(&tool, c.x, c.y);
    pdk_vertex &centre = tool.mesh.vx[7];
    // Set after the build so that the analysis cannot overwrite it.
    centre.fix = c.fix;
    // Cleared so that a 1 afterwards comes from this call. The vertex near the middle ends with 1
    // although it stays put: it was considered, but its step was too small.
    centre.mod = 0;
    int moved = 0;
    const double mean = pdk_move_points(&tool.mesh, &tool.work, &moved, nullptr, 1);
    const double r0 = std::hypot(c.x, c.y), r1 = std::hypot(centre.c[0], centre.c[1]);
    EXPECT_EQ(centre.c[2], 0);
    if (c.moves) {
      // At least one and not exactly one, since rim vertices may slide along their curve as well.
      EXPECT_GE(moved, 1);
      EXPECT_GT(mean, 0);
      EXPECT_LT(r1, r0);
      EXPECT_EQ(centre.mod, 1);
      // Every normal still points up, so the move turned no simplex over.
      for (int s = 1; s <= tool.mesh.ns; ++s) EXPECT_NEAR(tool.mesh.sx[s].n[2], 1, 1e-12);
    } else {
      EXPECT_EQ(r1, r0);
      EXPECT_EQ(centre.mod, c.fix ? 0 : 1) << "a fixed vertex is no candidate";
    }
    // The rim (ridge vertices on the fitted boundary curve) stays in the plane.
    for (int v = 1; v <= 6; ++v) EXPECT_EQ(tool.mesh.vx[v].c[2], 0);
  }
}

TEST(PdkMoves, TheSurfaceMesherLimitsStretchedEdges) {
  // From (0.3, 0.1) the farthest rim vertex is 1.30 away; the first step
  // brings it to 1.18.
  struct Case {
    double edgesizemax;
    bool moves;
  } cases[] = {{kPdkUnset, true}, {1.25, true}, {1.1, false}};
  // The limit 1.25 lies between the old length 1.30 and the new 1.18, so an edge that starts too
  // long may still move to a length within the limit. With 1.1 even the new length is too long,
  // and the vertex stays.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.edgesizemax);
    Tool tool;
    // The mode and the limit are set before the build, which prepares the record with the settings
    // as they stand.
    tool.work.ondrel = 2;
    tool.work.edgesizemax = c.edgesizemax;
    hexagon(&tool, 0.3, 0.1);
    int moved = 0;
    pdk_move_points(&tool.mesh, &tool.work, &moved, nullptr, 1);
    // Exact comparison is right here: a refused move leaves the very value 0.3 that was loaded.
    EXPECT_EQ(tool.mesh.vx[7].c[0] != 0.3, c.moves);
  }
}

TEST(PdkMoves, RelocationLeavesAgreeingNormalsAlone) {
  Tool tool;
  hexagon(&tool, 0.3, 0.1);
  // In a flat mesh all normals agree, so relocation finds no vertex to treat.
  EXPECT_EQ(pdk_relocate_points(&tool.mesh, &tool.work, nullptr, 1), 0);
  EXPECT_EQ(tool.mesh.vx[7].c[0], 0.3);
  pdk_quality_optimization_1(&tool.mesh, &tool.work, nullptr, 0.01, 0.01);
  const std::string text = tool.text();
  EXPECT_EQ(count_of(text, "   ***** quality optimization 1 *****\n"), 1);
  // The three rounds are logged even though none of them relocates a point.
  EXPECT_EQ(count_of(text, " edge swap -- 0.000000 point relocation\n"), 3) << text;
}

TEST(PdkDecimationStage, Schedule) {
  struct Case {
    const char *name;
    int ndev, decim, optim;
    std::vector<std::string> lines;  // expected in the log
    std::vector<std::string> absent;
  } cases[] = {
      {"one level", 1, 1, 1, {"     33 -->"}, {"     15 -->"}},
      {"no removal", 5, 0, 1, {"     15 -->", "     33 -->", "0 removed   "}, {"1 removed", "                               "}},
      {"no moves", 5, 1, 0, {"0 moved (0.000000)\n"}, {"1 moved"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Tool tool;
    tool.work.NDEV = c.ndev;
    tool.work.decim = c.decim;
    tool.work.optim = c.optim;
    hexagon(&tool, 0.3, 0.1);
    tool.work.hmax = 10;
    pdk_decimation(&tool.mesh, &tool.work, nullptr);
    const std::string text = tool.text();
    // Each deviation level writes one line with its flips, so their number is the number of
    // levels.
    EXPECT_EQ(count_of(text, " flips "), c.ndev) << text;
    for (const std::string &l : c.lines) EXPECT_NE(text.find(l), std::string::npos) << l << "\n" << text;
    for (const std::string &l : c.absent) EXPECT_EQ(text.find(l), std::string::npos) << l << "\n" << text;
    // Whatever the number of levels, the last one is 33 degrees and its cosine stays in the
    // record.
    EXPECT_NEAR(tool.work.cos_geom, std::cos(33 * M_PI / 180), 1e-9);
    // A ball of 0 means that the vertex was removed. With decim at 0 the centre must survive all
    // five levels.
    EXPECT_EQ(tool.mesh.vx[7].ball == 0, c.decim == 1) << "the centre goes only when removing";
  }
}

TEST(PdkDecimationStage, GapOptimisationWidensLevelByLevel) {
  Tool tool;
  hexagon(&tool, 0.3, 0.1);
  pdk_gap_optimization(&tool.mesh, &tool.work, nullptr);
  const std::string text = tool.text();
  size_t at = 0;
  for (int degrees : {15, 21, 25, 29, 33}) {
    const std::string line = "     deviation --> " + std::to_string(degrees) + "\n";
    // The search goes on from the previous hit, so the levels must appear in rising order and not
    // merely somewhere in the log.
    at = text.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << text;
  }
  EXPECT_EQ(count_of(text, "quality optimization 1"), 5);
  EXPECT_NEAR(tool.work.cos_geom, std::cos(33 * M_PI / 180), 1e-9);
  // A flat sector measures a gap of 1, yet cos(33 degrees) is about 0.839, so the stored gaps end
  // up capped at the last level's cosine.
  for (int g = 1; g <= tool.mesh.ngy; ++g) EXPECT_LE(tool.mesh.gy[g].gap, tool.work.cos_geom + 1e-12);
}

}  // namespace
