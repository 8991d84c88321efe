#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/collide.h"
#include "cleaner/kernel/collide/collision_grid.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "cleaner/tests/kit/self_intersect.h"
#include "surface_io.h"

namespace {

using namespace cln_test;
using qv_surfaces::Surface;

// A surface in a mesh of its own, with a cleaner over it.
struct SearchMesh {
  Stl_Maillage m;
  std::unique_ptr<Stl_Bool> cleaner;
  explicit SearchMesh(const Surface &s, double ovDist = 0.01) {
    std::vector<point3> pts(s.xyz.begin(), s.xyz.end());
    std::vector<tri3> tris;
    for (const auto &t : s.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    build(m, pts, tris);
    link_opposite(m);
    m.refreshAllNormals();
    cleaner = std::make_unique<Stl_Bool>(&m, 0.05, 15.0, 0.1);
    cleaner->overlapDistance = ovDist;
    cleaner->overlapCos = 0.9659;
  }
  std::vector<cln_pair_record> candidates() {
    std::vector<cln_pair_record> out;
    if (!m.pPoolTriTest || !m.pPoolTriTest->initialised()) return out;
    cln_pool_iter it;
    cln_pool_iter_init(&it, m.pPoolTriTest);
    for (cln_pair_record r{}; cln_pair_record_next(it, r);) out.push_back(r);
    return out;
  }
  std::vector<float> coordinates() {
    std::vector<float> out;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) out.insert(out.end(), {p->x, p->y, p->z});
    return out;
  }
};

Surface two_spheres(double dx, double dy, double dz) {
  Surface s = qv_surfaces::icosphere(3);
  const std::size_t n = s.xyz.size();
  const Surface other = qv_surfaces::icosphere(3);
  for (const auto &p : other.xyz) s.xyz.push_back({p[0] + dx, p[1] + dy, p[2] + dz});
  for (const auto &t : other.triangles)
    s.triangles.push_back({t[0] + static_cast<int>(n), t[1] + static_cast<int>(n), t[2] + static_cast<int>(n)});
  return s;
}

using PairKey = std::pair<const void *, const void *>;
PairKey key(std::uint64_t a, std::uint64_t b) {
  const void *x = cln_link_triangle(a), *y = cln_link_triangle(b);
  return x < y ? PairKey{x, y} : PairKey{y, x};
}

// The extents along x, y and z of the segment where two triangles cross
// (the kit's own construction: the edges of each through the other).
std::array<double, 3> crossing_extent(const Stl_Triangle *a, const Stl_Triangle *b) {
  std::vector<point3> pts;
  auto through = [&](const Stl_Triangle *t, const Stl_Triangle *u) {
    point3 v[3];
    for (int k = 0; k < 3; ++k) v[k] = {u->vertex[k]->x, u->vertex[k]->y, u->vertex[k]->z};
    auto sub = [](point3 p, point3 q) { return point3{p[0] - q[0], p[1] - q[1], p[2] - q[2]}; };
    auto cross = [](point3 p, point3 q) {
      return point3{p[1] * q[2] - p[2] * q[1], p[2] * q[0] - p[0] * q[2], p[0] * q[1] - p[1] * q[0]};
    };
    auto dot = [](point3 p, point3 q) { return p[0] * q[0] + p[1] * q[1] + p[2] * q[2]; };
    const point3 n = cross(sub(v[1], v[0]), sub(v[2], v[0]));
    for (int e = 0; e < 3; ++e) {
      const point3 p = {t->vertex[e]->x, t->vertex[e]->y, t->vertex[e]->z};
      const point3 q = {t->vertex[(e + 1) % 3]->x, t->vertex[(e + 1) % 3]->y, t->vertex[(e + 1) % 3]->z};
      const double hp = dot(n, sub(p, v[0])), hq = dot(n, sub(q, v[0]));
      if ((hp > 0) == (hq > 0) || hp == hq) continue;
      const double s = hp / (hp - hq);
      const point3 x = {p[0] + s * (q[0] - p[0]), p[1] + s * (q[1] - p[1]), p[2] + s * (q[2] - p[2])};
      bool inside = true;
      for (int k = 0; k < 3; ++k) inside = inside && dot(n, cross(sub(v[(k + 1) % 3], v[k]), sub(x, v[k]))) >= 0;
      if (inside) pts.push_back(x);
    }
  };
  through(a, b);
  through(b, a);
  std::array<double, 3> ext{0, 0, 0};
  for (int k = 0; k < 3; ++k)
    for (const point3 &p : pts)
      for (const point3 &q : pts) ext[static_cast<std::size_t>(k)] = std::max(ext[static_cast<std::size_t>(k)], std::fabs(p[static_cast<std::size_t>(k)] - q[static_cast<std::size_t>(k)]));
  return ext;
}

TEST(CollisionGrid, ShiftTableAndItsOutside) {
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(0), 0.0);
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(1), 0.5);
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(7), 0.825);  // kept as it is
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(8), 0.0);
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(9), 0.0);
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(10), 0.0);  // beyond the table: no shift, nothing read past it
  EXPECT_EQ(Stl_CollisionGrid::shiftFraction(-1), 0.0);
}

