#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "cleaner/kernel/clean/hole.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/collide/patch_remesh.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/kernel/collide/tri_maille.h"
#include "cleaner/tavrel/srcC/pm_glue.h"
#include "cleaner/tavrel/srcC/pm_state.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "cleaner/tests/kit/self_intersect.h"
#include "surface_io.h"

namespace {

using namespace cln_test;
using qv_surfaces::Surface;

constexpr double kTol = 0.002;

// One seed triangle (0, 0, 0), (1, 0, 0), (0, 1, 0) and cut points put on it by hand.
struct Seed {
  Stl_Maillage m;
  Stl_Intersection r;
  Stl_Triangle *s = nullptr;
  std::unique_ptr<Stl_TriMaille_ST> w;
  Seed() {
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
    m.tolerance = kTol;
    const cln_box_count box{-0.1, 1.1, -0.1, 1.1, -0.1, 0.1, 16};
    m.grid.build(box, kTol);
    s = real_triangles(m)[0];
    r.init(&m, kTol, 0);
    w = std::make_unique<Stl_TriMaille_ST>(&m);
  }
  // A cut point at x with the code on the seed, as step n of a line.
  Stl_Point *cut(point3 x, int code, int n, Stl_Point *existing = nullptr) {
    Stl_Point *p = existing ? existing : m.newPointAt(x.data());
    r.lineNumber = n;
    r.curPoint = p;
    r.decoupe_Tri(s, code >= 3 ? code - 3 : code < 0 ? 0 : code, code);
    return p;
  }
  void build_patch() {
    w->initPatch(s, 0, kTol);
    w->setFrame();
    w->build2DGrid();
    w->collectPoints();
    w->storeFron();
    w->storeRequiredEdges();
  }
  int inner() const { return w->edgeCount() - w->nContour; }
};

TEST(PatchBuilding, PointsContourAndSegments) {
  // Seed edges: 0 from (1,0,0) to (0,1,0), 1 from (0,1,0) to (0,0,0), 2 from (0,0,0) to (1,0,0).
  {
    SCOPED_TRACE("a point within the tolerance of a corner is that corner");
    Seed f;
    f.cut({1 - 0.5 * kTol, 0.2 * kTol, 0}, 2, 5);
    f.build_patch();
    EXPECT_EQ(f.w->np, 3);
    EXPECT_EQ(f.w->nContour, 3);
    EXPECT_EQ(f.w->edgeCount(), 3);
  }
  {
    SCOPED_TRACE("a segment from edge 0 to edge 1 is one inner edge");
    Seed f;
    f.cut({0.5, 0.5, 0}, 0, 5);
    f.cut({0, 0.3, 0}, 1, 6);
    f.build_patch();
    EXPECT_EQ(f.w->np, 5);
    EXPECT_EQ(f.w->nContour, 5);
    EXPECT_EQ(f.inner(), 1);
  }
  {
    SCOPED_TRACE("a segment between two corners adds no edge");
    Seed f;
    f.cut({1, 0, 0}, 3, 5, f.s->vertex[1]);
    f.cut({0, 1, 0}, 4, 6, f.s->vertex[2]);
    f.build_patch();
    EXPECT_EQ(f.w->np, 3);
    EXPECT_EQ(f.inner(), 0);
  }
  {
    SCOPED_TRACE("a cut point on a required edge is left out and the edge marked");
    Seed f;
    recorder rec(f.m);
    f.s->edgeFlags[2] |= 0x10;
    f.cut({0.4, 0, 0}, 2, 5);
    f.cut({0.3, 0.3, 0}, -1, 6);
    f.build_patch();
    EXPECT_TRUE(rec.said("Required edge, triangle"));
    EXPECT_EQ(f.s->edgeFlags[2] & 0x20, 0x20);
    EXPECT_EQ(f.w->nContour, 3) << "the point on the required edge is no contour point";
    EXPECT_EQ(f.inner(), 0) << "nor the end of a segment";
    EXPECT_EQ(f.s->edgeFlags[0] & 0x40, 0x40);
  }
  {
    SCOPED_TRACE("an inner line through the triangle from a corner");
    Seed f;
    f.cut({0.25, 0.25, 0}, -1, 5);
    f.cut({0.5, 0.5, 0}, 0, 6);
    f.build_patch();
    EXPECT_EQ(f.w->np, 5);
    EXPECT_EQ(f.inner(), 1);
  }
}

TEST(PatchBuilding, APointPastTheCapacityIsLeftOut) {
  // The capacity lowered to 10 points: the eighth inner point is the eleventh.
  Seed f;
  recorder rec(f.m);
  f.w->maxPoints = 10;
  for (int k = 0; k < 8; ++k) f.cut({0.1 + 0.05 * k, 0.1, 0}, -1, 5 + 2 * k);
  f.build_patch();
  EXPECT_EQ(f.w->np, 10);
  EXPECT_TRUE(rec.said("addPointMaille"));
  EXPECT_EQ(rec.count("over"), 1);
}

TEST(PatchBuilding, CrossingSegmentsAreSplitAndTheContourSorted) {
  // Two lines of two different steps cross inside the seed: both split at a
  // new point (a mesh point of the grid when one lies there).
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "an existing mesh point at the crossing" : "a new point");
    Seed f;
    const point3 x = {0.3, 0.3, 0};
    Stl_Point *there = nullptr;
    if (existing) {
      there = f.m.newPointAt(x.data());
      const double at[3] = {there->x, there->y, there->z};
      f.m.grid.insertPoint(there, at);
    }
    f.cut({0.6, 0, 0}, 2, 5);
    f.cut({0, 0.6, 0}, 1, 6);  // segment (0.6, 0) - (0, 0.6)
    f.cut({0.1, 0.1, 0}, -1, 10);
    f.cut({0.5, 0.5, 0}, 0, 11);  // segment (0.1, 0.1) - (0.5, 0.5)
    f.build_patch();
    ASSERT_EQ(f.inner(), 2);
    const int before = f.w->np;
    EXPECT_GT(f.w->fixContourTgt() + f.w->fixContourSct(), 0);
    EXPECT_EQ(f.w->np, before + 1);
    Stl_Point *made = f.w->points[before];
    EXPECT_NEAR(made->x, 0.3, 1e-6);
    EXPECT_NEAR(made->y, 0.3, 1e-6);
    if (existing) {
      EXPECT_EQ(made, there);
    }
    EXPECT_EQ(f.inner(), 4) << "two edges each split in two";
    EXPECT_EQ(f.w->sortContour(), 1);
    // The contour comes back to its start through the six contour points.
    ASSERT_EQ(f.w->nContour, 6);
    for (int i = 0; i < f.w->nContour; ++i)
      EXPECT_EQ(f.w->edges[2 * i + 1], f.w->edges[2 * ((i + 1) % f.w->nContour)]);
  }
}

