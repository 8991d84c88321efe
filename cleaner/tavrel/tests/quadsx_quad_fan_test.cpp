// The classification and dispatch of the quad post-processor's second
// phase, and the rebuilds of a fan of single-contour triangles between two
// quadrangles; each result checked by the fixture's own area and
// orientation count.

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "cleaner/tavrel/srcC/quadsx.h"
#include "cleaner/tavrel/tests/quadsx_fixture.h"
#include "testing/capture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadsxQuadFan : public Tavrel {};

// A fan of n triangles around the contour vertex P = 1 = (0, 0) between the
// squares F = (2, P, S0, A) and E = (P, 3, B, Sn); 2 and 3 the other
// contour vertices (at -135 and -45 degrees), the spokes S0 .. Sn
// (vertices 6 ..) on the unit circle from 135 to 45 degrees. Elements: F,
// T1 .. Tn, E; `spare` free vertex slots after the points.
struct fan_mesh {
  std::vector<double> points;
  std::vector<word> elements;
  word vertices = 0;
  fan_mesh(int n, int spare) {
    const double h = std::sqrt(0.5);
    points = {0, 0, -h, -h, h, -h, -2 * h, 0, 2 * h, 0};
    for (int i = 0; i <= n; ++i) {
      const double a = std::numbers::pi * (0.75 - 0.5 * i / n);
      points.insert(points.end(), {std::cos(a), std::sin(a)});
    }
    vertices = static_cast<word>(points.size() / 2);
    points.resize(points.size() + 2 * spare, 0.0);
    elements = {2, 1, 6, 4};
    for (int i = 1; i <= n; ++i) elements.insert(elements.end(), {1, 6 + i, 5 + i, 0});
    elements.insert(elements.end(), {1, 3, 5, 6 + n});
  }
};

word triangles_holding(const little_mesh &m, word v) {
  word n = 0;
  for (word e = 1; e <= m.processor.element_count; ++e) {
    const quadsx_element &r = m.processor.elements[e];
    if (r.number != -2 && r.nb_vertices == 3 && quadsx_holds(r, v)) ++n;
  }
  return n;
}

TEST_F(QuadsxQuadFan, ClassificationCountsAndStops) {
  struct row {
    int n;
    word triangle;
    word singles, multis, quads, first_stop, before_first_stop, second_stop, before_second_stop;
  };
  // Elements: F = 1, T1 .. Tn = 2 .. n + 1, E = n + 2.
  const std::vector<row> rows = {
      {1, 2, 1, 0, 2, 1, 2, 3, 2},
      {3, 2, 3, 0, 2, 1, 2, 5, 4},
      {3, 3, 3, 0, 2, 1, 2, 5, 4},  // from the middle: first towards F, then the other way
  };
  for (const row &r : rows) {
    SCOPED_TRACE(std::to_string(r.n) + " from " + std::to_string(r.triangle));
    fan_mesh f(r.n, 0);
    little_mesh m(f.points, f.elements, 3);
    quadsx_fan fan;
    fan.singles = 1;
    quadsx_classify_fan(m.processor, fan, 0, r.triangle, m.mesh, 1);
    EXPECT_EQ(fan.pivot, 1);
    EXPECT_EQ(fan.singles, r.singles);
    EXPECT_EQ(fan.multis, r.multis);
    EXPECT_EQ(fan.quads, r.quads);
    EXPECT_EQ(fan.first_stop, r.first_stop);
    EXPECT_EQ(fan.before_first_stop, r.before_first_stop);
    EXPECT_EQ(fan.second_stop, r.second_stop);
    EXPECT_EQ(fan.before_second_stop, r.before_second_stop);
  }
  // One way only: the second stop is the triangle itself.
  fan_mesh f(3, 0);
  little_mesh m(f.points, f.elements, 3);
  quadsx_fan fan;
  quadsx_classify_fan(m.processor, fan, 0, 2, m.mesh, 0);
  EXPECT_EQ(fan.second_stop, 2);
  EXPECT_EQ(fan.quads, 1);
  // No marked vertex shared with a neighbour: no pivot, nothing written.
  little_mesh lone({0, 0, 1, 0, 0, 1, 1, 1}, {1, 2, 3, 0, 2, 4, 3, 0}, 0);
  quadsx_fan none;
  none.first_stop = 77;
  quadsx_classify_fan(lone.processor, none, 0, 1, lone.mesh, 1);
  EXPECT_EQ(none.pivot, 0);
  EXPECT_EQ(none.first_stop, 77);
}

