/*
 * Tests two steps of the cleaner on small built meshes: spreading a zone code between triangles,
 * and the re-assembly that frees replaced triangles and fuses close points. The spreading tests
 * put codes on a Sheet, call propagateZoneCode and read back codes and domains. The re-assembly
 * tests fill the work list or save the places of edge ends first, then call assembleRemeshed and
 * inspect the mesh.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

namespace {

using namespace cln_test;

// The cleaner is built on the address of m, so m is declared first, outlives it, and a Sheet must
// stay where it was made.
struct Sheet {
  Stl_Maillage m;
  std::unique_ptr<Stl_Bool> cleaner;
  std::vector<Stl_Triangle *> tris;
  explicit Sheet(int n) {
    grid(m, n);
    cleaner = std::make_unique<Stl_Bool>(&m, 0.05, 15.0, 0.1);
    tris = real_triangles(m);
  }
  // The triangles sharing a vertex with one of `from`.
  std::set<Stl_Triangle *> ring(const std::set<Stl_Triangle *> &from) const {
    // Vertices are compared with those of from, not of the growing set, which could run several
    // layers deep in one call.
    std::set<Stl_Triangle *> out = from;
    for (Stl_Triangle *t : tris)
      for (const Stl_Triangle *f : from)
        for (const Stl_Point *p : t->vertex)
          if (p == f->vertex[0] || p == f->vertex[1] || p == f->vertex[2]) out.insert(t);
    return out;
  }
  std::set<Stl_Triangle *> withCode(int code) const {
    std::set<Stl_Triangle *> out;
    for (Stl_Triangle *t : tris)
      if (cln_tri_link_code(t) == code) out.insert(t);
    return out;
  }
};

TEST(ZoneSpreading, WithoutTheThreeCodesNothingMoves) {
  Sheet s(6);
  for (std::size_t k = 0; k < s.tris.size(); k += 5) cln_tri_set_link_code(s.tris[k], nullptr, 2);
  std::map<Stl_Triangle *, std::pair<std::uintptr_t, int>> before;
  for (Stl_Triangle *t : s.tris) before[t] = {t->zoneWord, t->domain()};
  // The checks follow all nine calls; as no two sums of 10000, 20000 and 40000 agree, a shifted
  // domain would tell which rows moved it.
  const int spreads[9][5] = {{4, 3, 1, 0, 0},     {3, 4, 1, 0, 0},     {1, 3, 4, 0, 0},
                             {4, 3, 1, 0, 0},     {3, 4, 1, 0, 0},     {1, 3, 4, 0, 0},
                             {4, 3, 1, 10000, 1}, {3, 4, 1, 20000, 1}, {1, 3, 4, 40000, 1}};
  for (const auto &c : spreads) EXPECT_EQ(s.cleaner->propagateZoneCode(c[0], c[1], c[2], c[3], c[4]), 0);
  for (Stl_Triangle *t : s.tris) {
    EXPECT_EQ(t->zoneWord, before[t].first);
    EXPECT_EQ(t->domain(), before[t].second);
  }
}

TEST(ZoneSpreading, OneLayerACallThenTheWholeZoneWithItsOffset) {
  Sheet s(10);
  Stl_Triangle *seed = s.tris[s.tris.size() / 2 + 10];
  cln_tri_set_link_code(seed, nullptr, 4);
  const int domain = seed->domain();
  const auto one = s.ring({seed}), two = s.ring(one);
  s.cleaner->propagateZoneCode(4, 3, 1, 0, 0);
  EXPECT_EQ(s.withCode(4), one);
  s.cleaner->propagateZoneCode(4, 3, 1, 0, 0);
  EXPECT_EQ(s.withCode(4), two);
  ASSERT_LT(two.size(), s.tris.size());
  for (Stl_Triangle *t : s.tris) EXPECT_EQ(t->domain(), domain) << "no offset without full";
  s.cleaner->propagateZoneCode(4, 3, 1, 10000, 1);
  EXPECT_EQ(s.withCode(4).size(), s.tris.size());
  // The domain sits above the low seven bits of flags. Triangles coded by the earlier calls must
  // be shifted too, and once only.
  for (Stl_Triangle *t : s.tris) EXPECT_EQ(t->flags >> 7, domain + 10000);
}

TEST(ZoneSpreading, OtherCodesAndMarkedEdgesStopTheWalk) {
  // A column of code-3 triangles splits the sheet: code 4 floods its side
  // only; the code-3 triangles and those beyond keep their codes.
  Sheet s(8);
  for (Stl_Triangle *t : s.tris) {
    const double cx = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3;
    // Centroids lie a third or two thirds into a square, never on the bounds, so the column gives
    // 8 x 2 = 16 triangles. The sides it parts end at x = 4 and start at x = 5, with no vertex in
    // common.
    if (cx > 4 && cx < 5) cln_tri_set_link_code(t, nullptr, 3);
  }
  const auto wall = s.withCode(3);
  ASSERT_EQ(wall.size(), 16u);
  cln_tri_set_link_code(s.tris[0], nullptr, 4);
  s.cleaner->propagateZoneCode(4, 3, 1, 0, 1);
  EXPECT_EQ(s.withCode(3), wall);
  for (Stl_Triangle *t : s.tris) {
    const double cx = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3;
    if (cx < 4) {
      EXPECT_EQ(cln_tri_link_code(t), 4);
    }
    if (cx > 5) {
      EXPECT_EQ(cln_tri_link_code(t), 0);
    }
  }
  Sheet e(4);
  // Edge slots marked 2 hold a spreading back as well: every edge with an
  // end on the line x = 2 marked, the left half is closed off.
  for (Stl_Triangle *t : e.tris)
    for (int k = 0; k < 3; ++k) {
      // Slot k belongs to the edge facing corner k.
      const Stl_Point *a = t->vertex[kNext[k]], *b = t->vertex[kPrev[k]];
      if (a->x == 2.0f || b->x == 2.0f) t->edgeWord[k] = 2;
    }
  cln_tri_set_link_code(e.tris[0], nullptr, 4);
  e.cleaner->propagateZoneCode(4, 3, 1, 0, 1);
  for (Stl_Triangle *t : e.tris) {
    const double cx = (t->vertex[0]->x + t->vertex[1]->x + t->vertex[2]->x) / 3;
    if (cx > 2) {
      EXPECT_EQ(cln_tri_link_code(t), 0);
    }
  }
}

TEST(Reassembly, FreesTheReplacedTrianglesOnceAndReportsItsTime) {
  Sheet s(4);
  recorder rec(s.m);
  if (!s.cleaner->workList.initialised()) cln_pool_init(&s.cleaner->workList, sizeof(Stl_Triangle *), 1000);
  // One replaced triangle still whole, one the remeshing already took out.
  Stl_Triangle *whole = s.tris[3], *taken = s.tris[20];
  // The null corner marks the triangle as already out, so only the other one may lower the count
  // below.
  taken->vertex[1] = nullptr;
  for (Stl_Triangle *t : {whole, taken}) *static_cast<Stl_Triangle **>(cln_pool_alloc(&s.cleaner->workList)) = t;
  const std::size_t real = real_triangles(s.m).size();
  s.cleaner->assembleRemeshed(0);
  EXPECT_EQ(real_triangles(s.m).size(), real - 1);
  EXPECT_NE(reinterpret_cast<std::uintptr_t>(taken->vertex[2]), ~std::uintptr_t(0)) << "freed twice";
  EXPECT_TRUE(rec.said("fin remaillage et assemblage: "));
  EXPECT_EQ(s.cleaner->workList.liveCount, 0u);
}

// Cut edges named by their ends before the re-assembly fuses points at the
// mesh tolerance: afterwards each names an edge of the mesh again, whichever
// of two coincident points survived.
TEST(Reassembly, CutEdgesFollowTheirEndsThroughTheFusion) {
  Stl_Maillage m;
  // Above the 3e-4 gap, so points 2 and 5 fuse, and far below the unit sides, so no others do.
  m.tolerance = 1e-3;
  // Two triangles meeting at (1, 0, 0) through two points 3e-4 apart.
  build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1 + 3e-4, 0, 0}}, {{1, 2, 3}, {5, 4, 3}});
  link_opposite(m);
  Stl_Bool cleaner(&m, 0.05, 15.0, 0.1);
  Stl_Point *p1 = point(m, 1), *p2 = point(m, 2), *p3 = point(m, 3), *p4 = point(m, 4), *p5 = point(m, 5);
  std::vector<cln_point_edge> edges = {{p1, p2}, {p5, p4}, {p2, p5}, {p1, p3}};
  // Saved before the fusion, since afterwards an end may be a point that the mesh no longer uses.
  const std::vector<double> places = cln_edge_end_places(edges);
  cleaner.assembleRemeshed(0);
  std::set<std::pair<const Stl_Point *, const Stl_Point *>> meshEdges;
  std::set<const Stl_Point *> vertices;
  for (Stl_Triangle *t : real_triangles(m))
    for (int e = 0; e < 3; ++e) {
      const Stl_Point *a = t->vertex[e], *b = t->vertex[(e + 1) % 3];
      // Lower address first, so both directions of an edge give one key.
      meshEdges.insert({std::min(a, b), std::max(a, b)});
      vertices.insert(a);
    }
  ASSERT_EQ(vertices.size(), 4u) << "the two points are fused";
  std::size_t stale = 0;
  for (const auto &[a, b] : edges) stale += !meshEdges.count({std::min(a, b), std::max(a, b)});
  // Either survivor gives two: with p2 kept, {p5, p4} and {p2, p5} are stale; with p5 kept, {p1,
  // p2} and {p2, p5}.
  EXPECT_EQ(stale, 2u) << "before they are followed, the keys of a fused-away point name no edge";
  cln_follow_fused_ends(m, edges, places, m.tolerance);
  // Stops the test on failure because edges[2] is read below. That entry was the fourth before
  // {p2, p5} dropped out, so the order must be kept.
  ASSERT_EQ(edges.size(), 3u) << "the edge between the fused points is gone";
  for (const auto &[a, b] : edges) EXPECT_TRUE(meshEdges.count({std::min(a, b), std::max(a, b)}));
  EXPECT_EQ(edges[2], (cln_point_edge{p1, p3}));
  EXPECT_TRUE(edges[1].second == p4);
}

}  // namespace