TEST(CollisionGrid, PlanesAreCentredAndShifted) {
  Stl_Maillage m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.04, 0, 1}}, {{1, 2, 3}, {1, 2, 4}});
  Stl_CollisionGrid g;
  EXPECT_EQ(g.init(&m, 0, 0.25), 4);
  EXPECT_DOUBLE_EQ(g.origin, 0.125);
  g.rebuild(7, 0.25);
  EXPECT_DOUBLE_EQ(g.origin, 0.125 + 0.825 * 0.25);
  // An extent below half a cell: no plane, so nothing to sweep.
  g.rebuild(0, 2.5);
  EXPECT_EQ(g.nPlanes, 0);
  g.sweep(0, -1, nullptr, 0.1, 0.9);
}

TEST(CollisionGrid, ClosedSectionIsSplitIntoMonotonePieces) {
  Stl_Maillage m;
  icosphere(m, 2);
  link_opposite(m);
  m.refreshAllNormals();
  Stl_CollisionGrid g;
  ASSERT_GT(g.init(&m, 0, 0.37), 2);
  const float x = static_cast<float>(g.origin + 0.37);
  g.cutPlane(1);
  int chains = 0;
  for (Stl_SectionChain *c = g.chainLists[1]; c; c = c->next) ++chains;
  EXPECT_EQ(chains, 1);  // the sphere's section is one closed loop
  Stl_SectionPoint **buffer = nullptr;
  std::size_t size = 0;
  g.splitMonotone(1, buffer, size);
  quorvane_free(buffer);
  chains = 0;
  for (Stl_SectionChain *c = g.chainLists[1]; c; c = c->next) {
    ++chains;
    const Stl_SectionPoint *prev = nullptr;
    for (void *p = c->first; p != c; p = static_cast<Stl_SectionPoint *>(p)->next) {
      const auto *q = static_cast<Stl_SectionPoint *>(p);
      EXPECT_EQ(q->x, x);
      if (prev) {
        EXPECT_GE(q->y, prev->y - 1e-4f);  // every piece runs toward increasing y
      }
      prev = q;
    }
  }
  EXPECT_GE(chains, 2);
  EXPECT_LE(chains, 3);
}