TEST(PatchBuilding, PointsTooCloseAndDuplicateEdges) {
  Seed f;
  recorder rec(f.m);
  f.cut({0.5, 0.5, 0}, 0, 5);
  f.cut({0, 0.5, 0}, 1, 6);
  f.cut({0.5, 0.5, 0}, 0, 8, cln_cut_points(f.s)->next->point);
  f.cut({0, 0.5, 0}, 1, 9, cln_cut_points(f.s)->next->point);  // the same segment again
  f.build_patch();
  EXPECT_EQ(f.inner(), 1) << "stored once";
  // An edge shorter than a thousandth of the half tolerance is reported, not changed.
  Seed g;
  recorder rec2(g.m);
  g.cut({0.5, 0.5, 0}, 0, 5);
  g.cut({0.2, 0.2, 0}, -1, 6);
  g.build_patch();
  ASSERT_EQ(g.inner(), 1);
  const int a = static_cast<int>(g.w->edges[g.w->lastEdgeIndex - 1]) - 1, b = static_cast<int>(g.w->edges[g.w->lastEdgeIndex]) - 1;
  g.w->coords2d[2 * b] = g.w->coords2d[2 * a] + 0.0001 * g.w->halfTol;
  g.w->coords2d[2 * b + 1] = g.w->coords2d[2 * a + 1];
  const int edges = g.w->edgeCount();
  EXPECT_EQ(g.w->fixContourTgt(), 0);
  EXPECT_TRUE(rec2.said("Points are too close"));
  EXPECT_EQ(g.w->edgeCount(), edges);
}

