// Field points on long edges and the completion of size fields.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/kernel/stages/tet_field_points.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;

// Puts new points on edges that are too long for the sizes at their ends, and fills in sizes that
// vertices lack. The two-step route first lists the long edges with a ratio and a signed edge
// number, and create() then turns that list into points; the by-size and graded routines work
// straight from the edges. Vertices, sizes and edges sit in shared arrays and are numbered from 1.
// room() has to extend the arrays before a routine appends points to them.
const double kCu = std::sqrt(2.0), kThru = 0.9998489885977783, kThrg = 2.414, kFact2 = 3.24;

// sel and ratio run in parallel. An entry of sel is an edge number whose sign picks the spacing,
// positive for linear and negative for geometric, so -3 is edge 3 with geometric spacing.
struct FieldPoints : tetra_test::SessionTest {
  std::vector<double> coor, size;
  std::vector<kint> e1, e2, sel;
  std::vector<double> ratio;
  kint np = 0, nsel = 0, nbatch = 0, np0 = 0, ntot = 0;

  // Call it before room(): it appends at the end of the arrays, so behind spare slots the returned
  // number would no longer match the position.
  kint vertex(double x, double y, double z, double s) {
    coor.insert(coor.end(), {x, y, z});
    size.push_back(s);
    return ++np;
  }
  void edge(kint a, kint b) { e1.push_back(a), e2.push_back(b); }
  // Room for `extra` new points.
  void room(std::size_t extra) {
    // np stays put, because the spare slots are not vertices until a routine fills them.
    coor.resize(coor.size() + 3 * extra);
    size.resize(size.size() + extra);
  }
  kint nedge() const { return static_cast<kint>(e1.size()); }
  // nsel is not reset here, so a test that selects twice clears it in between.
  void select(kint maxsel = 100, double alpm = 1) {
    sel.resize(static_cast<std::size_t>(maxsel));
    ratio.resize(static_cast<std::size_t>(maxsel));
    tet_select_long_edges(k, nedge(), kFact2, alpm, kThru, kThrg, ratio.data(), sel.data(), e1.data(), e2.data(),
                          coor.data(), size.data(), nullptr, maxsel, nsel);
  }
  void create(kint maxnp, std::vector<kint> *velem = nullptr, std::vector<kint> *head = nullptr,
              std::vector<kint> *next = nullptr) {
    // The batch of new points starts after the vertices present now.
    np0 = np;
    tet_create_edge_points(k, nsel, nbatch, kCu, 1.0, np, np0, maxnp, nullptr, nullptr, sel.data(), ratio.data(),
                           e1.data(), e2.data(), coor.data(), size.data(), velem ? velem->data() : nullptr,
                           head ? head->data() : nullptr, next ? next->data() : nullptr, nullptr, ntot);
  }
  std::array<double, 3> at(kint v) const { return {coor[3 * v - 3], coor[3 * v - 2], coor[3 * v - 1]}; }
  bool warned() const { return tet_sd_record(k).m_utvor4.LWARNI && tet_sd_record(k).m_utvor1.CODERR == 4000; }
};

TEST_F(FieldPoints, SelectionFiltersStrictlyAndPutsTheLargerSizeFirst) {
  // kFact2 is 1.8 squared and the comparison is strict, so an edge exactly on the limit is left
  // out.
  const kint a = vertex(0, 0, 0, 1), b = vertex(1.8, 0, 0, 1);  // exactly 1.8 x size: not long
  const kint c = vertex(0, 5, 0, 1), d = vertex(0, 0, 5, 1.3);
  const kint f = vertex(9, 9, 9, 1);
  edge(a, b);
  edge(a, c);  // equal sizes: linear, kept in order
  edge(c, d);  // 1 and 1.3: geometric, larger end first
  edge(f, a);
  select();
  ASSERT_EQ(nsel, 3);
  EXPECT_EQ(sel[0], 2);
  // Length 5 over the sum of the end sizes, 1 + 1.
  EXPECT_DOUBLE_EQ(ratio[0], 2.5);
  EXPECT_EQ(e1[1], a);
  EXPECT_EQ(sel[1], -3);
  // The swap is made in the caller's own e1 and e2, so later uses of edge 3 also see its larger
  // end first.
  EXPECT_EQ(e1[2], d);
  EXPECT_EQ(e2[2], c);
  EXPECT_EQ(sel[2], 4);
  EXPECT_FALSE(warned());
}

