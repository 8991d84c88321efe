// The session's random generator, the segment-triangle test, the heap sorts
// and the ordering of the boundary facets.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "tetra/kernel/state/m_global_sd.h"
#include "tetra/tests/kit/test_meshes.h"
#include "tetra/kernel/geometry/tet_random.h"
#include "tetra/kernel/geometry/tet_sorts.h"
#include "tetra/tests/tetra_fixture.h"

namespace {

using namespace qv::tetra;
using tetra_kit::TestMesh;

// Passing this negative value restarts the generator, while 0 asks for the next draw of the
// running sequence.
constexpr kint kSeed = -756463653;

struct RandomTest : tetra_test::SessionTest {
  void SetUp() override {
    SessionTest::SetUp();
    // The modulus belongs to the session, so a test that opens a second one has to set it there as
    // well.
    kw::IGRAND(k) = 2147483647;  // as a run sets it
  }
};

TEST_F(RandomTest, ReseedingRepeatsAndTheFirstDrawMultipliesEntries0And31) {
  const double m = 2147483647.0;
  ASSERT_EQ(kw::IGRAND(k), 2147483647);
  std::vector<double> table(55);
  table[0] = std::fmod(756463653.0, m);
  // The expected start table, rebuilt by hand: each entry is twice the one before plus 1, modulo
  // m. From 756463653 come 1512927307 and then 3025854615 - 2147483647 = 878370968. These values
  // stay far below 2^53, so the doubles are exact.
  for (int i = 1; i < 55; ++i) table[i] = std::fmod(2 * table[i - 1] + 1, m);

  std::vector<double> first, second;
  first.push_back(tet_random_uniform(k, kSeed));
  for (int i = 0; i < 200; ++i) first.push_back(tet_random_uniform(k, 0));
  second.push_back(tet_random_uniform(k, kSeed));
  for (int i = 0; i < 200; ++i) second.push_back(tet_random_uniform(k, 0));
  EXPECT_EQ(first, second);
  // The product can come near 2^62, more than a double holds exactly. The expected value therefore
  // includes the rounding of the product before fmod, and the comparison is exact.
  EXPECT_EQ(first[0], std::fmod(table[0] * table[31], m) / m);
  for (double x : first) {
    EXPECT_GE(x, 0.0);
    EXPECT_LT(x, 1.0);
  }
  // 55 draws from a fresh seed come back to position 0.
  tet_random_uniform(k, kSeed);
  // The reseeding call is itself a draw, so 54 more make 55 and the position wraps round to 0.
  for (int i = 0; i < 54; ++i) tet_random_uniform(k, 0);
  EXPECT_EQ(tet_sd_record(k).m_randods.RDMPOS, 0);
}

TEST_F(RandomTest, SessionsDrawIndependently) {
  quorvane_tetra_session_t *other = add_session();
  ASSERT_NE(other, nullptr);
  const kint k2 = other->num_sd;
  kw::IGRAND(k2) = 2147483647;
  const double a1 = tet_random_uniform(k, kSeed);
  const double a2 = tet_random_uniform(k, 0);
  const double b1 = tet_random_uniform(k2, kSeed);
  // The draws are interleaved on purpose. With shared state the reseeding for k2 would restart k
  // too: a3 would repeat a2, and b2 would be a third draw instead of a second.
  const double a3 = tet_random_uniform(k, 0);
  const double b2 = tet_random_uniform(k2, 0);
  EXPECT_EQ(a1, b1);
  EXPECT_EQ(a2, b2);
  EXPECT_NE(a3, b2);
  remove_session(other);
}

TEST_F(RandomTest, SegmentAgainstTriangle) {
  TestMesh m;
  m.add_vertex(0, 0, 0);       // 1
  m.add_vertex(1, 0, 0);       // 2
  m.add_vertex(0, 1, 0);       // 3
  m.add_vertex(0.2, 0.3, -1);  // 4
  m.add_vertex(0.2, 0.3, 1);   // 5
  m.add_vertex(0.2, 0.3, 0);   // 6: on the plane
  m.add_vertex(2, 2, -1);      // 7
  m.add_vertex(2, 2, 1);       // 8
  // Vertices 9 and 10 lie 4e-7 on either side of the plane. Their case below expects 3, not 0, so
  // the test works with a tolerance and not just with opposite signs.
  m.add_vertex(0.2, 0.3, 4e-7);
  m.add_vertex(0.2, 0.3, -4e-7);
  m.add_vertex(2, 0, 0);  // 11: collinear with 1 and 2
  const struct {
    const char *name;
    kint u, v, w, s, t;
    kint code;
  } cases[] = {
      {"through", 1, 2, 3, 4, 5, 0},   {"one end on the plane", 1, 2, 3, 6, 5, 3},
      {"outside", 1, 2, 3, 7, 8, 5},   {"4e-7 either side", 1, 2, 3, 9, 10, 3},
      {"same side", 1, 2, 3, 5, 8, 3}, {"degenerate triangle", 1, 2, 11, 4, 5, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    double d = 0, w[3] = {0, 0, 0};
    // The starting values are ones no case expects, so a call that leaves the code or the -1000
    // mark unwritten fails.
    kint code = -1;
    tet_segment_crosses_triangle(k, m.coor.data(), nullptr, c.u, c.v, c.w, c.s, c.t, d, w, code);
    EXPECT_EQ(code, c.code);
    if (code != 0) {
      EXPECT_EQ(w[0], -1000.0);
    }
  }
  // Weights per vertex, the same whichever vertex the triangle starts at.
  double d = 0, w1[3], w2[3];
  kint code = 0;
  tet_segment_crosses_triangle(k, m.coor.data(), nullptr, 1, 2, 3, 4, 5, d, w1, code);
  // The segment runs from z = -1 to z = 1 and meets the plane halfway, at distance 1 from either
  // end.
  EXPECT_DOUBLE_EQ(d, 1.0);
  // The crossing point is (0.2, 0.3, 0), so vertices 2 and 3 weigh 0.2 and 0.3 and the origin
  // takes the remaining 0.5.
  EXPECT_NEAR(w1[0], 0.5, 1e-15);
  EXPECT_NEAR(w1[1], 0.2, 1e-15);
  EXPECT_NEAR(w1[2], 0.3, 1e-15);
  tet_segment_crosses_triangle(k, m.coor.data(), nullptr, 2, 3, 1, 4, 5, d, w2, code);
  // Starting the triangle at vertex 2 shifts the weights by one place: w2[0] now belongs to vertex
  // 2, which was w1[1]. The equality is exact, so the rounding must not depend on the starting
  // vertex.
  EXPECT_EQ(w2[0], w1[1]);
  EXPECT_EQ(w2[1], w1[2]);
  EXPECT_EQ(w2[2], w1[0]);
}

TEST(Sort3, EveryOrderWithTies) {
  for (std::vector<kint> v : {std::vector<kint>{1, 2, 3}, {2, 2, 1}, {-4, 7, 7}}) {
    // next_permutation visits all distinct orders only when it starts from the ascending one: six
    // for 1, 2, 3 and three when two values are equal.
    std::sort(v.begin(), v.end());
    const std::vector<kint> sorted = v;
    do {
      kint a = v[0], b = v[1], c = v[2];
      tet_sort3_ints(0, a, b, c);
      EXPECT_EQ((std::vector<kint>{a, b, c}), sorted);
    } while (std::next_permutation(v.begin(), v.end()));
  }
}

TEST(HeapSort, BothDirectionsCarryTheCompanions) {
  const std::vector<double> keys = {3.5, -1, 7, 0, 3.5, 12, 2, 7, 9, -4, 0.5};
  for (bool ascending : {true, false}) {
    std::vector<double> k = keys;
    std::vector<kint> c(keys.size());
    // Companions start as the original positions 1 to n, so after the sort c[i] tells which key
    // should now stand at i.
    std::iota(c.begin(), c.end(), 1);
    const kint n = static_cast<kint>(k.size());
    if (ascending)
      tet_heapsort_real_ascending(0, k.data(), c.data(), n);
    else
      tet_heapsort_real(0, k.data(), c.data(), n);
    EXPECT_TRUE(ascending ? std::is_sorted(k.begin(), k.end()) : std::is_sorted(k.rbegin(), k.rend()));
    for (std::size_t i = 0; i < k.size(); ++i) EXPECT_EQ(k[i], keys[static_cast<std::size_t>(c[i] - 1)]);
    std::vector<kint> sorted = c;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted[0], 1);
    // Keys that occur twice, here 3.5 and 7, could hide a companion written twice, because both
    // positions hold the same key. Requiring distinct companions catches that.
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  }
  double one = 5;
  kint companion = 9;
  // Lengths 0 and 1 have nothing to sort and must leave key and companion as they are.
  tet_heapsort_real(0, &one, &companion, 0);
  tet_heapsort_real_ascending(0, &one, &companion, 0);
  tet_heapsort_real(0, &one, &companion, 1);
  tet_heapsort_real_ascending(0, &one, &companion, 1);
  EXPECT_EQ(one, 5);
  EXPECT_EQ(companion, 9);
}

// Facets on a line of points x = 0, 1, 3, 6, ...: facet i's shortest edge
// grows with i when listed in reverse.
struct OrdfacTest : tetra_test::SessionTest {
  TestMesh points;
  std::vector<kint> facets, companion, scratch, perm;
  std::vector<double> keys;
  void SetUp() override {
    SessionTest::SetUp();
    kw::PRCUBE(k) = 0;
    kw::IMPRE(k) = 5;
  }
  void make(int n) {
    points = TestMesh();
    facets.clear();
    double x = 0;
    // The gaps in x keep growing while y steps by 100 within a facet. The shortest edge joins the
    // first two points: gaps of 2 and 100 for points 1 and 2, of 5 and 100 for points 4 and 5.
    for (int i = 0; i < 3 * n; ++i) points.add_vertex(x += i + 1, (i % 3) * 100.0, 0);
    // The facet with the longest edges comes first; for n = 4 the list is 10 11 12, 7 8 9, 4 5 6,
    // 1 2 3.
    for (int i = n - 1; i >= 0; --i) facets.insert(facets.end(), {3 * i + 1, 3 * i + 2, 3 * i + 3});
    companion = facets;
    // The fixed offset of 1000 ties each companion word to its facet word, so a sort that moves
    // them differently shows up.
    for (kint &c : companion) c += 1000;
    scratch.assign(facets.size(), 0);
    perm.assign(static_cast<std::size_t>(n), 0);
    keys.assign(static_cast<std::size_t>(n), 0.0);
  }
  void run(kint mode, kint flag = 1) {
    const kint n = static_cast<kint>(keys.size());
    ordfac(k, n, flag, facets.data(), companion.data(), scratch.data(), nullptr, points.coor.data(),
           perm.data(), keys.data(), nullptr, mode);
  }
};

TEST_F(OrdfacTest, ModesSortMeasureOrLeaveAlone) {
  make(4);
  const std::vector<kint> original = facets;
  // Mode 0 returns without measuring: the keys keep their zeros.
  run(0);
  EXPECT_EQ(facets, original);
  EXPECT_EQ(keys, std::vector<double>(4, 0.0));

  // Mode 5 fills the keys but keeps the order. They come out decreasing because the facets were
  // listed in reverse.
  run(5);
  EXPECT_EQ(facets, original);
  EXPECT_EQ(perm, (std::vector<kint>{1, 2, 3, 4}));
  EXPECT_TRUE(std::is_sorted(keys.rbegin(), keys.rend()));

  run(2);
  EXPECT_EQ(perm, (std::vector<kint>{4, 3, 2, 1}));
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::vector<kint>(facets.begin(), facets.begin() + 3), (std::vector<kint>{1, 2, 3}));
  for (std::size_t i = 0; i < facets.size(); ++i) EXPECT_EQ(companion[i], facets[i] + 1000);

