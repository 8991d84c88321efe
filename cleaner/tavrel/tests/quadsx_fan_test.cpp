// Fans of single-contour triangles between two multi-contour triangles,
// rebuilt around a new vertex; results checked by an area and orientation
// count of the test's own.

#include <cstring>
#include <vector>

#include "cleaner/tavrel/srcC/quadsx_fan.h"
#include "cleaner/tavrel/tests/quadsx_fixture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadsxFan : public Tavrel {};

// Contour 1 (0, 0), P = 2 (1, 0), 3 (2, 0); Q1 = 4, Q2 = 5 above; vertex
// 6 is the free slot. S (1, 2, 4), T (2, 5, 4), U (2, 3, 5).
std::vector<double> three_fan(double q1u, double q1v, double q2u, double q2v) {
  return {0, 0, 1, 0, 2, 0, q1u, q1v, q2u, q2v, 9, 9};
}
const std::vector<word> three_elements = {1, 2, 4, 0, 2, 5, 4, 0, 2, 3, 5, 0};

TEST_F(QuadsxFan, ThreeTriangleMerge) {
  struct row {
    const char *name;
    std::vector<double> points;
    bool line;  // P-Q2 on an open inner line
    word quality_check;
    int result;
  };
  const std::vector<row> rows = {
      {"merged", three_fan(0.5, 1, 1.5, 1), false, 1, 1},
      {"merged with the check off", three_fan(0.5, 1, 1.5, 1), false, 0, 1},
      {"P-Q2 a line edge", three_fan(0.5, 1, 1.5, 1), true, 1, -1},
      // S nearly flat at Q1: S' folds there, refused whatever the check.
      {"folding S' with the check off", three_fan(0.5, 0.05, 1.5, 1), false, 0, -1},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    little_mesh m(r.points, three_elements, 3);
    if (r.line) m.marks[2] = -5, m.marks[5] = -2;
    word vertex_count = 5, remaining = 7, live = 0;
    const double area = m.checked_area(live);
    const auto before = m.snapshot();
    EXPECT_EQ(quadsx_merge_triangle_fan(m.processor, m.mesh, 1, 2, 1, 2, 10.0, 3, 3, vertex_count, remaining, 2,
                                        r.quality_check),
              r.result);
    if (r.result != 1) {
      EXPECT_EQ(m.snapshot(), before);
      EXPECT_EQ(remaining, 7);
      EXPECT_EQ(vertex_count, 5);
      continue;
    }
    EXPECT_EQ(remaining, 4);
    EXPECT_EQ(vertex_count, 6);
    EXPECT_DOUBLE_EQ(m.uv[10], 1.0);  // uv(P) / 2 + (uv(Q1) + uv(Q2)) / 4
    EXPECT_DOUBLE_EQ(m.uv[11], 0.5);
    EXPECT_EQ(m.vertices(1), (std::vector<word>{1, 2, 6, 4}));
    EXPECT_EQ(m.vertices(3), (std::vector<word>{2, 3, 5, 6}));
    EXPECT_EQ(m.vertices(2), (std::vector<word>{6, 5, 4, 0}));
    EXPECT_EQ(m.count(2), 0);
    EXPECT_TRUE(m.neighbour_of(1, 3));
    EXPECT_TRUE(m.neighbour_of(3, 1));
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
  }
}

TEST_F(QuadsxFan, LongFanMerge) {
  // P = 2 with the fan (2, 5, 4), (2, 6, 5) between S (1, 2, 4) and
  // U (2, 3, 6); vertex 7 is the free slot.
  const std::vector<double> points = {0, 0, 1, 0, 2, 0, 0.3, 0.8, 1, 1, 1.7, 0.8, 9, 9};
  const std::vector<word> elements = {1, 2, 4, 0, 2, 5, 4, 0, 2, 6, 5, 0, 2, 3, 6, 0};
  for (word free_slots : {word{1}, word{0}}) {
    SCOPED_TRACE(free_slots);
    little_mesh m(points, elements, 3);
    word vertex_count = 7 - free_slots, remaining = 9, live = 0;
    const double area = m.checked_area(live);
    const auto before = m.snapshot();
    const int result =
        quadsx_merge_triangle_fan(m.processor, m.mesh, 2, 2, 1, 2, 10.0, 4, 3, vertex_count, remaining, 2, 1);
    if (free_slots == 0) {  // nowhere to put N
      EXPECT_EQ(result, -1);
      EXPECT_EQ(m.snapshot(), before);
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(remaining, 5);
    EXPECT_EQ(vertex_count, 7);
    EXPECT_DOUBLE_EQ(m.uv[12], 1.0);  // halfway from P to the first spoke 5
    EXPECT_DOUBLE_EQ(m.uv[13], 0.5);
    EXPECT_EQ(m.vertices(1), (std::vector<word>{2, 7, 4, 1}));
    EXPECT_EQ(m.vertices(2), (std::vector<word>{5, 4, 7, 0}));
    EXPECT_EQ(m.vertices(3), (std::vector<word>{6, 5, 7, 0}));
    EXPECT_EQ(m.vertices(4), (std::vector<word>{2, 3, 6, 7}));
    EXPECT_EQ(m.count(2), 0);
    EXPECT_EQ(m.count(3), 0);
    EXPECT_TRUE(m.neighbour_of(1, 4));
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 4);
  }
  // S nearly flat at 4: the first quadrangle folds at N = (1, 0.5).
  // Refused with the quality check, kept without it.
  std::vector<double> flat = points;
  flat[7] = 0.05, flat[6] = 0.5;
  for (word check : {word{1}, word{0}}) {
    SCOPED_TRACE(check);
    little_mesh m(flat, elements, 3);
    word vertex_count = 6, remaining = 9;
    const auto before = m.snapshot();
    const int result =
        quadsx_merge_triangle_fan(m.processor, m.mesh, 2, 2, 1, 2, 10.0, 4, 3, vertex_count, remaining, 2, check);
    EXPECT_EQ(result, check != 0 ? -1 : 1);
    if (check != 0) {
      EXPECT_EQ(m.snapshot(), before);
    }
    EXPECT_EQ(remaining, check != 0 ? 9 : 5);
  }
}

}  // namespace
}  // namespace tavrel_test