TEST_F(FieldPoints, FullListWarnsAtTheNextLongEdgeOnly) {
  const kint a = vertex(0, 0, 0, 1), b = vertex(5, 0, 0, 1), c = vertex(0.5, 0, 0, 1);
  edge(a, b);
  edge(a, c);  // short: no warning for it
  // The one slot goes to a-b, and a-c at length 0.5 needs none. Only b-c, of length 4.5, finds the
  // list full.
  select(1);
  EXPECT_EQ(nsel, 1);
  EXPECT_FALSE(warned());
  edge(b, c);
  nsel = 0;
  select(1);
  EXPECT_TRUE(warned());
}

TEST_F(FieldPoints, SinglePointSitsFiveNinthsFromTheLargerEnd) {
  for (kint sign : {1, -1}) {
    SCOPED_TRACE(sign);
    coor.clear(), size.clear(), np = 0;
    const kint a = vertex(0, 0, 0, 2), b = vertex(9, 0, 0, 1);
    e1 = {a}, e2 = {b}, sel = {sign}, nsel = 1;
    // Linear: round(1 x sqrt 2 - 0.66) = 1; geometric with ALPM 1 and
    // length 3 x 1.1: round(G - 1.82) = 1.
    ratio = {sign > 0 ? 1.0 : 1.1};
    // coor[3] is the x of vertex b, moved so that the length agrees with the ratio given by hand.
    if (sign < 0) coor[3] = 3.3;
    room(2);
    create(10);
    ASSERT_EQ(np, 3);
    // With sizes 2 and 1 and a single point the linear fraction is (4 - 2 / 3) / (2 x 3) = 5 / 9,
    // and the size there is 2 - 5 / 9 = 13 / 9.
    EXPECT_NEAR(at(3)[0], coor[3] * 5 / 9, 1e-12);
    EXPECT_NEAR(size[2], 13.0 / 9, 1e-12);
  }
}

TEST_F(FieldPoints, LinearCountsMakeTheFirstAndLastPoints) {
  struct Case {
    double rho;
    kint n;
  };
  // round(2 sqrt 2 - 0.66) = 2 and round(4 sqrt 2 - 0.66) = 5. The second case still adds two
  // points, the first and the fifth of five.
  for (const Case c : {Case{2.0, 2}, Case{4.0, 5}}) {
    SCOPED_TRACE(c.n);
    coor.clear(), size.clear(), np = 0;
    const double sl = 3, ss = 1, d = ss - sl;
    const kint a = vertex(0, 0, 0, sl), b = vertex(1, 0, 0, ss);
    e1 = {a}, e2 = {b}, sel = {1}, ratio = {c.rho}, nsel = 1, np0 = 0;
    room(2);
    create(10);
    ASSERT_EQ(np, 4);
    const double n = static_cast<double>(c.n);
    // Fraction of the edge, from the larger end, at which point j falls when the steps shrink
    // linearly; j = n + 1 would give 1, the far end. For n = 2, t(1) = 5 / 12 and t(2) = 3 / 4.
    // The edge has length 1, so the fraction is also x.
    auto t = [&](double j) { return j * (2 * sl + (j + 1) * d / (n + 2)) / ((n + 1) * (sl + ss)); };
    EXPECT_NEAR(at(3)[0], t(1), 1e-12);
    EXPECT_NEAR(at(4)[0], t(n), 1e-12);
    EXPECT_NEAR(size[3], sl + t(n) * d, 1e-12);
  }
}

