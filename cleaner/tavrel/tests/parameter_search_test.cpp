// Parameter search (rcpara, the nearest entry) and the contour-side marking.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cleaner/tavrel/srcMesh/parameter_search.h"
#include "cleaner/tavrel/tests/tavrel_kit.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using TavrelParameterSearch = Tavrel;

TEST_F(TavrelParameterSearch, RcparaBracketsEveryParameterOfTheTable) {
  const std::vector<double> t = {0.0, 0.5, 1.0, 2.0, 4.0, 4.5};
  const word n = static_cast<word>(t.size());
  struct row {
    double x;
    word i;
  } rows[] = {{0.0, 1}, {0.25, 1}, {0.5, 2}, {1.5, 3}, {2.0, 4}, {3.999, 4}, {4.2, 5}, {4.5, n - 1}};
  for (const row &r : rows) {
    word i = -7;
    EXPECT_FALSE(left_through_exit([&] { tavrel::rcpara(r.x, t.data(), n, i); })) << r.x;
    EXPECT_EQ(i, r.i) << r.x;
    // The bracket holds x (the last interval closed on the right).
    EXPECT_LE(t[i - 1], r.x);
    EXPECT_TRUE(r.x < t[i] || (i == n - 1 && r.x == t[n - 1]));
  }
  // Every point of a fine sweep, against a linear scan of its own.
  for (double x = 0.0; x <= 4.5; x += 0.0625) {
    word i = 0, expect = 1;
    tavrel::rcpara(x, t.data(), n, i);
    for (word k = 1; k < n; ++k)
      if (t[k - 1] <= x) expect = k;
    EXPECT_EQ(i, expect) << x;
  }
}

TEST_F(TavrelParameterSearch, RcparaOutsideTheTableReportsAndLeavesThroughTheExit) {
  print_to_stdout();
  const std::vector<double> t = {1.0, 2.0, 3.0};
  for (double x : {0.999, 3.5, -1e300}) {
    tavrel::pm_set_error_code(0);
    word i = -7;
    qv_test::StdoutCapture out;
    EXPECT_TRUE(left_through_exit([&] { tavrel::rcpara(x, t.data(), 3, i); })) << x;
    EXPECT_NE(out.finish().find("STOP ERREUR RCPARA"), std::string::npos) << x;
    EXPECT_EQ(cln_pm_get_error_code(), 4);
  }
  // No exit armed: the process goes on with an interval of the table.
  for (auto [x, expect] : {std::pair{0.5, word{1}}, std::pair{7.0, word{2}}}) {
    word i = -7;
    qv_test::StdoutCapture out;
    tavrel::rcpara(x, t.data(), 3, i);
    EXPECT_NE(out.finish().find("ERREUR RCPARA"), std::string::npos);
    EXPECT_EQ(i, expect);
  }
}

TEST_F(TavrelParameterSearch, NearestParameterCoincidenceBelowAndNone) {
  const std::vector<double> t = {1.0, 2.0, 3.0};
  const std::vector<double> uv = {10, 11, 20, 21, 30, 31};
  const std::vector<double> xyz = {100, 101, 102, 200, 201, 202, 300, 301, 302};
  struct row {
    double x;
    word i;
  } rows[] = {{2.004, 0}, {1.996, 0}, {2.6, 2}, {2.4, 2}, {1.02, 1}, {0.5, 1}, {3.5, 3}, {9.0, 4}, {-5.0, 4}};
  for (const row &r : rows) {
    double out2[2] = {-1, -1}, out3[3] = {-1, -1, -1};
    word i = -7;
    tavrel::pm_nearest_parameter(r.x, 3, t.data(), uv.data(), xyz.data(), out2, out3, i);
    EXPECT_EQ(i, r.i) << r.x;
    if (r.i == 0) {
      EXPECT_EQ(std::vector<double>(out2, out2 + 2), (std::vector<double>{20, 21}));
      EXPECT_EQ(std::vector<double>(out3, out3 + 3), (std::vector<double>{200, 201, 202}));
    } else {
      EXPECT_EQ(out2[0], -1.0) << r.x;   // nothing written away from a coincidence
    }
  }
  // No samples within 2.0 of the table's only entry, and an empty table:
  // n + 1 without reading a sample (null point arrays would fault).
  const double one = 0.0;
  word i = 0;
  tavrel::pm_nearest_parameter(5.0, 1, &one, nullptr, nullptr, nullptr, nullptr, i);
  EXPECT_EQ(i, 2);
  tavrel::pm_nearest_parameter(5.0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, i);
  EXPECT_EQ(i, 1);
}

TEST_F(TavrelParameterSearch, EdgeSeenFromTheNeighbour) {
  const std::vector<word> v = {4, 5, 6, 7, 8, 9};
  struct row {
    word k, q, a, b;
  } rows[] = {{1, 1, 6, 5}, {1, 2, 4, 6}, {1, 3, 5, 4}, {2, 1, 9, 8}, {2, 3, 8, 7}};
  for (const row &r : rows) {
    word pair[2];
    tavrel::pm_triangle_edge_reversed(v.data(), r.k, r.q, pair);
    EXPECT_EQ(pair[0], r.a);
    EXPECT_EQ(pair[1], r.b);
  }
}