TEST(CutPoints, SnappedToEdgeEndsAndMergedAlongAnEdge) {
  // Edge 2 runs from vertex 0 (0, 0, 0) to vertex 1 (1, 0, 0).
  Seed f;
  Stl_Bool cleaner(&f.m, 0.05, 15.0, 0.01);
  cleaner.tolerance = 0.01;
  Stl_Point *nearStart = f.cut({0.005, 0, 0}, 2, 5);
  f.cut({0.995, 0, 0}, 2, 7);
  f.cut({0.5, 0, 0}, 2, 9);
  EXPECT_EQ(cleaner.snapIntersectionPoints(), 2);
  const Stl_PntIntersection *mid = cln_cut_points(f.s), *end = mid->next, *start = end->next;
  EXPECT_EQ(mid->code, 2);
  EXPECT_EQ(end->code, kNext[2] + 3);
  EXPECT_EQ(end->point, f.s->vertex[1]);
  EXPECT_EQ(start->code, 2 + 3);
  EXPECT_EQ(start->point, f.s->vertex[0]);
  EXPECT_NE(nearStart, start->point);
  EXPECT_EQ(cleaner.snapIntersectionPoints(), 0) << "nothing left to snap";

  // Two consecutive records on edge 1 closer than the tolerance meet at
  // their midpoint; a fixed one stays and the other comes onto it; a
  // vertex-coded record is given its vertex.
  for (const bool fixed : {false, true}) {
    Seed g;
    Stl_Bool merge(&g.m, 0.05, 15.0, 0.01);
    merge.tolerance = 0.01;
    Stl_Point *a = g.cut({0, 0.5, 0}, 1, 5), *b = g.cut({0, 0.506, 0}, 1, 6);
    if (fixed) a->flags |= kPointFixed;
    g.cut({0, 0, 0}, 3, 7, b);  // vertex code 3: vertex 1, the record holding another point
    EXPECT_EQ(merge.mergeIntersectionPoints(), 2);
    EXPECT_EQ(cln_cut_points(g.s)->point, g.s->vertex[1]);
    EXPECT_FLOAT_EQ(a->y, fixed ? 0.5f : 0.503f);
    EXPECT_FLOAT_EQ(b->y, a->y);
  }
}