TEST_F(QuadsxQuadFan, DispatchByWhatTheFanHolds) {
  // (singles, multis, quads) = (1, 2, 0): S - T - U, the triangle-fan
  // merge: T = (N, Q2, Q1), remaining - 3.
  {
    little_mesh m({0, 0, 1, 0, 2, 0, 0.5, 1, 1.5, 1, 9, 9}, {1, 2, 4, 0, 2, 5, 4, 0, 2, 3, 5, 0}, 3);
    word vertex_count = 5, contour = 3, next = 0, remaining = 3;
    quadsx_treat_contour_triangle(m.processor, m.mesh, 10.0, remaining, 2, contour, vertex_count, next, 1);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(m.vertices(2), (std::vector<word>{6, 5, 4, 0}));
    EXPECT_EQ(next, 1);
  }
  // (1, 1, 1): the single T between the quadrangle Qd and the multi U,
  // the corner cut at Qd: (N, Qa, X) cut off, with X on the contour a new
  // contour triangle. Y = 3, P = 1, Z = 2, X = 4 on the contour; Qd (Y, P,
  // Qa, X) = (3, 1, 5, 4), T (P, Qb, Qa) = (1, 6, 5), U (P, Z, Qb) = (1, 2,
  // 6); vertex 7 the free slot.
  {
    little_mesh m({1, 0, 2, 0, 0, 0, 0, 1, 0.8, 1, 1.8, 0.9, 9, 9}, {3, 1, 5, 4, 1, 6, 5, 0, 1, 2, 6, 0}, 4);
    ASSERT_EQ(m.count(2), 1);
    word vertex_count = 6, contour = 4, next = 0, remaining = 5, live = 0;
    const double area = m.checked_area(live);
    m.mesh.new_contour_triangle = 0;
    quadsx_treat_contour_triangle(m.processor, m.mesh, 10.0, remaining, 2, contour, vertex_count, next, 1);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(vertex_count, 7);
    std::vector<std::vector<word>> got;
    for (word e = 1; e <= m.processor.element_count; ++e) got.push_back(m.vertices(e));
    EXPECT_EQ(got, (std::vector<std::vector<word>>{{3, 1, 7, 4}, {7, 6, 5, 0}, {1, 2, 6, 7}, {7, 5, 4, 0}}));
    EXPECT_EQ(m.mesh.new_contour_triangle, 4);
    EXPECT_EQ(m.count(4), 1);
    EXPECT_EQ(m.mesh.element_count, 4);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 4);
  }
  // A multi-contour triangle whose fan neighbour is another one: classified
  // again the other way, where nothing holds the pivot: nothing changes,
  // but the element count and the next element are written.
  {
    little_mesh m({0, 0, 1, 0, 2, 0, 1, 1}, {1, 2, 4, 0, 2, 3, 4, 0}, 3);
    const auto before = m.snapshot();
    m.mesh.element_count = 99;
    word vertex_count = 4, contour = 3, next = 0, remaining = 2;
    quadsx_treat_contour_triangle(m.processor, m.mesh, 10.0, remaining, 1, contour, vertex_count, next, 1);
    EXPECT_EQ(m.snapshot(), before);
    EXPECT_EQ(remaining, 2);
    EXPECT_EQ(m.mesh.element_count, 2);
    EXPECT_EQ(next, 2);
  }
  // Quadrangles at both ends, the first met (F) with three contour
  // vertices: the ends are exchanged and the split is made at E.
  {
    fan_mesh f(1, 8);
    little_mesh m(f.points, f.elements, 4);
    ASSERT_EQ(m.count(1), 3);
    const auto f_before = m.vertices(1);
    word vertex_count = f.vertices, contour = 4, next = 0, remaining = 1;
    quadsx_treat_contour_triangle(m.processor, m.mesh, 10.0, remaining, 2, contour, vertex_count, next, 1);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(next, 3);
    EXPECT_EQ(m.vertices(1), f_before);
    EXPECT_TRUE(quadsx_holds(m.processor.elements[3], f.vertices + 1));
  }
}