TEST_F(FieldPoints, GeometricRuleInTwoStepsLinearInOnePass) {
  const kint a = vertex(0, 0, 0, 1), b = vertex(5, 0, 0, 1.3);
  edge(a, b);
  select();
  ASSERT_EQ(nsel, 1);
  EXPECT_EQ(sel[0], -1);
  room(4);
  create(10);
  ASSERT_EQ(np, 4);
  // Sizes fall geometrically from the larger end: 1.3 r and 1.3 r^n.
  EXPECT_LT(size[2], 1.3);
  EXPECT_GT(size[3], 1.0);
  EXPECT_GT(at(4)[0], 0);
  EXPECT_LT(at(3)[0], 5);

  // One pass: 1.3 < 1.5 x 1, so linear with round(5 / 2.3 x sqrt 2 - 0.66) = 2.
  np = 2;
  // With np back at 2 this pass writes over the two geometric points, while e1 and e2 keep the
  // swap made by select().
  tet_create_edge_points_by_size(k, 1, kFact2, 1.0, kCu, kThru, kThrg, e1.data(), e2.data(), coor.data(),
                                 size.data(), np, 100);
  ASSERT_EQ(np, 4);
  const double n = 2, sl = 1.3, d = -0.3;
  const double t1 = (2 * sl + 2 * d / (n + 2)) / ((n + 1) * (sl + 1));
  // t1 = 2.45 / 6.9 = 0.355, which puts the point at x = 3.22 with size 1.19.
  EXPECT_NEAR(at(3)[0], 5 * (1 - t1), 1e-12);  // from the larger end b
  EXPECT_NEAR(size[2], sl + t1 * d, 1e-12);
}

TEST_F(FieldPoints, UnsizedEndsAndFullTablesMakeNothing) {
  const kint a = vertex(0, 0, 0, 0), b = vertex(5, 0, 0, 1), c = vertex(0, 5, 0, 1);
  edge(a, b);
  room(4);
  // A size of 0 means that none is set, so neither route takes the edge, however long it is.
  tet_create_edge_points_by_size(k, 1, kFact2, 1.0, kCu, kThru, kThrg, e1.data(), e2.data(), coor.data(),
                                 size.data(), np, 100);
  EXPECT_EQ(np, 3);
  select();
  EXPECT_EQ(nsel, 0);
  e1 = {b}, e2 = {c};
  // Nine free places, 12 - 3, already count as full although two points would fit. The routine
  // warns and adds nothing.
  tet_create_edge_points_by_size(k, 1, kFact2, 1.0, kCu, kThru, kThrg, e1.data(), e2.data(), coor.data(),
                                 size.data(), np, 12);
  EXPECT_EQ(np, 3);
  EXPECT_TRUE(warned());
}

TEST_F(FieldPoints, BatchFilterRunsPastThirtyTwoThousandPoints) {
  KernelRecord &r = tet_sd_record(k);
  r.m_contr5.BOXES = 1024;
  r.m_contr5.X2MIN = r.m_contr5.Y2MIN = r.m_contr5.Z2MIN = 0;
  r.m_grilll.LONG1 = r.m_grilll.LONG2 = r.m_grilll.LONG3 = 63;
  // 16001 separate edges of sizes 1 and length 8 (ratio 4: two points each).
  constexpr kint edges = 16001;
  // The edges start 2000 apart, far more than their length of 8, so no two of them bring points
  // close together. Two points on each make 32002, just past the 32000 at which the filter runs.
  for (kint i = 0; i < edges; ++i) {
    const double x = 2000.0 * static_cast<double>(i % 30), y = 2000.0 * static_cast<double>(i / 30 % 30),
                 z = 2000.0 * static_cast<double>(i / 900);
    const kint a = vertex(x, y, z, 1);
    edge(a, vertex(x + 8, y, z, 1));
  }
  select(edges);
  ASSERT_EQ(nsel, edges);
  room(2 * edges + 2);
  // Sized after room(), so velem and next cover the new points too. LONG = 63 means 64 cells per
  // axis, and 64 x 1024 reaches past the largest coordinate, 58008.
  std::vector<kint> velem(size.size(), 0), head(64 * 64 * 64, 0), next(size.size(), 0);
  const kint before = np;
  create(before + 2 * edges, &velem, &head, &next);
  // The filter ran once the batch passed 32000, kept every far point and
  // entered them in the grid.
  EXPECT_EQ(nbatch, 0);
  EXPECT_EQ(np0, np);
  EXPECT_EQ(ntot, 2 * edges);
  EXPECT_EQ(np, before + 2 * edges);
  // The first edge runs from x = 0 to 8 inside the first cell, so that cell's head cannot stay 0.
  EXPECT_NE(head[0], 0);
}

