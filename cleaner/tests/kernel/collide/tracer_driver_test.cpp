#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <memory>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alloc_hook.h"
#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/collide/intersection.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/tests/kit/fixtures.h"
#include "cleaner/tests/kit/mesh_check.h"
#include "common/numerics/distance.h"
#include "common/numerics/vec.h"
#include "surface_io.h"

namespace {

using namespace cln_test;
using qv_surfaces::Surface;

constexpr double kMinSize = 0.002;

struct TraceMesh {
  Stl_Maillage m;
  std::unique_ptr<Stl_Bool> cleaner;
  explicit TraceMesh(const Surface &s) {
    std::vector<point3> pts(s.xyz.begin(), s.xyz.end());
    std::vector<tri3> tris;
    for (const auto &t : s.triangles) tris.push_back({t[0] + 1, t[1] + 1, t[2] + 1});
    build(m, pts, tris);
    link_opposite(m);
    m.refreshAllNormals();
    m.rebuildPointGrid(kMinSize);
    cleaner = std::make_unique<Stl_Bool>(&m, 0.05, 15.0, 0.1);
    cleaner->overlapDistance = 0.01;
    cleaner->overlapCos = 0.9659;
    cleaner->boolMinSize = kMinSize;
  }
  void search() { cleaner->buildCollisionGrids(20, 0, 0, 1, 2, -1, 0); }
  // Every cut point of every triangle.
  std::vector<const Stl_PntIntersection *> records() {
    std::vector<const Stl_PntIntersection *> out;
    for (Stl_Triangle *t : real_triangles(m))
      for (const Stl_PntIntersection *r = cln_cut_points(t); r; r = r->next) out.push_back(r);
    return out;
  }
};

// True when t's vertices lie on both sides of u's plane, beyond 1e-4.
bool straddle(const Stl_Triangle *t, const Stl_Triangle *u) {
  const auto v = [](const Stl_Point *p) { return std::array<double, 3>{p->x, p->y, p->z}; };
  const auto o = v(u->vertex[0]), e1 = v(u->vertex[1]), e2 = v(u->vertex[2]);
  const double a[3] = {e1[0] - o[0], e1[1] - o[1], e1[2] - o[2]}, b[3] = {e2[0] - o[0], e2[1] - o[1], e2[2] - o[2]};
  double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  bool above = false, below = false;
  for (const Stl_Point *p : t->vertex) {
    const auto x = v(p);
    const double d = ((x[0] - o[0]) * n[0] + (x[1] - o[1]) * n[1] + (x[2] - o[2]) * n[2]) / l;
    above = above || d > 1e-4, below = below || d < -1e-4;
  }
  return above && below;
}

// Two strips of two triangles crossing at right angles.
Surface crossing_strips() {
  Surface s;
  s.xyz = {{-1, -0.2, 0}, {1, -0.2, 0}, {1, 0.2, 0}, {-1, 0.2, 0}, {0.1, -0.5, -1}, {0.1, 0.5, -1}, {0.1, 0.5, 1}, {0.1, -0.5, 1}};
  s.triangles = {{0, 1, 2}, {0, 2, 3}, {4, 5, 6}, {4, 6, 7}};
  return s;
}

TEST(TracerDriver, TwoCrossingStripsGiveOneLine) {
  TraceMesh tm(crossing_strips());
  tm.search();
  tm.cleaner->Intersection(1, 10);
  EXPECT_EQ(tm.cleaner->nbIntersections, 1);
  const auto records = tm.records();
  ASSERT_FALSE(records.empty());
  for (const Stl_PntIntersection *r : records) {
    EXPECT_NEAR(r->point->x, 0.1, 1e-5);
    EXPECT_NEAR(r->point->z, 0, 1e-5);
    EXPECT_GT(r->number, 10);
  }
  // Both ends of the crossing, on the strip's long edges, are cut points.
  std::set<float> ys;
  for (const Stl_PntIntersection *r : records) ys.insert(r->point->y);
  EXPECT_NEAR(*ys.begin(), -0.2, 1e-5);
  EXPECT_NEAR(*ys.rbegin(), 0.2, 1e-5);
}

TEST(TracerDriver, CrossingSpheresLeaveTheirCircleAsCutPoints) {
  for (const char *name : {"crossing-3", "crossing-4"}) {
    SCOPED_TRACE(name);
    Surface s;
    ASSERT_TRUE(qv_surfaces::generate_surface(name, s));
    TraceMesh tm(s);
    tm.search();
    // The class-2 pairs of the search; those that really cross (each
    // straddles the other's plane) must carry cut points on both triangles.
    std::vector<std::pair<Stl_Triangle *, Stl_Triangle *>> crossing;
    cln_pool_iter it;
    cln_pool_iter_init(&it, tm.m.pPoolTriTest);
    for (cln_pair_record r{}; cln_pair_record_next(it, r);) {
      Stl_Triangle *a = cln_link_triangle(r.first), *b = cln_link_triangle(r.second);
      if (tm.m.triangleTriangleTest(a, b, nullptr, 0.01, 0.9659, 0.1) == 2) crossing.emplace_back(a, b);
    }
    ASSERT_FALSE(crossing.empty());
    tm.cleaner->Intersection(1, 10);
    // One closed line: the points of the first line, in step order, go once
    // around the circle in short steps and come back to the first; nearly
    // every cut point is one of them. The pairs meeting the line at one of
    // its points (the two meshes cross edge on edge) start no line.
    EXPECT_EQ(tm.cleaner->nbIntersections, 1);
    std::map<const Stl_Point *, int> stepOf;  // a point's first step number
    for (const Stl_PntIntersection *r : tm.records()) {
      const auto [at, added] = stepOf.emplace(r->point, r->number);
      if (!added && r->number < at->second) at->second = r->number;
    }
    std::map<int, const Stl_Point *> byStep;
    for (const auto &[p, k] : stepOf) byStep.emplace(k, p);
    std::vector<const Stl_Point *> line;
    for (const auto &[k, p] : byStep) {
      if (!line.empty() && k != byStep.begin()->first + int(line.size())) break;
      line.push_back(p);
    }
    ASSERT_GE(line.size(), 40u);
    EXPECT_LE(stepOf.size() - line.size(), 3u) << "cut points off the first line";
    double turned = 0, longest = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const Stl_Point *p = line[k], *q = line[(k + 1) % line.size()];
      double d = std::atan2(q->z, q->y) - std::atan2(p->z, p->y);
      d = d > M_PI ? d - 2 * M_PI : d < -M_PI ? d + 2 * M_PI : d;
      turned += d;
      longest = std::fmax(longest, std::hypot(q->x - p->x, q->y - p->y, q->z - p->z));
    }
    EXPECT_NEAR(std::fabs(turned), 2 * M_PI, 1e-6) << "the line goes once around";
    EXPECT_LT(longest, 0.2) << "the closing step included";
    for (const Stl_PntIntersection *r : tm.records()) {
      const double ring = std::sqrt(double(r->point->y) * r->point->y + double(r->point->z) * r->point->z);
      EXPECT_LT(std::hypot(r->point->x - 0.3, ring - std::sqrt(0.91)), 0.01);
    }
    int bare = 0;
    for (auto [a, b] : crossing)
      if (straddle(a, b) && straddle(b, a)) bare += !cln_cut_points(a) || !cln_cut_points(b);
    EXPECT_EQ(bare, 0) << "of " << crossing.size() << " crossing pairs";
    EXPECT_SOUND(tm.m);
  }
}