// A plate cut by one plane at a time: its section is one monotone piece, so
// no triangle pair, but a segment parallel to the plane crossing the plate
// and an isolated point lying on it are still tested against its triangles.
TEST(CollisionGrid, SegmentsAndIsolatedPointsMeetTheSinglePiece) {
  Stl_Maillage m;
  grid(m, 6, 1.0);
  link_opposite(m);
  m.refreshAllNormals();
  double lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
  for (Stl_Triangle *t : real_triangles(m))
    for (const Stl_Point *p : t->vertex)
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], double(k ? p->y : p->x)), hi[k] = std::max(hi[k], double(k ? p->y : p->x));
  const double cx = 0.5 * (lo[0] + hi[0]) + 0.013, cy = 0.5 * (lo[1] + hi[1]) + 0.021;
  const double e0[3] = {cx, cy, -0.3}, e1[3] = {cx, cy + 0.01, 0.3}, q[3] = {cx + 0.31 * (hi[0] - lo[0]) / 6, cy, 0.0001};
  cln_pool_init(&m.segments, sizeof(Stl_Segment), 16);
  auto *sg = cln_pool_new<Stl_Segment>(&m.segments);
  std::memset(sg, 0, sizeof *sg);
  sg->point[0] = m.newPointAt(e0), sg->point[1] = m.newPointAt(e1);
  sg->number = 1;
  Stl_Point *iso = m.newPointAt(q);
  cln_pool_init(&m.keptPoints, sizeof(Stl_Point *), 16);
  *static_cast<Stl_Point **>(cln_pool_alloc(&m.keptPoints)) = iso;

  // The segment in the middle plane: the piece under it there holds its crossing.
  float xs = 0;
  {
    Stl_CollisionGrid probe;
    ASSERT_GT(probe.init(&m, 3, (hi[0] - lo[0]) / 7), 0);
    xs = static_cast<float>(probe.origin + (probe.nPlanes / 2) * probe.cell);
  }
  sg->point[0]->x = sg->point[1]->x = xs;
  Stl_CollisionGrid g;
  g.init(&m, 3, (hi[0] - lo[0]) / 7);
  g.sweep(0, -1, nullptr, 0.01, 0.9);
  EXPECT_TRUE(sg->flags & 8);  // parallel to the planes
  EXPECT_FALSE(m.pPoolTriTest && m.pPoolTriTest->initialised() && m.pPoolTriTest->liveCount > 0);
  ASSERT_TRUE(m.pPoolSegPntTest);
  int segment = 0, point = 0;
  cln_pool_iter it;
  cln_pool_iter_init(&it, m.pPoolSegPntTest);
  for (cln_pair_record r{}; cln_pair_record_next(it, r);) {
    const Stl_Triangle *t = reinterpret_cast<const Stl_Triangle *>(r.second);
    if (r.code == 7 && r.first == reinterpret_cast<std::uintptr_t>(sg)) {
      ++segment;
      // The triangle holds the crossing (cx, cy + 0.005, 0).
      const double x[3] = {xs, cy + 0.005, 0};
      double d = 1e-3, closest[3];
      int code = 0;
      EXPECT_TRUE(cln_project_point_on_triangle(t, x, &d, closest, nullptr, &code));
    }
    if (r.code == 10 && r.first == reinterpret_cast<std::uintptr_t>(iso)) ++point;
  }
  EXPECT_GE(segment, 1);
  EXPECT_GE(point, 1);
}

// Against the all-pairs classification: no crossing pair is missed, every
// pair listed once, the coordinates bit-identical, no section point left in
// a triangle's work field.
TEST(CollisionSearch, SweepsMissNoCrossingPair) {
  for (const char *name : {"generic", "crossing-3"}) {
    Surface s = two_spheres(0.61, 0.037, 0.021);
    if (std::string(name) != "generic") {
      ASSERT_TRUE(qv_surfaces::generate_surface(name, s));
    }
    // All pairs whose boxes meet, with the sweep's tolerances, asked both
    // ways (a crossing seen from one side can be a confirmed vertex on an
    // edge from the other); triangles by their rank in the pool.
    std::vector<std::pair<int, int>> crossing;
    {
      SearchMesh sm(s);
      const std::vector<Stl_Triangle *> tris = real_triangles(sm.m);
      auto box = [](const Stl_Triangle *t, int k, bool hi) {
        float r = k == 0 ? t->vertex[0]->x : k == 1 ? t->vertex[0]->y : t->vertex[0]->z;
        for (const Stl_Point *p : t->vertex) {
          const float c = k == 0 ? p->x : k == 1 ? p->y : p->z;
          r = hi ? std::max(r, c) : std::min(r, c);
        }
        return r;
      };
      for (std::size_t i = 0; i < tris.size(); ++i)
        for (std::size_t j = i + 1; j < tris.size(); ++j) {
          bool apart = false;
          for (int k = 0; k < 3 && !apart; ++k)
            apart = box(tris[i], k, false) > box(tris[j], k, true) + 0.02f || box(tris[j], k, false) > box(tris[i], k, true) + 0.02f;
          if (apart) continue;
          if (sm.m.triangleTriangleTest(tris[i], tris[j], nullptr, 0.01, 0.9659, 1) == 2 ||
              sm.m.triangleTriangleTest(tris[j], tris[i], nullptr, 0.01, 0.9659, 1) == 2)
            crossing.emplace_back(static_cast<int>(i), static_cast<int>(j));
        }
    }
    if (std::string(name) == "generic") {
      EXPECT_GT(crossing.size(), 100u);
    }
    for (int steps : {10, 50, 200}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(steps));
      SearchMesh sm(s);
      const std::vector<float> before = sm.coordinates();
      const std::vector<Stl_Triangle *> tris = real_triangles(sm.m);
      sm.cleaner->buildCollisionGrids(steps, 0, 0, 1, 2, -1, 0);
      EXPECT_EQ(sm.coordinates(), before);
      const double cell = 2.61 / steps;  // the largest extent over the steps
      std::map<PairKey, int> code;
      for (const cln_pair_record &r : sm.candidates())
        EXPECT_TRUE(code.emplace(key(r.first, r.second), r.code).second) << "a pair listed twice";
      for (Stl_Triangle *t : tris) EXPECT_EQ(t->workLink, nullptr);
      int missed = 0;
      for (auto [i, j] : crossing) {
        const auto k = key(reinterpret_cast<std::uintptr_t>(tris[static_cast<std::size_t>(i)]),
                           reinterpret_cast<std::uintptr_t>(tris[static_cast<std::size_t>(j)]));
        const auto it = code.find(k);
        if (it == code.end()) {
          // Only a crossing shorter than a cell along every axis can pass between the planes.
          ++missed;
          const auto ext = crossing_extent(tris[static_cast<std::size_t>(i)], tris[static_cast<std::size_t>(j)]);
          EXPECT_LT(std::max({ext[0], ext[1], ext[2]}), cell) << "missed a crossing pair";
          continue;
        }
        EXPECT_TRUE(it->second == 7 || it->second == 4) << it->second;
      }
      std::printf("%s, %d steps: %d of %zu crossing pairs between the planes, %zu pairs listed\n", name, steps, missed,
                  crossing.size(), code.size());
      EXPECT_SOUND(sm.m);
    }
  }
}