TEST_F(FieldPoints, GradedPointsGrowFromBothEnds) {
  struct Case {
    double propa;
  };
  std::vector<std::array<double, 4>> results;
  for (const Case c : {Case{1.2}, Case{1 / 1.2}}) {
    coor.clear(), size.clear(), np = 0;
    tet_sd_record(k).m_utvor7.PROPA = c.propa;
    vertex(0, 0, 0, 1);
    vertex(10, 0, 0, 1);
    e1 = {1}, e2 = {2};
    room(2);
    tet_create_edge_points_graded(k, 1, nullptr, 1.0, nullptr, nullptr, nullptr, e1.data(), e2.data(),
                                  coor.data(), size.data(), np, 100);
    ASSERT_EQ(np, 4);
    EXPECT_GT(at(3)[0], 0);
    EXPECT_LT(at(3)[0], at(4)[0]);
    EXPECT_LT(at(4)[0], 10);
    EXPECT_NEAR(at(3)[0], 10 - at(4)[0], 1e-9);  // equal ends: symmetric
    results.push_back({at(3)[0], at(4)[0], size[2], size[3]});
  }
  // The inverse rate grows alike but divides the sizes directly.
  EXPECT_NEAR(results[0][0], results[1][0], 1e-12);
  // Dividing by 1.2 and dividing by 1 / 1.2 differ by 1.2 squared, which is 1.44.
  EXPECT_NEAR(results[1][2], results[0][2] * 1.44, 1e-9);
}

TEST_F(FieldPoints, GradedSkipsShortEdgesAndStopsWhenFull) {
  tet_sd_record(k).m_utvor7.PROPA = 1.2;
  vertex(0, 0, 0, 1);
  vertex(1.3, 0, 0, 1);  // Simpson length 1.3 < sqrt 2
  edge(1, 2);
  room(2);
  tet_create_edge_points_graded(k, 1, nullptr, 1.0, nullptr, nullptr, nullptr, e1.data(), e2.data(), coor.data(),
                                size.data(), np, 100);
  EXPECT_EQ(np, 2);
  // Stretches the same edge to length 10 so that it now needs points; the nine free places below
  // again count as full.
  coor[3] = 10;
  tet_create_edge_points_graded(k, 1, nullptr, 1.0, nullptr, nullptr, nullptr, e1.data(), e2.data(), coor.data(),
                                size.data(), np, 11);
  EXPECT_EQ(np, 2);
  EXPECT_TRUE(warned());
}

// Two elements sharing the face (1, 2, 3); vertex 4 and 5 the apexes.
TEST(FillMissingSizes, FillsThroughElementsAndStopsWhenStuck) {
  struct Case {
    std::vector<double> sizes, expected;
  };
  // A size of 0 or below is missing, and an element can supply it, as the mean of its other three,
  // when it lacks no other. In the third case the first element lacks two and has to wait: the
  // second gives vertex 3 the value (2 + 1 + 6) / 3 = 3, and then vertex 4 gets (1 + 2 + 3) / 3 =
  // 2.
  const std::vector<kint> elem = {1, 2, 3, 4, 2, 1, 3, 5};
  const Case cases[] = {
      {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},        // nothing to do
      {{1, 2, 3, 0, -1}, {1, 2, 3, 2, 2}},       // one missing per element
      {{1, 2, 0, 0, 6}, {1, 2, 3, 2, 6}},        // the second element, then the first
      {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},        // nothing reachable: ends
  };
  for (const Case &c : cases) {
    std::vector<double> size = c.sizes;
    tet_fill_missing_sizes(1, 2, nullptr, nullptr, nullptr, nullptr, elem.data(), size.data());
    EXPECT_EQ(size, c.expected);
  }
}

}  // namespace
