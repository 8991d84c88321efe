#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "cleaner/kernel/mesh/edge_checks.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"

using namespace cln_test;

namespace {

Stl_Point *at_xy(Stl_Maillage &m, double x, double y) {
  for (Stl_Triangle *t : real_triangles(m))
    for (Stl_Point *p : t->vertex)
      if (std::fabs(p->x - x) < 1e-6 && std::fabs(p->y - y) < 1e-6) return p;
  return nullptr;
}

// Both sides of the mesh edge a-b, as (triangle, edge) pairs.
std::vector<Stl_Triedge> sides(Stl_Maillage &m, Stl_Point *a, Stl_Point *b) {
  std::vector<Stl_Triedge> out;
  for (Stl_Triangle *t : real_triangles(m))
    for (int k = 0; k < 3; ++k) {
      Stl_Point *s = t->vertex[kNext[k]], *e = t->vertex[kPrev[k]];
      if ((s == a && e == b) || (s == b && e == a)) out.emplace_back(t, k);
    }
  return out;
}

void mark(Stl_Maillage &m, double x0, double y0, double x1, double y1) {
  for (const Stl_Triedge &s : sides(m, at_xy(m, x0, y0), at_xy(m, x1, y1))) s.triangle->edgeWord[s.edge] = 2;
}

struct Sheet {
  Stl_Maillage m;
  Sheet() {
    grid(m, 4);
    link_opposite(m);
    m.collectFreeEdges(0);  // the border gets its records: a closed feature loop
  }
};

TEST(FeatureEnds, ClosedLoopsAndPlainMeshesHaveNoEnd) {
  Sheet s;
  EXPECT_EQ(check_Edges1(&s.m, 0, 4), 0);
  EXPECT_EQ(check_Edges1(&s.m, 1, 4), 0);
  EXPECT_EQ(check_Edges2(&s.m, 0.1), 0);
  EXPECT_SOUND(s.m);
}

TEST(FeatureEnds, IsolatedEdgeHasTwoEndsAndKeepsNone) {
  Sheet s;
  mark(s.m, 2, 1, 2, 2);
  s.m.detectionList(true);
  EXPECT_EQ(check_Edges1(&s.m, 0, 4), 2);
  EXPECT_TRUE(at_xy(s.m, 2, 1)->numberWord & 0x80000000u);
  EXPECT_TRUE(at_xy(s.m, 2, 2)->numberWord & 0x80000000u);
  // Two kind-6 groups in the defect list.
  int groups = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, s.m.defectLists[2]);
  while (auto *w = static_cast<std::uint64_t *>(cln_pool_iter_next(&it))) groups += *w == 6;
  EXPECT_EQ(groups, 2);
  EXPECT_EQ(check_Edges1(&s.m, 1, 0), 0);
}

TEST(FeatureEnds, TwoEndsJoinedByOneEdgeAreClosed) {
  Sheet s;
  // Two lines from the border stopping one edge apart.
  mark(s.m, 0, 2, 1, 2);
  mark(s.m, 2, 2, 3, 2);
  mark(s.m, 3, 2, 4, 2);
  // Each end is met by the walks from both lines.
  EXPECT_GE(check_Edges1(&s.m, 0, 4), 2);
  EXPECT_GE(check_Edges1(&s.m, 1, 0), 2);
  for (const Stl_Triedge &e : sides(s.m, at_xy(s.m, 1, 2), at_xy(s.m, 2, 2))) EXPECT_EQ(e.triangle->edgeWord[e.edge], 2u);
  EXPECT_EQ(check_Edges1(&s.m, 0, 4), 0);
  EXPECT_SOUND(s.m);
}

TEST(FeatureEnds, LineEndingInsideALoopIsJoinedToItsNearerEnd) {
  Sheet s;
  // A line from the left border ending at (2, 2), inside a marked loop
  // through the ring of (2, 2) that meets the line at (1, 2).
  mark(s.m, 0, 2, 1, 2);
  mark(s.m, 1, 2, 2, 2);
  const double ring[7][2] = {{1, 1}, {2, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 2}, {1, 1}};
  for (int i = 0; i < 6; ++i) mark(s.m, ring[i][0], ring[i][1], ring[i + 1][0], ring[i + 1][1]);
  EXPECT_GE(check_Edges1(&s.m, 0, 4), 1);
  EXPECT_GE(check_Edges1(&s.m, 1, 0), 1);
  // Closed: no dangling end is left, by one new marked edge from (2, 2) to the ring.
  EXPECT_EQ(check_Edges1(&s.m, 0, 4), 0);
  int spokes = 0;
  for (const auto &q : {std::array<double, 2>{2, 1}, {3, 2}, {3, 3}, {2, 3}, {1, 1}})
    for (const Stl_Triedge &e : sides(s.m, at_xy(s.m, 2, 2), at_xy(s.m, q[0], q[1]))) spokes += e.triangle->edgeWord[e.edge] == 2;
  EXPECT_GE(spokes, 2);  // both sides of at least one spoke
  EXPECT_SOUND(s.m);
}