// A mesh from a surface; points merged by position.
struct Remesh {
  Stl_Maillage m;
  std::unique_ptr<Stl_Bool> cleaner;
  explicit Remesh(const Surface &s) {
    std::vector<point3> pts(s.xyz.begin(), s.xyz.end());
    std::vector<tri3> tris;
    for (const auto &t : s.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    build(m, pts, tris);
    link_opposite(m);
    m.refreshAllNormals();
    m.rebuildPointGrid(kTol);
    m.tolerance = kTol;
    cleaner = std::make_unique<Stl_Bool>(&m, 0.05, 15.0, 0.1);
    cleaner->overlapDistance = 0.01;
    cleaner->overlapCos = 0.9659;
    cleaner->boolMinSize = kTol;
  }
  void traceAndRemesh() {
    cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
    cleaner->Intersection(1, 10);
    cleaner->remeshPatches(0);
  }
  Surface surface() {
    Surface s;
    std::map<const Stl_Point *, int> id;
    for (Stl_Triangle *t : real_triangles(m)) {
      std::array<int, 3> tri{};
      for (int k = 0; k < 3; ++k) {
        const auto [it, added] = id.emplace(t->vertex[k], static_cast<int>(s.xyz.size()));
        if (added) s.xyz.push_back({t->vertex[k]->x, t->vertex[k]->y, t->vertex[k]->z});
        tri[static_cast<std::size_t>(k)] = it->second;
      }
      s.triangles.push_back(tri);
    }
    return s;
  }
};

Surface crossing_strips() {
  Surface s;
  s.xyz = {{-1, -0.2, 0}, {1, -0.2, 0}, {1, 0.2, 0}, {-1, 0.2, 0}, {0.1, -0.5, -1}, {0.1, 0.5, -1}, {0.1, 0.5, 1}, {0.1, -0.5, 1}};
  s.triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
  return s;
}

TEST(RemeshPatches, TracedStripsBecomeTriangulationsSharingTheirCut) {
  Remesh r(crossing_strips());
  ASSERT_GT(crossing_pairs(r.surface()), 0);
  r.traceAndRemesh();
  EXPECT_EQ(crossing_pairs(r.surface()), 0);
  EXPECT_SOUND(r.m);
  const auto tris = real_triangles(r.m);
  EXPECT_GT(tris.size(), 4u);
  for (Stl_Triangle *t : tris) {
    EXPECT_EQ(cln_cut_points(t), nullptr);
    EXPECT_EQ(cln_tri_link_code(t), 2) << "every triangle was replaced";
  }
  // Both strips hold the crossing x = 0.1, z = 0 as edges from y = -0.2 to 0.2.
  for (const bool flat : {true, false}) {
    double covered = 0;
    for (Stl_Triangle *t : tris) {
      if ((std::fabs(t->vertex[0]->z) + std::fabs(t->vertex[1]->z) + std::fabs(t->vertex[2]->z) == 0) != flat) continue;
      for (int e = 0; e < 3; ++e) {
        const Stl_Point *a = t->vertex[kNext[e]], *b = t->vertex[kPrev[e]];
        if (std::fabs(a->x - 0.1) < 1e-6 && std::fabs(b->x - 0.1) < 1e-6 && a->z == 0 && b->z == 0 && a->y < b->y)
          covered += b->y - a->y;
      }
    }
    // Each piece of the line is an edge of the triangles on one side of it.
    EXPECT_NEAR(covered, 0.4, 1e-5) << (flat ? "flat strip" : "upright strip");
  }
}

TEST(RemeshPatches, ACubeThroughASquareIsCutAlongItsLoop) {
  const Surface s = cube_through_square();
  Remesh r(s);
  r.traceAndRemesh();
  EXPECT_EQ(crossing_pairs(r.surface()), 0);
  EXPECT_SOUND(r.m);
  // The square's triangles keep the square: their areas add up to 16.
  double area = 0;
  for (Stl_Triangle *t : real_triangles(r.m)) {
    if (t->vertex[0]->z != 0 || t->vertex[1]->z != 0 || t->vertex[2]->z != 0) continue;
    area += 0.5 * ((t->vertex[1]->x - t->vertex[0]->x) * (t->vertex[2]->y - t->vertex[0]->y) -
                   (t->vertex[2]->x - t->vertex[0]->x) * (t->vertex[1]->y - t->vertex[0]->y));
  }
  EXPECT_NEAR(area, 16, 1e-4);
}

// The collision pass's cutting step alone on the cube through a square: one
// line traced, every crossing cut, the square's area kept, and the mesh
// rebuilt whole: the cube and the square meet along the loop (edges of four
// triangles), no other edge open or multiple.
TEST(RemeshPatches, IntersComputeCutsRemeshesAndRebuilds) {
  Remesh r(cube_through_square());
  r.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
  Stl_BoolParams params(5 * kTol);
  params.Bool_minSize = kTol;
  std::int64_t id = 10;
  EXPECT_EQ(r.cleaner->intersCompute(0x80000, params, &id), 1);
  EXPECT_EQ(r.cleaner->nbIntersections, 1);
  const Surface out = r.surface();
  EXPECT_EQ(crossing_pairs(out), 0);
  const auto topo = qv_surfaces::surface_topology(out);
  EXPECT_GT(topo.nonmanifold_edges, 0);
  EXPECT_EQ(topo.boundary_edges, 4) << "the square's own border";
  double area = 0;
  for (const auto &t : out.triangles) {
    const auto &a = out.xyz[t[0]], &b = out.xyz[t[1]], &c = out.xyz[t[2]];
    if (a[2] != 0 || b[2] != 0 || c[2] != 0) continue;
    area += 0.5 * std::fabs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]));
  }
  EXPECT_NEAR(area, 16, 1e-4);
}

