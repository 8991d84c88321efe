/*
 * Runs point fusion and the marking passes on small meshes and checks which points, flags, tags
 * and vertex balls come out. A test numbers its points and triangles, sets flags or tags directly
 * on them where needed, calls the pass and reads the same pointers again. Where warnings matter, a
 * recorder is attached before the call. The fusion tests also check the mesh as a whole, with
 * EXPECT_SOUND or check_mesh.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

// A power of two, so 0.125 and its square are exact in binary and rounding does not decide the row
// that sits exactly on the tolerance.
constexpr double kTol = 0.125;

// Two separate triangles (1, 2, 3) and (4, 5, 6): 5 and 6 copy 2 and 3,
// 4 lies `offset` away from 1 along x. `bFirst` puts the second triangle
// first in the pool.
struct soup {
  Stl_Maillage mesh;
  explicit soup(double offset, bool bFirst = false) {
    const double pts[6][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {offset, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 6; ++i) mesh.addNumberedPoint(i + 1, pts[i]);
    const int a[3] = {1, 2, 3}, b[3] = {4, 5, 6};
    mesh.addNumberedTriangleInDomain(bFirst ? b : a);
    mesh.addNumberedTriangleInDomain(bFirst ? a : b);
  }
  // Collects the distinct points the triangles still refer to. 5 and 6 fuse with 2 and 3 at
  // distance zero, so six points become 4 when corners 1 and 4 stay apart and 3 when they fuse
  // too.
  std::set<Stl_Point *> used() {
    std::set<Stl_Point *> out;
    for (Stl_Triangle *t : real_triangles(mesh))
      for (Stl_Point *p : t->vertex) out.insert(p);
    return out;
  }
};

TEST(Fusion, SurvivorTable) {
  // The reference is the corner point met first in the walk, the other one is met later.
  enum { both = 0, reference = 1, later = 2 };
  struct row {
    const char *what;
    double offset;
    std::uint8_t refFlags, laterFlags;
    int refTag;
    std::size_t survivors;
    int survivor;
    int warnings;
  };
  // A flagged later point wins over a plain reference, unless the reference has a tag. Two
  // required points stay apart at 0.0625 but fuse at 0.00000125, with a warning both times.
  const row rows[] = {
      {"exactly the tolerance apart", kTol, 0, 0, 0, 4, both, 0},
      {"plain and plain", 0.5 * kTol, 0, 0, 0, 3, reference, 0},
      {"required reference, plain later", 0.5 * kTol, kPointRequired, 0, 0, 3, reference, 0},
      {"plain reference, required later", 0.5 * kTol, 0, kPointRequired, 0, 3, later, 0},
      {"plain reference, corner later", 0.5 * kTol, 0, kPointCorner, 0, 3, later, 0},
      {"tagged plain reference absorbs a required point", 0.5 * kTol, 0, kPointRequired, 9, 3, reference, 0},
      {"two required apart", 0.5 * kTol, kPointRequired, kPointRequired, 0, 4, both, 1},
      {"two required very close", 1e-5 * kTol, kPointRequired, kPointRequired, 0, 3, reference, 1},
  };
  for (const row &r : rows)
    for (bool bFirst : {false, true}) {
      SCOPED_TRACE(std::string(r.what) + (bFirst ? ", second triangle first" : ""));
      soup s(r.offset, bFirst);
      recorder rec(s.mesh);
      Stl_Point *ref = point(s.mesh, bFirst ? 4 : 1), *other = point(s.mesh, bFirst ? 1 : 4);
      ref->flags = r.refFlags, other->flags = r.laterFlags, ref->tag = r.refTag;
      // The result is 0 although points are absorbed; with true as first argument the call returns
      // the number of points it released.
      EXPECT_EQ(s.mesh.ressoudePoints(false, kTol), 0);
      const auto used = s.used();
      EXPECT_EQ(used.size(), r.survivors);
      if (r.survivor != both) {
        Stl_Point *kept = r.survivor == reference ? ref : other, *gone = r.survivor == reference ? other : ref;
        EXPECT_TRUE(used.count(kept));
        EXPECT_FALSE(used.count(gone));
        EXPECT_EQ(gone->workPtr, kept);
        // Protection passes to the survivor, even when only the absorbed point had it.
        if (r.refFlags | r.laterFlags) {
          EXPECT_TRUE(kept->flags & kPointFixed);
        }
      }
      EXPECT_EQ(rec.count("required"), r.warnings);
      if (r.warnings) {
        EXPECT_TRUE(rec.said("Fuse required point"));
      }
      EXPECT_SOUND(s.mesh);
    }
}

TEST(Fusion, ZeroToleranceOnlyRenumbersAndRebuilds) {
  soup s(0.01);
  // Spoil the triangle numbers and one ball to show that the call restores them even when it fuses
  // nothing: the second triangle must go from 77 back to 2.
  for (Stl_Triangle *t : real_triangles(s.mesh)) t->number = 77;
  point(s.mesh, 3)->ball = nullptr;
  EXPECT_EQ(s.mesh.ressoudePoints(false, 0), 0);
  EXPECT_EQ(s.used().size(), 6u);
  EXPECT_EQ(point(s.mesh, 6)->number(), 6u);
  EXPECT_EQ(real_triangles(s.mesh)[1]->number, 2);
  EXPECT_SOUND(s.mesh);
}

TEST(Fusion, CollapsedTriangleKeepsItsSlotAndCompactReleasesUnusedPoints) {
  Stl_Maillage mesh;
  // Points 2 and 3 lie 0.01 apart, under the tolerance of 0.1, so the triangle collapses. Points 4
  // and 5 are in no triangle, and their flags decide: required is kept, corner alone is not.
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {1.01, 0, 0}, {5, 5, 5}, {7, 7, 7}}, {{1, 2, 3}});
  point(mesh, 4)->flags = kPointCorner;
  point(mesh, 5)->flags = kPointRequired;
  EXPECT_EQ(mesh.ressoudePoints(true, 0.1), 2);  // the corner-only point and the absorbed copy
  Stl_Triangle *t = real_triangles(mesh)[0];
  EXPECT_EQ(t->vertex[1], t->vertex[2]);
  EXPECT_TRUE(point(mesh, 4)->freed());
  EXPECT_FALSE(point(mesh, 5)->freed());
  EXPECT_SOUND(mesh);
}

TEST(Fusion, FusionPointTurnsAroundTheVertex) {
  Stl_Maillage mesh;
  grid(mesh, 2);
  Stl_Point *inner = point(mesh, 5), *other = point(mesh, 1);
  Stl_Triangle *t = inner->ball->triangle;
  // Edge k joins the two corners other than k, so the edge that starts at corner c is kPrev[c]:
  // for corner 0 it is edge 2, from corner 0 to corner 1.
  const int i = kPrev[inner->ball->index];
  Stl_Triangle *s = other->ball->triangle;
  const int j = kPrev[other->ball->index];
  EXPECT_EQ(mesh.fusionPoint(t, i, s, j), 0);  // a closed fan
  EXPECT_EQ(inner->ball, nullptr);
  EXPECT_SOUND(mesh);
  mesh.buildUsedPointsGrid(0.01);
  EXPECT_EQ(mesh.usedPointsBox->count, 8);
}

TEST(Marking, PropagateFixAndTagBorders) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {5, 5, 5}, {6, 5, 5}, {5, 6, 5}},
        {{1, 2, 3}, {2, 1, 4}, {2, 1, 5}, {6, 7, 8}});
  auto t = real_triangles(mesh);
  // Edge 2 of the first three triangles is the same edge, between points 1 and 2. Only one of them
  // gets the tag and the ridge; the pass must carry both to the other two.
  t[0]->edgeTag[2] = 6;
  t[0]->edgeFlags[2] = kEdgeRidge;
  mesh.propagateAllEdgeProperties();
  for (int i : {1, 2}) {
    EXPECT_EQ(t[i]->edgeTag[2], 6);
    EXPECT_EQ(t[i]->edgeFlags[2], kEdgeRidge);
  }
  // Edge 0 joins points 7 and 8, but this flag must fix point 6 as well.
  t[3]->edgeFlags[0] = kEdgeWholeRequired;
  mesh.markFixedPoints();
  EXPECT_FALSE(point(mesh, 1)->flags & kPointFixed);  // a ridge alone fixes nothing
  for (int n : {6, 7, 8}) EXPECT_TRUE(point(mesh, n)->flags & kPointFixed);
  // A cut edge (code 1) between domains: the composite tag of both sides.
  struct row {
    int tagA, tagB, expected;
  };
  for (const row &r : {row{3, 7, 123}, row{3, 3, 3}}) {
    // Clear what earlier passes left, else the 123 of the first row could still stand where the
    // second row expects 3.
    for (Stl_Triangle *u : t) u->edgeTag[0] = u->edgeTag[1] = u->edgeTag[2] = 0, u->edgeFlags[2] = 0;
    t[0]->tag = r.tagA, t[1]->tag = r.tagB;
    t[1]->flags = 2 << 7;
    t[0]->edgeWord[2] = 1;
    mesh.tagDomainBorderEdges();
    EXPECT_EQ(t[0]->edgeTag[2], r.expected);
    EXPECT_EQ(t[1]->edgeTag[2], r.expected);
  }
}

TEST(Marking, KeptPointsFoundAgain) {
  Stl_Maillage mesh;
  build(mesh, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {9, 9, 9}}, {{1, 2, 3}});
  cln_pool_init(&mesh.keptPoints, 8, 1000);
  // Point 4 lies on point 1, which a triangle uses; point 5 is far from everything.
  for (int n : {4, 5}) *static_cast<Stl_Point **>(cln_pool_alloc(&mesh.keptPoints)) = point(mesh, n);
  mesh.rebuildVertexBalls(false);
  mesh.buildUsedPointsGrid(0.1);
  mesh.relinkRequiredPoints();
  auto *entries = static_cast<Stl_Point **>(cln_pool_item(&mesh.keptPoints, 1));
  EXPECT_EQ(entries[0], nullptr);  // on a used point: dropped
  EXPECT_TRUE(point(mesh, 5)->flags & kPointKept);
  EXPECT_FALSE(point(mesh, 4)->flags & kPointKept);
}

}  // namespace

TEST(Fusion, RebuiltBallsListTheNewestTriangleFirstInOneRunOfNodes) {
  for (bool soupInput : {false, true}) {
    SCOPED_TRACE(soupInput ? "soup" : "shared points");
    Stl_Maillage mesh;
    icosphere(mesh, 2, soupInput);
    // A released triangle in the middle of the pool is in no ball.
    std::vector<Stl_Triangle *> tris = real_triangles(mesh);
    ASSERT_GT(tris.size(), 100u);
    mesh.deleteTriangle(tris[50]);
    mesh.rebuildVertexBalls(false);
    // The balls pushing one node a corner would give.
    std::map<const Stl_Point *, std::vector<std::pair<const Stl_Triangle *, int>>> expected;
    mesh.forEachNumberedTriangle([&](Stl_Triangle *t) {
      // Inserting at the front puts the triangle walked last first. The corner order would show
      // only if one triangle had the same point at two corners.
      for (int k : {1, 2, 0}) {
        auto &ball = expected[t->vertex[k]];
        ball.insert(ball.begin(), {t, k});
      }
    });
    std::size_t nodes = 0;
    for (const auto &[p, ball] : expected) {
      std::vector<std::pair<const Stl_Triangle *, int>> got;
      const Stl_BallNode *previous = nullptr;
      // The size bound ends the loop on a circular list but lets one extra node in: with 6
      // expected it stops after 7, so the comparison below fails instead of the test hanging.
      for (const Stl_BallNode *n = p->ball; n && got.size() <= ball.size(); previous = n, n = n->next) {
        got.push_back({n->triangle, static_cast<int>(n->index)});
        if (previous) {
          EXPECT_EQ(n, previous + 1);
        }
      }
      EXPECT_EQ(got, ball);
      nodes += got.size();
    }
    // Three nodes a triangle, less the one released after the list was taken.
    EXPECT_EQ(nodes, 3 * (tris.size() - 1));
    const auto problems = check_mesh(mesh);
    EXPECT_TRUE(problems.empty()) << describe(problems);
  }
}