TEST(FeatureEnds, FarEndIsJoinedByASearchedPath) {
  Stl_Maillage m;
  grid(m, 6);
  m.collectFreeEdges(0);
  // A line from the left border ending in the middle, three edges from any other line.
  mark(m, 0, 3, 1, 3);
  mark(m, 1, 3, 2, 3);
  mark(m, 2, 3, 3, 3);
  EXPECT_GE(check_Edges1(&m, 0, 4), 1);
  // Without waves the direct closings find nothing to join.
  EXPECT_GE(check_Edges1(&m, 1, 0), 1);
  EXPECT_GE(check_Edges1(&m, 0, 4), 1);
  EXPECT_GE(check_Edges1(&m, 1, 4), 1);
  EXPECT_EQ(check_Edges1(&m, 0, 4), 0);
  // Every point's path record is gone with the search.
  for (Stl_Triangle *t : real_triangles(m))
    for (Stl_Point *p : t->vertex) EXPECT_EQ(p->workPtr, nullptr);
  EXPECT_SOUND(m);
}

// A book of three pages along the x axis: the spine edges are shared by three triangles.
TEST(MultipleEdges, ThreePagesOnOneSpineStaySound) {
  Stl_Maillage m;
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int i = 0; i <= 3; ++i) pts.push_back({double(i), 0, 0});
  const double dirs[3][2] = {{1, 0}, {-0.5, 0.866}, {-0.5, -0.866}};
  for (const auto &d : dirs) {
    const int base = static_cast<int>(pts.size()) + 1;
    for (int i = 0; i <= 3; ++i) pts.push_back({double(i), d[0], d[1]});
    for (int i = 0; i < 3; ++i) {
      tris.push_back({i + 1, i + 2, base + i});
      tris.push_back({i + 2, base + i + 1, base + i});
    }
  }
  build(m, pts, tris);
  link_opposite(m);
  m.collectFreeEdges(0);
  const int repairs = check_Edges2(&m, 0.1);
  EXPECT_GE(repairs, 0);
  EXPECT_SOUND(m);
}

// A plate in z = 0 (its middle line along x through (0, 0), (1, 0), (4, 0))
// with a fin standing on its first unit: the edge (0, 0)-(1, 0) has three
// triangles. Beyond (1, 0) the fin's free bottom border runs to `tip`
// beside the plate's edge (1, 0)-(4, 0), of length 3.
Stl_Point *at_xyz(Stl_Maillage &m, double x, double y, double z) {
  for (Stl_Triangle *t : real_triangles(m))
    for (Stl_Point *p : t->vertex)
      if (std::fabs(p->x - x) < 1e-6 && std::fabs(p->y - y) < 1e-6 && std::fabs(p->z - z) < 1e-6) return p;
  return nullptr;
}

void plate_with_fin(Stl_Maillage &m, point3 tip) {
  std::vector<point3> pts = {{0, 0, 0},  {1, 0, 0},  {4, 0, 0},  {0, 1, 0},        {1, 1, 0},         {4, 1, 0},
                             {0, -1, 0}, {1, -1, 0}, {4, -1, 0}, {0, 0, 1},        {1, 0, 1},         tip,
                             {tip[0], tip[1], tip[2] + 1}};
  std::vector<tri3> tris = {{1, 2, 5},  {1, 5, 4},  {2, 3, 6},  {2, 6, 5},  {7, 8, 2},  {7, 2, 1},
                            {8, 9, 3},  {8, 3, 2},  {1, 11, 2}, {1, 10, 11}, {2, 13, 12}, {2, 11, 13}};
  build(m, pts, tris);
  link_opposite(m);
  // The two plate triangles on the edge (0, 0)-(1, 0) are each other's
  // neighbours; the fin's side there is a border of its own sheet.
  const auto t = real_triangles(m);
  Stl_Triangle *above = t[0], *below = t[5], *fin = t[8];
  const int ea = edge_from(above, point(m, 1), point(m, 2)), eb = edge_from(below, point(m, 2), point(m, 1));
  above->neighbour[ea] = cln_make_link(below, eb);
  below->neighbour[eb] = cln_make_link(above, ea);
  fin->neighbour[edge_from(fin, point(m, 2), point(m, 1))] = 0;
  m.collectFreeEdges(0);
  m.tolerance = 0.1;
}