// Two unit spheres in general position (no vertex of one on the other, no
// edge of one on an edge of the other): their circle of contact is one
// line that closes, every point of it on both input surfaces. Vertices
// within the tolerance of the other surface's plane are many here: a step
// must not take the vertex the line stands on for a new event, nor one the
// line has passed, and pieces retraced from pairs the line went round
// through such a vertex are not lines.
TEST(TracerDriver, GenericSpheresGiveOneClosedLine) {
  // On the finer spheres the line also passes corners lying within the
  // tolerance of the other surface, whose fan triangles poke through it by
  // less: pairs of those triangles meet the line at the corner only.
  for (int level : {3, 4}) {
    SCOPED_TRACE(level);
    const qv::vec3 shift{0.6, 0.013, 0.021};
    const Surface one = qv_surfaces::icosphere(level);
    Surface s = one;
    const int base = static_cast<int>(s.xyz.size());
    for (const auto &p : one.xyz) s.xyz.push_back({p[0] + shift.x, p[1] + shift.y, p[2] + shift.z});
    for (const auto &t : one.triangles) s.triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    TraceMesh tm(s);
    tm.search();
    tm.cleaner->Intersection(1, 10);
    EXPECT_EQ(tm.cleaner->nbIntersections, 1);
    // Distance from x to the input surface made of the triangles [from, to).
    const auto gap = [&](const qv::vec3 &x, std::size_t from, std::size_t to) {
      double best = 1e30;
      for (std::size_t k = from; k < to; ++k) {
        const auto &t = s.triangles[k];
        const auto v = [&](int i) { return qv::vec3{s.xyz[i][0], s.xyz[i][1], s.xyz[i][2]}; };
        if (qv::norm(v(t[0]) - x) > 0.3) continue;  // farther than an edge and the bound
        best = std::fmin(best, qv::point_triangle_dist2(x, v(t[0]), v(t[1]), v(t[2])));
      }
      return std::sqrt(best);
    };
    std::map<const Stl_Point *, int> stepOf;
    for (const Stl_PntIntersection *r : tm.records()) {
      const qv::vec3 x{r->point->x, r->point->y, r->point->z};
      EXPECT_LT(gap(x, 0, one.triangles.size()), 0.005);
      EXPECT_LT(gap(x, one.triangles.size(), s.triangles.size()), 0.005);
      const auto [at, added] = stepOf.emplace(r->point, r->number);
      if (!added && r->number < at->second) at->second = r->number;
    }
    // The first line's points in step order turn once round the axis through
    // the centres in short steps, the closing step included.
    std::map<int, const Stl_Point *> byStep;
    for (const auto &[p, k] : stepOf) byStep.emplace(k, p);
    std::vector<qv::vec3> line;
    for (const auto &[k, p] : byStep) {
      if (!line.empty() && k != byStep.begin()->first + int(line.size())) break;
      line.push_back({p->x, p->y, p->z});
    }
    ASSERT_GE(line.size(), 40u);
    const qv::vec3 axis = shift / qv::norm(shift), centre = 0.5 * shift;
    const qv::vec3 u = qv::cross(axis, qv::vec3{0, 0, 1}) / qv::norm(qv::cross(axis, qv::vec3{0, 0, 1}));
    const qv::vec3 w = qv::cross(axis, u);
    double turned = 0, longest = 0;
    for (std::size_t k = 0; k < line.size(); ++k) {
      const qv::vec3 p = line[k] - centre, q = line[(k + 1) % line.size()] - centre;
      double d = std::atan2(qv::dot(q, w), qv::dot(q, u)) - std::atan2(qv::dot(p, w), qv::dot(p, u));
      d = d > M_PI ? d - 2 * M_PI : d < -M_PI ? d + 2 * M_PI : d;
      turned += d;
      longest = std::fmax(longest, qv::norm(line[(k + 1) % line.size()] - line[k]));
    }
    EXPECT_NEAR(std::fabs(turned), 2 * M_PI, 1e-6) << "the line goes once around";
    EXPECT_LT(longest, 0.2) << "the line is closed";
    EXPECT_SOUND(tm.m);
  }
}

