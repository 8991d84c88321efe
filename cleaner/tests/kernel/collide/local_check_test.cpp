/*
 * Checks the collision pass over candidate pairs, the splitting of segments at recorded cut
 * points, the filing of domain pairs, and the classing of one segment against one triangle. For
 * the collision pass a test fills candidate lists on a two-triangle mesh, runs
 * detectLocalColision, then reads the hits back from defaultsFilter. Report lines reach the tests
 * through a callback that stores them in g_lines, which said() searches. That store is shared by
 * the tests, so both mesh fixtures empty it when they are built.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cleaner/kernel/base/cln_error.h"
#include "cleaner/kernel/clean/stl_bool.h"
#include "cleaner/kernel/mesh/domain_pairs.h"
#include "cleaner/kernel/collide/pair_lists.h"
#include "cleaner/kernel/mesh/pnt_intersection.h"
#include "cleaner/tests/kit/fixtures.h"
#include "quorvane/alloc.h"

namespace {

using namespace cln_test;

std::vector<std::string> g_lines;
void keep_line(const char *text, Stl_Report *) { g_lines.emplace_back(text); }

// Matches any part of a line, so a text that stops after "Pnt on Edge  0 " is also found in a
// longer line that goes on with further counts.
bool said(const std::string &part) {
  for (const std::string &l : g_lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Only a zeroed header, with no cln_pool_init. The tests hand it to the mesh and do not free it
// themselves.
cln_pool *new_list() { return static_cast<cln_pool *>(quorvane_calloc(1, sizeof(cln_pool))); }

// A the unit right triangle in z = 0, B given by its corners, each through its own points.
struct CheckMesh {
  Stl_Maillage m;
  explicit CheckMesh(const std::vector<point3> &b, int verbose = 9) {
    build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, b[0], b[1], b[2]}, {{1, 2, 3}, {4, 5, 6}});
    link_opposite(m);
    m.refreshAllNormals();
    m.tolerance = 0.01;
    // Emptied before the callback goes in, otherwise lines from an earlier mesh could satisfy
    // said().
    g_lines.clear();
    Stl_Report::install(&m, nullptr, keep_line, nullptr, nullptr, nullptr);
    m.setLevels(9, verbose);
  }
  // Index 0 is A and 1 is B, looked up afresh on each call.
  Stl_Triangle *t(int i) { return real_triangles(m)[static_cast<std::size_t>(i)]; }
  // Copies the records out, so a result taken before a second run stays readable after that run
  // has refilled the filter.
  std::vector<cln_pair_record> filter() {
    std::vector<cln_pair_record> out;
    cln_pool_iter it;
    cln_pool_iter_init(&it, m.defaultsFilter);
    for (cln_pair_record r{}; cln_pair_record_next(it, r);) out.push_back(r);
    return out;
  }
};

// B stands in the plane y = 0.3 and meets z = 0 halfway up, from x = (0.1 + 0.4) / 2 = 0.25 to
// (0.8 + 0.4) / 2 = 0.6. A covers x from 0 to 0.7 at that height, so the whole cut lies inside A
// and the pair is secant.
const std::vector<point3> kCrossing = {{0.1, 0.3, -1}, {0.8, 0.3, -1}, {0.4, 0.3, 1}};

TEST(DetectLocalColision, MissingListsAnswerAtOnce) {
  CheckMesh cm(kCrossing);
  // Both lists are missing here and the answer is -1. With candidates present but no filter it is
  // 0 and a message, so the return value tells the two cases apart.
  EXPECT_EQ(cm.m.detectLocalColision(1, 0.1, 0.9), -1);  // no candidate list
  cm.m.pPoolTriTest = new_list();
  cln_pair_record_append(cm.m.pPoolTriTest, 7, cm.t(0), cm.t(1));
  EXPECT_EQ(cm.m.detectLocalColision(1, 0.1, 0.9), 0);
  EXPECT_TRUE(said("no pool defaultsFilter"));
}

TEST(DetectLocalColision, APairListedTwiceIsTestedOnce) {
  CheckMesh cm(kCrossing);
  cm.m.pPoolTriTest = new_list();
  cm.m.defaultsFilter = new_list();
  Stl_Triangle *a = cm.t(0), *b = cm.t(1);
  // Both orders, a tagged reference, markers and a stray word between records.
  cln_pair_record_append(cm.m.pPoolTriTest, 8, a, b);
  // The link carries an edge number beside the triangle reference. It has to be stripped before
  // pairs are compared, or this record would count as a new pair.
  cln_pair_record_append(cm.m.pPoolTriTest, 8, reinterpret_cast<void *>(cln_make_link(b, 2)), a);
  cln_pair_record_append(cm.m.pPoolTriTest, 5, reinterpret_cast<void *>(std::uintptr_t(3)), b);
  *static_cast<std::uint64_t *>(cln_pool_alloc(cm.m.pPoolTriTest)) = 999;
  EXPECT_EQ(cm.m.detectLocalColision(2, 0.1, 0.9), 1);
  const auto f = cm.filter();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].code, 7);  // secant
  // The hit keeps the order of the first listing, A then B. The later record with the two swapped
  // leaves no trace.
  EXPECT_EQ(cln_link_triangle(f[0].first), a);
  EXPECT_TRUE(said("number TotalTri:  2"));
  EXPECT_TRUE(said("number badTri tangent  0 , secant  1 , Pnt on Edge  0 "));
  // No segment and point list is set in this test, and the summary ends before those counts.
  EXPECT_FALSE(said("nb_collision_seg_tri"));
  // A second run starts from an empty filter and an empty pair set.
  EXPECT_EQ(cm.m.detectLocalColision(2, 0.1, 0.9), 1);
  EXPECT_EQ(cm.filter().size(), 1u);
}

TEST(DetectLocalColision, TheLevelDigitIsTheLinesVerbosity) {
  for (int level : {1, 2, 5}) {
    // Verbosity 4 lets the summary through for levels 1 and 2 and holds it back for 5.
    CheckMesh cm(kCrossing, 4);
    cm.m.pPoolTriTest = new_list();
    cm.m.defaultsFilter = new_list();
    cln_pair_record_append(cm.m.pPoolTriTest, 8, cm.t(0), cm.t(1));
    cm.m.detectLocalColision(level, 0.1, 0.9);
    EXPECT_EQ(said("number badTri"), level <= 4) << level;
  }
}

TEST(DetectLocalColision, TangentAndApartPairs) {
  {
    // Distances are judged against the 0.1 passed to the call, not the mesh's own tolerance of
    // 0.01: 0.04 / 0.1 = 0.4 here and 0.3 / 0.1 = 3 below.
    CheckMesh cm({{0, 0, 0.04}, {1, 0, 0.04}, {0, 1, 0.04}});  // parallel 0.4 tol apart
    cm.m.pPoolTriTest = new_list();
    cm.m.defaultsFilter = new_list();
    cln_pair_record_append(cm.m.pPoolTriTest, 7, cm.t(0), cm.t(1));
    EXPECT_EQ(cm.m.detectLocalColision(1, 0.1, 0.9), 1);
    ASSERT_EQ(cm.filter().size(), 1u);
    // The pair went in with code 7 and comes out with 8, so the code in the filter is the result
    // of the test and not a copy of the candidate's.
    EXPECT_EQ(cm.filter()[0].code, 8);
  }
  {
    CheckMesh cm({{0, 0, 0.3}, {1, 0, 0.3}, {0, 1, 0.3}});  // 3 tol apart
    cm.m.pPoolTriTest = new_list();
    cm.m.defaultsFilter = new_list();
    cln_pair_record_append(cm.m.pPoolTriTest, 7, cm.t(0), cm.t(1));
    EXPECT_EQ(cm.m.detectLocalColision(1, 0.1, 0.9), 0);
    EXPECT_TRUE(cm.filter().empty());
  }
}

TEST(DetectLocalColision, IsolatedPointsOnTrianglesAndPointsThatGotTriangles) {
  CheckMesh cm({{5, 5, 5}, {6, 5, 5}, {5, 6, 5}});
  // Stays empty but must exist, since a missing candidate list ends the call with -1. The single
  // hit below therefore comes from the point list alone.
  cm.m.pPoolTriTest = new_list();
  cm.m.defaultsFilter = new_list();
  cm.m.pPoolSegPntTest = new_list();
  // Taken straight from the pool and used by no triangle, which is what makes it isolated. Its
  // height of 0.05 is within the 0.1 passed, and its foot (0.2, 0.2) is inside A.
  auto *lone = static_cast<Stl_Point *>(cln_pool_alloc(&cm.m.points));
  *lone = Stl_Point{};
  lone->x = 0.2f, lone->y = 0.2f, lone->z = 0.05f;  // 0.05 above A
  lone->numberWord = static_cast<std::uint32_t>(cln_pool_index_of(&cm.m.points, lone));
  Stl_Triangle *a = cm.t(0);
  cln_pair_record_append(cm.m.pPoolSegPntTest, 10, lone, a);
  cln_pair_record_append(cm.m.pPoolSegPntTest, 10, lone, a);  // the same pair again
  cln_pair_record_append(cm.m.pPoolSegPntTest, 10, a->vertex[1], cm.t(1));  // a used point: skipped
  EXPECT_EQ(cm.m.detectLocalColision(1, 0.1, 0.9), 1);
  EXPECT_TRUE(said(" number badTri tangent  0 , secant  0 , Pnt on Edge  0  nb_collision_seg_tri  0  "
                   "nb_collision_pnt_tri  1 "));
  // Beyond the tolerance: nothing.
  lone->z = 0.5f;
  // Needed because the text looked for next is also part of the summary printed by the first run.
  g_lines.clear();
  EXPECT_EQ(cm.m.detectLocalColision(1, 0.1, 0.9), 0);
  EXPECT_TRUE(said("number badTri tangent  0 , secant  0 , Pnt on Edge  0 "));
}

// A fold across an edge shared through points 1e-5 apart: the re-check of a
// repair copies A's vertex onto its match, the re-check of a check keeps
// every coordinate bit-identical.
TEST(DetectLocalColision, ACheckNeverMovesAPoint) {
  const double e = 1e-5;
  for (bool check : {false, true}) {
    // B's first two corners lie 1e-5 from A's (1, 0, 0) and (0, 0, 0), and both apexes are on the
    // side y > 0, so the two triangles overlap in one plane.
    CheckMesh cm({{1 + e, 0, 0}, {e, 0, 0}, {0.5, 0.8, 0}});
    cm.m.noCoordinateWrites = check;
    cm.m.pPoolTriTest = new_list();
    cm.m.defaultsFilter = new_list();
    cln_pair_record_append(cm.m.pPoolTriTest, 8, cm.t(0), cm.t(1));
    std::vector<float> before;
    for (Stl_Triangle *t : real_triangles(cm.m))
      for (Stl_Point *p : t->vertex) before.insert(before.end(), {p->x, p->y, p->z});
    EXPECT_EQ(cm.m.detectLocalColision(-1, 0.1, 0.9), 1);
    EXPECT_EQ(cm.filter().at(0).code, 8);
    std::vector<float> after;
    for (Stl_Triangle *t : real_triangles(cm.m))
      for (Stl_Point *p : t->vertex) after.insert(after.end(), {p->x, p->y, p->z});
    // An exact comparison of floats: with writes forbidden nothing may differ, and without the ban
    // at least one coordinate must. The hit itself is the same in both modes.
    EXPECT_EQ(before == after, check);
  }
}

// ---------------------------------------------------------------------------
// Splitting segments at their cut points.

struct SegmentMesh {
  Stl_Bool cleaner{1.0, 30.0, 0.01};
  // Refers into cleaner, so it must stay declared after it: members are initialised in the order
  // of declaration.
  Stl_Maillage &m = *cleaner.mesh;
  // The two ends come first, then the cut points in the order given. A cut at 0 or 1 repeats the
  // end's own pointer.
  std::vector<Stl_Point *> p;
  Stl_Segment *seg = nullptr;
  explicit SegmentMesh(const std::vector<double> &alfas) {
    g_lines.clear();
    Stl_Report::install(&m, nullptr, keep_line, nullptr, nullptr, nullptr);
    m.setLevels(9, 9);
    if (!m.segments.initialised()) cln_pool_init(&m.segments, sizeof(Stl_Segment), 1000);
    // Points lie on the line (x, 2x, 1), so x alone tells where a piece begins and ends. The
    // segment runs from x = 0 to 4, which puts alfa 0.25 at x = 1 and keeps the expected values
    // exact in float.
    const auto point = [&](double x) {
      auto *q = static_cast<Stl_Point *>(cln_pool_alloc(&m.points));
      *q = Stl_Point{};
      q->x = static_cast<float>(x), q->y = static_cast<float>(2 * x), q->z = 1;
      q->numberWord = static_cast<std::uint32_t>(cln_pool_index_of(&m.points, q));
      return q;
    };
    p.push_back(point(0));
    p.push_back(point(4));
    seg = static_cast<Stl_Segment *>(cln_pool_alloc(&m.segments));
    *seg = Stl_Segment{};
    seg->point[0] = p[0], seg->point[1] = p[1], seg->tag = 42, seg->flags = 0x10;
    seg->number = static_cast<std::int32_t>(cln_pool_index_of(&m.segments, seg));
    for (double a : alfas) {
      Stl_Point *q = a == 0 ? p[0] : a == 1 ? p[1] : point(4 * a);
      auto *r = static_cast<Stl_PntIntersection *>(cln_pool_alloc(&m.pointIntersections));
      *r = Stl_PntIntersection{};
      // work2 holds the head of the list as an integer, and each record is pushed in front of the
      // previous one.
      r->point = q, r->next = reinterpret_cast<Stl_PntIntersection *>(seg->work2);
      seg->work2 = reinterpret_cast<std::uint64_t>(r);
      p.push_back(q);
    }
  }
  // The pieces as (x of A, x of B), sorted by A.
  std::vector<std::pair<float, float>> pieces() {
    std::vector<std::pair<float, float>> out;
    cln_pool_iter it;
    cln_pool_iter_init(&it, &m.segments);
    while (auto *s = static_cast<Stl_Segment *>(cln_pool_iter_next(&it))) {
      // Each piece must carry the tag and flags of the segment it was cut from, and a number equal
      // to its own pool index.
      EXPECT_EQ(s->tag, 42);
      EXPECT_EQ(s->flags, 0x10);
      EXPECT_EQ(s->number, cln_pool_index_of(&m.segments, s));
      out.emplace_back(s->point[0]->x, s->point[1]->x);
    }
    // The pool's order need not follow the segment, so the pieces are sorted before they are
    // compared.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(SplitSegmentsAtPoints, PiecesInOrderAlongTheSegment) {
  using P = std::vector<std::pair<float, float>>;
  // In the last row the cuts at 1.5 and -0.2 fall at x = 6 and -0.8, off the segment. They are
  // dropped with the warning, while 0.5 still cuts at x = 2.
  struct Row {
    std::vector<double> alfas;  // pushed in this order (the list is newest first)
    P pieces;
    bool warned;
  } rows[] = {
      {{0.25, 0.75}, {{0, 1}, {1, 3}, {3, 4}}, false},
      {{0.75, 0.25}, {{0, 1}, {1, 3}, {3, 4}}, false},
      {{0.5}, {{0, 2}, {2, 4}}, false},
      {{0.0, 1.0}, {{0, 4}}, true},          // the ends themselves are out of (0, 1)
      {{1.5, 0.5, -0.2}, {{0, 2}, {2, 4}}, true},
  };
  for (const Row &r : rows) {
    SegmentMesh sm(r.alfas);
    sm.cleaner.splitSegmentsAtPoints();
    EXPECT_EQ(sm.pieces(), r.pieces);
    EXPECT_EQ(said("point out of segment"), r.warned);
  }
}

TEST(SplitSegmentsAtPoints, NeverSplitAndInvalidSegmentsStay) {
  for (int variant : {0, 1, 2}) {
    SegmentMesh sm({0.5});
    if (variant == 0) sm.seg->flags |= 2;  // never split
    if (variant == 1) sm.seg->number = 0;
    if (variant == 2) sm.seg->point[1] = sm.seg->point[0];
    // Read after the variant's change, so for the segment with two equal ends it is p[0].
    const Stl_Point *b = sm.seg->point[1];
    sm.cleaner.splitSegmentsAtPoints();
    EXPECT_EQ(sm.m.segments.liveCount, 1u) << variant;
    EXPECT_EQ(sm.seg->point[0], sm.p[0]);
    EXPECT_EQ(sm.seg->point[1], b);
  }
}

}  // namespace

namespace {

TEST(AddDomainPair, OncePerPairOfDomainsOnTheLowerDomainsList) {
  Stl_Maillage m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}});
  std::vector<Stl_Triangle *> t = real_triangles(m);
  const int domains[4] = {3, 5, 5, 0};  // domain numbers: 2, 4, 4 and below 128
  // The domain sits above the low seven bits, one higher than its index: 3 << 7 is filed under
  // head 2. Flags below 128 go to head 0.
  for (int k = 0; k < 4; ++k) t[static_cast<std::size_t>(k)]->flags = domains[k] << 7;
  m.addDomainPair(t[1], t[0]);  // given higher first
  m.addDomainPair(t[0], t[2]);  // the same two domains through other triangles
  m.addDomainPair(t[3], t[0]);
  const Stl_DomainPair *e = m.domainPairHeads[2];
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->low, t[0]);
  EXPECT_EQ(e->high, t[1]);
  // Still 1 after the second offer, which also left t[1] as the high triangle instead of t[2].
  EXPECT_EQ(e->count, 1);
  EXPECT_EQ(e->next, nullptr);
  ASSERT_NE(m.domainPairHeads[0], nullptr);  // domain 0 lower than 2
  EXPECT_EQ(m.domainPairHeads[0]->low, t[3]);
  EXPECT_EQ(m.domainPairs.liveCount, 2u);
  m.clearDomainPairs();
  EXPECT_EQ(m.domainPairHeads[2], nullptr);
  m.addDomainPair(t[0], t[1]);
  // Exactly one entry: clearing emptied the pool as well as the heads, and the same two domains
  // can be added again.
  EXPECT_EQ(m.domainPairs.liveCount, 1u);
}

}  // namespace

namespace {

// Segments against the unit right triangle in z = 0, tolerance 0.01.
TEST(SegmentTriangleClass, TableOfContacts) {
  Stl_Maillage m;
  build(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, 2, 3}});
  m.refreshAllNormals();
  Stl_Triangle *t = real_triangles(m)[0];
  t->number = 1;
  const double tol = 0.01;
  struct Row {
    const char *name;
    point3 from, to;
    int code;
  };
  // The crossing rows meet z = 0 halfway along: at (0.25, 0.2), inside since 0.45 < 1, giving 7,
  // and at (1.25, 1.2), outside, giving 0. Within the plane, a segment wholly inside gives 1 and
  // one that runs out over the border gives 8.
  const Row rows[] = {
      {"parallel 2 tol above", {0.2, 0.2, 0.02}, {0.4, 0.2, 0.02}, 0},
      {"in the plane inside", {0.2, 0.2, 0.005}, {0.4, 0.2, -0.005}, 1},
      {"in the plane across a corner", {0.8, -0.1, 0.005}, {0.8, 0.5, 0.005}, 8},
      {"along an edge passing its start", {-0.5, 0.003, 0}, {1.5, 0.003, 0}, 8},
      {"in the plane far off", {2, 2, 0}, {3, 2, 0}, 0},
      {"through the triangle", {0.2, 0.2, -1}, {0.3, 0.2, 1}, 7},
      {"through the plane beside it", {1.2, 1.2, -1}, {1.3, 1.2, 1}, 0},
  };
  int number = 0;
  for (const Row &r : rows) {
    Stl_Segment s{};
    s.point[0] = m.newPointAt(r.from.data());
    s.point[1] = m.newPointAt(r.to.data());
    // A fresh number for each segment, so that no row is taken for a pair tested before. Only the
    // repeated call below may answer -1.
    s.number = ++number;
    EXPECT_EQ(m.classifySegmentTriangle(&s, t, tol), r.code) << r.name;
    EXPECT_EQ(m.classifySegmentTriangle(&s, t, tol), -1) << r.name << ": the pair tested already";
  }
  // Ending at a vertex of the triangle, the other end far above: no contact.
  Stl_Segment s{};
  const double far[3] = {0.3, 0.3, 1};
  // The triangle's own point, not another one at the same place. Meeting there is a shared vertex
  // and gives 0.
  s.point[0] = t->vertex[0];
  s.point[1] = m.newPointAt(far);
  s.number = ++number;
  EXPECT_EQ(m.classifySegmentTriangle(&s, t, tol), 0);
}

}  // namespace