TEST(RemeshPatches, SeedsWithoutNewPointsAndRequiredSeeds) {
  // A seed whose only cut point is one of its corners is reused whole,
  // unlinked and listed; a required seed is left as it is.
  for (const bool required : {false, true}) {
    Remesh r(crossing_strips());
    recorder rec(r.m);
    Stl_Triangle *t = real_triangles(r.m)[0];
    if (required) t->edgeFlags[0] |= 0x04;
    Stl_Intersection tr;
    tr.init(&r.m, kTol, 0);
    tr.lineNumber = 5;
    tr.curPoint = t->vertex[1];
    tr.decoupe_Tri(t, 0, 3);
    r.cleaner->remeshPatches(0);
    ASSERT_TRUE(t->real());
    if (required) {
      EXPECT_TRUE(rec.said("Required triangle"));
      EXPECT_EQ(t->edgeFlags[0] & 0x40, 0x40);
      EXPECT_NE(cln_cut_points(t), nullptr);
      continue;
    }
    EXPECT_EQ(cln_cut_points(t), nullptr);
    int listed = 0;
    cln_pool_first(&r.m.remeshList);
    while (auto *e = static_cast<Stl_Triangle **>(cln_pool_next(&r.m.remeshList))) listed += *e == t;
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(real_triangles(r.m).size(), 4u);
    EXPECT_SOUND(r.m);
  }
}

// A patch mesher that fails with a code of its own or throws.
struct failing_mesher {
  static inline bool throws = false;
  static inline int calls = 0;
  static tavrel::word run(tavrel::pm_patch *, tavrel::word, tavrel::word, tavrel::surface_eval, tavrel::word,
                          tavrel::pm_patch_mesh *) {
    ++calls;
    if (throws) throw std::runtime_error("mesher double");
    tavrel::pm_set_error_code(1001);
    return 0;
  }
};

TEST(RemeshPatches, AMesherFailureOrThrowLeavesTheSeedsAndFreesTheLock) {
  const cln_patch_mesher_fn saved = cln_patch_mesher;
  cln_patch_mesher = failing_mesher::run;
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws);
    failing_mesher::throws = throws;
    failing_mesher::calls = 0;
    Remesh r(crossing_strips());
    recorder rec(r.m);
    r.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
    r.cleaner->Intersection(1, 10);
    std::map<Stl_Triangle *, std::array<Stl_Point *, 3>> before;
    for (Stl_Triangle *t : real_triangles(r.m)) before[t] = {t->vertex[0], t->vertex[1], t->vertex[2]};
    r.cleaner->remeshPatches(0);
    EXPECT_GT(failing_mesher::calls, 0);
    EXPECT_TRUE(rec.said("tavrel Remesh ier: "));
    EXPECT_EQ(rec.said("remplace"), throws);
    // Every seed stays as it was, its cut points with it.
    ASSERT_EQ(real_triangles(r.m).size(), before.size());
    for (Stl_Triangle *t : real_triangles(r.m)) {
      ASSERT_TRUE(before.count(t));
      EXPECT_EQ(before[t], (std::array<Stl_Point *, 3>{t->vertex[0], t->vertex[1], t->vertex[2]}));
      EXPECT_NE(cln_cut_points(t), nullptr);
    }
    bool taken = false;
    std::thread other([&] {
      std::unique_lock<std::mutex> lock(tavrel::pm_patch_mesher_lock(), std::try_to_lock);
      taken = lock.owns_lock();
    });
    other.join();
    EXPECT_TRUE(taken) << "the lock is free at once";
  }
  cln_patch_mesher = saved;
}