TEST(MultipleEdges, AFinBorderBesideThePlateIsZippedWhenAlignedAndClose) {
  struct row {
    const char *name;
    point3 tip;
    int repairs;
    const char *warning;  // its name, the level digit left off
  };
  const double c40 = std::cos(40 * M_PI / 180), s40 = std::sin(40 * M_PI / 180);
  for (const row &r : {row{"collinear, lengths 1 and 3", {2, 0, 0}, 1, nullptr},
                       row{"far ends 0.05 apart", {3.95, 0, 0}, 1, nullptr},
                       row{"at 40 degrees", {1 + c40, 0, s40}, 0, "bout"},
                       row{"aligned but 0.3 off the plate", {2, 0, 0.3}, 0, nullptr}}) {
    SCOPED_TRACE(r.name);
    Stl_Maillage m;
    plate_with_fin(m, r.tip);
    EXPECT_SOUND(m);
    recorder said(m);
    const int before = static_cast<int>(real_triangles(m).size());
    EXPECT_EQ(check_Edges2(&m, 0.1), r.repairs);
    if (r.warning) {
      EXPECT_EQ(said.count(r.warning), 1);
      EXPECT_TRUE(said.said("cosZmax < .8"));
    }
    const int after = static_cast<int>(real_triangles(m).size());
    if (r.tip[0] == 3.95) {
      // Fused at the shorter edge's end: the plate's corner is the fin's.
      EXPECT_EQ(after, before);
      EXPECT_EQ(at_xyz(m, 4, 0, 0), nullptr);
      EXPECT_EQ(sides(m, at_xyz(m, 1, 0, 0), at_xyz(m, 3.95, 0, 0)).size(), 3u);
    } else if (r.repairs == 1) {
      // The fin's end (2, 0) now splits the plate's edge: two more plate
      // triangles, and the fin's border is that of the plate.
      EXPECT_EQ(after, before + 2);
      EXPECT_TRUE(sides(m, at_xyz(m, 1, 0, 0), at_xyz(m, 4, 0, 0)).empty());
    } else {
      EXPECT_EQ(after, before);
      EXPECT_EQ(sides(m, at_xyz(m, 1, 0, 0), at_xyz(m, 4, 0, 0)).size(), 2u);
    }
    EXPECT_SOUND(m);
  }
}

}  // namespace

namespace {

TEST(FoldedPairs, SnapsTheOtherVerticesOfAFoldedPair) {
  Stl_Maillage m;
  // U = (A, O, B) and T = (C, O, D) both start an edge at O; T folded under U.
  build(m, {{0, 0, 0}, {2, 1, 0}, {2, -1, 0}, {1, -0.5, 0}, {2.05, 1, 0}}, {{2, 1, 3}, {4, 1, 5}});
  m.refreshAllNormals();
  m.tolerance = 0.1;
  auto t = real_triangles(m);
  Stl_Triangle *u = t[0], *f = t[1];
  ASSERT_LT(cln_tri_normal_dot(u, f), 0);
  // Not folded: nothing.
  EXPECT_EQ(m.splitFoldedPair(u, 0, u, 0), 0);
  Stl_Point *d = point(m, 5);
  EXPECT_EQ(m.splitFoldedPairsAt(point(m, 1)), 1);
  EXPECT_FLOAT_EQ(d->x, 2);  // snapped onto U's vertex
  EXPECT_FLOAT_EQ(d->y, 1);
  // Fixed on both sides: -1, neither moves.
  point(m, 5)->x = 2.05f;
  point(m, 5)->flags |= kPointFixed;
  point(m, 2)->flags |= kPointFixed;
  EXPECT_EQ(m.splitFoldedPair(f, 0, u, 0), -1);
  EXPECT_FLOAT_EQ(point(m, 5)->x, 2.05f);
  EXPECT_SOUND(m);
}

}  // namespace