// Sections of 1,100 stacked triangles all start at y = 0 in the plane.
// The same-y group holds 1,000 of them: those are tested against every
// other, the later ones only against these 1,000 (and their z neighbours);
// nothing is written past the group.
TEST(CollisionGrid, SameYGroupKeepsItsCapacity) {
  constexpr int n = 1100;
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int i = 0; i < n; ++i) {
    const double z = 0.01 * i;
    pts.insert(pts.end(), {{-0.1, 0, z}, {0.1, 0, z}, {0.03, 0.1 + 1e-4 * i, z}});  // ends at distinct y
    tris.push_back({3 * i + 1, 3 * i + 2, 3 * i + 3});
  }
  Stl_Maillage m;
  build(m, pts, tris);
  m.refreshAllNormals();
  // Pairs farther apart than eight tolerances are neither tested nor kept:
  // a mesh tolerance past the stack's height keeps every pair met.
  m.tolerance = 20;
  Stl_CollisionGrid g;
  g.init(&m, 0, 0.3);
  ASSERT_EQ(g.nPlanes, 1);  // one plane: one group
  g.sweep(0, -1, nullptr, 0.001, 0.9);
  EXPECT_FALSE(m.pPoolTriTest && m.pPoolTriTest->initialised() && m.pPoolTriTest->liveCount > 0);  // all apart
  // The pairs tested, read back from the search's tested-pair set.
  cln_id_pair_set *tested = cln_tested_pairs(m, 0);
  const std::vector<Stl_Triangle *> all = real_triangles(m);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(n));
  std::vector<int> partners(n, 0);
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j) {
      const auto a = static_cast<std::uint32_t>(all[static_cast<std::size_t>(i)]->number),
                 b = static_cast<std::uint32_t>(all[static_cast<std::size_t>(j)]->number);
      if (cln_id_pair_set_insert(tested, std::max(a, b), std::min(a, b))) ++partners[static_cast<std::size_t>(i)], ++partners[static_cast<std::size_t>(j)];
    }
  // A group member misses at most the chain that started the plane (not in the group).
  const auto members = std::count_if(partners.begin(), partners.end(), [](int c) { return c >= n - 2; });
  EXPECT_EQ(members, kSameYGroupSize);
  for (int c : partners) EXPECT_GE(c, 2);
  const auto later = std::count_if(partners.begin(), partners.end(), [](int c) { return c >= kSameYGroupSize && c < n - 2; });
  EXPECT_EQ(later, n - kSameYGroupSize - 1);
}