TEST_F(QuadsxQuadFan, FansBetweenTwoQuadranglesLoseThePivot) {
  // n = 1 the end-quad split, 2 two splits, 3 the three-triangle rebuild,
  // 4 and 5 the general collapse; with the quality check on and off.
  struct row {
    int n;
    word check;
    word added_elements, added_vertices;
  };
  const std::vector<row> rows = {
      {1, 0, 1, 1}, {1, 1, 1, 1}, {2, 0, 2, 2}, {2, 1, 2, 2}, {3, 0, 0, 1},
      {3, 1, 0, 1}, {4, 0, 0, 1}, {5, 0, 0, 1}, {5, 1, 0, 1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE("n " + std::to_string(r.n) + " check " + std::to_string(r.check));
    fan_mesh f(r.n, 8);
    little_mesh m(f.points, f.elements, 3);
    word live = 0;
    const double area = m.checked_area(live);
    const word elements = m.processor.element_count;
    word vertex_count = f.vertices, contour = 3, next = 0, remaining = r.n;
    quadsx_treat_contour_triangle(m.processor, m.mesh, 10.0, remaining, 2, contour, vertex_count, next,
                                  r.check);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(triangles_holding(m, 1), 0);
    EXPECT_EQ(m.processor.element_count, elements + r.added_elements);
    EXPECT_EQ(m.mesh.element_count, m.processor.element_count);
    EXPECT_EQ(vertex_count, f.vertices + r.added_vertices);
    EXPECT_EQ(next, 1);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    for (word e = 1; e <= m.processor.element_count; ++e)
      EXPECT_EQ(m.count(e), quadsx_count_contour_vertices(m.processor.elements[e], 3));
    // Every element's neighbours share an edge with it.
    for (word e = 1; e <= m.processor.element_count; ++e)
      for (word s : m.processor.elements[e].neighbours) {
        if (s == 0) continue;
        int shared = 0;
        for (word v : m.processor.elements[e].vertices)
          shared += v != 0 && quadsx_holds(m.processor.elements[s], v);
        EXPECT_EQ(shared, 2) << e << " and " << s;
        EXPECT_TRUE(m.neighbour_of(s, e)) << e << " and " << s;
      }
  }
}

TEST_F(QuadsxQuadFan, PullOffAndRefusals) {
  // S (F's vertex opposite P) marked: the one-triangle fan is pulled off;
  // P keeps two quadrangles, three vertices and three elements are added.
  {
    fan_mesh f(1, 8);
    little_mesh m(f.points, f.elements, 3);
    m.marks[4] = 1;  // F = (2, P, S0, A): A = 4 is opposite P
    word live = 0;
    const double area = m.checked_area(live);
    word vertex_count = f.vertices, contour = 3, next = 0, remaining = 1;
    quadsx_treat_contour_triangle(m.processor, m.mesh, 10.0, remaining, 2, contour, vertex_count, next, 0);
    EXPECT_EQ(remaining, 0);
    EXPECT_EQ(vertex_count, f.vertices + 3);
    EXPECT_EQ(m.processor.element_count, 6);
    word holding_p = 0;
    for (word e = 1; e <= m.processor.element_count; ++e) {
      const quadsx_element &r = m.processor.elements[e];
      if (r.number != -2 && quadsx_holds(r, 1)) {
        ++holding_p;
        EXPECT_EQ(r.nb_vertices, 4);
      }
    }
    EXPECT_EQ(holding_p, 2);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
  }
  // Refusals leave everything bit for bit: a line edge on the spoke P-S0,
  // a threshold nothing meets with the check on, no free vertex slot; and
  // both ends with three contour vertices print one empty line.
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    fan_mesh f(1, k == 2 ? 0 : 8);
    little_mesh m(f.points, f.elements, 3);
    if (k == 0) m.marks[1] = -6, m.marks[6] = -1;
    const auto before = m.snapshot();
    word vertex_count = f.vertices, remaining = 1;
    qv_test::StdoutCapture out;
    if (k == 3) {
      m.mesh.contour_vertex_count[1] = m.mesh.contour_vertex_count[2] = 3;
      const auto marked = m.snapshot();
      quadsx_treat_quad_fan(m.processor, m.mesh, 1, 2, 1, 2, 10.0, 3, 2, 3, vertex_count, remaining, 1, 1);
      EXPECT_EQ(out.finish(), "\n");
      EXPECT_EQ(m.snapshot(), marked);
      continue;
    }
    quadsx_treat_quad_fan(m.processor, m.mesh, 1, 2, 1, 2, k == 1 ? 1.0 : 10.0, 3, 2, 3, vertex_count,
                          remaining, 1, 1);
    EXPECT_EQ(out.finish(), "");
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(vertex_count, f.vertices);
    EXPECT_EQ(m.snapshot(), before);
  }
}

}  // namespace
}  // namespace tavrel_test