  // This run works on the result of mode 2. Decreasing order brings the facets back to the
  // original list, while flag 0 leaves the companions in the increasing order, so the first one is
  // still 1001.
  run(3, 0);  // the companion array stays
  EXPECT_EQ(facets, original);
  EXPECT_EQ(companion[0], 1001);
  EXPECT_FALSE(kw::LERROR(k));
}

TEST_F(OrdfacTest, ZeroEdgesAreReportedThenStopTheRun) {
  make(3);
  // Facet 2 becomes a triangle of three coincident vertices.
  for (kint v : {4, 5, 6}) std::copy_n(points.coor.begin() + 3 * 3, 3, points.coor.begin() + 3 * (v - 1));
  const std::vector<kint> original = facets;
  run(0);  // not measured at all
  EXPECT_TRUE(recorder.messages.empty());
  run(2);
  // One message for each of the three zero edges, then a final one without the " WITH ( " part
  // that comes with the error flag.
  ASSERT_EQ(recorder.messages.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_NE(recorder.messages[i].description.find(" WITH ( "), std::string::npos);
  EXPECT_EQ(recorder.messages[3].description.find(" WITH ( "), std::string::npos);
  EXPECT_TRUE(kw::LERROR(k));
  EXPECT_EQ(kw::CODERR(k), 2014);
  // The error stops the run before the sort, so the facets keep their order.
  EXPECT_EQ(facets, original);

  // A segment facet of zero length, and a skipped facet.
  make(2);
  // A third id of 0 makes the first facet a segment, here from vertex 1 to itself; the -1 marks
  // the one to skip. That gives two messages: the zero edge and the final stop.
  facets = {1, 1, 0, 2, 3, -1};
  kw::LERROR(k) = false;
  recorder.messages.clear();
  run(4);
  EXPECT_EQ(recorder.messages.size(), 2u);
  EXPECT_TRUE(kw::LERROR(k));
}

TEST_F(OrdfacTest, DebugListingOfTwentyFiveFacets) {
  make(25);
  kw::IMPRE(k) = -1;
  std::string report;
  session->units->redirect(7, &report);
  kw::IMPRIM(k) = 7;
  run(2);
  auto lines = [](const std::string &s) { return std::count(s.begin(), s.end(), '\n'); };
  // Distances, the sort line, ten lines, then the last eleven (15..25).
  EXPECT_EQ(report.find(" Ordfac distpo"), 0u);
  EXPECT_NE(report.find(" ** SORTING FACETS : INCREASING ORDER"), std::string::npos);
  EXPECT_EQ(lines(report), 2 + 10 + 11);
  EXPECT_EQ(out, " ....\n");
  // The final line must hold 1, the measured value and 25. The value is 25 characters wide and
  // begins 47 from the end: 25 + 1 + 20 + 1 with the line break. It is copied from the report
  // itself, so only the layout and the two numbers are checked.
  EXPECT_EQ(report.substr(report.rfind('\n', report.size() - 2) + 1),
            " " + tetra_test::i20(1) + " " + report.substr(report.size() - 47, 25) + " " +
                tetra_test::i20(25) + "\n");
  EXPECT_EQ(perm.front(), 25);
  EXPECT_EQ(perm.back(), 1);
}

}  // namespace

