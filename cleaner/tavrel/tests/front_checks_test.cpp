// The paving's crossing checks: against a segment list, by code, against
// the whole front, and the point-in-element test.

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "cleaner/tavrel/srcMesh/contour_edges.h"
#include "cleaner/tavrel/srcMesh/front.h"
#include "cleaner/tavrel/srcMesh/front_checks.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class FrontChecks : public Tavrel {};

// A: 1 (0, 0), B: 2 (1, 0), C: 3 (1, 1), D: 4 (0, 1); further points
// 5 (0.5, -1), 6 (0.5, 2) on a vertical line through the square, 7 (3, 0),
// 8 (4, 0), 9 (0.5, 0.5).
const std::vector<double> kUv = {0, 0, 1, 0, 1, 1, 0, 1, 0.5, -1, 0.5, 2, 3, 0, 4, 0, 0.5, 0.5};

TEST_F(FrontChecks, SegmentTest) {
  const double a[2] = {0, 0}, b[2] = {2, 0}, c[2] = {1, 0}, d[2] = {3, 0}, e[2] = {5, 0}, f[2] = {6, 0};
  EXPECT_EQ(pm_segments_cross_2d(a, b, c, d), 1);  // collinear, overlapping
  EXPECT_EQ(pm_segments_cross_2d(a, b, e, f), 0);  // collinear, boxes apart
  const double g[2] = {1, -1}, h[2] = {1, 1}, k[2] = {1, 0.5};
  EXPECT_EQ(pm_segments_cross_2d(a, b, g, h), 1);
  EXPECT_EQ(pm_segments_cross_2d(a, b, k, h), 0);  // above, same side
}

