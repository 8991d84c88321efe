// Optimisation of the Q1 mesh: each local rewrite on a hand-made complix
// mesh, every rewrite of real meshes followed by the mesh checker, the
// splitting threshold and the whole stage.

#include <algorithm>
#include <functional>
#include <vector>

#include "plexura/tests/kernel/xoqms_m/xoqms_patch.h"

namespace {

using xoqms_test::grid;
using xoqms_test::normalised;
using xoqms_test::Patch;
using xoqms_test::Point;
using xoqms_test::Polygon;
using xoqms_test::Q1Mesh;

// Runs the quadrilateral mesh rewrites singly on small hand-set meshes, repeatedly on generated
// grids, and within the whole optimisation stage. The fixture adds nothing to Q1Mesh, whose hand,
// or load followed by generate, fills the mesh reached through w; a test then calls the mesher on
// it and reads the same arrays back. Complix and vertex numbers start at 1, corner and side
// indices at 0, and a mark of 0 means a removed complix. Changes to the mesh are followed by
// check_complixes or check_optimised, which compare neighbours, degrees, area and qualities.
struct Q1Optimisation : Q1Mesh {};

// A quadrilateral between two interior vertices of three quadrilaterals
// each (9 and 10), in a ring of eight boundary vertices.
const std::vector<Point> kCollapsePoints = {{0.5, -0.5}, {1.3, -0.9}, {1.7, 0},     {1.3, 0.9}, {0.5, 0.5},
                                            {-0.3, 0.9}, {-0.7, 0},   {-0.3, -0.9}, {0, 0},     {1, 0}};
// Corner order matters: in the first complix, corners 0 and 2 are the interior vertices 9 and 10,
// while corners 1 and 3 are the boundary vertices 1 and 5. The corner index passed to the collapse
// therefore picks an allowed or a refused pair.
const std::vector<Polygon> kCollapseComplixes = {
    {9, 1, 10, 5}, {1, 9, 7, 8}, {9, 5, 6, 7}, {10, 1, 2, 3}, {5, 10, 3, 4}};
// Cases may leave some ears unused: hand gives such points a complix of -1, and the checker skips
// them.
const std::vector<Point> kSquareAndEars = {{0, 0},      {1, 0},     {1, 1},    {0, 1},
                                           {0.5, -0.5}, {1.5, 0.5}, {0.5, 1.5}};
// Vertex 6 of valence three: two quadrilaterals and a triangle.
const std::vector<Point> kValence3Points = {{1, 0}, {0.8, 1}, {-0.5, 0.87}, {-1.2, 0}, {-0.5, -0.87}, {0, 0}};
// Vertex 8 in three quadrilaterals, one of them nearly flat at 2 beside a triangle.
const std::vector<Point> kMovePoints = {{1, 0},        {0.35, 0.45}, {-0.5, 0.87}, {-1.1, 0},
                                        {-0.5, -0.87}, {0.6, -1.0},  {1.1, 0.9},   {0, 0}};
// Corner 3 is reflex, as 0.4 + 0.4 is below 1, the line through vertices 2 and 4. Both triangles
// on diagonal 1-3 still have positive area, 0.2 each.
const std::vector<Point> kDart = {{0, 0}, {1, 0}, {0.4, 0.4}, {0, 1}};

TEST_F(Q1Optimisation, EachRewriteOnAHandMadeMesh) {
  struct Case {
    const char *name;
    std::vector<Point> points;
    // Vertices 1 to this number lie on the boundary, so the same points can be tried with more or
    // fewer interior vertices.
    int boundary;
    std::vector<Polygon> complixes;
    std::function<bool(xow *)> rewrite;
    std::vector<Polygon> expected;  // empty: nothing changes
  };
  // The adjacent swap shows how to read the results: the square is cut along 2-4, half 1-2-4 joins
  // ear 5 as {1, 5, 2, 4}, and half 2-3-4 joins ear 6 as {2, 6, 3, 4}. For merges the last
  // argument is a side: side 2 of {1, 2, 3} runs from 3 to 1, the shared diagonal.
  const Case cases[] = {
      {"collapse",
       kCollapsePoints,
       8,
       kCollapseComplixes,
       [](xow *x) { return Q_CollapseQuad(x, 1, 0); },
       {{1, 2, 3, 9}, {1, 9, 7, 8}, {3, 4, 5, 9}, {5, 6, 7, 9}}},
      {"no collapse towards the boundary",
       kCollapsePoints,
       8,
       kCollapseComplixes,
       [](xow *x) { return Q_CollapseQuad(x, 1, 1); },
       {}},
      {"adjacent swap",
       kSquareAndEars,
       7,
       {{1, 2, 3, 4}, {2, 1, 5}, {3, 2, 6}},
       [](xow *x) { return Q_SwapAdjacent(x, 1, 0); },
       {{1, 5, 2, 4}, {2, 6, 3, 4}}},
      // Equal degree costs: the diagonal from corner 1 to corner 3.
      {"opposite swap",
       kSquareAndEars,
       7,
       {{1, 2, 3, 4}, {2, 1, 5}, {4, 3, 7}},
       [](xow *x) { return Q_SwapOpposite(x, 1, 0); },
       {{1, 5, 2, 4}, {2, 3, 7, 4}}},
      {"triangle move",
       kMovePoints,
       7,
       {{8, 1, 2, 3}, {2, 1, 7}, {8, 3, 4, 5}, {8, 5, 6, 1}},
       [](xow *x) { return Q_MoveTriangle(x, 1, 0); },
       {{1, 7, 2, 8}, {2, 3, 8}, {3, 4, 5, 8}, {1, 8, 5, 6}}},
      {"valence-3 removal",
       kValence3Points,
       5,
       {{6, 1, 2, 3}, {1, 6, 5}, {6, 3, 4, 5}},
       [](xow *x) { return Q_RemoveValence3(x, 1, 0); },
       {{1, 2, 3}, {1, 3, 4, 5}}},
      {"doublet of quadrilaterals",
       {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {0.8, 0.8}},
       4,
       {{5, 2, 3, 4}, {2, 5, 4, 1}},
       [](xow *x) { return Q_RemoveDoublet(x, 1, 0); },
       {{1, 2, 3, 4}}},
      {"doublet with a triangle",
       {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1.2, 1.2}},
       4,
       {{5, 2, 3, 4}, {2, 5, 4}},
       [](xow *x) { return Q_RemoveDoublet(x, 1, 0); },
       {{2, 3, 4}}},
      {"merge into a square",
       kSquareAndEars,
       7,
       {{1, 2, 3}, {1, 3, 4}},
       [](xow *x) { return Q_MergeTriangles(x, 1, 2); },
       {{1, 2, 3, 4}}},
      {"no merge into a dart on the boundary",
       kDart,
       4,
       {{1, 2, 3}, {1, 3, 4}},
       [](xow *x) { return Q_MergeTriangles(x, 1, 2); },
       {}},
      {"merge into a dart with two interior corners",
       kDart,
       2,
       {{1, 2, 3}, {1, 3, 4}},
       [](xow *x) { return Q_MergeTriangles(x, 1, 2); },
       {{1, 2, 3, 4}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    hand(c.points, c.boundary, c.complixes);
    // Checking the hand-made mesh first ties a failure after the rewrite to the rewrite itself.
    // The -1 turns off the count of boundary sides, since hand_patch holds no ring.
    check_complixes(hand_patch, false, false, -1);
    std::vector<Polygon> before;
    for (const Polygon &p : c.complixes) before.push_back(normalised(p));
    std::sort(before.begin(), before.end());
    EXPECT_EQ(c.rewrite(w), !c.expected.empty());
    // A refused rewrite must also leave the mesh untouched, so the starting polygons become the
    // expected ones.
    std::vector<Polygon> expected = c.expected.empty() ? before : c.expected;
    for (Polygon &p : expected) p = normalised(p);
    std::sort(expected.begin(), expected.end());
    // Both lists are rotated to the smallest vertex and sorted, so complix numbering and first
    // corner don't matter, but orientation does.
    EXPECT_EQ(alive_complixes(), expected);
    check_complixes(hand_patch, false, false, -1);
  }
}

TEST_F(Q1Optimisation, CollapseMovesTheKeptVertexToTheMiddleAndRemovesTheOther) {
  hand(kCollapsePoints, 8, kCollapseComplixes);
  ASSERT_TRUE(Q_CollapseQuad(w, 1, 0));
  EXPECT_EQ(w->msh.qvx[9].u, 0.5);
  EXPECT_EQ(w->msh.qvx[9].v, 0);
  // Vertices 9 and 10 had three complixes each and shared the collapsed one: 3 + 3 - 2 = 4.
  EXPECT_EQ(w->msh.qvx[9].degree, 4);
  EXPECT_EQ(w->msh.qvx[10].complix, 0);
  ASSERT_EQ(Q_Compact(w), 0);
  EXPECT_EQ(w->msh.ncx, 4);
  // Ten points and four box corners made 14 vertices; compaction drops vertex 10.
  EXPECT_EQ(w->msh.nv, 13);
  check_complixes(hand_patch, false, false, -1);
}

// Every rewrite made on grids and lattices with some cells cut around their
// centre, where pairing leaves many triangles, leaves a valid mesh.
TEST_F(Q1Optimisation, EveryRewriteOfALatticeKeepsTheMeshValid) {
  using Rewrite = bool (*)(xow *, std::int32_t, int);
  const Rewrite quadrilateral_rewrites[] = {Q_CollapseQuad, Q_SwapAdjacent,   Q_SwapOpposite,
                                            Q_MoveTriangle, Q_RemoveValence3, Q_RemoveDoublet};
  // Indexed like the rewrites above, with slot 6 for triangle merges.
  int made[7] = {};
  for (const Patch &p :
       {grid(10, 0.3, 0.5, false, 3), grid(10, 0, 0.5, true, 2), grid(9, 0.4, 0.5, true, 4)}) {
    load(p);
    generate();
    // With sources, the checker reads mark as a source triangle number. From here on it only tells
    // live complixes from removed ones, so each gets a plain nonzero value.
    for (int c = 1; c <= w->msh.ncx; ++c) w->msh.cx[c].mark = 1;
    for (int round = 0; round < 3; ++round) {
      for (int r = 0; r <= 6; ++r)
        for (int c = 1; c <= w->msh.ncx; ++c) {
          const xoqms_complix &x = w->msh.cx[c];
          if (x.mark == 0 || !xoqms_in_subdomain_complix(w, x.reference)) continue;
          const bool quad = x.corner_count == 4;
          // Rewrites 0 to 5 start from a quadrilateral and number 6 from a triangle; other
          // pairings are skipped.
          if ((r < 6) != quad) continue;
          for (int k = 0; k < x.corner_count; ++k) {
            const bool done = r < 6 ? quadrilateral_rewrites[r](w, c, k) : Q_MergeTriangles(w, c, k);
            if (!done) continue;
            ++made[r];
            check_optimised(p);
            // A failed ASSERT inside the checker returns only from the checker, so without this
            // the loop would go on rewriting a broken mesh.
            if (HasFailure()) return;
            // The rewrite may have removed complix c or changed its corners, so its remaining
            // corners are not tried.
            break;
          }
        }
    }
  }
  // The meshes exercise every quadrilateral rewrite (merges: the table above).
  for (int r = 0; r < 6; ++r) EXPECT_GT(made[r], 0) << r;
}

TEST_F(Q1Optimisation, SplitsAQuadrilateralOfQualityUpToFiveHundredths) {
  for (const double quality : {0.05, 0.0500001}) {
    SCOPED_TRACE(quality);
    hand(kSquareAndEars, 7, {{1, 2, 3, 4}});
    // Overwrites the quality computed by hand, so the threshold is tested apart from the shape:
    // 0.05 itself splits, 0.0500001 does not.
    w->msh.cx[1].quality = quality;
    const int splits = Q_SplitComplix(w);
    if (quality > 0.05) {
      EXPECT_EQ(splits, 0);
      EXPECT_EQ(alive_complixes(), std::vector<Polygon>({{1, 2, 3, 4}}));
      continue;
    }
    EXPECT_EQ(splits, 1);
    // Equal qualities on both diagonals: the one from corner 1 to corner 3.
    EXPECT_EQ(alive_complixes(), std::vector<Polygon>({{1, 2, 4}, {2, 3, 4}}));
    // Vertex 2 is on the new diagonal and goes from one complix to two. Vertex 3 is left only in
    // the added triangle, so its link has to move from complix 1 to 2.
    EXPECT_EQ(w->msh.qvx[2].degree, 2);
    EXPECT_EQ(w->msh.qvx[3].complix, 2);
    check_complixes(hand_patch, false, false, -1);
  }
}

TEST_F(Q1Optimisation, SplittingGrowsAFullComplixArray) {
  hand(kSquareAndEars, 7, {{1, 2, 3, 4}});
  // Slot 0 is unused, so the second triangle needs index 2 and a capacity of at least 3.
  w->msh.cx.capacity = 2;  // room for the quadrilateral only
  w->msh.cx[1].quality = 0;
  EXPECT_EQ(Q_SplitComplix(w), 1);
  EXPECT_EQ(w->error.status, 0);
  EXPECT_GE(w->msh.cx.capacity, 3);
  check_complixes(hand_patch, false, false, -1);
}

TEST_F(Q1Optimisation, AnIdleMeshMakesOneIteration) {
  const Patch p = grid(8);
  load(p);
  generate();
  w->xo2d.verb = 50;
  // Drops the messages of generation, leaving only those of the optimisation to be matched.
  recorder.messages.clear();
  Q_TopologyOptimization(w);
  std::vector<std::string> iterations;
  for (const auto &message : recorder.messages)
    if (message.description.find(" -- ") != std::string::npos) iterations.push_back(message.description);
  // The regular 8 x 8 grid pairs into 64 squares, so the first iteration finds nothing to do and
  // must also be the last.
  EXPECT_EQ(iterations, std::vector<std::string>({"1 -- 0 swaps - 0 removes - 0 merges\n"}));
  EXPECT_TRUE(said("Quadrilaterals -->     64   100.00\n")) << text();
}

TEST_F(Q1Optimisation, StageGivesAValidBetterMeshAndKeepsTheBoundary) {
  for (const Patch &p : {grid(20, 0.45, 0.5), grid(20, 0.2, 0.5, true)}) {
    load(p);
    generate();
    const double before = w->msh.quality_average;
    std::vector<Point> boundary;
    // Copied because the stage works on the same vertex array; the later comparison is exact, with
    // no tolerance.
    for (int v = 1; v <= w->msh.nbv; ++v) boundary.push_back({w->msh.qvx[v].u, w->msh.qvx[v].v});
    w->xo2d.verb = 30;
    ASSERT_EQ(Q_Q1MeshOptimization(w), 0) << w->error.text;
    EXPECT_TRUE(said("<<<<<<<<<< Q1 MESH OPTIMIZATION >>>>>>>>>>\n"));
    check_optimised(p);
    EXPECT_GE(w->msh.quality_average, before);
    // 0.05 is the quality up to which quadrilaterals are split, so none that poor may remain.
    EXPECT_GT(w->msh.quality_min, 0.05);
    for (int v = 1; v <= w->msh.nbv; ++v) {
      EXPECT_EQ(w->msh.qvx[v].u, boundary[v - 1].u) << v;
      EXPECT_EQ(w->msh.qvx[v].v, boundary[v - 1].v) << v;
    }
  }
}

}  // namespace