// Stacked triangles farther apart than eight tolerances: the sweep meets
// their pairs but neither tests nor keeps them.
TEST(CollisionGrid, FarApartPairsAreNotKept) {
  std::vector<point3> pts;
  std::vector<tri3> tris;
  for (int i = 0; i < 50; ++i) {
    const double z = 0.01 * i;
    pts.insert(pts.end(), {{-0.1, 0, z}, {0.1, 0, z}, {0.03, 0.1, z}});
    tris.push_back({3 * i + 1, 3 * i + 2, 3 * i + 3});
  }
  for (const double tolerance : {0.001, 0.002}) {
    Stl_Maillage m;
    build(m, pts, tris);
    m.refreshAllNormals();
    m.tolerance = tolerance;
    Stl_CollisionGrid g;
    g.init(&m, 0, 0.3);
    g.sweep(0, -1, nullptr, 0.001, 0.9);
    // 0.008 apart at most keeps no pair; 0.016 keeps the next neighbours.
    EXPECT_EQ(cln_tested_pairs(m, 0)->stored, tolerance < 0.0015 ? 0 : 49);
    EXPECT_FALSE(m.pPoolTriTest && m.pPoolTriTest->initialised() && m.pPoolTriTest->liveCount > 0);
  }
}

// Two interpenetrating boxes (and two spheres): code 7 exactly on the pairs
// the kit's own exact check calls crossing.
TEST(CollisionSearch, InterpenetratingShellsGiveCode7OnCrossingPairsOnly) {
  std::vector<int> refs;
  Surface boxes = qv_surfaces::six_reference_box(6, refs);
  {
    const Surface other = qv_surfaces::six_reference_box(6, refs);
    const int base = static_cast<int>(boxes.xyz.size());
    for (const auto &p : other.xyz) boxes.xyz.push_back({p[0] + 0.43, p[1] + 0.31, p[2] + 0.27});
    for (const auto &t : other.triangles) boxes.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
  }
  const Surface spheres = two_spheres(0.61, 0.037, 0.021);
  for (const Surface *s : {static_cast<const Surface *>(&boxes), &spheres}) {
    SearchMesh sm(*s, 1e-5);
    sm.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
    auto crossing = [](const Stl_Triangle *a, const Stl_Triangle *b) {
      Surface pair;
      for (const Stl_Triangle *u : {a, b}) {
        const int base = static_cast<int>(pair.xyz.size());
        for (const Stl_Point *p : u->vertex) pair.xyz.push_back({p->x, p->y, p->z});
        pair.triangles.push_back({base, base + 1, base + 2});
      }
      return crossing_pairs(pair) == 1;
    };
    auto shares_vertex = [](const Stl_Triangle *a, const Stl_Triangle *b) {
      for (const Stl_Point *p : a->vertex)
        if (std::find(std::begin(b->vertex), std::end(b->vertex), p) != std::end(b->vertex)) return true;
      return false;
    };
    std::set<PairKey> sevens;
    for (const cln_pair_record &r : sm.candidates()) {
      if (r.code != 7) continue;
      sevens.insert(key(r.first, r.second));
      EXPECT_TRUE(crossing(cln_link_triangle(r.first), cln_link_triangle(r.second)));
    }
    EXPECT_GT(sevens.size(), 0u);
    // Every crossing pair found, but for crossings shorter than a cell (the largest extent over the steps).
    double cell = 0;
    for (int k = 0; k < 3; ++k) {
      double lo = 1e9, hi = -1e9;
      for (const auto &p : s->xyz) lo = std::min(lo, p[static_cast<std::size_t>(k)]), hi = std::max(hi, p[static_cast<std::size_t>(k)]);
      cell = std::max(cell, (hi - lo) / 20);
    }
    const std::vector<Stl_Triangle *> tris = real_triangles(sm.m);
    int missed = 0, crossings = 0;
    for (std::size_t i = 0; i < tris.size(); ++i)
      for (std::size_t j = i + 1; j < tris.size(); ++j) {
        if (std::fabs(tris[i]->vertex[0]->x - tris[j]->vertex[0]->x) > 0.5f ||
            std::fabs(tris[i]->vertex[0]->y - tris[j]->vertex[0]->y) > 0.5f ||
            std::fabs(tris[i]->vertex[0]->z - tris[j]->vertex[0]->z) > 0.5f || shares_vertex(tris[i], tris[j]) ||
            !crossing(tris[i], tris[j]))
          continue;
        ++crossings;
        if (sevens.count(key(reinterpret_cast<std::uintptr_t>(tris[i]), reinterpret_cast<std::uintptr_t>(tris[j])))) continue;
        ++missed;
        const auto ext = crossing_extent(tris[i], tris[j]);
        EXPECT_LT(std::max({ext[0], ext[1], ext[2]}), cell) << "missed a crossing pair";
      }
    EXPECT_GT(crossings, 0);
    std::printf("%d of %d crossing pairs missed, %zu code-7 pairs\n", missed, crossings, sevens.size());
  }
}

