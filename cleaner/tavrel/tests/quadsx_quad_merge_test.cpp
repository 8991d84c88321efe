// A multi-contour triangle beside a quadrangle takes one of its corners;
// results checked by the fixture's own area and orientation count.

#include <cmath>
#include <vector>

#include "cleaner/tavrel/srcC/quadsx_quad_merge.h"
#include "cleaner/tavrel/tests/quadsx_fixture.h"

namespace tavrel_test {
namespace {

using namespace tavrel;

class QuadsxQuadMerge : public Tavrel {};

struct outcome {
  word result, vertex_count;
  std::vector<std::vector<word>> elements;  // 1 .. after the call
};

outcome run(little_mesh &m, word vertex_count, word quality_check) {
  word result = 99;
  quadsx_merge_triangle_at_quad(m.processor, m.mesh, 2, 0, 10.0, 1, m.patch.vertex_count, vertex_count, result,
                                quality_check);
  outcome o{result, vertex_count, {}};
  for (word e = 1; e <= m.processor.element_count; ++e) o.elements.push_back(m.vertices(e));
  return o;
}

TEST_F(QuadsxQuadMerge, CornerGivenToTheTriangleBeyond) {
  // T (1, 2, 4) on the contour, f (4, 2, 5, 6) above it, the contour
  // triangle M (4, 6, 3) at f's corner 4; vertex 7 the free slot.
  little_mesh m({0, 0, 2, 0, -0.5, 2, 0, 1, 2, 2, 0.5, 2, 9, 9}, {1, 2, 4, 0, 4, 2, 5, 6, 4, 6, 3, 0}, 3);
  word live = 0;
  const double area = m.checked_area(live);
  const outcome o = run(m, 6, 1);
  EXPECT_EQ(o.result, 2);  // T and M both had contour vertices
  EXPECT_EQ(o.vertex_count, 7);
  EXPECT_EQ(o.elements, (std::vector<std::vector<word>>{{1, 2, 7, 4}, {7, 2, 5, 6}, {4, 7, 6, 3}}));
  EXPECT_DOUBLE_EQ(m.uv[12], 1.0);  // uv(A) / 2 + (uv(Y) + uv(W)) / 4
  EXPECT_DOUBLE_EQ(m.uv[13], 1.0);
  EXPECT_TRUE(m.neighbour_of(1, 3));
  EXPECT_TRUE(m.neighbour_of(3, 1));
  EXPECT_NEAR(m.checked_area(live), area, 1e-12);
  // No free vertex slot: refused, nothing changed.
  little_mesh full({0, 0, 2, 0, -0.5, 2, 0, 1, 2, 2, 0.5, 2}, {1, 2, 4, 0, 4, 2, 5, 6, 4, 6, 3, 0}, 3);
  const auto before = full.snapshot();
  EXPECT_LE(run(full, 6, 1).result, 0);
  EXPECT_EQ(full.snapshot(), before);
}

TEST_F(QuadsxQuadMerge, EdgeSplitAndCornerCut) {
  // T (1, 2, A) below f (A, 2, 4, D), the quadrangle M (A, D, E2, 7) at
  // f's corner A. With E2 inside the edge A-D is split; with E2 on the
  // contour the corner (A, D) of f is cut off instead.
  {
    // 1, 2 contour; A = 3, D = 5, E2 = 6; 8 free.
    little_mesh m({0, 0, 2, 0, 0, 1, 2, 2, 0.5, 2, -0.5, 2.5, -1, 1, 9, 9},
                  {1, 2, 3, 0, 3, 2, 4, 5, 3, 5, 6, 7}, 2);
    word live = 0;
    const double area = m.checked_area(live);
    const outcome o = run(m, 7, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.elements,
              (std::vector<std::vector<word>>{{1, 2, 8, 3}, {8, 2, 4, 5}, {3, 8, 6, 7}, {8, 5, 6, 0}}));
    EXPECT_DOUBLE_EQ(m.uv[14], 0.25);  // the middle of A-D
    EXPECT_DOUBLE_EQ(m.uv[15], 1.5);
    EXPECT_TRUE(m.neighbour_of(4, 2) && m.neighbour_of(4, 3) && m.neighbour_of(2, 4) && m.neighbour_of(3, 4));
    EXPECT_TRUE(m.neighbour_of(1, 3) && m.neighbour_of(3, 1));
    EXPECT_EQ(m.mesh.new_contour_triangle, 0);
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 4);
  }
  {
    // 1, 2, 3 contour: E2 = 3; A = 4, D = 6; 8 free.
    little_mesh m({0, 0, 2, 0, -0.5, 2.5, 0, 1, 2, 2, 0.5, 2, -1, 1, 9, 9},
                  {1, 2, 4, 0, 4, 2, 5, 6, 4, 6, 3, 7}, 3);
    word live = 0;
    const double area = m.checked_area(live);
    const outcome o = run(m, 7, 1);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.elements,
              (std::vector<std::vector<word>>{{1, 2, 8, 4}, {8, 2, 5, 6}, {4, 6, 3, 7}, {4, 8, 6, 0}}));
    EXPECT_DOUBLE_EQ(m.uv[14], 1.125);  // uv(P) / 2 + (uv(Qa) + uv(R)) / 4
    EXPECT_DOUBLE_EQ(m.uv[15], 0.75);
    EXPECT_TRUE(m.neighbour_of(4, 1) && m.neighbour_of(4, 2) && m.neighbour_of(4, 3) && m.neighbour_of(3, 4));
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 4);
  }
}