// Signed area of triangle k of the table, by its own arithmetic.
double area(const std::vector<word> &v, const std::vector<double> &xy, int k) {
  auto p = [&](int c) {
    word n = v[static_cast<std::size_t>(3 * k + c)];
    n = n < 0 ? -n : n;
    return &xy[static_cast<std::size_t>(2 * (n - 1))];
  };
  const double *a = p(0), *b = p(1), *c = p(2);
  return 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
}

TEST_F(TavrelParameterSearch, ContourMarkingKeepsTheLeftSide) {
  // Unit square 1 (0,0), 2 (1,0), 3 (1,1), 4 (0,1) cut along 1-3:
  // triangle 1 (1, 2, 3) right of the contour 1 -> 3, triangle 2 (1, 3, 4)
  // left of it. Edge 2 of triangle 1 is (3, 1), edge 3 of triangle 2 is
  // (1, 3): each carries the other, negated.
  const std::vector<double> xy = {0, 0, 1, 0, 1, 1, 0, 1};
  struct row {
    std::vector<word> contour;   // the one contour edge
    word kept;                   // triangle that stays (1-based)
  } rows[] = {{{1, 3}, 2}, {{3, 1}, 1}};
  for (const row &r : rows) {
    std::vector<word> v = {1, 2, 3, 1, 3, 4};
    std::vector<word> nb = {0, -2, 0, 0, 0, -1};
    const std::vector<word> contour_of = {1, 1};
    std::vector<word> stack(4, 99);
    word status = -1;
    EXPECT_FALSE(left_through_exit([&] {
      tavrel::pm_mark_contour_domain(nb.data(), v.data(), nullptr, nullptr, 2, contour_of.data(), stack.data(),
                                     r.contour.data(), status);
    }));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(nb, (std::vector<word>{0, 2, 0, 0, 0, 1}));
    for (int k = 0; k < 2; ++k) {
      bool kept = v[static_cast<std::size_t>(3 * k)] > 0;
      EXPECT_EQ(kept, k + 1 == r.kept) << k;
      if (!kept) continue;
      // The kept triangle lies left of the contour edge: its third vertex
      // is on the positive side of a -> b.
      const double *a = &xy[static_cast<std::size_t>(2 * (r.contour[0] - 1))];
      const double *b = &xy[static_cast<std::size_t>(2 * (r.contour[1] - 1))];
      double cx = 0, cy = 0;
      for (int c = 0; c < 3; ++c) {
        word n = v[static_cast<std::size_t>(3 * k + c)];
        cx += xy[static_cast<std::size_t>(2 * (n - 1))] / 3;
        cy += xy[static_cast<std::size_t>(2 * (n - 1) + 1)] / 3;
      }
      EXPECT_GT((b[0] - a[0]) * (cy - a[1]) - (b[1] - a[1]) * (cx - a[0]), 0.0);
      EXPECT_GT(area(v, xy, k), 0.0);
    }
  }
}

TEST_F(TavrelParameterSearch, ContourMarkingFillsAcrossOpenSidesOnly) {
  // A 2 x 1 strip of four triangles over points 1..6 (1 2 3 bottom, 4 5 6
  // top); the contour edge 2 -> 5 splits it, the domain on its left (x < 1).
  // Triangles: 1 (1,2,5) 2 (1,5,4) 3 (2,3,6) 4 (2,6,5).
  std::vector<word> v = {1, 2, 5, 1, 5, 4, 2, 3, 6, 2, 6, 5};
  // Edge 1 of triangle 1 is (2, 5); edge 2 of triangle 4 is (5, 2).
  std::vector<word> nb = {-4, 0, 2, 0, 0, 1, 4, 0, 0, 0, -1, 3};
  const std::vector<word> contour_of = {1, 1, 1, 1};
  const std::vector<word> contour = {2, 5};
  std::vector<word> stack(8);
  word status = -1;
  tavrel::pm_mark_contour_domain(nb.data(), v.data(), nullptr, nullptr, 4, contour_of.data(), stack.data(),
                                 contour.data(), status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ((std::vector<word>{v[0], v[3], v[6], v[9]}), (std::vector<word>{1, 1, -2, -2}));
  EXPECT_EQ(nb, (std::vector<word>{4, 0, 2, 0, 0, 1, 4, 0, 0, 0, 1, 3}));
}

TEST_F(TavrelParameterSearch, ContourMarkingWithoutItsEdgeStops) {
  std::vector<word> v = {1, 2, 3, 1, 3, 4};
  std::vector<word> nb = {0, -2, 0, 0, 0, -1};
  const std::vector<word> contour_of = {1, 1};
  const std::vector<word> contour = {2, 4};   // not an edge of either triangle
  std::vector<word> stack(4);
  word status = 0;
  EXPECT_TRUE(left_through_exit([&] {
    tavrel::pm_mark_contour_domain(nb.data(), v.data(), nullptr, nullptr, 2, contour_of.data(), stack.data(),
                                   contour.data(), status);
  }));
  EXPECT_EQ(status, 1);
  EXPECT_EQ(v, (std::vector<word>{1, 2, 3, 1, 3, 4}));
}

}  // namespace
}  // namespace tavrel_test