TEST(TracerDriver, AClosedLoopIsOneLineNotTracedAgain) {
  // Each square triangle crosses several cube triangles, linked by the
  // search to one of them: the line goes on past them and closes at its
  // start, then takes its one further step and nothing more (no backward
  // run, no second run from the start pair).
  TraceMesh tm(cube_through_square());
  tm.search();
  tm.cleaner->Intersection(1, 10);
  EXPECT_EQ(tm.cleaner->nbIntersections, 1);
  std::map<int, std::set<const Stl_Point *>> byStep;
  for (const Stl_PntIntersection *r : tm.records()) {
    byStep[r->number].insert(r->point);
    EXPECT_NEAR(r->point->z, 0, 1e-6);
  }
  ASSERT_GE(byStep.size(), 10u);
  const int first = byStep.begin()->first, last = byStep.rbegin()->first;
  EXPECT_EQ(first, 12);
  EXPECT_EQ(last - first + 1, int(byStep.size())) << "a step number skipped: the line was started again";
  for (const auto &[k, points] : byStep) EXPECT_EQ(points.size(), 1u) << "step " << k;
  // The step before the last is back at the start point; the last repeats the first step.
  EXPECT_EQ(*byStep[last - 1].begin(), *byStep[first].begin());
  EXPECT_EQ(*byStep[last].begin(), *byStep[first + 1].begin());
  // Every cube triangle the square's plane cuts through carries the loop.
  for (Stl_Triangle *t : real_triangles(tm.m)) {
    if (t->vertex[0]->z == 0) continue;
    bool above = false, below = false;
    for (const Stl_Point *p : t->vertex) above = above || p->z > 0, below = below || p->z < 0;
    EXPECT_EQ(above && below, cln_cut_points(t) != nullptr);
  }
  EXPECT_SOUND(tm.m);
}