namespace {

struct EdgeSorts : tetra_test::SessionTest {
  void criteria(std::initializer_list<double> values) {
    KernelRecord &r = tet_sd_record(k);
    int i = 1;
    // NUMERO is reset to 1..6 together with the criteria, so each call starts from the identity
    // whatever the last one left.
    for (double v : values) r.m_criedg.CRITER(i) = v, r.m_triedg.NUMERO(i) = i, ++i;
  }
  std::vector<kint> numbers(int n) {
    std::vector<kint> listed;
    for (int i = 1; i <= n; ++i) listed.push_back(tet_sd_record(k).m_triedg.NUMERO(i));
    return listed;
  }
};

TEST_F(EdgeSorts, FourLargestOfSixAndAllSix) {
  criteria({0, 1, 2, 3, 4, 5});
  tet_select4_of6_reals(k);
  // Only the first four places are settled. Places 5 and 6 keep their starting numbers, so 5 and 6
  // appear twice and the six together are no permutation.
  EXPECT_EQ(numbers(6), (std::vector<kint>{6, 5, 4, 3, 5, 6}));
  criteria({5, 4, 3, 2, 1, 0});
  tet_select4_of6_reals(k);
  EXPECT_EQ(numbers(4), (std::vector<kint>{1, 2, 3, 4}));
  criteria({2.5, 9, 0.5, 7, 1, 8});
  tet_select4_of6_reals(k);
  EXPECT_EQ(numbers(4), (std::vector<kint>{2, 6, 4, 1}));
  criteria({2.5, 9, 0.5, 7, 1, 8});
  tet_sort6_reals(k);
  // Numbers are listed by decreasing criterion: 9, 8, 7, 2.5, 1, 0.5 stand at 2, 6, 4, 1, 5, 3.
  EXPECT_EQ(numbers(6), (std::vector<kint>{2, 6, 4, 1, 5, 3}));
}

}  // namespace