TEST_F(QuadsxQuadMerge, OneTriangleFanBesideAQuadrangle) {
  // Contour Y = 3, P = 1, Z = 2 along the bottom; Qd (Y, P, Qa, X) =
  // (3, 1, 4, 5), the fan triangle T (P, Qb, Qa) = (1, 6, 4) and U
  // (P, Z, Qb) = (1, 2, 6); vertex 7 the free slot.
  const std::vector<double> points = {1, 0, 2, 0, 0, 0, 0.8, 1, 0, 1, 1.8, 0.9, 9, 9};
  const std::vector<word> elements = {3, 1, 4, 5, 1, 6, 4, 0, 1, 2, 6, 0};
  for (bool line : {false, true}) {
    SCOPED_TRACE(line);
    little_mesh m(points, elements, 3);
    if (line) m.marks[1] = -6, m.marks[6] = -1;  // P-Qb on an open line
    word vertex_count = 6, remaining = 5, live = 0;
    const double area = m.checked_area(live);
    const auto before = m.snapshot();
    const int result =
        quadsx_merge_quad_ended_fan(m.processor, m.mesh, 1, 1, 1, 10.0, 2, 3, 2, vertex_count, remaining, 3, 1, 1);
    if (line) {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(m.snapshot(), before);
      EXPECT_EQ(remaining, 5);
      EXPECT_EQ(m.processor.element_count, 3);
      continue;
    }
    ASSERT_EQ(result, 1);
    EXPECT_EQ(remaining, 3);
    EXPECT_EQ(vertex_count, 7);
    std::vector<std::vector<word>> got;
    for (word e = 1; e <= m.processor.element_count; ++e) got.push_back(m.vertices(e));
    EXPECT_EQ(got, (std::vector<std::vector<word>>{{3, 1, 7, 5}, {7, 6, 4, 0}, {1, 2, 6, 7}, {7, 4, 5, 0}}));
    EXPECT_DOUBLE_EQ(m.uv[12], 1.15);  // uv(P) / 2 + (uv(Qa) + uv(Qb)) / 4
    EXPECT_DOUBLE_EQ(m.uv[13], 0.475);
    EXPECT_EQ(m.mesh.element_count, 4);
    EXPECT_EQ(m.count(2), 0);
    EXPECT_EQ(m.mesh.new_contour_triangle, 0);
    EXPECT_TRUE(m.neighbour_of(4, 1) && m.neighbour_of(4, 2) && m.neighbour_of(1, 4) && m.neighbour_of(2, 4));
    EXPECT_TRUE(m.neighbour_of(1, 3) && m.neighbour_of(3, 1));
    EXPECT_FALSE(m.neighbour_of(1, 2));
    EXPECT_NEAR(m.checked_area(live), area, 1e-12);
    EXPECT_EQ(live, 4);
  }
}

int g_evaluations = 0;
int counted_plane(word, const double *uv, double *xyz, word count) {
  for (word k = 0; k < count; ++k) xyz[3 * k] = uv[2 * k], xyz[3 * k + 1] = uv[2 * k + 1], xyz[3 * k + 2] = 0;
  ++g_evaluations;
  return 0;
}

TEST_F(QuadsxQuadMerge, FiveTriangleFanBetweenAQuadrangleAndATriangle) {
  // P = 1, Z = 2, Y = 3 on the contour; spokes X1 .. X6 = 4 .. 9 on a
  // half circle around P; Qd (Y, P, X1, W), the fan (P, X(i+1), X(i)) and
  // U (P, Z, X6); vertex 11 the free slot.
  std::vector<double> points = {1, 0, 2, 0, 0, 0};
  for (int i = 0; i < 6; ++i) {
    const double angle = (160.0 - 28.0 * i) * 3.14159265358979 / 180.0;
    points.insert(points.end(), {1 + 0.8 * std::cos(angle), 0.8 * std::sin(angle)});
  }
  points.insert(points.end(), {-0.2, 0.3, 9, 9});
  std::vector<word> elements = {3, 1, 4, 10};
  for (word i = 1; i <= 5; ++i) elements.insert(elements.end(), {1, 4 + i, 3 + i, 0});
  elements.insert(elements.end(), {1, 2, 9, 0});
  little_mesh m(points, elements, 3);
  m.mesh.algorithm = 2, m.mesh.surface = counted_plane;
  g_evaluations = 0;
  word vertex_count = 10, remaining = 8, live = 0;
  const double area = m.checked_area(live);
  const int result =
      quadsx_merge_quad_ended_fan(m.processor, m.mesh, 5, 1, 1, 10.0, 2, 7, 6, vertex_count, remaining, 3, 1, 1);
  ASSERT_EQ(result, 1);
  EXPECT_EQ(g_evaluations, 2);  // two candidate positions for N
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(vertex_count, 11);
  EXPECT_EQ(m.vertices(1), (std::vector<word>{3, 1, 4, 10}));  // Qd unchanged
  EXPECT_EQ(m.vertices(2), (std::vector<word>{1, 11, 5, 4}));
  EXPECT_EQ(m.vertices(7), (std::vector<word>{1, 2, 9, 11}));
  for (word e = 3; e <= 6; ++e) EXPECT_EQ(m.count(e), 0);
  const double *n = &m.uv[20];
  bool halfway = false;
  for (word x : {word{6}, word{7}})
    halfway = halfway || (std::abs(n[0] - (1 + m.uv[2 * (x - 1)]) / 2) < 1e-12 &&
                          std::abs(n[1] - m.uv[2 * (x - 1) + 1] / 2) < 1e-12);
  EXPECT_TRUE(halfway);
  EXPECT_TRUE(m.neighbour_of(2, 7) && m.neighbour_of(7, 2));
  EXPECT_NEAR(m.checked_area(live), area, 1e-12);
  EXPECT_EQ(live, 7);
}

}  // namespace
}  // namespace tavrel_test