TEST(TracerDriver, ALineStoppedAtOnceIsTracedOnceMoreFromItsStartPair) {
  // Two single triangles: the start point is where B's edge enters A; the
  // step from it leads across B's free edge, so the line stops at once and
  // is traced again from the start pair, reaching the other end.
  Surface s;
  s.xyz = {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0.1, -0.5, -1}, {0.1, 0.5, -1}, {0.1, 0, 1}};
  s.triangles = {{0, 1, 2}, {3, 4, 5}};
  TraceMesh tm(s);
  tm.search();
  tm.cleaner->Intersection(1, 10);
  EXPECT_EQ(tm.cleaner->nbIntersections, 1);
  int start = 1 << 30, far = 0;
  for (const Stl_PntIntersection *r : tm.records()) {
    EXPECT_NEAR(r->point->x, 0.1, 1e-6);
    EXPECT_NEAR(std::fabs(r->point->y), 0.25, 1e-6);
    if (r->point->y > 0) start = std::min(start, int(r->number));
    else far = std::max(far, int(r->number));
  }
  ASSERT_GT(far, 0) << "the other end was never reached";
  EXPECT_GT(far, start + 2) << "reached by the second run, started 2 numbers on";
}

// The two triangles of the test above, the second copy moved along x.
Surface two_single_crossings(double shift) {
  Surface s;
  for (const double dx : {0.0, shift}) {
    const int base = static_cast<int>(s.xyz.size());
    for (const auto &p : std::vector<std::array<double, 3>>{
             {-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {0.1, -0.5, -1}, {0.1, 0.5, -1}, {0.1, 0, 1}})
      s.xyz.push_back({p[0] + dx, p[1], p[2]});
    s.triangles.push_back({base, base + 1, base + 2});
    s.triangles.push_back({base + 3, base + 4, base + 5});
  }
  return s;
}

std::vector<std::string> g_faultLines;
bool g_faultRaised = false;
// Keeps the lines; the first warning of the start check raises a failure
// inside the pair being traced.
void fault_once(const char *text, Stl_Report *) {
  g_faultLines.emplace_back(text);
  if (!g_faultRaised && std::strstr(text, "isValidStart1")) {
    g_faultRaised = true;
    throw cln_error("a fault inside one pair");
  }
}

TEST(TracerDriver, AFailureInsideOnePairIsWarnedAndTheNextPairTraced) {
  TraceMesh tm(two_single_crossings(5));
  tm.search();
  g_faultLines.clear();
  g_faultRaised = false;
  Stl_Report::install(&tm.m, nullptr, fault_once, nullptr, nullptr, nullptr);
  tm.m.setLevels(9, 3);
  tm.cleaner->Intersection(1, 10);
  ASSERT_TRUE(g_faultRaised);
  bool warned = false;
  for (const std::string &l : g_faultLines) warned = warned || l.find("warning Stl_Bool::Intersection tri") != std::string::npos;
  EXPECT_TRUE(warned);
  // The pair that failed keeps its start point only; the other is traced end to end.
  int ends[2] = {0, 0};
  for (const Stl_PntIntersection *r : tm.records()) ends[r->point->x > 2] |= r->point->y > 0 ? 1 : 2;
  EXPECT_EQ(std::min(ends[0], ends[1]), 1);
  EXPECT_EQ(std::max(ends[0], ends[1]), 3);
}

TEST(TracerDriver, ADeepPairStartsNothing) {
  // The strips' crossing counted as deeper than the overlap allows.
  TraceMesh tm(crossing_strips());
  tm.search();
  tm.cleaner->overlapDistance = -1e3;
  tm.cleaner->Intersection(1, 10);
  EXPECT_EQ(tm.cleaner->nbIntersections, 0);
  EXPECT_TRUE(tm.records().empty());
}

TEST(TracerDriver, OverloadRaisedAfterTheImprinting) {
  // One line is within a limit of 1; a strip crossed by two others is not.
  TraceMesh tm(crossing_strips());
  tm.search();
  tm.cleaner->lineLimitForTests = 1;
  tm.cleaner->Intersection(1, 10);
  ASSERT_EQ(tm.cleaner->nbIntersections, 1);
  Surface two = crossing_strips();
  const std::size_t base = two.xyz.size();
  for (std::size_t k = 4; k < 8; ++k) two.xyz.push_back({two.xyz[k][0] + 0.5, two.xyz[k][1], two.xyz[k][2]});
  two.triangles.push_back({static_cast<int>(base), static_cast<int>(base + 1), static_cast<int>(base + 2)});
  two.triangles.push_back({static_cast<int>(base), static_cast<int>(base + 2), static_cast<int>(base + 3)});
  TraceMesh over(two);
  recorder rec3(over.m);
  over.search();
  over.cleaner->lineLimitForTests = 1;
  try {
    over.cleaner->Intersection(1, 10);
    ADD_FAILURE() << "no overload";
  } catch (const cln_error &e) {
    EXPECT_STREQ(e.text, "early ended process : too complex model OVLOAD_INTERMAX");
  }
  EXPECT_TRUE(rec3.said("intersections found"));
  EXPECT_EQ(over.cleaner->nbIntersections, 2);
}

TEST(TracerDriver, AllocationFailuresRaiseAndLeakNothing) {
  Surface both;
  ASSERT_TRUE(qv_surfaces::generate_surface("crossing-2", both));
  const int runs = qv_test::for_each_allocation_failure(
      [&] {
        std::unique_ptr<TraceMesh> tm;
        {
          qv_test::allocation_failures_held hold;
          tm = std::make_unique<TraceMesh>(both);
          tm->search();
        }
        try {
          tm->cleaner->Intersection(1, 10);
        } catch (const cln_error &e) {
          EXPECT_STREQ(e.text, kClnNoMemory);
        }
        qv_test::allocation_failures_held hold;
        tm.reset();
      },
      [] {}, 7);
  EXPECT_GT(runs, 0);
}

}  // namespace