// A repeated search (iteration 1 on) after one that found no pair tests
// only the pairs holding a triangle changed since; after one that found
// pairs, every pair again.
TEST(CollisionSearch, RepeatedSearchTestsWhatChanged) {
  const auto pairs = [](SearchMesh &sm) {
    std::set<PairKey> out;
    for (const cln_pair_record &r : sm.candidates()) out.insert(key(r.first, r.second));
    return out;
  };
  const Surface crossing = two_spheres(0.61, 0.037, 0.021);
  // The same search with nothing recorded before, by the triangles' ranks.
  std::vector<std::pair<int, int>> fullRanks;
  {
    SearchMesh sm(crossing, 1e-5);
    sm.cleaner->buildCollisionGrids(20, 1, 0, 1, 2, -1, 0);
    const std::vector<Stl_Triangle *> tris = real_triangles(sm.m);
    const auto rank = [&](const void *t) {
      return static_cast<int>(std::find(tris.begin(), tris.end(), t) - tris.begin());
    };
    for (const PairKey &k : pairs(sm)) fullRanks.emplace_back(rank(k.first), rank(k.second));
    ASSERT_GT(fullRanks.size(), 20u);
  }
  const auto by_rank = [&](SearchMesh &sm) {
    const std::vector<Stl_Triangle *> tris = real_triangles(sm.m);
    std::set<PairKey> out;
    for (auto [i, j] : fullRanks)
      out.insert(key(reinterpret_cast<std::uintptr_t>(tris[static_cast<std::size_t>(i)]),
                     reinterpret_cast<std::uintptr_t>(tris[static_cast<std::size_t>(j)])));
    return out;
  };
  const auto move_second = [](SearchMesh &sm, const std::vector<float> &placed, float dx) {
    cln_pool_iter it;
    std::size_t i = 0;
    cln_pool_iter_init(&it, &sm.m.points);
    while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
      if (2 * i >= placed.size() / 3) p->x = placed[3 * i] + dx;
      ++i;
    }
  };
  // The second sphere away for the first search (no pair), then back: each
  // crossing pair holds a moved triangle, so the repeated search finds them all.
  {
    SearchMesh sm(crossing, 1e-5);
    const std::vector<float> placed = sm.coordinates();
    move_second(sm, placed, 3);
    sm.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
    EXPECT_TRUE(pairs(sm).empty());
    move_second(sm, placed, 0);
    sm.cleaner->buildCollisionGrids(20, 1, 0, 1, 2, -1, 0);
    EXPECT_TRUE(sm.m.searchRestricted);
    EXPECT_EQ(pairs(sm), by_rank(sm));
  }
  // After a search that found pairs, nothing changed: every pair again.
  {
    SearchMesh sm(crossing, 1e-5);
    sm.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
    ASSERT_FALSE(pairs(sm).empty());
    sm.cleaner->buildCollisionGrids(20, 1, 0, 1, 2, -1, 0);
    EXPECT_FALSE(sm.m.searchRestricted);
    EXPECT_EQ(pairs(sm), by_rank(sm));
  }
  // Apart and unchanged: the repeated search has nothing to test.
  {
    SearchMesh sm(two_spheres(3, 0, 0), 1e-5);
    sm.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
    sm.cleaner->buildCollisionGrids(20, 1, 0, 1, 2, -1, 0);
    EXPECT_TRUE(sm.m.searchRestricted);
    EXPECT_TRUE(pairs(sm).empty());
    EXPECT_EQ(std::count(sm.m.searchChanged.begin(), sm.m.searchChanged.end(), 1), 0);
    EXPECT_SOUND(sm.m);
  }
}