TEST_F(FrontChecks, ListedSegments) {
  word count = 10, result = -1;
  {
    // D != 0: a pair equal to [D, A] is erased and ends the check with 0,
    // though the next pair crosses.
    std::vector<word> s = {4, 1, 5, 6};
    pm_front_check_crossing(6, 1, 2, 3, 4, 2, s.data(), count, kUv.data(), result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s, (std::vector<word>{0, 0, 5, 6}));
    EXPECT_EQ(count, 10);
  }
  {
    // A crossing rejects; code 6 lowers the count by 2, code 26 not.
    std::vector<word> s = {5, 6};
    pm_front_check_crossing(6, 1, 2, 3, 4, 1, s.data(), count, kUv.data(), result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 8);
    pm_front_check_crossing(26, 1, 2, 3, 4, 1, s.data(), count, kUv.data(), result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(count, 8);
    // The diagonal [A, C] listed rejects at once.
    std::vector<word> diagonal = {3, 1};
    pm_front_check_crossing(10, 1, 2, 3, 4, 1, diagonal.data(), count, kUv.data(), result);
    EXPECT_EQ(result, 1);
  }
  {
    // D = 0 and every pair touching A or C: all erased, 0.
    std::vector<word> s = {1, 7, 3, 8, 8, 1};
    pm_front_check_crossing(2, 1, 2, 3, 0, 3, s.data(), count, kUv.data(), result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(s, std::vector<word>(6, 0));
    // The first pair touching neither decides with [A, C].
    std::vector<word> t = {1, 7, 2, 4, 5, 6};
    pm_front_check_crossing(2, 1, 2, 3, 0, 3, t.data(), count, kUv.data(), result);
    EXPECT_EQ(result, 1);
  }
  {
    // By code: code 10 tests [A, B] and [C, D] only; the vertical line crosses both.
    std::vector<word> s = {5, 6};
    word c2 = 5;
    pm_check_sides_by_code(10, 1, 2, 3, 4, 1, s.data(), c2, kUv.data(), result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(c2, 5);
    pm_check_sides_by_code(2, 1, 2, 3, 4, 1, s.data(), c2, kUv.data(), result);  // [A, D] only
    EXPECT_EQ(result, 0);
    pm_check_sides_by_code(3, 1, 2, 3, 4, 1, s.data(), c2, kUv.data(), result);  // [A, D], [C, D]
    EXPECT_EQ(result, 1);
    EXPECT_EQ(c2, 4);
    pm_check_sides_by_code(11, 1, 2, 3, 4, 1, s.data(), c2, kUv.data(), result);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(FrontChecks, WholeFrontAndPointInElement) {
  memory m{20000};
  pm_memory M = m.view();
  praldy(M, 20000);
  // The front: the loop 5 -> 7 -> 6 -> 5 around part of the square.
  word points[] = {5, 7, 6}, counts[] = {3}, f[10] = {};
  ASSERT_TRUE(front_init(M, f, points, counts, 3, 1));
  word result = -1, count = 3;
  ASSERT_TRUE(pm_front_check_all_segments(M, 10, result, f, 1, 2, 3, 4, kUv.data(), count));
  EXPECT_EQ(result, 1);  // side 6-5 cuts [A, B] and [C, D]
  ASSERT_TRUE(pm_front_check_segment(M, 1, 4, kUv.data(), f, result));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(pm_front_check_segment(M, 2, 3, kUv.data(), f, result));
  EXPECT_EQ(result, 0);  // side 7-6 passes above C
  ASSERT_TRUE(pm_front_check_segment(M, 3, 4, kUv.data(), f, result));
  EXPECT_EQ(result, 1);  // side 6-5 cuts [C, D]
  word type = 0, address = 0, length = 0, flag = 0;
  trouve(type, ":SEG", address, length, flag, M);
  EXPECT_LE(address, 0);
  trouve(type, "SEGM", address, length, flag, M);
  EXPECT_LE(address, 0);
  // Point in element: inside, on an edge, outside; the triangle with P4 0.
  EXPECT_EQ(pm_point_in_element_2d(1, 2, 3, 4, 9, kUv.data()), 1);
  std::vector<double> uv = kUv;
  uv[16] = 0.5, uv[17] = 0.0;  // point 9 on the edge A-B
  EXPECT_EQ(pm_point_in_element_2d(1, 2, 3, 4, 9, uv.data()), 1);
  EXPECT_EQ(pm_point_in_element_2d(1, 2, 3, 4, 7, kUv.data()), 0);
  uv[16] = 0.2, uv[17] = 0.9;  // inside the square, outside the triangle A B C
  EXPECT_EQ(pm_point_in_element_2d(1, 2, 3, 4, 9, uv.data()), 1);
  EXPECT_EQ(pm_point_in_element_2d(1, 2, 3, 0, 9, uv.data()), 0);
}

// The segment index gives the same verdicts as every front segment tested
// one by one: a 64-gon whose loop then takes its centre (two segments
// longer than a cell), against random candidates.
TEST_F(FrontChecks, SegmentIndexAnswersAsEverySegment) {
  memory m{40000};
  pm_memory M = m.view();
  praldy(M, 40000);
  const word n = 64, candidates = 400;
  std::vector<double> uv;
  for (word i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n);
    uv.insert(uv.end(), {std::cos(a), std::sin(a)});
  }
  uv.insert(uv.end(), {0.0, 0.0});  // point n + 1, the centre
  std::mt19937 random(7);
  std::uniform_real_distribution<double> in(-1.2, 1.2);
  for (word i = 0; i < candidates; ++i) uv.insert(uv.end(), {in(random), in(random)});
  std::vector<word> points(n), counts = {n};
  for (word i = 0; i < n; ++i) points[i] = i + 1;
  word f[10] = {};
  ASSERT_TRUE(front_init(M, f, points.data(), counts.data(), n, 1));
  ASSERT_TRUE(pm_front_index_segments(M, f, uv.data(), n + 1 + candidates));
  std::vector<word> loop = points;
  auto check = [&] {
    for (word k = 0; k + 3 < candidates; k += 4) {
      const word a = n + 2 + k, b = a + 1, c = a + 2, d = a + 3;
      word expected = 0;
      for (std::size_t i = 0; i < loop.size(); ++i) {
        const double *s1 = uv.data() + 2 * (loop[i] - 1), *s2 = uv.data() + 2 * (loop[(i + 1) % loop.size()] - 1);
        auto X = [&](word p) { return uv.data() + 2 * (p - 1); };
        if (pm_segments_cross_2d(X(a), X(b), s1, s2) == 1 || pm_segments_cross_2d(X(c), X(d), s1, s2) == 1)
          expected = 1;
      }
      word result = -1, count = 0;
      ASSERT_TRUE(pm_front_check_all_segments(M, 10, result, f, a, b, c, d, uv.data(), count));
      EXPECT_EQ(result, expected) << "candidate " << a;
    }
  };
  check();
  // The centre after the current entry (point 1): segments 1 -> centre -> 2.
  ASSERT_TRUE(pm_front_insert_after(M, f, n + 1, 0));
  loop.insert(loop.begin() + 1, n + 1);
  check();
  pm_front_forget_points();
}

}  // namespace
}  // namespace tavrel_test
