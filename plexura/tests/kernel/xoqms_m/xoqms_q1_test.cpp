// The first quad-dominant mesh: candidate rating, greedy pairing and the
// complixes it builds, checked on hand-made patches and a generated grid.

#include <cmath>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoqms_patch.h"

namespace {

using xoqms_test::grid;
using xoqms_test::Patch;
using xoqms_test::Point;
using xoqms_test::Q1Mesh;
using xoqms_test::signed_area;
using xoqms_test::two_triangles;

TEST_F(Q1Mesh, TwoTrianglesOfASquareMakeOneQuadrilateral) {
  const Patch p = two_triangles();
  load(p);
  generate();
  check(p);
  // The patch's two triangles must merge into one, so the single complix sits at cx[1] (the array
  // counts from 1) and the minimum over the mesh has to equal its quality.
  EXPECT_EQ(count(4), 1);
  EXPECT_EQ(count(3), 0);
  EXPECT_NEAR(w->msh.cx[1].quality, 1, 1e-8);
  EXPECT_NEAR(w->msh.quality_min, 1, 1e-8);
}

// Pairs that must not be made: the triangles stay triangles.
TEST_F(Q1Mesh, NoPairAcrossABoundaryASubdomainOrAThinBoundaryCorner) {
  struct Case {
    const char *name;
    Patch patch;
    double quality;  // of the shared edge's candidate
  };
  // Edge 1-3 is the side the two triangles share. Declaring it an inner boundary forbids the merge
  // without changing the geometry.
  Patch across_boundary = two_triangles();
  across_boundary.inner_boundary.push_back({1, 3});
  Patch two_subdomains = two_triangles();
  two_subdomains.triangles[1].ref = 2;
  two_subdomains.subdomains = 2;
  // A flat rhombus: its corners at 1 and 3 are about 11 degrees, on the boundary.
  Patch thin;
  thin.points = {{0, 0}, {0.5, -0.05}, {1, 0}, {0.5, 0.05}};
  // The cut runs along the short diagonal 2-4, so a merged quadrilateral would take the whole
  // corners at 1 and 3, 2 atan(0.05 / 0.5) = 11.4 degrees each. The diagonals are 1 and 0.1 long,
  // hence the area 1 * 0.1 / 2 = 0.05.
  thin.triangles = {{1, 2, 4, 1}, {2, 3, 4, 1}};
  thin.boundary = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  thin.boundary_vertices = 4;
  thin.area = 0.05;
  // The negative value tells why a candidate was refused: -0.5 for a forbidden edge, -1e-6 for the
  // thin corner. They are compared exactly below.
  const Case cases[] = {{"boundary edge", across_boundary, -0.5},
                        {"subdomains", two_subdomains, -0.5},
                        {"thin corner", thin, -1e-6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp, so this first closes that session and then opens a
    // fresh one for the case. The last one is closed by the framework, which keeps the calls
    // paired.
    TearDown();
    SetUp();
    load(c.patch);
    generate();
    check(c.patch);
    EXPECT_EQ(count(4), 0);
    EXPECT_EQ(count(3), 2);
    // The filter picks the edge between triangles 1 and 2, as edges without a neighbour or
    // touching a higher simplex are passed over. Without the flag the test would also pass if no
    // such edge existed.
    bool seen = false;
    for (int e = 1; e <= w->msh.nfx; ++e)
      if (w->msh.fx[e].neighbour != 0 && w->msh.fx[e].neighbour <= 2 && w->msh.fx[e].simplex <= 2) {
        EXPECT_EQ(w->msh.fx[e].quality, c.quality);
        seen = true;
      }
    EXPECT_TRUE(seen);
  }
}

TEST_F(Q1Mesh, FixturePatchGivesAValidMesh) {
  load_patch_in_memory();
  Patch p;
  p.boundary = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
  p.area = 1;
  generate();
  check(p);
  // A quadrilateral uses up two of the four triangles, so the sum holds for whichever pairs the
  // greedy choice takes, for example one quadrilateral and two triangles: 2 + 2 * 1 = 4.
  EXPECT_EQ(count(3) + 2 * count(4), 4);
}

TEST_F(Q1Mesh, RegularGridPairsEveryCellIntoASquare) {
  const Patch p = grid(12);
  load(p);
  w->xo2d.verb = 50;
  generate();
  check(p);
  // 12 * 12 = 144 cells, each restored from its two triangles, which is also the 100.00 percent in
  // the printed table.
  EXPECT_EQ(count(4), 144);
  EXPECT_EQ(count(3), 0);
  EXPECT_NEAR(w->msh.quality_min, 1, 1e-8);
  EXPECT_TRUE(said("Quadrilaterals -->    144   100.00\n")) << text();
  EXPECT_TRUE(said("<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n"));
  EXPECT_TRUE(said("<<<<<<<<<< Q1 MESH GENERATION >>>>>>>>>>\n"));
}

TEST_F(Q1Mesh, JitteredGridWithTwoSubdomainsIsValidAndReproducible) {
  const Patch p = grid(30, 0.25, 0.5);
  load(p);
  generate();
  check(p);
  EXPECT_GT(count(4), 300);
  // Copied because the second run writes to the same array. The copy counts from 0, so complix c
  // is compared with first[c - 1], and the sizes are asserted equal before that indexing.
  std::vector<xoqms_complix> first(&w->msh.cx[1], &w->msh.cx[1] + w->msh.ncx);
  generate();
  ASSERT_EQ(static_cast<std::size_t>(w->msh.ncx), first.size());
  for (int c = 1; c <= w->msh.ncx; ++c)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w->msh.cx[c].vertex[k], first[c - 1].vertex[k]) << c;
}

TEST_F(Q1Mesh, EmptyDomainHasMeanQualityZero) {
  Patch p = two_triangles();
  // Reference 0 takes both triangles out of the domain. The mean is then over no complixes and
  // must be 0; a NaN from 0 / 0 would fail the comparison.
  p.triangles[0].ref = p.triangles[1].ref = 0;
  load(p);
  generate();
  EXPECT_EQ(count(3) + count(4), 0);
  EXPECT_EQ(w->msh.quality_average, 0);
}

TEST_F(Q1Mesh, DriverRunsTheQuadDominantStagesInOrderAndKeepsTheResult) {
  const Patch p = grid(10, 0.2);
  load(p);
  w->xo2d.verb = 30;
  xoqms_mesh(w);
  ASSERT_EQ(w->error.status, 0) << w->error.text;
  std::vector<std::string> banners;
  // rfind with position 0 matches at the start of the text, so this collects the stage banners in
  // the order they were sent and drops other messages.
  for (const auto &message : recorder.messages)
    if (message.description.rfind("<<<<<<<<<<", 0) == 0) banners.push_back(message.description);
  const std::vector<std::string> expected = {
      "<<<<<<<<<< INITIALIZATION >>>>>>>>>>\n",       "<<<<<<<<<< READ DATA >>>>>>>>>>\n",
      "<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n",      "<<<<<<<<<< Q1 MESH GENERATION >>>>>>>>>>\n",
      "<<<<<<<<<< Q1 MESH OPTIMIZATION >>>>>>>>>>\n", "<<<<<<<<<< RESTORE METRIC >>>>>>>>>>\n",
      "<<<<<<<<<< MESH VALIDATION >>>>>>>>>>\n",      "<<<<<<<<<< RENUMEROTATION >>>>>>>>>>\n",
      "<<<<<<<<<< MESH HISTORY >>>>>>>>>>\n"};
  EXPECT_EQ(banners, expected) << text();
  // Memory mode: the complixes stay for the caller, still a valid mesh.
  ASSERT_NE(w->msh.cx.data, nullptr);
  // Positive areas that add up to the unit square show that jitter, pairing and smoothing left no
  // inverted complix and no hole.
  double area = 0;
  for (int c = 1; c <= w->msh.ncx; ++c)
    if (xoqms_in_subdomain_complix(w, w->msh.cx[c].reference)) {
      EXPECT_GT(signed_area(w->msh, w->msh.cx[c]), 0) << c;
      area += signed_area(w->msh, w->msh.cx[c]);
    }
  EXPECT_NEAR(area, 1, 1e-12);
}

TEST_F(Q1Mesh, DriverStopsAtAFailedReadAndFreesFileModeArrays) {
  load(two_triangles());
  w->xo2d.verb = 30;
  w->xo2d.communication = 1;
  // The directory does not exist, so opening the input fails with status 3, and the missing banner
  // below shows that no later stage began.
  std::snprintf(w->file_dir, sizeof w->file_dir, "%s", "no-such-directory/");
  xoqms_mesh(w);
  EXPECT_EQ(w->error.status, 3) << w->error.text;
  EXPECT_FALSE(said("<<<<<<<<<< EDGE DEFINITION >>>>>>>>>>\n"));
  EXPECT_EQ(w->msh.qvx.data, nullptr);
  EXPECT_EQ(w->msh.cx.data, nullptr);
}

// Smoothing keeps the mesh valid, the boundary in place and the stored
// qualities true, and it improves a jittered grid.
TEST_F(Q1Mesh, SmoothingImprovesAJitteredGridAndKeepsItValid) {
  const Patch p = grid(16, 0.3);
  load(p);
  generate();
  w->xo2d.verb = 50;
  std::vector<Point> boundary;
  for (int v = 1; v <= w->msh.nbv; ++v) boundary.push_back({w->msh.qvx[v].u, w->msh.qvx[v].v});
  const double before = w->msh.quality_average;
  // Cleared after generating, so the "move" lines counted below come from the optimization alone.
  recorder.messages.clear();
  Q_GeometryOptimization(w);
  check(p);
  int moves = 0;
  for (const auto &message : recorder.messages) moves += message.description.rfind("move ", 0) == 0;
  EXPECT_EQ(moves, 10);
  for (int v = 1; v <= w->msh.nbv; ++v) {
    EXPECT_EQ(w->msh.qvx[v].u, boundary[v - 1].u) << v;
    EXPECT_EQ(w->msh.qvx[v].v, boundary[v - 1].v) << v;
  }
  for (int c = 1; c <= w->msh.ncx; ++c) {
    if (!xoqms_in_subdomain_complix(w, w->msh.cx[c].reference)) continue;
    // Saved first, since the evaluation writes its result over the stored quality.
    const double stored = w->msh.cx[c].quality;
    Q_EvalComplixQuality(w, c);
    EXPECT_NEAR(w->msh.cx[c].quality, stored, 1e-12) << c;
  }
  Q_SetComplixQuality(w);
  EXPECT_GT(w->msh.quality_average, before);
}

}  // namespace