// The driver leaves out its second round of repairs when the collision step
// changed no triangle: every change of points, coordinates or links shows,
// down to one step of a coordinate.
TEST(MeshPrint, SeesEveryChangeOfPointsCoordinatesAndLinks) {
  const Surface apart = two_spheres(3, 0, 0);
  {
    SearchMesh sm(apart, 1e-5);
    const cln_mesh_print before = cln_take_mesh_print(sm.m);
    sm.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);  // a search that finds nothing
    EXPECT_TRUE(cln_take_mesh_print(sm.m) == before);
  }
  const std::vector<std::pair<const char *, void (*)(Stl_Maillage &, Stl_Triangle *)>> edits = {
      {"a coordinate by one step",
       [](Stl_Maillage &, Stl_Triangle *t) { t->vertex[0]->x = std::nextafter(t->vertex[0]->x, 1e9f); }},
      {"a link", [](Stl_Maillage &, Stl_Triangle *t) { t->neighbour[1] = 0; }},
      {"the points' order", [](Stl_Maillage &, Stl_Triangle *t) { std::swap(t->vertex[0], t->vertex[1]); }},
      {"a triangle released", [](Stl_Maillage &, Stl_Triangle *t) { t->markReleased(); }},
      {"a triangle added",
       [](Stl_Maillage &m, Stl_Triangle *t) { *static_cast<Stl_Triangle *>(cln_pool_alloc(&m.triangles)) = *t; }},
  };
  for (const auto &[what, edit] : edits) {
    SCOPED_TRACE(what);
    SearchMesh sm(apart, 1e-5);
    const cln_mesh_print before = cln_take_mesh_print(sm.m);
    edit(sm.m, real_triangles(sm.m)[7]);
    EXPECT_FALSE(cln_take_mesh_print(sm.m) == before);
  }
}

TEST(CollisionSearch, AllocationFailuresRaiseAndLeakNothing) {
  Surface both;
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-2", both));
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        std::unique_ptr<SearchMesh> sm;
        {
          qv_test::allocation_failures_held hold;
          sm = std::make_unique<SearchMesh>(both);
        }
        const std::vector<float> before = sm->coordinates();
        try {
          sm->cleaner->buildCollisionGrids(10, 0, 0, 1, 2, -1, 0);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, kClnNoMemory);
          EXPECT_EQ(sm->cleaner->grids[0], nullptr);
        }
        EXPECT_EQ(sm->coordinates(), before);
        qv_test::allocation_failures_held hold;
        sm.reset();
      },
      [] {}, 7);
  EXPECT_GT(runs, 0);
}

// The search stage of a repairing pass from iteration 2 on: a sphere whose
// lowest vertex pokes 0.0005 into another beside that one's top vertex is
// repaired by fusion: the vertex takes the other's position, no pair crosses
// any more by the kit's own check, the mesh stays sound.
TEST(CollisionSearchStage, NearCollisionIsFusedFromTheSecondIteration) {
  for (int iteration : {1, 2}) {
    SCOPED_TRACE(iteration);
    Surface a = qv_surfaces::icosphere(2), b = qv_surfaces::icosphere(2);
    std::size_t top = 0, bottom = 0;
    for (std::size_t k = 0; k < a.xyz.size(); ++k) {
      if (a.xyz[k][2] > a.xyz[top][2]) top = k;
      if (b.xyz[k][2] < b.xyz[bottom][2]) bottom = k;
    }
    const point3 target = {a.xyz[top][0] + 0.0003, a.xyz[top][1] + 0.0002, a.xyz[top][2] - 0.0005};
    Surface both = a;
    for (const auto &p : b.xyz)
      both.xyz.push_back({p[0] + target[0] - b.xyz[bottom][0], p[1] + target[1] - b.xyz[bottom][1],
                          p[2] + target[2] - b.xyz[bottom][2]});
    const int n = static_cast<int>(a.xyz.size());
    for (const auto &t : b.triangles) both.triangles.push_back({t[0] + n, t[1] + n, t[2] + n});
    for (auto &p : both.xyz)
      for (double &x : p) x = static_cast<float>(x);
    ASSERT_GT(crossing_pairs(both), 0);

    SearchMesh sm(both);
    Stl_BoolParams params(0.01);
    params.Bool_minSize = 0.002;
    const int h = cln_collision_search_stage(*sm.cleaner, 30, iteration, params, 2);
    EXPECT_GT(h, 0);
    EXPECT_LT(h, 30);
    EXPECT_SOUND(sm.m);
    Surface after;
    for (Stl_Triangle *t : real_triangles(sm.m)) {
      const int base = static_cast<int>(after.xyz.size());
      for (const Stl_Point *p : t->vertex) after.xyz.push_back({p->x, p->y, p->z});
      after.triangles.push_back({base, base + 1, base + 2});
    }
    // Triangle by triangle, so that points at one position count as common corners.
    std::map<std::array<double, 3>, int> index;
    Surface merged;
    for (const auto &t : after.triangles) {
      std::array<int, 3> v{};
      for (int k = 0; k < 3; ++k) {
        const auto &p = after.xyz[static_cast<std::size_t>(t[static_cast<std::size_t>(k)])];
        auto [it, fresh] = index.try_emplace(p, static_cast<int>(merged.xyz.size()));
        if (fresh) merged.xyz.push_back(p);
        v[static_cast<std::size_t>(k)] = it->second;
      }
      merged.triangles.push_back(v);
    }
    if (iteration == 2) {
      EXPECT_EQ(crossing_pairs(merged), 0);
    } else {
      EXPECT_GT(crossing_pairs(merged), 0);  // before the second iteration only the cut repairs
    }
  }
}

}  // namespace