TEST(RemeshPatches, OnlyTheNumberedSeedASliverAndTheGlueLeftBehind) {
  // Two strips' worth of triangles, each with a point inside: with a number
  // only that triangle is remeshed.
  Remesh r(crossing_strips());
  r.m.tolerance = kTol;
  const auto tris = real_triangles(r.m);
  Stl_Intersection tr;
  tr.init(&r.m, kTol, 0);
  for (std::size_t k = 0; k < 2; ++k) {
    Stl_Triangle *t = tris[k];
    double c[3] = {0, 0, 0};
    for (const Stl_Point *p : t->vertex) c[0] += p->x / 3, c[1] += p->y / 3, c[2] += p->z / 3;
    tr.lineNumber = 5 + static_cast<int>(k);
    tr.curPoint = r.m.newPointAt(c);
    tr.decoupe_Tri(t, 0, -1);
  }
  r.cleaner->remeshPatches(static_cast<int>(cln_pool_index_of(&r.m.triangles, tris[1])));
  EXPECT_TRUE(tris[0]->real());
  EXPECT_NE(cln_cut_points(tris[0]), nullptr) << "not the numbered one: left alone";
  EXPECT_EQ(real_triangles(r.m).size(), 4u + 2u) << "the other replaced by three";
  EXPECT_SOUND(r.m);
  // The glue of the patch remeshing stays after the call.
  tavrel::word ioptsd = 0, skip = 0, mode = -1;
  double tolerance = 0;
  cln_pm_get_ioptsd(&ioptsd);
  tavrel::pm_get_skip_turn_check(&skip);
  tavrel::pm_get_triangle_patch_mode(&mode);
  tavrel::pm_get_tolerance(&tolerance);
  EXPECT_EQ(ioptsd, 1);
  EXPECT_EQ(skip, 1);
  EXPECT_EQ(mode, 0);
  EXPECT_DOUBLE_EQ(tolerance, 2e-4);
  // The run's defaults differ only in the tolerance.
  cln_pm_default_glue();
  tavrel::pm_get_tolerance(&tolerance);
  cln_pm_get_ioptsd(&ioptsd);
  EXPECT_DOUBLE_EQ(tolerance, 1e-4);
  EXPECT_EQ(ioptsd, 1);

  // A sliver along its longest edge, a point inside: removed, nothing made.
  Surface sliver;
  sliver.xyz = {{0, 0, 0}, {1, 0, 0}, {0.5, 0.05 * kTol, 0}};
  sliver.triangles = {{0, 1, 2}};
  Remesh v(sliver);
  v.m.tolerance = kTol;
  Stl_Triangle *t = real_triangles(v.m)[0];
  Stl_Intersection ts;
  ts.init(&v.m, kTol, 0);
  ts.lineNumber = 5;
  const double inside[3] = {0.3, 0.02 * kTol, 0};
  ts.curPoint = v.m.newPointAt(inside);
  ts.decoupe_Tri(t, 0, -1);
  v.cleaner->remeshPatches(0);
  EXPECT_TRUE(real_triangles(v.m).empty());
}

TEST(RemeshPatches, StatisticsAtVerbosityFour) {
  Remesh r(crossing_strips());
  recorder rec(r.m);
  r.m.setLevels(9, 4);
  r.traceAndRemesh();
  EXPECT_TRUE(rec.said("  erreur n<3"));
  EXPECT_TRUE(rec.said("         nb points  < 20"));
  EXPECT_TRUE(rec.said(" 5000 <= nb points"));
}

}  // namespace