#include "cleaner/tests/kit/mesh_check.h"

namespace {

// A unit sphere with a loose copy of its cap lying 0.002 above it (the
// copy its own domain): the collision search lists the overlapping pairs,
// and the overlap zones grow over cap and sphere and project their
// boundaries onto each other on a curved, irregular mesh: the walk ends,
// every point stays near the sphere, the mesh stays sound.
TEST(CollisionGrid, OverlapZonesOfALooseCapProjectTheirBoundaries) {
  Surface s = qv_surfaces::icosphere(3);
  const int n = static_cast<int>(s.xyz.size());
  std::vector<int> copy(static_cast<std::size_t>(n), -1);
  const std::size_t sphereTriangles = s.triangles.size();
  for (std::size_t k = 0; k < sphereTriangles; ++k) {
    const auto t = s.triangles[k];
    bool cap = true;
    for (int v : t) cap = cap && s.xyz[static_cast<std::size_t>(v)][2] > 0.8;
    if (!cap) continue;
    std::array<int, 3> u{};
    for (int c = 0; c < 3; ++c) {
      int &m = copy[static_cast<std::size_t>(t[c])];
      if (m < 0) {
        const auto p = s.xyz[static_cast<std::size_t>(t[c])];
        s.xyz.push_back({1.002 * p[0], 1.002 * p[1], 1.002 * p[2]});
        m = static_cast<int>(s.xyz.size()) - 1;
      }
      u[c] = m;
    }
    s.triangles.push_back(u);
  }
  ASSERT_GT(s.triangles.size(), sphereTriangles + 20);
  SearchMesh sm(s);
  const auto tris = real_triangles(sm.m);
  for (std::size_t k = 0; k < tris.size(); ++k)
    tris[k]->flags = (tris[k]->flags & 0x7f) | ((k < sphereTriangles ? 1 : 2) << 7);
  sm.m.collectFreeEdges(0);
  sm.cleaner->tolerance = 0.001;
  sm.cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0);
  ASSERT_FALSE(sm.candidates().empty());
  EXPECT_GE(sm.cleaner->extractOverlapZones(1), 1);
  EXPECT_GT(sm.m.pointIntersections.liveCount, 0u);
  cln_pool_iter it;
  cln_pool_iter_init(&it, &sm.m.points);
  while (auto *p = static_cast<Stl_Point *>(cln_pool_iter_next(&it))) {
    if (p->freed()) continue;
    const double r = std::sqrt(double(p->x) * p->x + double(p->y) * p->y + double(p->z) * p->z);
    EXPECT_NEAR(r, 1.0, 0.01);
  }
  EXPECT_SOUND(sm.m);
}

}  // namespace

namespace {

// The collision step of a pass: without collisions it says " No collision"
// and answers 0 at every iteration, fixing or not; with crossing spheres a
// repeated pass names its iteration ("  iteration 2") and answers the
// pairs it found.
TEST(CollisionStep, NoCollisionAtEveryIterationAndTheIterationLine) {
  constexpr int kFix = 0x80000;
  Stl_BoolParams params(0.01);
  params.Bool_minSize = 0.002;
  for (int iteration : {0, 1, 2, 3})
    for (int word : {0, kFix}) {
      SCOPED_TRACE(iteration * 10 + (word ? 1 : 0));
      SearchMesh sm(qv_surfaces::icosphere(2));
      recorder said(sm.m);
      EXPECT_EQ(detectColision(sm.cleaner.get(), 20, iteration, params, word, iteration ? 2 : 1), 0);
      EXPECT_TRUE(said.said(" No collision"));
    }
  Surface both;
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-2", both));
  SearchMesh sm(both);
  recorder said(sm.m);
  EXPECT_GT(detectColision(sm.cleaner.get(), 20, 2, params, kFix, 2), 0);
  EXPECT_TRUE(said.said("  iteration 2"));
  EXPECT_FALSE(said.said(" No collision"));
}

}  // namespace
